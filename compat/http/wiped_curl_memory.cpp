#include "compat/http/wiped_curl_memory.h"

#include <curl/curl.h>
#include <malloc.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace compat::http {
namespace {

void* Allocate(std::size_t size) {
    return std::malloc(size);
}

void* AllocateZeroed(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

void Release(void* block) {
    if (block == nullptr) return;
    OPENSSL_cleanse(block, malloc_usable_size(block));
    std::free(block);
}

// Never grown in place: the C library's realloc may give the old block back, or the tail of a shrunk one,
// unwiped.
void* Reallocate(void* block, std::size_t size) {
    if (block == nullptr) return std::malloc(size);
    if (size == 0) {
        Release(block);
        return nullptr;
    }
    void* moved = std::malloc(size);
    // As realloc does, a failure leaves the block as it was.
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, std::min(malloc_usable_size(block), size));
    Release(block);
    return moved;
}

char* Duplicate(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

bool StartCurlWithWipedMemory() {
    return curl_global_init_mem(CURL_GLOBAL_DEFAULT, Allocate, Release, Reallocate, Duplicate, AllocateZeroed) ==
           CURLE_OK;
}

}  // namespace compat::http
