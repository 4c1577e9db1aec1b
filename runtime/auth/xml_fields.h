#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zuro_allocator;

namespace Zuro::Crt::Auth {

// The texts of the wanted leaf elements of an XML answer, keyed by their path of element names joined
// with "/" (for example "AssumeRoleResponse/AssumeRoleResult/Credentials/AccessKeyId"). Names are
// compared without regard to case and the keys are the wanted paths as given; other elements are skipped.
// A text is what an XML reader gives for the element: references replaced, CDATA sections' contents, line
// ends read as one LF, comments left out. None when the document is not XML.
std::optional<std::map<std::string, std::string>> ReadXmlFields(zuro_allocator* allocator, std::string_view document,
                                                                const std::vector<std::string>& wantedPaths);

}  // namespace Zuro::Crt::Auth
