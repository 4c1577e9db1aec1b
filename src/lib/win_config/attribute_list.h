#pragma once

#include <string>
#include <utility>
#include <vector>

using AttributePairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of an installer attribute list: items "key=value", each ended by a zero, the list by an empty
// item. The key is the text before the first "=", the value the rest; nothing is trimmed. An item without
// "=" ends the list. A key of 1024 characters or more, or a value of 4096 or more, is refused with an
// InstallerError rather than cut. The wide form is converted to UTF-8. A null list has no pairs.
AttributePairs ParseAttributeList(const char* list);
AttributePairs ParseAttributeList(const char16_t* list);
