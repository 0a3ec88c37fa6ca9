#pragma once

// The text routines built with the portable byte scans, beside the fast ones in the same
// fuzz target. portable_forms.cpp is compiled with the project's namespace renamed, so these
// wrappers are the only way in.

#include <cstddef>
#include <string>
#include <string_view>

namespace portable_forms {

bool is_valid_utf8(std::string_view text);
bool is_valid_utf8_dfa(std::string_view text);
// format_value_literal, literal_bound and put_value_literal of a text value.
std::string format_text_literal(std::string_view text);
std::size_t text_literal_bound(std::string_view text);
char* put_text_literal(char* q, std::string_view text);
// put_valid_text_literal: the literal checked as it is written, no end for text not valid.
char* put_valid_text_literal(char* q, std::string_view text);
// put_utf8_of_utf16 and is_valid_utf16.
char* put_utf8_of_utf16(char* q, std::string_view bytes, bool big_endian);
bool is_valid_utf16(std::string_view bytes, bool big_endian);

}  // namespace portable_forms
