#include "sdk/core/utils/array.h"

namespace Zuro::Utils {

void SecureMemClear(unsigned char* data, std::size_t length) {
    volatile unsigned char* bytes = data;
    for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
}

}  // namespace Zuro::Utils
