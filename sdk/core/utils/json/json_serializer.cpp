/*
 * Wraps a cJSON-style node tree in two classes: a JsonValue owns its tree and frees it, while a
 * JsonView only points into one. Text or a stream is parsed into a tree by a constructor, builders
 * hang new nodes on the root through StoreMember, and View hands out the pointer for reading.
 * Reads go through the small helpers at the top, which turn a missing node or one of the wrong
 * kind into a default. A view must not outlive the nodes it points at, so assigning to the
 * document or replacing a member ends the views into the old nodes.
 */
#include "sdk/core/utils/json/json_serializer.h"

#include "sdk/core/utils/json/json_tree.h"
#include "sdk/core/utils/logging/log_macros.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <typeinfo>

namespace Zuro::Utils::Json {
namespace {

// A double holds 2^63 exactly but not INT64_MAX, which would round up to 2^63. Range checks
// therefore use >= at the top and a strict < at the bottom, where -2^63 is itself a valid int64_t.
constexpr double kTwoToThe63 = 9223372036854775808.0;

// Looks at the characters only, not at their order or the size of the number: "12345678901" passes
// and "1e10" fails on its 'e'. An integer too large for int64_t passes as well.
bool IsIntegerText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (!((*c >= '0' && *c <= '9') || *c == '+' || *c == '-')) return false;
    }
    return true;
}

// Prefers the node's text because a double is exact only up to 2^53: 9007199254740993 would come
// back as 9007199254740992. strtoll saturates, so a longer integer gives INT64_MAX or INT64_MIN.
// The node's kind is not checked, so a string node holding "42" reads as 42.
int64_t ToInt64(const cJSON_TOLMEX* node) {
    if (node == nullptr) return 0;
    if (node->valuestring != nullptr) {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(node->valuestring, &end, 10);
        // The text counts only when all of it was consumed. For "1e10" strtoll stops at the 'e',
        // and the double below supplies 10000000000.
        if (end != node->valuestring && *end == '\0') return value;
    }
    const double number = node->valuedouble;
    // Converting NaN or an out-of-range double to an integer is undefined behaviour, so these
    // cases are settled before the cast, which then drops the fraction.
    if (std::isnan(number)) return 0;
    if (number >= kTwoToThe63) return INT64_MAX;
    if (number < -kTwoToThe63) return INT64_MIN;
    return static_cast<int64_t>(number);
}

// Passes the key's length along, so a key with a NUL byte inside is compared whole. The node
// returned still belongs to the tree.
cJSON_TOLMEX* Member(const cJSON_TOLMEX* object, const std::string& key) {
    return cJSON_TOLMEX_GetObjectItemOfName(object, key.data(), key.size());
}

// Builds the string from the stored length, which keeps NUL bytes within the text. Any other kind
// of node gives an empty string: the number 1 does not read as "1".
std::string Text(const cJSON_TOLMEX* node) {
    return cJSON_TOLMEX_IsString(node) && node->valuestring != nullptr
               ? std::string(node->valuestring, node->valuelength)
               : std::string();
}

std::string Print(cJSON_TOLMEX* node, bool treatAsObject, bool formatted) {
    // treatAsObject matters only here, when there is no node at all; an existing node prints as
    // what it is.
    if (node == nullptr) return treatAsObject ? (formatted ? "{\n}\n" : "{}") : "";
    char* printed = formatted ? cJSON_TOLMEX_Print(node) : cJSON_TOLMEX_PrintUnformatted(node);
    if (printed == nullptr) {
        ZURO_LOG_ERROR("JsonView", "Failed to print JSON document");
        return {};
    }
    // The printer's buffer is copied and then released with the library's own free function, as it
    // was allocated there.
    std::string text(printed);
    cJSON_TOLMEX_free(printed);
    return text;
}

}  // namespace

// No tree and a successful state: an empty document is not a failed one. The first builder call
// creates the root object.
JsonValue::JsonValue() : m_value(nullptr), m_wasParseSuccessful(true) {}

// Takes ownership of the node, so the caller must not delete it or leave it linked in another
// tree.
JsonValue::JsonValue(cJSON_TOLMEX* value) : m_value(value), m_wasParseSuccessful(true) {}

JsonValue::JsonValue(const std::string& value) : m_value(nullptr), m_wasParseSuccessful(true) {
    const char* parseEnd = nullptr;
    // The whole text with its terminator: a NUL inside it reads as the stream's constructor reads it (white
    // space between values, content inside a text), so what follows it cannot hide from the parse.
    m_value = cJSON_TOLMEX_ParseWithLengthOpts(value.c_str(), value.size() + 1, &parseEnd, true);
    if (m_value == nullptr || cJSON_TOLMEX_IsInvalid(m_value)) {
        Destroy();
        m_wasParseSuccessful = false;
        m_errorMessage = "Failed to parse JSON at: ";
        // Appends from the failing position up to the next NUL: "{} x" reports "x".
        if (parseEnd != nullptr) m_errorMessage += parseEnd;
    }
}

