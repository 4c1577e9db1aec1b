#pragma once

#include "src/lib/query/escape_sequence_helper/scalar_function.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct EngineProfile;

namespace lumara::query::syntax {
class ReservedWords;
class TypeVocabulary;
}  // namespace lumara::query::syntax

namespace lumara::catalog {

struct InfoAnswer;

// One engine's engine-dependent SQLGetInfo answers.
class InfoValues {
public:
    constexpr InfoValues() = default;

protected:
    // The engines' instances are constants, never owned through this interface: a trivial destructor leaves
    // them whole while the process exits under a call still using them.
    ~InfoValues() = default;

public:
    virtual std::string GetDbmsVersion() const = 0;
    virtual std::string GetKeywords() const = 0;
    virtual std::string GetSpecialCharacters() const = 0;
    virtual uint32_t GetFunctionMask(query::syntax::FunctionCategory family) const = 0;
    // 0 for TIMESTAMPADD, 1 for TIMESTAMPDIFF.
    virtual uint32_t GetIntervalMask(int32_t which) const = 0;
    virtual uint32_t GetSql92Predicates() const = 0;
    virtual uint32_t GetConvertMask(int16_t sql_type) const = 0;
};

class TrinoInfoValues final : public InfoValues {
public:
    constexpr TrinoInfoValues() = default;
    std::string GetDbmsVersion() const override { return "03.00.0000"; }
    std::string GetKeywords() const override { return {}; }
    std::string GetSpecialCharacters() const override { return {}; }
    uint32_t GetFunctionMask(query::syntax::FunctionCategory family) const override;
    uint32_t GetIntervalMask(int32_t which) const override;
    uint32_t GetSql92Predicates() const override;
    uint32_t GetConvertMask(int16_t sql_type) const override;
};

extern const TrinoInfoValues kTrinoInfoValues;

class DuckDbInfoValues final : public InfoValues {
public:
    DuckDbInfoValues(const query::syntax::ReservedWords& reserved_words,
                     const query::syntax::TypeVocabulary& vocabulary);
    std::string GetDbmsVersion() const override { return "04.00.0000"; }
    std::string GetKeywords() const override;
    std::string GetSpecialCharacters() const override { return "$"; }
    uint32_t GetFunctionMask(query::syntax::FunctionCategory family) const override;
    uint32_t GetIntervalMask(int32_t which) const override;
    uint32_t GetSql92Predicates() const override;
    uint32_t GetConvertMask(int16_t sql_type) const override;

private:
    const query::syntax::ReservedWords& reserved_words_;
    std::vector<int16_t> supported_types_;
    uint32_t convert_mask_ = 0;
};

// DuckDB's answers, built on first use from its reserved words and type vocabulary.
const DuckDbInfoValues& DuckDbEngineInfoValues();

// The answers of the engine of this profile.
const InfoValues& EngineInfoValues(const EngineProfile& engine);

// The OR of the mask bits of one function family over the supported rows of a table.
uint32_t ComputeFunctionMask(const std::vector<query::syntax::ScalarFunction>& table,
                             query::syntax::FunctionCategory family);

// The OR of the SQL_FN_TSI_ bits of the interval keywords.
uint32_t ComputeIntervalMask(const std::vector<std::string_view>& keywords);

// Answers one of the thirty-six engine-dependent information types; false, leaving the answer
// untouched, for any other type.
bool AnswerEngineInfo(uint16_t info_type, const InfoValues& values, InfoAnswer& answer);

}  // namespace lumara::catalog
