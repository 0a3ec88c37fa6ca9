#pragma once

#include <cstddef>
#include <string_view>

namespace litedump::detail {

// The words never written as bare names: the reserved words of every server version the
// script is for, the function words that sql_mode IGNORE_SPACE makes reserved, and the words
// that would make a bare name parse wrongly. Upper case, in byte order, each once. Generated
// from data/reserved-words/ by tools/generate_reserved_words.py.
extern const std::string_view reserved_words[];
extern const std::size_t reserved_word_count;

}  // namespace litedump::detail
