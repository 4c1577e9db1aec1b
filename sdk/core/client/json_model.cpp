/*
 * Converts parts of a JSON reply, and its request id header, into standard containers and strings
 * for the model classes.
 */
#include "sdk/core/client/json_model.h"

namespace Zuro::Client::JsonModel {

bool Find(const Utils::Json::JsonView& object, const char* key, Utils::Json::JsonView& value) {
    return object.FindValue(key, value);
}

Utils::Array<Utils::Json::JsonView> Elements(const Utils::Json::JsonView& value) {
    return value.AsArray();
}

std::vector<std::string> StringList(const Utils::Json::JsonView& value) {
    // Going through Elements means a keyed object works as a list too: {"a":"x","b":"y"} gives
    // "x", "y".
    const Utils::Array<Utils::Json::JsonView> elements = Elements(value);
    std::vector<std::string> texts;
    texts.reserve(elements.GetLength());
    for (std::size_t i = 0; i < elements.GetLength(); ++i) texts.push_back(elements[i].AsString());
    return texts;
}

std::map<std::string, std::string> StringMap(const Utils::Json::JsonView& value) {
    std::map<std::string, std::string> texts;
    for (const auto& [name, member] : value.GetAllObjects()) texts.emplace(name, member.AsString());
    return texts;
}

void ReadRequestId(const Http::HeaderValueCollection& headers, std::string& requestId, bool& requestIdHasBeenSet) {
    const auto found = headers.find("x-vlrn-requestid");
    // Without the header both outputs keep their old values, so the caller must initialise the
    // flag to false.
    if (found == headers.end()) return;
    requestId = found->second;
    requestIdHasBeenSet = true;
}

}  // namespace Zuro::Client::JsonModel
