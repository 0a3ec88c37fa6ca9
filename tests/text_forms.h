#pragma once

// Every form of the UTF-8 check and of text escaping that this build has, so that the tests
// run each on every machine: the one the processor gets, the portable ones, and the SSSE3 and
// AVX2 forms where the processor can run them.

#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/utf8_check.h"

namespace litedump::testing_support {

struct utf8_check_form {
    const char* name;
    bool (*check)(std::string_view);
};

inline std::vector<utf8_check_form> utf8_check_forms() {
    std::vector<utf8_check_form> forms = {{"chosen", is_valid_utf8}, {"DFA", is_valid_utf8_dfa}};
    if (utf8_lookup_available()) forms.push_back({"SSSE3 lookup", is_valid_utf8_lookup});
    if (utf8_wide_lookup_available()) forms.push_back({"AVX2 lookup", is_valid_utf8_wide_lookup});
    return forms;
}

// A form of a text writer: of the escaping, or of the literal checked as UTF-8 as it is written.
struct text_writer_form {
    const char* name;
    char* (*put)(char*, std::string_view);
};

inline std::vector<text_writer_form> escaping_forms() {
    std::vector<text_writer_form> forms = {{"chosen", put_escaped_text}, {"16 bytes", put_escaped_text_narrow}};
    if (expanded_escaping_available()) forms.push_back({"16 bytes, expanded", put_escaped_text_expanded});
    if (wide_escaping_available()) forms.push_back({"64 bytes", put_escaped_text_wide});
    return forms;
}

// The forms of the text literal checked as UTF-8 in the same pass.
inline std::vector<text_writer_form> valid_literal_forms() {
    std::vector<text_writer_form> forms = {{"chosen", put_valid_text_literal},
                                           {"DFA and 16 bytes", put_valid_text_literal_narrow}};
    if (expanded_escaping_available()) forms.push_back({"SSSE3", put_valid_text_literal_expanded});
    if (wide_escaping_available()) forms.push_back({"AVX2", put_valid_text_literal_wide});
    return forms;
}

}  // namespace litedump::testing_support
