#pragma once

#include <string>
#include <vector>

namespace Zuro::Meridel {
class MeridelClient;
}  // namespace Zuro::Meridel

namespace Zuro::Meridel::Testing {

// How a call ended: empty for success, else the error's exception name and message.
struct Failure {
    std::string exceptionName;
    std::string message;
};

// One operation of the client, called with every required member set (complete) or with all of them but the
// first, which `firstRequired` names (nullptr for an operation that requires nothing).
struct OperationCase {
    const char* name;
    const char* firstRequired;
    Failure (*call)(const MeridelClient& client, bool complete);
};

// Every operation of the client, in the order of its interface.
const std::vector<OperationCase>& AllOperations();

}  // namespace Zuro::Meridel::Testing
