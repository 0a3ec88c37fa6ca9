#include "dump/utf16_check.h"

#include <cstddef>
#include <cstdint>

namespace litedump {

bool is_valid_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return false;
    const auto* const p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t high = big_endian ? 0 : 1;  // which byte of a unit holds its high bits
    bool want_low = false;                       // the unit before was a high surrogate
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        // Only the high byte tells a surrogate: D8..DB high, DC..DF low.
        const unsigned kind = p[i + high] & 0xFC;
        const bool is_high = kind == 0xD8, is_low = kind == 0xDC;
        if (is_low != want_low) return false;
        want_low = is_high;
    }
    return !want_low;
}

}  // namespace litedump