JsonValue::JsonValue(std::istream& istream) : m_value(nullptr), m_wasParseSuccessful(true) {
    // A body held in memory (every reply body is, until a caller streams it) is parsed where it lies: a copy
    // would hold a large answer twice while it is parsed.
    std::string copied;
    // Refers either to the stream's own buffer or to `copied`, so both must stay unchanged until
    // the error text below has been built.
    std::string_view text;
    // Only a plain string buffer: a derived one may keep its bytes elsewhere.
    std::streambuf* const buffer = istream.rdbuf();
    auto* const held =
        buffer != nullptr && typeid(*buffer) == typeid(std::stringbuf) ? static_cast<std::stringbuf*>(buffer) : nullptr;
    // Seeking by zero from the current position only reports where reading stands, so a partly
    // read stream is parsed from there on. A failed seek gives -1 and leads to the copying branch.
    const std::streamoff at =
        held == nullptr ? -1 : static_cast<std::streamoff>(held->pubseekoff(0, std::ios_base::cur, std::ios_base::in));
    if (at >= 0 && static_cast<std::size_t>(at) <= held->view().size()) {
        text = held->view().substr(static_cast<std::size_t>(at));
        // Leaves the buffer read to its end, as the copying branch does.
        held->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    } else {
        copied.assign(std::istreambuf_iterator<char>(istream), std::istreambuf_iterator<char>());
        text = copied;
    }
    const char* parseEnd = nullptr;
    m_value = cJSON_TOLMEX_ParseWithLengthOpts(text.data(), text.size(), &parseEnd, true);
    if (m_value == nullptr || cJSON_TOLMEX_IsInvalid(m_value)) {
        Destroy();
        m_wasParseSuccessful = false;
        m_errorMessage = "Failed to parse JSON. Invalid input at: ";
        // The view need not end in a NUL, so the rest is appended by length and only if the
        // position lies inside the text. For "[1,]" it is at offset 3 of 4, and one byte, "]", is
        // added.
        if (parseEnd != nullptr && parseEnd >= text.data() && parseEnd <= text.data() + text.size()) {
            m_errorMessage.append(parseEnd, static_cast<std::size_t>(text.data() + text.size() - parseEnd));
        }
    }
}

JsonValue::JsonValue(const JsonValue& value)
    : m_value(cJSON_TOLMEX_Duplicate(value.m_value, true)),
      m_wasParseSuccessful(value.m_wasParseSuccessful),
      m_errorMessage(value.m_errorMessage) {}

JsonValue::JsonValue(JsonValue&& value) noexcept
    : m_value(value.m_value),
      m_wasParseSuccessful(value.m_wasParseSuccessful),
      m_errorMessage(std::move(value.m_errorMessage)) {
    // Without this both destructors would delete the same tree.
    value.m_value = nullptr;
}

JsonValue::~JsonValue() {
    Destroy();
}

// Resets the pointer so that the object can be filled again or destroyed later. The parse state
// and message are left for the caller to set.
void JsonValue::Destroy() {
    cJSON_TOLMEX_Delete(m_value);
    m_value = nullptr;
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    // Destroying first would otherwise delete the very tree about to be copied.
    if (this == &other) return *this;
    Destroy();
    m_value = cJSON_TOLMEX_Duplicate(other.m_value, true);
    m_wasParseSuccessful = other.m_wasParseSuccessful;
    m_errorMessage = other.m_errorMessage;
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this == &other) return *this;
    // The old tree moves into `other` and is freed when that object is destroyed or given new
    // content, not here.
    std::swap(m_value, other.m_value);
    std::swap(m_errorMessage, other.m_errorMessage);
    m_wasParseSuccessful = other.m_wasParseSuccessful;
    return *this;
}

JsonValue& JsonValue::operator=(const JsonView& other) {
    // The view may point into this document's own tree, as in doc = doc.View().GetObject("a"), so
    // the copy has to be made before the tree is destroyed.
    cJSON_TOLMEX* copy = cJSON_TOLMEX_Duplicate(other.m_value, true);
    Destroy();
    m_value = copy;
    m_wasParseSuccessful = true;
    m_errorMessage.clear();
    return *this;
}

// Takes over `node` in every case: it ends up in the tree or is deleted here. A null node, from a
// failed creation, adds no member.
JsonValue& JsonValue::StoreMember(const char* key, cJSON_TOLMEX* node) {
    if (m_value == nullptr) m_value = cJSON_TOLMEX_CreateObject();
    if (node == nullptr || m_value == nullptr) return *this;
    // Replacing keeps the member's place and adding appends: setting k, z and then k again prints
    // k before z.
    if (cJSON_TOLMEX_GetObjectItemCaseSensitive(m_value, key) != nullptr) {
        if (!cJSON_TOLMEX_ReplaceItemInObjectCaseSensitive(m_value, key, node)) cJSON_TOLMEX_Delete(node);
    } else if (!cJSON_TOLMEX_AddItemToObject(m_value, key, node)) {
        cJSON_TOLMEX_Delete(node);
    }
    return *this;
}

