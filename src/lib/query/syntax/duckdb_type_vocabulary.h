#pragma once

#include "src/lib/query/syntax/type_vocabulary.h"

namespace lumara::query::syntax {

// DuckDB's types: arrays spelled with brackets, unsigned and wide integers, timestamp variants.
class DuckDbTypeVocabulary final : public TypeVocabulary {
public:
    constexpr DuckDbTypeVocabulary() = default;
    EngineTypeDescription Describe(std::string_view type_text) const override;
    const std::vector<ReportedType>& ReportedTypes() const override;
    bool IsUuidType(std::string_view type_text) const override;
    bool IsGeometryType(std::string_view type_text) const override;
    bool HasUnboundedLength(std::string_view type_text) const override;
    bool UsesNativeColumnDescriptions() const override { return true; }
};

extern const DuckDbTypeVocabulary kDuckDbTypeVocabulary;

}  // namespace lumara::query::syntax
