#include "dump/identifier.h"

#include "dump/reserved_words_table.h"

#include <algorithm>

namespace litedump {
namespace {

// The reserved-word table is upper case; names are compared with it upper-cased too.
constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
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
    // Upper-cased into a buffer that holds the longest reserved word, then found by plain byte
    // comparison: a longer word is none of them. (The tests look up every listed word.)
    char upper[64];
    if (word.size() > sizeof upper) return false;
    for (std::size_t i = 0; i < word.size(); ++i) upper[i] = ascii_upper(word[i]);
    const std::string_view key(upper, word.size());
    const std::string_view* const begin = detail::reserved_words;
    const std::string_view* const end = begin + detail::reserved_word_count;
    const std::string_view* const found = std::lower_bound(begin, end, key);
    return found != end && *found == key;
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
