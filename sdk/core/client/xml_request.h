#pragma once

#include <iosfwd>
#include <map>
#include <string>

namespace Zuro::Http {
class URI;
}  // namespace Zuro::Http

// What the generated requests of the REST-XML services share.
namespace Zuro::Client {

// True when the body is an XML document whose root element is "Error" (a successful status that carries a
// failure). The body's read position is left where it was.
bool HoldsErrorDocument(std::iostream& body);

// Adds the entries whose names begin with "x-" and whose names and values are not empty, as query parameters;
// any other entry is dropped, so a caller's extras can never replace the operation's own parameters.
void AddExtraQueryParameters(Http::URI& uri, const std::map<std::string, std::string>& parameters);

// The text percent-encoded as a path: each piece between slashes encoded, every slash kept, so "a//b" stays
// another name than "a/b" (the copy source of an object, a bucket name and a key).
std::string EncodedPath(const std::string& path);

}  // namespace Zuro::Client
