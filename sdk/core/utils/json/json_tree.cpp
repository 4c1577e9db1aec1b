#include "sdk/core/utils/json/json_arena.h"
#include "sdk/core/utils/json/json_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zuro::Utils::Json {
namespace detail {
namespace {

// Written only at SDK start-up, before other threads use the SDK.
ActiveHooks g_hooks{std::malloc, std::free, std::realloc};

}  // namespace

ActiveHooks CurrentHooks() {
    return g_hooks;
}

cJSON_TOLMEX* NewItem(const ActiveHooks& hooks) {
    auto* item = static_cast<cJSON_TOLMEX*>(hooks.allocate(sizeof(cJSON_TOLMEX)));
    if (item != nullptr) std::memset(item, 0, sizeof(cJSON_TOLMEX));
    return item;
}

char* CopyText(const char* text, std::size_t length, const ActiveHooks& hooks) {
    auto* copy = static_cast<char*>(hooks.allocate(length + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace detail

using detail::CurrentHooks;

namespace {

int SaturateToInt(double number) {
    if (number >= 2147483647.0) return 2147483647;
    if (number <= -2147483648.0) return -2147483647 - 1;
    if (number != number) return 0;
    return static_cast<int>(number);
}

cJSON_TOLMEX* DuplicateAtDepth(const cJSON_TOLMEX* item, bool recurse, int depth) {
    if (item == nullptr) return nullptr;
    const auto hooks = CurrentHooks();
    cJSON_TOLMEX* copy = detail::NewItem(hooks);
    if (copy == nullptr) return nullptr;
    copy->type = item->type;
    copy->valueint = item->valueint;
    copy->valuedouble = item->valuedouble;
    if (item->valuestring != nullptr) {
        copy->valuestring = detail::CopyText(item->valuestring, item->valuelength, hooks);
        if (copy->valuestring == nullptr) {
            cJSON_TOLMEX_Delete(copy);
            return nullptr;
        }
        copy->valuelength = item->valuelength;
    }
    if (item->string != nullptr) {
        copy->string = detail::CopyText(item->string, item->stringlength, hooks);
        if (copy->string == nullptr) {
            cJSON_TOLMEX_Delete(copy);
            return nullptr;
        }
        copy->stringlength = item->stringlength;
    }
    if (!recurse || item->child == nullptr) return copy;
    if (depth >= 10000) {
        cJSON_TOLMEX_Delete(copy);
        return nullptr;
    }
    cJSON_TOLMEX* last = nullptr;
    for (const cJSON_TOLMEX* child = item->child; child != nullptr; child = child->next) {
        cJSON_TOLMEX* childCopy = DuplicateAtDepth(child, true, depth + 1);
        if (childCopy == nullptr) {
            cJSON_TOLMEX_Delete(copy);
            return nullptr;
        }
        if (last == nullptr) {
            copy->child = childCopy;
        } else {
            last->next = childCopy;
            childCopy->prev = last;
        }
        last = childCopy;
    }
    copy->child->prev = last;
    return copy;
}

// Items placed in an object are whole values (a parsed document's root or a node made on its own), whose
// previous name, if any, is their own allocation.
void ReplaceMemberName(cJSON_TOLMEX* item, char* name, std::size_t length, const detail::ActiveHooks& hooks) {
    if (item->string != nullptr && item->storage != detail::kDocumentMember) hooks.deallocate(item->string);
    item->string = name;
    item->stringlength = static_cast<std::uint32_t>(length);
}

// A copy of a member name given as a C string; null when it cannot be made or is longer than a node holds.
char* CopyName(const char* name, std::size_t& length, const detail::ActiveHooks& hooks) {
    length = std::strlen(name);
    return length > kJsonTextLimit ? nullptr : detail::CopyText(name, length, hooks);
}

bool AppendChild(cJSON_TOLMEX* parent, cJSON_TOLMEX* item) {
    if (parent == nullptr || item == nullptr || parent == item) return false;
    cJSON_TOLMEX* first = parent->child;
    if (first == nullptr) {
        parent->child = item;
        item->prev = item;
        item->next = nullptr;
    } else {
        cJSON_TOLMEX* last = first->prev;
        last->next = item;
        item->prev = last;
        item->next = nullptr;
        first->prev = item;
    }
    return true;
}

}  // namespace

void cJSON_TOLMEX_InitHooks(const cJSON_TOLMEX_Hooks* hooks) {
    if (hooks == nullptr) {
        detail::g_hooks = {std::malloc, std::free, std::realloc};
        return;
    }
    detail::g_hooks.allocate = hooks->malloc_fn != nullptr ? hooks->malloc_fn : std::malloc;
    detail::g_hooks.deallocate = hooks->free_fn != nullptr ? hooks->free_fn : std::free;
    const bool cLibrary = detail::g_hooks.allocate == std::malloc && detail::g_hooks.deallocate == std::free;
    detail::g_hooks.reallocate = cLibrary ? std::realloc : nullptr;
}

void cJSON_TOLMEX_free(void* object) {
    if (object != nullptr) CurrentHooks().deallocate(object);
}

void cJSON_TOLMEX_Delete(cJSON_TOLMEX* item) {
    const auto hooks = CurrentHooks();
    while (item != nullptr) {
        cJSON_TOLMEX* next = item->next;
        if (item->child != nullptr) cJSON_TOLMEX_Delete(item->child);
        switch (item->storage) {
            case detail::kOwnAllocation:
                if (item->valuestring != nullptr) hooks.deallocate(item->valuestring);
                if (item->string != nullptr) hooks.deallocate(item->string);
                hooks.deallocate(item);
                break;
            case detail::kDocumentRoot:
                // The root itself lives in the blocks it releases last.
                if (item->string != nullptr) hooks.deallocate(item->string);
                detail::ReleaseArenaBlocks(static_cast<detail::ArenaBlock*>(item->arena));
                break;
            default:
                // Released with its document's blocks.
                break;
        }
        item = next;
    }
}

cJSON_TOLMEX* cJSON_TOLMEX_Duplicate(const cJSON_TOLMEX* item, bool recurse) {
    if (item == nullptr) return nullptr;
    cJSON_TOLMEX* copy = DuplicateAtDepth(item, recurse, 0);
    if (copy != nullptr) {
        copy->next = nullptr;
        copy->prev = nullptr;
    }
    return copy;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateObject() {
    cJSON_TOLMEX* item = detail::NewItem(CurrentHooks());
    if (item != nullptr) item->type = cJSON_TOLMEX_Object;
    return item;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateArray() {
    cJSON_TOLMEX* item = detail::NewItem(CurrentHooks());
    if (item != nullptr) item->type = cJSON_TOLMEX_Array;
    return item;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateString(const char* string) {
    if (string == nullptr) return nullptr;
    return cJSON_TOLMEX_CreateStringOfLength(string, std::strlen(string));
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateStringOfLength(const char* string, std::size_t length) {
    if (string == nullptr || length > kJsonTextLimit) return nullptr;
    const auto hooks = CurrentHooks();
    cJSON_TOLMEX* item = detail::NewItem(hooks);
    if (item == nullptr) return nullptr;
    item->type = cJSON_TOLMEX_String;
    item->valuestring = detail::CopyText(string, length, hooks);
    if (item->valuestring == nullptr) {
        cJSON_TOLMEX_Delete(item);
        return nullptr;
    }
    item->valuelength = static_cast<std::uint32_t>(length);
    return item;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateBool(bool boolean) {
    cJSON_TOLMEX* item = detail::NewItem(CurrentHooks());
    if (item != nullptr) item->type = boolean ? cJSON_TOLMEX_True : cJSON_TOLMEX_False;
    return item;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateNull() {
    cJSON_TOLMEX* item = detail::NewItem(CurrentHooks());
    if (item != nullptr) item->type = cJSON_TOLMEX_NULL;
    return item;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateNumber(double num) {
    cJSON_TOLMEX* item = detail::NewItem(CurrentHooks());
    if (item == nullptr) return nullptr;
    item->type = cJSON_TOLMEX_Number;
    item->valuedouble = num;
    item->valueint = SaturateToInt(num);
    return item;
}

cJSON_TOLMEX* cJSON_TOLMEX_CreateInt64(long long num) {
    const auto hooks = CurrentHooks();
    cJSON_TOLMEX* item = detail::NewItem(hooks);
    if (item == nullptr) return nullptr;
    item->type = cJSON_TOLMEX_Number;
    item->valuedouble = static_cast<double>(num);
    item->valueint = num > 2147483647LL ? 2147483647 : (num < -2147483648LL ? -2147483647 - 1 : static_cast<int>(num));
    if (num > 2147483647LL || num < -2147483648LL) {
        char text[32];
        const int length = std::snprintf(text, sizeof(text), "%lld", num);
        item->valuestring = detail::CopyText(text, static_cast<std::size_t>(length), hooks);
        if (item->valuestring == nullptr) {
            cJSON_TOLMEX_Delete(item);
            return nullptr;
        }
        item->valuelength = static_cast<std::uint32_t>(length);
    }
    return item;
}

bool cJSON_TOLMEX_AddItemToArray(cJSON_TOLMEX* array, cJSON_TOLMEX* item) {
    return AppendChild(array, item);
}

bool cJSON_TOLMEX_AddItemToObject(cJSON_TOLMEX* object, const char* string, cJSON_TOLMEX* item) {
    if (object == nullptr || string == nullptr || item == nullptr || object == item) return false;
    const auto hooks = CurrentHooks();
    std::size_t length = 0;
    char* name = CopyName(string, length, hooks);
    if (name == nullptr) return false;
    ReplaceMemberName(item, name, length, hooks);
    return AppendChild(object, item);
}

bool cJSON_TOLMEX_ReplaceItemInObjectCaseSensitive(cJSON_TOLMEX* object, const char* string, cJSON_TOLMEX* newitem) {
    if (object == nullptr || string == nullptr || newitem == nullptr || object->child == nullptr) return false;
    cJSON_TOLMEX* old = cJSON_TOLMEX_GetObjectItemCaseSensitive(object, string);
    if (old == nullptr) return false;
    const auto hooks = CurrentHooks();
    std::size_t length = 0;
    char* name = CopyName(string, length, hooks);
    if (name == nullptr) return false;
    ReplaceMemberName(newitem, name, length, hooks);

    newitem->next = old->next;
    newitem->prev = old->prev;
    if (old == object->child) {
        // A single child points back at itself; otherwise prev is the last child.
        if (old->prev == old) newitem->prev = newitem;
        object->child = newitem;
    } else {
        old->prev->next = newitem;
    }
    if (newitem->next != nullptr) {
        newitem->next->prev = newitem;
    } else if (object->child != newitem) {
        object->child->prev = newitem;
    }
    old->next = nullptr;
    old->prev = nullptr;
    cJSON_TOLMEX_Delete(old);
    return true;
}

cJSON_TOLMEX* cJSON_TOLMEX_GetObjectItemCaseSensitive(const cJSON_TOLMEX* object, const char* string) {
    if (string == nullptr) return nullptr;
    return cJSON_TOLMEX_GetObjectItemOfName(object, string, std::strlen(string));
}

cJSON_TOLMEX* cJSON_TOLMEX_GetObjectItemOfName(const cJSON_TOLMEX* object, const char* name, std::size_t length) {
    if (object == nullptr || name == nullptr || object->child == nullptr) return nullptr;
    // From the last member back (the first child links to the last), so the last of a repeated name is found
    // as early as a forward walk finds the first. Most members differ from the name looked for in their length
    // or first byte, compared before any call.
    cJSON_TOLMEX* const first = object->child;
    for (cJSON_TOLMEX* child = first->prev;; child = child->prev) {
        if (child->string != nullptr && child->stringlength == length &&
            (length == 0 || (child->string[0] == name[0] && std::memcmp(child->string, name, length) == 0))) {
            return child;
        }
        if (child == first) return nullptr;
    }
}

int cJSON_TOLMEX_GetArraySize(const cJSON_TOLMEX* array) {
    if (array == nullptr) return 0;
    int size = 0;
    for (const cJSON_TOLMEX* child = array->child; child != nullptr; child = child->next) ++size;
    return size;
}

char* cJSON_TOLMEX_GetStringValue(const cJSON_TOLMEX* item) {
    return cJSON_TOLMEX_IsString(item) ? item->valuestring : nullptr;
}

bool cJSON_TOLMEX_IsInvalid(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == 0;
}
bool cJSON_TOLMEX_IsTrue(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == cJSON_TOLMEX_True;
}
bool cJSON_TOLMEX_IsBool(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & (cJSON_TOLMEX_True | cJSON_TOLMEX_False)) != 0;
}
bool cJSON_TOLMEX_IsNull(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == cJSON_TOLMEX_NULL;
}
bool cJSON_TOLMEX_IsNumber(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == cJSON_TOLMEX_Number;
}
bool cJSON_TOLMEX_IsString(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == cJSON_TOLMEX_String;
}
bool cJSON_TOLMEX_IsArray(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == cJSON_TOLMEX_Array;
}
bool cJSON_TOLMEX_IsObject(const cJSON_TOLMEX* item) {
    return item != nullptr && (item->type & 0xFF) == cJSON_TOLMEX_Object;
}

}  // namespace Zuro::Utils::Json
