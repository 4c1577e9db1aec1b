#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a catalog result column is described: variable text, small integer, integer or fixed text. The
// result-set adapter turns the kind into the IRD type, wide under UseWCharForStringTypes.
enum class MetadataColumnKind : int32_t {
    Varchar = 0,
    Smallint = 1,
    Integer = 2,
    Char = 3,
};

// One column of a catalog result layout. The size is the length of the text kinds, 0 for the numbers.
struct MetadataColumnDefinition {
    std::string name;
    MetadataColumnKind kind = MetadataColumnKind::Varchar;
    bool nullable = true;
    int32_t size = 0;

    bool operator==(const MetadataColumnDefinition&) const = default;
};

using MetadataColumnLayout = std::vector<MetadataColumnDefinition>;
