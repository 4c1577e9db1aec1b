#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Zuro::Endpoint {

enum class EndpointParameterType : int32_t { Boolean = 0, String = 1, StringArray = 2 };

// One named input of a service's endpoint rules. The origin says where the value came from; resolution
// carries it along but never decides anything by it.
class EndpointParameter {
public:
    // Values of the origin.
    static constexpr int32_t kOperationContext = 1;
    static constexpr int32_t kBuiltIn = 3;
    static constexpr int32_t kNotSet = -1;

    EndpointParameter(std::string name, bool boolValue, int32_t origin)
        : m_type(EndpointParameterType::Boolean), m_origin(origin), m_name(std::move(name)), m_boolValue(boolValue) {}
    EndpointParameter(std::string name, std::string stringValue, int32_t origin)
        : m_type(EndpointParameterType::String),
          m_origin(origin),
          m_name(std::move(name)),
          m_stringValue(std::move(stringValue)) {}
    // Without this overload a text literal would pick the boolean form.
    EndpointParameter(std::string name, const char* stringValue, int32_t origin)
        : EndpointParameter(std::move(name), std::string(stringValue), origin) {}
    EndpointParameter(std::string name, std::vector<std::string> stringArrayValue, int32_t origin)
        : m_type(EndpointParameterType::StringArray),
          m_origin(origin),
          m_name(std::move(name)),
          m_stringArrayValue(std::move(stringArrayValue)) {}

    EndpointParameterType GetStoredType() const { return m_type; }
    int32_t GetOrigin() const { return m_origin; }
    const std::string& GetName() const { return m_name; }
    bool GetBoolValueNoCheck() const { return m_boolValue; }
    const std::string& GetStrValueNoCheck() const { return m_stringValue; }
    const std::vector<std::string>& GetStrArrayValueNoCheck() const { return m_stringArrayValue; }

private:
    EndpointParameterType m_type;
    int32_t m_origin;
    std::string m_name;
    bool m_boolValue = false;
    std::string m_stringValue;
    std::vector<std::string> m_stringArrayValue;
};

using EndpointParameters = std::vector<EndpointParameter>;

}  // namespace Zuro::Endpoint
