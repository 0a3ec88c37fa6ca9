#include "export/utf8_check.h"

#include <cstdint>
#include <cstring>

#include "dump/byte_scan.h"

namespace litedump {
namespace {

// A shift-based DFA over the well-formed byte sequences of the Unicode standard (which rule
// out overlong forms, surrogates and code points above U+10FFFF). Each state is a bit
// offset; transitions[byte] holds, at each state's offset, the offset of the next state, so
// one step is a load, a shift and a mask.
enum state : std::uint8_t {
    error = 0,
    accept = 6,
    tail1 = 12,  // one continuation byte to go
    tail2 = 18,
    tail3 = 24,
    after_e0 = 30,  // second byte A0..BF
    after_ed = 36,  // second byte 80..9F
    after_f0 = 42,  // second byte 90..BF
    after_f4 = 48,  // second byte 80..8F
};

struct dfa {
    std::uint64_t transitions[256] = {};

    constexpr void add(unsigned first, unsigned last, state from, state to) {
        for (unsigned b = first; b <= last; ++b) transitions[b] |= std::uint64_t{to} << from;
    }
    constexpr dfa() {
        add(0x00, 0x7F, accept, accept);
        add(0xC2, 0xDF, accept, tail1);
        add(0xE0, 0xE0, accept, after_e0);
        add(0xE1, 0xEC, accept, tail2);
        add(0xED, 0xED, accept, after_ed);
        add(0xEE, 0xEF, accept, tail2);
        add(0xF0, 0xF0, accept, after_f0);
        add(0xF1, 0xF3, accept, tail3);
        add(0xF4, 0xF4, accept, after_f4);
        add(0x80, 0xBF, tail1, accept);
        add(0x80, 0xBF, tail2, tail1);
        add(0x80, 0xBF, tail3, tail2);
        add(0xA0, 0xBF, after_e0, tail1);
        add(0x80, 0x9F, after_ed, tail1);
        add(0x90, 0xBF, after_f0, tail2);
        add(0x80, 0x8F, after_f4, tail2);
        // Every byte not added leads to the error state, offset 0, which only leads to itself.
    }
};
constexpr dfa utf8_dfa;

}  // namespace

bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Only the low six bits of `current` are the state. The bits above are left as they are:
    // masking the shift count is all that is needed, and the processor's shift does it anyway.
    std::uint64_t current = accept;
    const auto step = [&](unsigned char byte) { current = utf8_dfa.transitions[byte] >> (current & 63); };
    const auto state_is = [&](state s) { return (current & 63) == s; };
    while (end - p >= byte_scan::chunk_size) {
        // An ASCII chunk between characters is valid as it stands; any other chunk goes
        // through the DFA byte by byte, without a branch per byte.
        if (!state_is(accept) || byte_scan::non_ascii_mask(p) != 0) {
            for (int i = 0; i < byte_scan::chunk_size; ++i) step(p[i]);
            if (state_is(error)) return false;
        }
        p += byte_scan::chunk_size;
    }
    while (p != end) step(*p++);
    return state_is(accept);
}

}  // namespace litedump
