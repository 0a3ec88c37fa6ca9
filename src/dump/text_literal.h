#pragma once

// Text literals: a text between apostrophes with the bytes the server would misread escaped,
// written into the caller's room sixteen bytes at a time where the processor allows.

#include <cstddef>
#include <string_view>

namespace litedump {

// Room for `size` bytes of text escaped, in every form: each byte escaped, and 16 bytes past
// the output's end, as far as a form's last 16-byte store reaches (the unused end of its last
// group, or of a chunk without escapes).
constexpr std::size_t escaped_text_bound(std::size_t size) { return 2 * size + 16; }

// Room for the text literal of `size` bytes of text: the escaped text and its apostrophes.
constexpr std::size_t text_literal_bound(std::size_t size) { return escaped_text_bound(size) + 2; }

// Writes `text` between apostrophes with every byte the server would not read back as it is
// escaped: ' -> '', \ -> \\, NUL -> \0, CR -> \r, 0x1A -> \Z; returns the literal's end.
// Needs text_literal_bound(text.size()) bytes at `q`. Example: O'Brien -> 'O''Brien'.
char* put_text_literal(char* q, std::string_view text);

// The same text without the apostrophes around it, for a literal written in pieces: escaping
// looks at one byte at a time, so a text may be cut anywhere. Needs escaped_text_bound(size).
char* put_escaped_text(char* q, std::string_view text);

// The contract that every form of the escaping must equal: a byte at a time, written to be
// read rather than to be fast. The tests and fuzz targets compare each form with it.
char* put_escaped_text_scalar(char* q, std::string_view text);

// The forms put_escaped_text chooses from by processor, each callable alone so that tests can
// compare them (text_literal.cpp opens with a table of them): SSE2, sixteen bytes at a time
// with a step per escape, which runs everywhere (on the portable scans where there is no
// SSE2); SSSE3, sixteen at a time by shuffle expansion, callable only where
// ssse3_text_writers_available(); and AVX2, 64 at a time by shuffle expansion (texts under 32
// bytes as the SSSE3 form), callable only where avx2_text_writers_available(). Where the
// build has no such form, its name calls the one below it.
bool ssse3_text_writers_available();
bool avx2_text_writers_available();
char* put_escaped_text_sse2(char* q, std::string_view text);
char* put_escaped_text_ssse3(char* q, std::string_view text);
char* put_escaped_text_avx2(char* q, std::string_view text);

// The text literal of `text` when it is valid UTF-8 (as is_valid_utf8 says): writes what
// put_text_literal writes and returns its end; nullptr when the text is not valid UTF-8, and
// the bytes at `q` then are of no use. One pass over a text for both, where the processor
// has SSSE3 or AVX2. Needs text_literal_bound(text.size()) bytes at `q`.
char* put_valid_text_literal(char* q, std::string_view text);

// The contract of the checked literal: is_valid_utf8_scalar, then put_escaped_text_scalar.
char* put_valid_text_literal_scalar(char* q, std::string_view text);

// The forms put_valid_text_literal chooses from, callable where the escaping's forms above
// are: SSE2, the DFA check and then the step per escape; SSSE3, a text under 32 bytes loaded
// once for both, a longer one checked and then escaped; AVX2, the same up to 63 bytes.
char* put_valid_text_literal_sse2(char* q, std::string_view text);
char* put_valid_text_literal_ssse3(char* q, std::string_view text);
char* put_valid_text_literal_avx2(char* q, std::string_view text);

}  // namespace litedump
