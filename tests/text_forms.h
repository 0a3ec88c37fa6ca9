#pragma once

// Every form of the UTF-8 check and of the text writers that this build has, so that the tests
// run each on every machine: the one the processor gets, the portable ones, and the SSSE3 and
// AVX2 forms where the processor can run them; and the scalar contract (in src/dump beside
// them) that each must equal.

#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/utf8_check.h"

namespace litedump::testing_support {

struct utf8_check_form {
    const char* name;
    bool (*check)(std::string_view);
};

// The fast forms, which tests compare with is_valid_utf8_scalar.
inline std::vector<utf8_check_form> utf8_check_forms() {
    std::vector<utf8_check_form> forms = {{"chosen", is_valid_utf8}, {"DFA", is_valid_utf8_dfa}};
    if (utf8_lookup_available()) forms.push_back({"SSSE3 lookup", is_valid_utf8_lookup});
    if (utf8_wide_lookup_available()) forms.push_back({"AVX2 lookup", is_valid_utf8_wide_lookup});
    return forms;
}

// Those and the contract, for tests that hold them all to cases written out by hand.
inline std::vector<utf8_check_form> utf8_check_forms_and_contract() {
    std::vector<utf8_check_form> forms = utf8_check_forms();
    forms.push_back({"scalar contract", is_valid_utf8_scalar});
    return forms;
}

// A form of a text writer: of the escaping, or of the literal checked as UTF-8 as it is written.
struct text_writer_form {
    const char* name;
    char* (*put)(char*, std::string_view);
};

// The fast forms of the escaping, which tests compare with put_escaped_text_scalar.
inline std::vector<text_writer_form> escaping_forms() {
    std::vector<text_writer_form> forms = {{"chosen", put_escaped_text}, {"SSE2", put_escaped_text_sse2}};
    if (ssse3_text_writers_available()) forms.push_back({"SSSE3", put_escaped_text_ssse3});
    if (avx2_text_writers_available()) forms.push_back({"AVX2", put_escaped_text_avx2});
    return forms;
}

// Those and the contract, for tests that hold them all to cases written out by hand.
inline std::vector<text_writer_form> escaping_forms_and_contract() {
    std::vector<text_writer_form> forms = escaping_forms();
    forms.push_back({"scalar contract", put_escaped_text_scalar});
    return forms;
}

// The fast forms of the text literal checked as UTF-8 in the same pass, which tests compare
// with put_valid_text_literal_scalar.
inline std::vector<text_writer_form> valid_literal_forms() {
    std::vector<text_writer_form> forms = {{"chosen", put_valid_text_literal},
                                           {"SSE2 (DFA, step per escape)", put_valid_text_literal_sse2}};
    if (ssse3_text_writers_available()) forms.push_back({"SSSE3", put_valid_text_literal_ssse3});
    if (avx2_text_writers_available()) forms.push_back({"AVX2", put_valid_text_literal_avx2});
    return forms;
}

// What the scalar contract writes for `text`: the escaped text, without apostrophes.
inline std::string scalar_escaped(std::string_view text) {
    std::string room(escaped_text_bound(text.size()), '\0');
    room.resize(static_cast<std::size_t>(put_escaped_text_scalar(room.data(), text) - room.data()));
    return room;
}

}  // namespace litedump::testing_support
