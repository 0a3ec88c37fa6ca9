#pragma once

// The check that text read from a UTF-8 database is well-formed UTF-8, which every text value,
// name and declared type passes before it is written.

#include <string_view>

namespace litedump {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence. Where the processor has SSSE3 this is the lookup check of
// Keiser and Lemire ("Validating UTF-8 In Less Than One Instruction Per Byte", 2021), sixteen
// bytes at a time, or 32 where it has AVX2; elsewhere a DFA that skips runs of ASCII sixteen
// bytes at a time.
bool is_valid_utf8(std::string_view text);

// The contract that every form of the check must equal: a plain decoder, one character at a
// time, written to be read rather than to be fast.
bool is_valid_utf8_scalar(std::string_view text);

// The forms is_valid_utf8 chooses from by processor, each callable alone so that tests can
// compare them: the DFA check, which runs everywhere; the SSSE3 lookup check, compiled in on
// x86-64 and callable only where utf8_lookup_available() says the processor has SSSE3; and
// the lookup check with its 32-byte AVX2 form, only where utf8_wide_lookup_available().
bool is_valid_utf8_dfa(std::string_view text);
bool utf8_lookup_available();
bool is_valid_utf8_lookup(std::string_view text);
bool utf8_wide_lookup_available();
bool is_valid_utf8_wide_lookup(std::string_view text);

}  // namespace litedump
