#include "dump/identifier.h"

#include "dump/reserved_words_table.h"

#include <algorithm>

namespace litedump {
namespace {

// The reserved-word table is upper case; names are compared with it as if upper-cased too.
constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool upper_less(char a, char b) {
    return static_cast<unsigned char>(ascii_upper(a)) < static_cast<unsigned char>(ascii_upper(b));
}

bool word_before_name(std::string_view table_word, std::string_view name) {
    return std::lexicographical_compare(table_word.begin(), table_word.end(), name.begin(), name.end(),
                                        upper_less);
}

bool word_is_name(std::string_view table_word, std::string_view name) {
    return std::equal(table_word.begin(), table_word.end(), name.begin(), name.end(),
                      [](char a, char b) { return a == ascii_upper(b); });
}

constexpr bool is_identifier_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
constexpr bool is_identifier_char(char c) { return is_identifier_start(c) || (c >= '0' && c <= '9'); }

bool is_plain_identifier(std::string_view name) {
    if (name.empty() || !is_identifier_start(name.front())) return false;
    return std::all_of(name.begin() + 1, name.end(), is_identifier_char);
}

}  // namespace

bool is_reserved_word(std::string_view word) {
    const std::string_view* const begin = detail::reserved_words;
    const std::string_view* const end = begin + detail::reserved_word_count;
    const std::string_view* const found = std::lower_bound(begin, end, word, word_before_name);
    return found != end && word_is_name(*found, word);
}

void append_quoted(std::string& out, std::string_view text, char quote) {
    out.push_back(quote);
    for (const char c : text) {
        if (c == quote) out.push_back(quote);
        out.push_back(c);
    }
    out.push_back(quote);
}

void append_identifier(std::string& out, std::string_view name) {
    if (is_plain_identifier(name) && !is_reserved_word(name)) {
        out.append(name);
        return;
    }
    append_quoted(out, name, '`');
}

}  // namespace litedump
