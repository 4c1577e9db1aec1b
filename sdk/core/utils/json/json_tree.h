#pragma once

#include <cstddef>
#include <cstdint>

// The SDK's own JSON tree, parser and printer. Unlike the runtime's JSON library, a number that has no
// decimal point and lies outside the 32-bit range keeps its decimal text, and the printer writes that text
// back unchanged: 64-bit identifiers, byte counts and millisecond times cross the SDK without rounding.
// JsonValue and JsonView are the only users.
namespace Zuro::Utils::Json {

enum cJSON_TOLMEX_Kind : int {
    cJSON_TOLMEX_Invalid = 0,
    cJSON_TOLMEX_False = 1,
    cJSON_TOLMEX_True = 2,
    cJSON_TOLMEX_NULL = 4,
    cJSON_TOLMEX_Number = 8,
    cJSON_TOLMEX_String = 16,
    cJSON_TOLMEX_Array = 32,
    cJSON_TOLMEX_Object = 64,
};

struct cJSON_TOLMEX {
    cJSON_TOLMEX* next;
    // For the first child: the last child, so appending needs no walk.
    cJSON_TOLMEX* prev;
    cJSON_TOLMEX* child;
    int type;
    // A string's value, or a number's kept decimal text. Texts and names are NUL-terminated and carry their
    // length as well: JSON allows U+0000 inside them, and a text read up to its first NUL would be another
    // text (a secret cut short, a name "State\u0000" read as "State").
    char* valuestring;
    int valueint;
    std::uint32_t valuelength;
    double valuedouble;
    // The member name inside an object.
    char* string;
    // Whether the node and its texts are allocated on their own or belong to a parsed document's storage,
    // and for a parsed document's root that storage; internal to the tree.
    int storage;
    std::uint32_t stringlength;
    void* arena;
};

struct cJSON_TOLMEX_Hooks {
    void* (*malloc_fn)(std::size_t size);
    void (*free_fn)(void* block);
};

// At most this many arrays and objects nest in a parsed document.
inline constexpr int kJsonNestingLimit = 1000;
// The longest text or name a node holds; a parse meeting a longer one fails.
inline constexpr std::size_t kJsonTextLimit = 0xFFFFFFFFu;

void cJSON_TOLMEX_InitHooks(const cJSON_TOLMEX_Hooks* hooks);

// Parses one value. With requireNullTerminated, only white space may follow it. On failure answers null
// and points *returnParseEnd at the failing byte; on success at the end of the value.
cJSON_TOLMEX* cJSON_TOLMEX_ParseWithLengthOpts(const char* value, std::size_t bufferLength, const char** returnParseEnd,
                                               bool requireNullTerminated);
cJSON_TOLMEX* cJSON_TOLMEX_ParseWithOpts(const char* value, const char** returnParseEnd, bool requireNullTerminated);

// Newly allocated texts, released with cJSON_TOLMEX_free; null on failure.
char* cJSON_TOLMEX_Print(const cJSON_TOLMEX* item);
char* cJSON_TOLMEX_PrintUnformatted(const cJSON_TOLMEX* item);
void cJSON_TOLMEX_free(void* object);

// Releases the node, its subtree and every node after it in its sibling chain.
void cJSON_TOLMEX_Delete(cJSON_TOLMEX* item);
cJSON_TOLMEX* cJSON_TOLMEX_Duplicate(const cJSON_TOLMEX* item, bool recurse);

cJSON_TOLMEX* cJSON_TOLMEX_CreateObject();
cJSON_TOLMEX* cJSON_TOLMEX_CreateArray();
cJSON_TOLMEX* cJSON_TOLMEX_CreateString(const char* string);
// A string node of `length` bytes, which may hold NUL bytes.
cJSON_TOLMEX* cJSON_TOLMEX_CreateStringOfLength(const char* string, std::size_t length);
cJSON_TOLMEX* cJSON_TOLMEX_CreateBool(bool boolean);
cJSON_TOLMEX* cJSON_TOLMEX_CreateNull();
cJSON_TOLMEX* cJSON_TOLMEX_CreateNumber(double num);
cJSON_TOLMEX* cJSON_TOLMEX_CreateInt64(long long num);

bool cJSON_TOLMEX_AddItemToArray(cJSON_TOLMEX* array, cJSON_TOLMEX* item);
bool cJSON_TOLMEX_AddItemToObject(cJSON_TOLMEX* object, const char* string, cJSON_TOLMEX* item);
bool cJSON_TOLMEX_ReplaceItemInObjectCaseSensitive(cJSON_TOLMEX* object, const char* string, cJSON_TOLMEX* newitem);
// The member of exactly that name (bytes and length). Of members repeating a name the last one counts, as in
// the readers of most other languages (JavaScript's JSON.parse, Python's json): a reply that says both
// "FAILED" and "SUCCEEDED" reads here as it reads to every other reader of it.
cJSON_TOLMEX* cJSON_TOLMEX_GetObjectItemCaseSensitive(const cJSON_TOLMEX* object, const char* string);
cJSON_TOLMEX* cJSON_TOLMEX_GetObjectItemOfName(const cJSON_TOLMEX* object, const char* name, std::size_t length);
int cJSON_TOLMEX_GetArraySize(const cJSON_TOLMEX* array);
char* cJSON_TOLMEX_GetStringValue(const cJSON_TOLMEX* item);

bool cJSON_TOLMEX_IsInvalid(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsTrue(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsBool(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsNull(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsNumber(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsString(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsArray(const cJSON_TOLMEX* item);
bool cJSON_TOLMEX_IsObject(const cJSON_TOLMEX* item);

}  // namespace Zuro::Utils::Json
