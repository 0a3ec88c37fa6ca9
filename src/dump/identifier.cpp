// Names as the statements write them: bare when the server would read them as they are,
// between backticks otherwise, with the reserved-word table (reserved_words_table.cpp) behind
// the choice. The table and column statements both quote through here.

#include "dump/identifier.h"

#include "dump/reserved_words_table.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace litedump {
namespace {

// The reserved-word table is upper case; names are compared with it upper-cased too.
constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_identifier_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

// A name that may go bare: a letter, then letters, digits and underscores. A leading underscore
// is left out on purpose: the server's lexer reads a bare _latin1, _binary or _utf8mb4 (an
// underscore and the name of any character set it knows) as a character-set introducer, and
// quoting every such name holds for the sets a later server adds as well.
bool is_plain_identifier(std::string_view name) {
    if (name.empty() || !is_ascii_letter(name.front())) return false;
    return std::all_of(name.begin() + 1, name.end(), is_identifier_char);
}

// FNV-1a of a word's bytes.
constexpr std::uint32_t word_hash_step(std::uint32_t hash, char c) {
    return (hash ^ static_cast<unsigned char>(c)) * 16777619u;
}
constexpr std::uint32_t word_hash_start = 2166136261u;

// The reserved words by the hash of their bytes, built on first use: open addressing in at
// least four slots per word, so that a lookup compares with one word or none, where a binary
// search over the list compared with nine and mispredicted its way there.
class reserved_word_index {
public:
    reserved_word_index() {
        std::size_t size = 1;
        while (size < 4 * detail::reserved_word_count) size *= 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
        for (std::size_t i = 0; i < detail::reserved_word_count; ++i) {
            std::uint32_t hash = word_hash_start;
            for (const char c : detail::reserved_words[i]) hash = word_hash_step(hash, c);
            std::size_t slot = hash & mask_;
            while (slots_[slot] != 0) slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<std::uint16_t>(i + 1);
        }
    }

    bool contains(std::string_view upper, std::uint32_t hash) const {
        for (std::size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
            const std::uint16_t entry = slots_[slot];
            if (entry == 0) return false;
            if (detail::reserved_words[entry - 1] == upper) return true;
        }
    }

private:
    std::vector<std::uint16_t> slots_;  // 1 + the word's place in the list; 0 for none
    std::size_t mask_ = 0;
};

}  // namespace

bool is_reserved_word(std::string_view word) {
    // Upper-cased into a buffer that holds the longest reserved word, hashed on the way, then
    // found by plain byte comparison: a longer word is none of them. (The tests look up every
    // listed word.)
    static const reserved_word_index index;
    char upper[64];
    if (word.size() > sizeof upper) return false;
    std::uint32_t hash = word_hash_start;
    for (std::size_t i = 0; i < word.size(); ++i) {
        upper[i] = ascii_upper(word[i]);
        hash = word_hash_step(hash, upper[i]);
    }
    return index.contains(std::string_view(upper, word.size()), hash);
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
