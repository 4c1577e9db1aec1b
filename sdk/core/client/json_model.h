#pragma once

#include "sdk/core/http/http_types.h"
#include "sdk/core/utils/array.h"
#include "sdk/core/utils/json/json_serializer.h"

#include <map>
#include <string>
#include <vector>

// What the generated model classes of the JSON services share when they read a reply.
namespace Zuro::Client::JsonModel {

// True, with the member's value, when the object holds the key with a value other than null; a view that is
// not an object holds no key.
bool Find(const Utils::Json::JsonView& object, const char* key, Utils::Json::JsonView& value);

// The elements of an array; an object's elements are its members' values, in document order (a service that
// sends a keyed object where a list belongs still gives its entries); a scalar has none.
Utils::Array<Utils::Json::JsonView> Elements(const Utils::Json::JsonView& value);

// The elements of an array as texts; an element that is not a text reads as the empty text.
std::vector<std::string> StringList(const Utils::Json::JsonView& value);

// The elements of an array as shapes, each read from its element; an element that is not an object reads as
// a shape with nothing set.
template <typename ShapeT>
std::vector<ShapeT> ShapeList(const Utils::Json::JsonView& value) {
    const Utils::Array<Utils::Json::JsonView> elements = Elements(value);
    std::vector<ShapeT> shapes;
    shapes.reserve(elements.GetLength());
    for (std::size_t i = 0; i < elements.GetLength(); ++i) shapes.emplace_back(elements[i]);
    return shapes;
}

// The members of an object as texts, by name; a member that is not a text reads as the empty text.
std::map<std::string, std::string> StringMap(const Utils::Json::JsonView& value);

// The request id the service returns in the "x-vlrn-requestid" header (names are stored lower-cased).
void ReadRequestId(const Http::HeaderValueCollection& headers, std::string& requestId, bool& requestIdHasBeenSet);

}  // namespace Zuro::Client::JsonModel