JsonValue& JsonValue::WithString(const char* key, const std::string& value) {
    return StoreMember(key, cJSON_TOLMEX_CreateStringOfLength(value.data(), value.size()));
}

JsonValue& JsonValue::WithString(const std::string& key, const std::string& value) {
    return WithString(key.c_str(), value);
}

// Replaces the whole root with a text, unlike the With methods, which add a member to it.
JsonValue& JsonValue::AsString(const std::string& value) {
    cJSON_TOLMEX* node = cJSON_TOLMEX_CreateStringOfLength(value.data(), value.size());
    Destroy();
    m_value = node;
    return *this;
}

JsonValue& JsonValue::WithBool(const char* key, bool value) {
    return StoreMember(key, cJSON_TOLMEX_CreateBool(value));
}

JsonValue& JsonValue::WithInteger(const char* key, int value) {
    return StoreMember(key, cJSON_TOLMEX_CreateNumber(static_cast<double>(value)));
}

// Uses a separate node constructor because a double would round values beyond 2^53.
JsonValue& JsonValue::WithInt64(const char* key, long long value) {
    return StoreMember(key, cJSON_TOLMEX_CreateInt64(value));
}

JsonValue& JsonValue::WithInt64(const std::string& key, long long value) {
    return WithInt64(key.c_str(), value);
}

JsonValue& JsonValue::WithDouble(const char* key, double value) {
    return StoreMember(key, cJSON_TOLMEX_CreateNumber(value));
}

// Moves the elements' trees into the new array instead of copying them, leaving the elements
// empty.
JsonValue& JsonValue::WithArray(const std::string& key, Array<JsonValue>&& array) {
    cJSON_TOLMEX* node = cJSON_TOLMEX_CreateArray();
    if (node != nullptr) {
        for (std::size_t i = 0; i < array.GetLength(); ++i) {
            cJSON_TOLMEX* element = array[i].m_value;
            // An element without a tree is left out, so three elements with an empty one in the
            // middle give an array of two.
            if (element == nullptr) continue;
            // The element must let go of its tree before the array takes it, or both would delete
            // it.
            array[i].m_value = nullptr;
            cJSON_TOLMEX_AddItemToArray(node, element);
        }
    }
    return StoreMember(key.c_str(), node);
}

JsonValue& JsonValue::WithArray(const std::string& key, const Array<std::string>& array) {
    cJSON_TOLMEX* node = cJSON_TOLMEX_CreateArray();
    if (node != nullptr) {
        for (std::size_t i = 0; i < array.GetLength(); ++i) {
            cJSON_TOLMEX* element = cJSON_TOLMEX_CreateStringOfLength(array[i].data(), array[i].size());
            if (element != nullptr) cJSON_TOLMEX_AddItemToArray(node, element);
        }
    }
    return StoreMember(key.c_str(), node);
}

JsonValue& JsonValue::WithObject(const char* key, JsonValue&& value) {
    // An empty value is stored as {} rather than dropped. The overload taking a const reference
    // does the same but copies the tree, so its argument stays intact.
    cJSON_TOLMEX* node = value.m_value != nullptr ? value.m_value : cJSON_TOLMEX_CreateObject();
    value.m_value = nullptr;
    return StoreMember(key, node);
}

JsonValue& JsonValue::WithObject(const std::string& key, const JsonValue& value) {
    cJSON_TOLMEX* node =
        value.m_value != nullptr ? cJSON_TOLMEX_Duplicate(value.m_value, true) : cJSON_TOLMEX_CreateObject();
    return StoreMember(key.c_str(), node);
}

JsonView JsonValue::View() const {
    return JsonView(m_value);
}

// Sizes the array first and then fills it along the sibling links. The kind is not checked, so an
// object yields its members' values.
Array<JsonView> JsonView::ChildViews(cJSON_TOLMEX* node) {
    if (node == nullptr) return Array<JsonView>();
    Array<JsonView> views(static_cast<std::size_t>(cJSON_TOLMEX_GetArraySize(node)));
    std::size_t i = 0;
    for (cJSON_TOLMEX* child = node->child; child != nullptr; child = child->next) views[i++] = JsonView(child);
    return views;
}

std::string JsonView::GetString(const std::string& key) const {
    return Text(Member(m_value, key));
}

std::string JsonView::AsString() const {
    return Text(m_value);
}

