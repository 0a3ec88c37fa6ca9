#include "dump/utf16_to_utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plain_utf16.h"
#include "random_bits.h"

namespace litedump {
namespace {

using testing_support::plain_utf8_of_utf16;
using testing_support::utf16_bytes;

// put_utf8_of_utf16 into room of exactly its bound, with marked bytes after it that must stay
// as they are; none when it refuses the text.
std::optional<std::string> converted(const std::string& bytes, bool big_endian) {
    const std::size_t bound = utf8_bound_of_utf16(bytes.size());
    constexpr std::size_t guard = 32;
    std::string room(bound + guard, '\xA5');
    const char* const end = put_utf8_of_utf16(room.data(), bytes, big_endian);
    EXPECT_EQ(room.substr(bound), std::string(guard, '\xA5')) << "written past the room";
    if (end == nullptr) return std::nullopt;
    EXPECT_LE(end, room.data() + bound);
    return room.substr(0, static_cast<std::size_t>(end - room.data()));
}

// Each kind of unit and pair, at each place among ASCII units: in the first eight, across the
// edge of eight, and among the last few, which go one at a time.
TEST(Utf16ToUtf8, WritesEachKindOfCodePointAtEachPlace) {
    struct code_point_case {
        std::vector<unsigned> units;
        std::string utf8;
    } const cases[] = {
        {{0x0000}, std::string(1, '\0')},
        {{0x007F}, "\x7F"},
        {{0x0080}, "\xC2\x80"},
        {{0x00E9}, "\xC3\xA9"},
        {{0x07FF}, "\xDF\xBF"},
        {{0x0800}, "\xE0\xA0\x80"},
        {{0x65E5}, "\xE6\x97\xA5"},
        {{0xD7FF}, "\xED\x9F\xBF"},
        {{0xE000}, "\xEE\x80\x80"},
        {{0xFEFF}, "\xEF\xBB\xBF"},
        {{0xFFFF}, "\xEF\xBF\xBF"},
        {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    };
    for (const bool big_endian : {false, true}) {
        for (const code_point_case& c : cases) {
            for (std::size_t before = 0; before <= 20; ++before) {
                for (const std::size_t after : {0, 1, 7, 8, 9, 16}) {
                    std::vector<unsigned> units(before, 'a');
                    units.insert(units.end(), c.units.begin(), c.units.end());
                    units.insert(units.end(), after, 'z');
                    const std::string expected = std::string(before, 'a') + c.utf8 + std::string(after, 'z');
                    EXPECT_EQ(converted(utf16_bytes(units, big_endian), big_endian), expected)
                        << "U+" << std::hex << c.units[0] << std::dec << " after " << before << " units, before "
                        << after << (big_endian ? ", big-endian" : ", little-endian");
                }
            }
        }
    }
}

TEST(Utf16ToUtf8, RefusesWhatIsNotUtf16) {
    const std::vector<std::vector<unsigned>> not_utf16 = {
        {0xDC00}, {0xDFFF, 0x0041}, {0xD800}, {0xDBFF, 0x0041}, {0xD800, 0xD800, 0xDC00}, {0xD800, 0xDC00, 0xDC00},
    };
    for (const bool big_endian : {false, true}) {
        for (const std::vector<unsigned>& bad : not_utf16) {
            for (std::size_t before = 0; before <= 18; ++before) {
                for (const std::size_t after : {0, 9}) {
                    std::vector<unsigned> units(before, 'a');
                    units.insert(units.end(), bad.begin(), bad.end());
                    units.insert(units.end(), after, 'z');
                    EXPECT_EQ(converted(utf16_bytes(units, big_endian), big_endian), std::nullopt)
                        << "U+" << std::hex << bad[0] << std::dec << " after " << before << " units, before " << after;
                }
            }
        }
        for (const std::string& odd : {std::string("A"), std::string("A\0B", 3), std::string(33, 'a')}) {
            EXPECT_EQ(converted(odd, big_endian), std::nullopt) << odd.size() << " bytes";
        }
    }
}

// Random texts, mostly ASCII so that many are taken eight units at a time, with every kind of
// unit among them, lone surrogates included.
TEST(Utf16ToUtf8, AgreesWithAPlainConversionOnRandomUnits) {
    const unsigned others[] = {0x0000, 0x007F, 0x0080, 0x00D8, 0x00DC, 0x07FF, 0x0800, 0xD7FF,
                               0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF, 0x8080};
    testing_support::random_bits random(11);
    int valid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<unsigned> units(random.below(round % 10 == 0 ? 300 : 50));
        for (unsigned& unit : units) {
            unit = random.below(6) != 0 ? 0x20 + static_cast<unsigned>(random.below(0x5F))
                                        : others[random.below(std::size(others))];
        }
        // Mostly whole pairs, so that many texts are valid.
        for (std::size_t i = 0; i + 1 < units.size(); ++i) {
            if (random.below(8) != 0 && units[i] >= 0xD800 && units[i] <= 0xDBFF) units[++i] = 0xDC00 + (round & 0x3FF);
            else if (random.below(8) != 0 && units[i] >= 0xDC00 && units[i] <= 0xDFFF) units[i] = 0x0042;
        }
        const std::optional<std::string> expected = plain_utf8_of_utf16(utf16_bytes(units, false), false);
        valid += expected ? 1 : 0;
        for (const bool big_endian : {false, true}) {
            ASSERT_EQ(converted(utf16_bytes(units, big_endian), big_endian), expected)
                << "round " << round << (big_endian ? ", big-endian" : ", little-endian");
        }
    }
    // Both answers must be common, or the comparison shows little.
    EXPECT_GT(valid, 2000);
    EXPECT_LT(valid, 18000);
}

}  // namespace
}  // namespace litedump
