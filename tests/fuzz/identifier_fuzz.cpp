// Identifier quoting against the manual page's rule: bare when the name matches
// [A-Za-z][A-Za-z0-9_]* (so never with a leading underscore, which could start a
// character-set introducer such as _latin1) and is not a reserved word, otherwise between
// backticks with each backtick doubled. Reserved words are compared without regard to case.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dump/identifier.h"

namespace {

bool matches_bare_pattern(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '_')))) return false;
    }
    return true;
}

std::string reference_identifier(std::string_view name) {
    if (matches_bare_pattern(name) && !litedump::is_reserved_word(name)) return std::string(name);
    std::string out = "`";
    for (const char c : name) {
        out.push_back(c);
        if (c == '`') out.push_back('`');
    }
    return out + "`";
}

std::string with_ascii_case(std::string_view name, bool upper) {
    std::string out(name);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    std::string out = "INSERT INTO ";
    litedump::append_identifier(out, name);
    if (out != "INSERT INTO " + reference_identifier(name)) {
        std::fprintf(stderr, "wrote %s for a name of %zu bytes\n", out.c_str(), size);
        std::abort();
    }
    const bool reserved = litedump::is_reserved_word(name);
    if (litedump::is_reserved_word(with_ascii_case(name, true)) != reserved ||
        litedump::is_reserved_word(with_ascii_case(name, false)) != reserved) {
        std::fprintf(stderr, "%s is reserved in one case and not in another\n", std::string(name).c_str());
        std::abort();
    }
    return 0;
}
