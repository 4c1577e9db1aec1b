// Fuzz target for the catalog's type texts as SQLColumns reads them (decimal(10,2), varchar(255),
// array<string>, timestamp(3) with time zone, ...): the input is one type text, described by the catalog's type
// table under every sizing (narrow and wide, declared lengths in characters or bytes, each engine's vocabulary
// or none) and by each engine's vocabulary, and read by the helpers that take a type's base, length and
// decimal parameters. A description never fails and never gives a negative size, length or digit count.
#include "fuzz/require.h"
#include "src/lib/catalog/ledra_catalog_types.h"
#include "src/lib/query/syntax/duckdb_type_vocabulary.h"
#include "src/lib/query/syntax/type_vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace lumara;

void CheckDescription(const catalog::CatalogTypeDescription& description) {
    Require(description.sql_type != 0);
    Require(description.column_size >= 0 && description.buffer_length >= 0);
    if (description.decimal_digits) Require(*description.decimal_digits >= 0);
    if (description.char_octet_length) Require(*description.char_octet_length >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const query::syntax::TypeVocabulary* const engines[] = {nullptr, &query::syntax::kTrinoTypeVocabulary,
                                                            &query::syntax::kDuckDbTypeVocabulary};
    for (const query::syntax::TypeVocabulary* engine : engines) {
        for (const bool wide : {false, true}) {
            for (const bool declaredInBytes : {false, true}) {
                catalog::CatalogTypeSizing sizing;
                sizing.wide = wide;
                sizing.declared_length_octets = declaredInBytes;
                sizing.engine_types = engine;
                CheckDescription(catalog::LedraCatalogTypes().Describe(text, sizing));
            }
        }
        if (engine != nullptr) {
            const query::syntax::EngineTypeDescription described = engine->Describe(text);
            Require(described.column_size >= 0 && described.scale >= 0);
            (void)engine->HasUnboundedLength(text);
            (void)engine->IsUuidType(text);
            (void)engine->IsGeometryType(text);
        }
    }
    (void)catalog::LookUpCatalogSqlType(text);
    (void)catalog::NormalizeCatalogTypeName(text);
    (void)catalog::CatalogBaseTypeName(text);
    (void)catalog::IsCharacterCatalogType(text);
    if (const auto length = catalog::GetCatalogCharacterLength(text, 255, 65535)) Require(*length >= 0);
    if (const auto parameters = catalog::ParseDecimalParameters(text)) {
        Require(parameters->first >= 0 && parameters->second >= 0);
    }
    return 0;
}
