// Compiled with LITEDUMP_PORTABLE_SCAN and the project's namespace renamed (see CMakeLists.txt).
#include "portable_forms.h"

#include "dump/text_literal.h"
#include "dump/utf8_check.h"
#include "dump/value_literal.h"

namespace portable_forms {

bool is_valid_utf8(std::string_view text) { return litedump::is_valid_utf8(text); }
bool is_valid_utf8_dfa(std::string_view text) { return litedump::is_valid_utf8_dfa(text); }
std::string format_text_literal(std::string_view text) {
    return litedump::format_value_literal(litedump::cell_value::of_text(text));
}
std::size_t text_literal_bound(std::string_view text) {
    return litedump::literal_bound(litedump::cell_value::of_text(text));
}
char* put_text_literal(char* q, std::string_view text) {
    return litedump::put_value_literal(q, litedump::cell_value::of_text(text));
}
char* put_valid_text_literal(char* q, std::string_view text) { return litedump::put_valid_text_literal(q, text); }

}  // namespace portable_forms