// Only the literal true counts; the text "true" reads as false.
bool JsonView::GetBool(const std::string& key) const {
    return cJSON_TOLMEX_IsTrue(Member(m_value, key));
}

bool JsonView::AsBool() const {
    return cJSON_TOLMEX_IsTrue(m_value);
}

int JsonView::GetInteger(const std::string& key) const {
    const cJSON_TOLMEX* member = Member(m_value, key);
    return member != nullptr ? member->valueint : 0;
}

int JsonView::AsInteger() const {
    return m_value != nullptr ? m_value->valueint : 0;
}

int64_t JsonView::GetInt64(const std::string& key) const {
    return ToInt64(Member(m_value, key));
}

int64_t JsonView::AsInt64() const {
    return ToInt64(m_value);
}

double JsonView::GetDouble(const std::string& key) const {
    const cJSON_TOLMEX* member = Member(m_value, key);
    return member != nullptr ? member->valuedouble : 0.0;
}

double JsonView::AsDouble() const {
    return m_value != nullptr ? m_value->valuedouble : 0.0;
}

// Returns a view of the member whatever its kind, text and numbers included; a missing member
// gives an empty view.
JsonView JsonView::GetObject(const std::string& key) const {
    return JsonView(Member(m_value, key));
}

Array<JsonView> JsonView::GetArray(const std::string& key) const {
    return ChildViews(Member(m_value, key));
}

Array<JsonView> JsonView::AsArray() const {
    return ChildViews(m_value);
}

// The result is ordered by name, not by position in the document.
std::map<std::string, JsonView> JsonView::GetAllObjects() const {
    std::map<std::string, JsonView> members;
    if (!cJSON_TOLMEX_IsObject(m_value)) return members;
    // The last of a repeated name, as the look-ups by name find it.
    for (cJSON_TOLMEX* child = m_value->child; child != nullptr; child = child->next) {
        members.insert_or_assign(child->string != nullptr ? std::string(child->string, child->stringlength) : "",
                                 JsonView(child));
    }
    return members;
}

bool JsonView::ValueExists(const std::string& key) const {
    JsonView value;
    return FindValue(key.c_str(), value);
}

bool JsonView::FindValue(const char* key, JsonView& value) const {
    if (!cJSON_TOLMEX_IsObject(m_value)) return false;
    cJSON_TOLMEX* member = cJSON_TOLMEX_GetObjectItemCaseSensitive(m_value, key);
    // The null test applies to the last member of that name: {"v":1,"v":null} answers false,
    // although an earlier v has a value.
    if (member == nullptr || cJSON_TOLMEX_IsNull(member)) return false;
    value = JsonView(member);
    return true;
}

bool JsonView::KeyExists(const std::string& key) const {
    return cJSON_TOLMEX_IsObject(m_value) && Member(m_value, key) != nullptr;
}

bool JsonView::IsObject() const {
    return cJSON_TOLMEX_IsObject(m_value);
}
bool JsonView::IsBool() const {
    return cJSON_TOLMEX_IsBool(m_value);
}
bool JsonView::IsString() const {
    return cJSON_TOLMEX_IsString(m_value);
}
bool JsonView::IsListType() const {
    return cJSON_TOLMEX_IsArray(m_value);
}
bool JsonView::IsNull() const {
    return cJSON_TOLMEX_IsNull(m_value);
}

// A number that kept its text is judged by its spelling, so 1e10 is not an integer type. Without a
// text the value decides, so 3.0 is one.
bool JsonView::IsIntegerType() const {
    if (!cJSON_TOLMEX_IsNumber(m_value)) return false;
    if (m_value->valuestring != nullptr) return IsIntegerText(m_value->valuestring);
    const double number = m_value->valuedouble;
    return number >= -kTwoToThe63 && number < kTwoToThe63 && number == std::trunc(number);
}

bool JsonView::IsFloatingPointType() const {
    if (!cJSON_TOLMEX_IsNumber(m_value)) return false;
    if (m_value->valuestring != nullptr) return !IsIntegerText(m_value->valuestring);
    const double number = m_value->valuedouble;
    // The exact opposite of the test in IsIntegerType, so a number is always one type or the
    // other. Negating the whole range check makes NaN, which fails both comparisons, count as
    // floating point.
    return !(number >= -kTwoToThe63 && number < kTwoToThe63) || number != std::trunc(number);
}

std::string JsonView::WriteCompact(bool treatAsObject) const {
    return Print(m_value, treatAsObject, false);
}

std::string JsonView::WriteReadable(bool treatAsObject) const {
    return Print(m_value, treatAsObject, true);
}

// The deep copy belongs to the returned document, which can therefore outlive the one this view
// points into.
JsonValue JsonView::Materialize() const {
    return JsonValue(cJSON_TOLMEX_Duplicate(m_value, true));
}

}  // namespace Zuro::Utils::Json
