#pragma once

#include <cstddef>
#include <cstdint>

namespace litedump::detail {

// One code point whose full upper-case mapping differs from itself. When `length` is 1,
// `target` is the upper-case code point; otherwise the mapping is `length` code points
// starting at upper_case_expansions[target].
struct upper_case_entry {
    char32_t code_point;
    char32_t target;
    std::uint8_t length;
};

// Sorted by code_point. Generated from the Unicode Character Database.
extern const upper_case_entry upper_case_entries[];
extern const std::size_t upper_case_entry_count;
extern const char32_t upper_case_expansions[];

}  // namespace litedump::detail
