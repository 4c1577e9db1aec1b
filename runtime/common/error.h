/*
 * Defines the integer error codes shared by the runtime and declares the calls that raise, read
 * and describe them. A failing operation hands a code to zuro_raise_error, which stores it for the
 * calling thread; the caller sees ZURO_OP_ERR and reads the code back with zuro_last_error. Names
 * and texts come from the tables the libraries register, so a code can be described only while its
 * table is registered. The codes of the common library and their texts come from one macro list,
 * which keeps the two together.
 */
#pragma once

#include <stdint.h>

// Runtime failure convention: an operation returns ZURO_OP_SUCCESS or ZURO_OP_ERR (or null for a pointer)
// after storing the error code in the calling thread's last error. Each runtime library owns a block of
// 1024 codes (slot = code >> 10) and registers the names and texts of its codes at start-up.

#ifdef __cplusplus
extern "C" {
#endif

// Zero means success, so a caller can test a result directly and treat a non-zero value as the
// failure branch.
#define ZURO_OP_SUCCESS 0
#define ZURO_OP_ERR (-1)

#define ZURO_ERROR_ENUM_STRIDE_BITS 10
// The shifted operand is unsigned, so range starts computed from it are unsigned too.
// ZURO_DEFINE_ERROR_INFO casts back to int, the type the functions below take.
#define ZURO_ERROR_ENUM_STRIDE (1U << ZURO_ERROR_ENUM_STRIDE_BITS)
// First code of a slot: slot 1 starts at 1 * 1024 = 1024 and slot 14 at 14 * 1024 = 14336.
#define ZURO_ERROR_ENUM_BEGIN_RANGE(slot) ((slot)*ZURO_ERROR_ENUM_STRIDE)
// Slots run from 0 to 31, so the highest code inside them is 32 * 1024 - 1 = 32767.
#define ZURO_PACKAGE_SLOTS 32

// Slots of the runtime libraries of this system.
enum zuro_runtime_library_slot {
    // A slot number fixes the value of each code in its block. Changing it renumbers that
    // library's codes, and two libraries must not share one.
    ZURO_C_COMMON_PACKAGE_ID = 0,
    ZURO_C_IO_PACKAGE_ID = 1,
    ZURO_C_HTTP_PACKAGE_ID = 2,
    ZURO_C_COMPRESSION_PACKAGE_ID = 3,
    ZURO_C_EVENT_STREAM_PACKAGE_ID = 4,
    ZURO_C_MQTT_PACKAGE_ID = 5,
    ZURO_C_AUTH_PACKAGE_ID = 6,
    ZURO_C_CAL_PACKAGE_ID = 7,
    // Slots 8 to 13 are not named here, so codes 8192 to 14335 belong to none of the listed
    // libraries.
    ZURO_C_STROVA_PACKAGE_ID = 14,
    ZURO_C_SDKUTILS_PACKAGE_ID = 15,
};

// The codes of zuro-c-common: name, text.
#define ZURO_COMMON_ERROR_LIST(X)                                                                               \
    X(ZURO_ERROR_SUCCESS, "Success.")                                                                           \
    X(ZURO_ERROR_OOM, "Out of memory.")                                                                         \
    X(ZURO_ERROR_NO_SPACE, "Out of space on disk.")                                                             \
    X(ZURO_ERROR_UNKNOWN, "Unknown error.")                                                                     \
    X(ZURO_ERROR_SHORT_BUFFER, "Buffer is not large enough to hold result.")                                    \
    X(ZURO_ERROR_OVERFLOW_DETECTED, "Fixed size value overflow was detected.")                                  \
    X(ZURO_ERROR_UNSUPPORTED_OPERATION, "Unsupported operation.")                                               \
    X(ZURO_ERROR_INVALID_BUFFER_SIZE, "Invalid buffer size.")                                                   \
    X(ZURO_ERROR_INVALID_HEX_STR, "Invalid hex string.")                                                        \
    X(ZURO_ERROR_INVALID_BASE64_STR, "Invalid base64 string.")                                                  \
    X(ZURO_ERROR_INVALID_INDEX, "Invalid index for list access.")                                               \
    X(ZURO_ERROR_THREAD_INVALID_SETTINGS, "Invalid thread settings.")                                           \
    X(ZURO_ERROR_THREAD_INSUFFICIENT_RESOURCE, "Insufficient resources for thread.")                            \
    X(ZURO_ERROR_THREAD_NO_PERMISSIONS, "Insufficient permissions for thread operation.")                       \
    X(ZURO_ERROR_THREAD_NOT_JOINABLE, "Thread not joinable.")                                                   \
    X(ZURO_ERROR_THREAD_NO_SUCH_THREAD_ID, "No such thread ID.")                                                \
    X(ZURO_ERROR_THREAD_DEADLOCK_DETECTED, "Deadlock detected in thread.")                                      \
    X(ZURO_ERROR_MUTEX_NOT_INIT, "Mutex not initialized.")                                                      \
    X(ZURO_ERROR_MUTEX_TIMEOUT, "Mutex operation timed out.")                                                   \
    X(ZURO_ERROR_MUTEX_CALLER_NOT_OWNER, "The caller of a mutex operation was not the owner.")                  \
    X(ZURO_ERROR_MUTEX_FAILED, "Mutex operation failed.")                                                       \
    X(ZURO_ERROR_COND_VARIABLE_INIT_FAILED, "Condition variable initialization failed.")                        \
    X(ZURO_ERROR_COND_VARIABLE_TIMED_OUT, "Condition variable wait timed out.")                                 \
    X(ZURO_ERROR_COND_VARIABLE_ERROR_UNKNOWN, "Condition variable unknown error.")                              \
    X(ZURO_ERROR_CLOCK_FAILURE, "Clock operation failed.")                                                      \
    X(ZURO_ERROR_LIST_EMPTY, "Empty list.")                                                                     \
    X(ZURO_ERROR_DEST_COPY_TOO_SMALL, "Destination of copy is too small.")                                      \
    X(ZURO_ERROR_LIST_EXCEEDS_MAX_SIZE, "A requested operation on a list would exceed it's max size.")          \
    X(ZURO_ERROR_LIST_STATIC_MODE_CANT_SHRINK, "Attempt to shrink a list in static mode.")                      \
    X(ZURO_ERROR_PRIORITY_QUEUE_FULL, "Attempt to add items to a full preallocated queue in static mode.")      \
    X(ZURO_ERROR_PRIORITY_QUEUE_EMPTY, "Attempt to pop an item from an empty queue.")                           \
    X(ZURO_ERROR_PRIORITY_QUEUE_BAD_NODE, "Bad node handle passed to remove.")                                  \
    X(ZURO_ERROR_HASHTBL_ITEM_NOT_FOUND, "Item not found in hash table.")                                       \
    X(ZURO_ERROR_INVALID_DATE_STR, "Date string is invalid and cannot be parsed.")                              \
    X(ZURO_ERROR_INVALID_ARGUMENT, "An invalid argument was passed to a function.")                             \
    X(ZURO_ERROR_RANDOM_GEN_FAILED, "A call to the random number generator failed. Retry later.")               \
    X(ZURO_ERROR_MALFORMED_INPUT_STRING,                                                                        \
      "An input string was passed to a parser and the string was incorrectly formatted.")                       \
    X(ZURO_ERROR_UNIMPLEMENTED, "A function was called, but is not implemented.")                               \
    X(ZURO_ERROR_INVALID_STATE, "An invalid state was encountered.")                                            \
    X(ZURO_ERROR_ENVIRONMENT_GET, "System call failure when getting an environment variable.")                  \
    X(ZURO_ERROR_ENVIRONMENT_SET, "System call failure when setting an environment variable.")                  \
    X(ZURO_ERROR_ENVIRONMENT_UNSET, "System call failure when unsetting an environment variable.")              \
    X(ZURO_ERROR_STREAM_UNSEEKABLE, "Stream does not support seek operations.")                                 \
    X(ZURO_ERROR_NO_PERMISSION, "User does not have permission to perform the requested action.")               \
    X(ZURO_ERROR_FILE_INVALID_PATH, "Invalid file path.")                                                       \
    X(ZURO_ERROR_MAX_FDS_EXCEEDED, "The maximum number of fds has been exceeded.")                              \
    X(ZURO_ERROR_SYS_CALL_FAILURE, "System call failure.")                                                      \
    X(ZURO_ERROR_C_STRING_BUFFER_NOT_NULL_TERMINATED,                                                           \
      "A c-string like buffer was passed but a null terminator was not found within the bounds of the buffer.") \
    X(ZURO_ERROR_STRING_MATCH_NOT_FOUND, "The specified substring was not present in the input string.")        \
    X(ZURO_ERROR_DIVIDE_BY_ZERO, "Attempt to divide a number by zero.")                                         \
    X(ZURO_ERROR_INVALID_FILE_HANDLE, "Invalid file handle.")                                                   \
    X(ZURO_ERROR_OPERATION_INTERUPTED, "The operation was interrupted.")                                        \
    X(ZURO_ERROR_DIRECTORY_NOT_EMPTY,                                                                           \
      "An operation on a directory was attempted which is not allowed when the directory is not empty.")        \
    X(ZURO_ERROR_PLATFORM_NOT_SUPPORTED, "Feature not supported on this platform.")                             \
    X(ZURO_ERROR_INVALID_UTF8, "Invalid UTF-8.")                                                                \
    X(ZURO_ERROR_GET_HOME_DIRECTORY_FAILED, "Failed to get home directory.")                                    \
    X(ZURO_ERROR_INVALID_XML, "Invalid XML document.")                                                          \
    X(ZURO_ERROR_FILE_OPEN_FAILURE, "Failed opening file.")                                                     \
    X(ZURO_ERROR_FILE_READ_FAILURE, "Failed reading from file.")                                                \
    X(ZURO_ERROR_FILE_WRITE_FAILURE, "Failed writing to file.")                                                 \
    X(ZURO_ERROR_INVALID_CBOR, "Malformed cbor data.")                                                          \
    X(ZURO_ERROR_CBOR_UNEXPECTED_TYPE, "Unexpected cbor type encountered.")                                     \
    X(ZURO_ERROR_CBOR_RESOURCE_LIMIT_EXCEEDED, "Cbor decoder resource limit exceeded.")                         \
    X(ZURO_ERROR_EXTERNAL_REQUEST_SHUTDOWN, "Shutdown by external request.")

// Keeps the name and drops the text, so that the list expands to bare enumerators.
#define ZURO_DEFINE_ERROR_ENUM_ENTRY(name, text) name,
// A code's value is its position in the list, counted from 0: ZURO_ERROR_OOM is 1 and the last
// row, ZURO_ERROR_EXTERNAL_REQUEST_SHUTDOWN, is 63. Inserting or moving a row renumbers the rows
// behind it, so a new code belongs at the end.
enum zuro_common_error {
    // The end marker is set to 1024 - 1 = 1023 however long the list is. The listed codes have to
    // stay below it, or they would run into slot 1.
    ZURO_COMMON_ERROR_LIST(ZURO_DEFINE_ERROR_ENUM_ENTRY) ZURO_ERROR_END_COMMON_RANGE =
        ZURO_ERROR_ENUM_BEGIN_RANGE(1) - 1
};
#undef ZURO_DEFINE_ERROR_ENUM_ENTRY

// One row of a library's table. It holds bare pointers, so the strings must live as long as the
// row is in use; string literals meet this.
struct zuro_error_info {
    int error_code;
    // Comes from the # operator, so it is the code argument exactly as spelled in the row. A row
    // written with an expression gets that expression as its name.
    const char* literal_name;
    const char* error_str;
    const char* lib_name;
    // Joined from adjacent literals, as in "zuro-c-common: ZURO_ERROR_OOM, Out of memory.", so the
    // text and library arguments of the row macro must be string literals.
    const char* formatted_name;
};

// The unit of registration: a pointer to the rows and their number.
struct zuro_error_info_list {
    const struct zuro_error_info* error_list;
    // A full slot has 1024 codes, which fits easily in 16 bits.
    uint16_t count;
};

// One table row, its formatted text joined at compile time.
#define ZURO_DEFINE_ERROR_INFO(code, str, lib) \
    { (int)(code), #code, str, lib, lib ": " #code ", " str }

// Returns ZURO_OP_ERR, so a function can store the code and fail in a single return statement.
int zuro_raise_error(int err);
// Returns 0 when this thread has no stored error. Errors raised by other threads do not show here.
int zuro_last_error(void);
// Like zuro_last_error, but gives ZURO_ERROR_UNKNOWN in place of 0, for callers that already know
// something failed.
int zuro_last_error_or_unknown(void);
// A non-zero err is returned unchanged; 0 selects the thread's last error, and ZURO_ERROR_UNKNOWN
// if that is 0 as well. So 7 gives 7, while 0 after raising ZURO_ERROR_SHORT_BUFFER gives
// ZURO_ERROR_SHORT_BUFFER.
int zuro_error_or_last_error(int err);
// The name other layers use for zuro_error_or_last_error.
int zuro_error_code_or_last(int err);
// Sets the calling thread's last error back to 0.
void zuro_reset_error(void);

// For a code without a registered row, negative ones included, the three lookups return the text
// "Unknown Error Code" instead of null, so the result can be printed directly.
const char* zuro_error_str(int err);
const char* zuro_error_name(int err);
const char* zuro_error_debug_str(int err);

// The slot is worked out from the codes in the list. A list beyond the last slot ends the process
// instead of returning an error: code 40000 lies in slot 40000 >> 10 = 39.
void zuro_register_error_info(const struct zuro_error_info_list* error_info);
// Afterwards the codes of the list are unknown to the lookups again.
void zuro_unregister_error_info(const struct zuro_error_info_list* error_info);

// Raise the runtime code that corresponds to a C error number; both return ZURO_OP_ERR.
int zuro_translate_and_raise_io_error(int error_no);
// Error numbers without a translation raise the fallback. A specific fallback can also take
// precedence: EINVAL with ZURO_ERROR_FILE_WRITE_FAILURE raises that code, but with
// ZURO_ERROR_SYS_CALL_FAILURE it raises ZURO_ERROR_INVALID_ARGUMENT.
int zuro_translate_and_raise_io_error_or(int error_no, int fallback_zuro_error_code);

// The table of zuro-c-common, registered by zuro_common_library_init.
const struct zuro_error_info_list* zuro_common_error_info_list(void);

#ifdef __cplusplus
}
#endif
