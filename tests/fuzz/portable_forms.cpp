// Compiled with LITEDUMP_PORTABLE_SCAN and the project's namespace renamed (see CMakeLists.txt).
#include "portable_forms.h"

#include "dump/text_literal.h"
#include "dump/utf16_check.h"
#include "dump/utf16_to_utf8.h"
#include "dump/utf8_check.h"
#include "dump/value_literal.h"

namespace portable_forms {

// The build renames `litedump` for this source, so each call below reaches the portable build;
// without that, the fuzz targets would compare the fast routines with themselves.
bool is_valid_utf8(std::string_view text) { return litedump::is_valid_utf8(text); }
bool is_valid_utf8_dfa(std::string_view text) { return litedump::is_valid_utf8_dfa(text); }
std::string format_text_literal(std::string_view text) {
    // Going through a text cell value makes empty text come out as NULL, not ''.
    return litedump::format_value_literal(litedump::cell_value::of_text(text));
}
std::size_t text_literal_bound(std::string_view text) {
    return litedump::literal_bound(litedump::cell_value::of_text(text));
}
// `q` needs text_literal_bound(text) bytes; the result points just past the last byte written.
char* put_text_literal(char* q, std::string_view text) {
    return litedump::put_value_literal(q, litedump::cell_value::of_text(text));
}
char* put_valid_text_literal(char* q, std::string_view text) { return litedump::put_valid_text_literal(q, text); }
// Returns null when `bytes` is not valid UTF-16, so callers test the end before measuring.
char* put_utf8_of_utf16(char* q, std::string_view bytes, bool big_endian) {
    return litedump::put_utf8_of_utf16(q, bytes, big_endian);
}
bool is_valid_utf16(std::string_view bytes, bool big_endian) { return litedump::is_valid_utf16(bytes, big_endian); }

}  // namespace portable_forms
