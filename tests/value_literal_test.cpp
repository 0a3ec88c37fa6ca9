#include "dump/value_literal.h"

#include "dump/text_literal.h"

#include <gtest/gtest.h>

#include "plain_real_layout.h"
#include "random_bits.h"
#include "text_forms.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace litedump {
namespace {

using testing_support::text_writer_form;
using testing_support::escaping_forms;
using namespace std::string_view_literals;

struct literal_case {
    const char* name;
    cell_value value;
    std::string_view expected;
};

TEST(FormatValueLiteral, EachKindByItsOwnRule) {
    const literal_case cases[] = {
        {"null", cell_value::null(), "NULL"},
        {"empty text is NULL", cell_value::of_text(""), "NULL"},
        {"text", cell_value::of_text("a"), "'a'"},
        {"text NULL stays quoted", cell_value::of_text("NULL"), "'NULL'"},
        {"one apostrophe", cell_value::of_text("'"), "''''"},
        {"O'Brien", cell_value::of_text("O'Brien"), "'O''Brien'"},
        {"backslash", cell_value::of_text("C:\\Users\\x"), "'C:\\\\Users\\\\x'"},
        {"trailing backslash", cell_value::of_text("a\\"), "'a\\\\'"},
        {"injection attempt", cell_value::of_text("\\'); DROP TABLE t; --"), "'\\\\''); DROP TABLE t; --'"},
        {"NUL", cell_value::of_text("a\0b"sv), "'a\\0b'"},
        {"CR", cell_value::of_text("a\rb"), "'a\\rb'"},
        {"CR LF keeps the LF raw", cell_value::of_text("a\r\nb"), "'a\\r\nb'"},
        {"LF raw", cell_value::of_text("a\nb"), "'a\nb'"},
        {"tab raw", cell_value::of_text("a\tb"), "'a\tb'"},
        {"0x1A", cell_value::of_text("a\x1A"), "'a\\Z'"},
        {"double quote raw", cell_value::of_text("\"x\""), "'\"x\"'"},
        {"spaces kept", cell_value::of_text("  x  "), "'  x  '"},
        {"multibyte", cell_value::of_text("\xC3\xA9\xF0\x9F\x98\x80"), "'\xC3\xA9\xF0\x9F\x98\x80'"},
        {"zero", cell_value::of_integer(0), "0"},
        {"negative", cell_value::of_integer(-42), "-42"},
        {"largest integer", cell_value::of_integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {"smallest integer", cell_value::of_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {"empty bytes", cell_value::of_bytes(""), "X''"},
        {"bytes upper-case hex", cell_value::of_bytes("\x00\x0f\xab\xff"sv), "X'000FABFF'"},
        {"positive infinity", cell_value::of_real(std::numeric_limits<double>::infinity()), "3.4028234663852886e+38"},
        {"negative infinity", cell_value::of_real(-std::numeric_limits<double>::infinity()), "-3.4028234663852886e+38"},
        {"NaN is NULL", cell_value::of_real(std::numeric_limits<double>::quiet_NaN()), "NULL"},
        {"negative NaN is NULL", cell_value::of_real(-std::numeric_limits<double>::quiet_NaN()), "NULL"},
    };
    for (const literal_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format_value_literal(c.value), c.expected);
        if (c.value.kind == value_kind::text && !c.value.bytes.empty()) {
            // The contract that every form of the text writers is compared with, held to the
            // same rule.
            std::vector<char> room(text_literal_bound(c.value.bytes.size()));
            const char* const end = put_valid_text_literal_scalar(room.data(), c.value.bytes);
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())), c.expected);
        }
    }
}

// Escapes `text` with `form` into room of exactly its bound followed by guard bytes, and
// checks both what it wrote and that the guard bytes are untouched.
::testing::AssertionResult escapes_within_room(const text_writer_form& form, std::string_view text,
                                                std::string_view expected) {
    constexpr std::size_t guard_size = 256;
    std::vector<char> room(escaped_text_bound(text.size()) + guard_size, '#');
    const char* const end = form.put(room.data(), text);
    const std::string_view written(room.data(), static_cast<std::size_t>(end - room.data()));
    if (written != expected) {
        return ::testing::AssertionFailure() << form.name << " wrote \"" << written << "\", expected \"" << expected
                                             << "\"";
    }
    if (std::string(room.end() - guard_size, room.end()) != std::string(guard_size, '#')) {
        return ::testing::AssertionFailure() << form.name << " wrote past its room";
    }
    return ::testing::AssertionSuccess();
}

TEST(FormatValueLiteral, EscapesAtEveryPositionAcrossChunkBoundaries) {
    // Each escaped byte at each position of texts up to 200 bytes long, so every place in and
    // between the 64- and 16-byte chunks of the fast paths is covered, including the last
    // chunk; an apostrophe at the end checks that the scan goes on after an escape. The whole
    // literal, and the escaped text in each form within exactly its room.
    const std::pair<char, std::string_view> escaped[] = {
        {'\'', "''"}, {'\\', "\\\\"}, {'\0', "\\0"}, {'\r', "\\r"}, {'\x1A', "\\Z"}};
    const std::vector<text_writer_form> forms = testing_support::escaping_forms_and_contract();
    for (std::size_t length = 1; length <= 200; ++length) {
        for (std::size_t position = 0; position < length; ++position) {
            for (const auto& [byte, escape] : escaped) {
                std::string text(length, 'a');
                text[position] = byte;
                if (position != length - 1) text.back() = '\'';
                std::string expected = "'";
                for (const char c : text) {
                    if (c == byte) {
                        expected += escape;
                    } else if (c == '\'') {
                        expected += "''";
                    } else {
                        expected.push_back(c);
                    }
                }
                expected += "'";
                ASSERT_EQ(format_value_literal(cell_value::of_text(text)), expected)
                    << "length " << length << ", position " << position << ", byte " << int(byte);
                const std::string_view unquoted = std::string_view(expected).substr(1, expected.size() - 2);
                for (const text_writer_form& form : forms) {
                    ASSERT_TRUE(escapes_within_room(form, text, unquoted))
                        << "length " << length << ", position " << position << ", byte " << int(byte);
                }
            }
        }
    }
}

TEST(EscapedText, EveryFormEscapesRandomTextsOfEveryDensityWithinItsRoom) {
    // Any number of escapes in a chunk, from none to all, in texts long enough for several
    // chunks of each form's size: each byte escaped on its own, to compare with.
    const std::vector<text_writer_form> forms = escaping_forms();
    const char alphabet[] = {'\'', '\\', '\0', '\r', '\x1A', 'a', '\n', '"', '\xC3', '\xA9'};
    testing_support::random_bits random(11);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = random.below(600);
        const std::uint64_t density = 1 + random.below(64);  // escapes in about one byte of `density`
        std::string text(length, 'x');
        for (char& c : text) {
            if (random.below(density) == 0) c = alphabet[random.below(std::size(alphabet))];
        }
        const std::string expected = testing_support::scalar_escaped(text);
        for (const text_writer_form& form : forms) {
            ASSERT_TRUE(escapes_within_room(form, text, expected)) << "round " << round;
        }
    }
}

TEST(EscapedText, EveryFormEscapesEachPatternOfEightBytesInEachGroupOfAChunk) {
    // The expanding forms write eight bytes at a time by the pattern of their escapes: each of
    // the 256 patterns in every group of texts of every length up to 136, so that each one is
    // met in every place of a whole chunk and of the padded last one, which may end anywhere.
    // The pattern of all ones escapes every byte, as far into the room as any text goes. The
    // other bytes take every value that needs no escape in turn, each in every place.
    const std::string escaped = {'\'', '\\', '\0', '\r', '\x1A'};
    std::string unescaped;
    for (int byte = 0; byte < 256; ++byte) {
        if (escaped.find(static_cast<char>(byte)) == std::string::npos) unescaped.push_back(static_cast<char>(byte));
    }
    const std::vector<text_writer_form> forms = escaping_forms();
    for (unsigned pattern = 0; pattern < 256; ++pattern) {
        for (std::size_t length = 1; length <= 136; ++length) {
            std::string text(length, 'a');
            for (std::size_t at = 0; at < length; ++at) {
                text[at] = (pattern >> at % 8 & 1) != 0 ? escaped[at / 8 % escaped.size()]
                                                        : unescaped[(pattern + at) % unescaped.size()];
            }
            const std::string expected = testing_support::scalar_escaped(text);
            for (const text_writer_form& form : forms) {
                ASSERT_TRUE(escapes_within_room(form, text, expected)) << "pattern " << pattern << ", length " << length;
            }
        }
    }
}

TEST(EscapedText, EveryFormEscapesBlocksOfEachEscapeCountInEachPlace) {
    // A long text is written in 64-byte blocks and a tail from its last 32 bytes: blocks of 1
    // to 10 escapes, in runs at the block's start and end, next to each other or spread out,
    // and at random places, in each block of texts of 3 to 5 blocks and a tail of 0 to 70
    // bytes, so that escapes meet every place of a block and of the tail that overlaps the
    // bytes written before it. Each escape takes every escaped byte in turn.
    const std::string escaped = {'\'', '\\', '\0', '\r', '\x1A'};
    const std::vector<text_writer_form> forms = escaping_forms();
    testing_support::random_bits random(23);
    std::size_t next_escape = 0;
    for (std::size_t blocks = 3; blocks <= 5; ++blocks) {
        for (std::size_t tail = 0; tail <= 70; tail += tail < 4 || tail > 60 ? 1 : 7) {
            const std::size_t length = 64 * blocks + tail;
            for (std::size_t block = 0; block * 64 < length; ++block) {
                for (std::size_t count = 1; count <= 10; ++count) {
                    for (int layout = 0; layout < 5; ++layout) {
                        std::string text(length, 'a');
                        for (std::size_t at = 0; at < length; ++at) text[at] = static_cast<char>('a' + at % 26);
                        for (std::size_t i = 0; i < count; ++i) {
                            std::size_t place = 0;
                            switch (layout) {
                                case 0: place = i; break;                     // the block's first bytes
                                case 1: place = 63 - i; break;                // its last bytes
                                case 2: place = i * 63 / count; break;        // spread over it
                                case 3: place = 20 + 2 * i; break;            // every other byte
                                default: place = random.below(64); break;    // anywhere, maybe twice
                            }
                            const std::size_t at = block * 64 + place;
                            if (at < length) text[at] = escaped[next_escape++ % escaped.size()];
                        }
                        const std::string expected = testing_support::scalar_escaped(text);
                        for (const text_writer_form& form : forms) {
                            ASSERT_TRUE(escapes_within_room(form, text, expected))
                                << "length " << length << ", block " << block << ", " << count << " escapes, layout "
                                << layout;
                        }
                    }
                }
            }
        }
    }
}

TEST(FormatValueLiteral, IntegersOfEveryDigitCountLikeToChars) {
    // Each power of ten and its neighbours, of either sign, where the digit count changes.
    std::vector<std::int64_t> values = {0, std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min()};
    for (int exponent = 0; exponent <= 18; ++exponent) {
        std::int64_t power = 1;
        for (int k = 0; k < exponent; ++k) power *= 10;  // 10^18 is the largest that fits
        for (const std::int64_t v : {power - 1, power, power + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    // Every group of four digits in each place of four (the writers split numbers into such
    // groups, then into pairs and single digits), under a random higher part and alone.
    testing_support::random_bits random(5);
    constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    for (std::uint64_t group = 0; group < 10000; ++group) {
        for (std::uint64_t place = 1; place <= 10000000000000000ULL; place *= 10000) {
            if (group > largest / place) continue;
            const std::uint64_t value = group * place;
            values.push_back(static_cast<std::int64_t>(value));
            const std::uint64_t above = (random.below(9) + 1) * place * 10000;
            if (place < 10000000000000000ULL && above <= largest - value) {
                values.push_back(static_cast<std::int64_t>(value + above));
            }
        }
    }
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<std::int64_t>(random.next() >> random.below(64)));
    for (const std::int64_t v : values) {
        char expected[24];
        const auto [end, error] = std::to_chars(expected, expected + sizeof expected, v);
        ASSERT_EQ(format_value_literal(cell_value::of_integer(v)), std::string(expected, end));
    }
}

TEST(FormatValueLiteral, AllByteValuesInBytes) {
    // Upper-case hex, one byte at a time, to compare with.
    const auto expected_hex = [](std::string_view bytes) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string hex = "X'";
        for (const char c : bytes) {
            hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
            hex.push_back(digits[static_cast<unsigned char>(c) & 15]);
        }
        return hex + "'";
    };
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(format_value_literal(cell_value::of_bytes(all)), expected_hex(all));
    // Every length across a few sixteen-byte chunks, each byte value at each position.
    for (std::size_t length = 0; length <= 70; ++length) {
        for (int shift = 0; shift < 256; shift += 51) {
            std::string bytes;
            for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>((i * 37 + shift) % 256));
            EXPECT_EQ(format_value_literal(cell_value::of_bytes(bytes)), expected_hex(bytes)) << length << ", " << shift;
        }
    }
}

TEST(PutValueLiteral, WritesWithinItsBoundExactlyTheFormattedLiteral) {
    // The worst cases for room: texts that are nothing but escapes, at lengths on and around
    // the chunk size, a long blob, and the longest integer and real forms. Each is written into
    // exactly literal_bound bytes followed by guard bytes that must stay untouched.
    const std::string escapes[] = {std::string(200, '\''), std::string(200, '\\'), std::string(200, '\0'),
                                   std::string(200, '\r'), std::string(200, '\x1A')};
    std::vector<cell_value> values;
    for (const std::string& text : escapes) {
        for (const std::size_t length : {1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 95, 96, 97, 100, 129, 200}) {
            values.push_back(cell_value::of_text(std::string_view(text).substr(0, length)));
        }
    }
    const std::string mixed("'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A'\\\0\r\x1A"sv);
    values.push_back(cell_value::of_text(mixed));
    const std::string blob(100000, '\xFF');
    values.push_back(cell_value::of_bytes(blob));
    values.push_back(cell_value::of_integer(std::numeric_limits<std::int64_t>::min()));
    for (const double real : {-1.2345678901234567e-300, -2.2250738585072014e-308, -0.00012345678901234567,
                              -1234567890123456.7, -std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        values.push_back(cell_value::of_real(real));
    }
    constexpr std::size_t guard_size = 256;  // more than a halved bound would overrun
    for (const cell_value& value : values) {
        const std::size_t bound = literal_bound(value);
        std::vector<char> buffer(bound + guard_size, '#');
        const char* const end = put_value_literal(buffer.data(), value);
        const std::string expected = format_value_literal(value);
        ASSERT_LE(end - buffer.data(), static_cast<std::ptrdiff_t>(bound)) << expected;
        ASSERT_EQ(std::string(buffer.data() + bound, guard_size), std::string(guard_size, '#')) << expected;
        EXPECT_EQ(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())), expected);
    }
}

struct real_case {
    double value;
    const char* expected;
};

TEST(FormatValueLiteral, RealsInShortestRoundTripForm) {
    const real_case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {3.0, "3.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {1.5e-5, "1.5e-05"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e17, "1.5e+17"},
        {1e100, "1e+100"},
        {1e-300, "1e-300"},
        {123456.789, "123456.789"},
        {1234567890123456.7, "1234567890123456.8"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-1e-7, "-1e-07"},
    };
    for (const real_case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string written = format_value_literal(cell_value::of_real(c.value));
        EXPECT_EQ(written, c.expected);
        const double back = std::strtod(written.c_str(), nullptr);
        EXPECT_EQ(back, c.value);
        EXPECT_EQ(std::signbit(back), std::signbit(c.value));
    }
}

TEST(FormatValueLiteral, RealsReadBackExactlyAcrossMagnitudes) {
    // A sweep over many exponents and mantissas: each written form must parse back to the same double.
    testing_support::random_bits random(0x9E3779B97F4A7C15ULL);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t state = random.next();
        double value;
        std::memcpy(&value, &state, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string written = format_value_literal(cell_value::of_real(value));
        ASSERT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
        ASSERT_NE(written.find_first_of(".e"), std::string::npos) << written;
    }
}

// The literal of a finite double laid out from std::to_chars's shortest digits: the oracle for
// the writer's own digits and layout.
std::string literal_from_to_chars(double value) {
    char scientific[40];
    const char* const end = std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific).ptr;
    const std::string_view form(scientific, static_cast<std::size_t>(end - scientific));
    const std::size_t e = form.find('e');
    std::string digits;
    for (const char c : form.substr(0, e)) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const int exponent = std::atoi(std::string(form.substr(e + 1)).c_str());
    return testing_support::plain_real_literal(std::signbit(value), digits, exponent);
}

TEST(FormatValueLiteral, RealsTakeTheShortestNearestDigitsOfEveryKindOfDouble) {
    // The digits must be those of std::to_chars: the fewest that read back, and of those the
    // nearest. Every power of two (where the doubles below lie twice as close) with its
    // neighbours, the smallest subnormals one by one, the edges of the fixed form, and random
    // bit patterns of every exponent.
    std::vector<double> values = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(), 1e-4, 1e16, 9.999999999999999e15,
                                  0.00009999999999999999, 5e-324, 1.7976931348623157e308};
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY)});
    }
    for (std::uint64_t bits = 1; bits <= 100000; ++bits) {
        double subnormal;
        std::memcpy(&subnormal, &bits, sizeof subnormal);
        values.push_back(subnormal);
    }
    testing_support::random_bits random(0xD1B54A32D192ED03ULL);
    for (int i = 0; i < 2000000; ++i) {
        const std::uint64_t bits = random.next();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const double value : values) {
        for (const double signed_value : {value, -value}) {
            ASSERT_EQ(format_value_literal(cell_value::of_real(signed_value)), literal_from_to_chars(signed_value));
        }
    }
}

// The count of significant digits in a decimal literal such as -0.00120 or 1.5e+17.
std::size_t significant_digits(std::string_view literal) {
    std::string digits;
    for (const char c : literal.substr(0, literal.find('e'))) {
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 1;
    const auto last = digits.find_last_not_of('0');
    return last - first + 1;
}

TEST(FormatValueLiteral, DecimalLookingRealsTakeTheirShortestDigits) {
    // Values as people store them (a few decimals, at every magnitude of the fixed form): the
    // literal must read back exactly and have no more digits than the shortest form.
    testing_support::random_bits random(0x2545F4914F6CDD1DULL);
    const auto next = [&] { return random.next(); };
    const double scales[] = {1, 10, 100, 1000, 1e4, 1e6, 1e9, 1e12, 1e15, 1e18};
    for (int i = 0; i < 300000; ++i) {
        const double value = static_cast<double>(static_cast<std::int64_t>(next() % 2000000000000000ULL) -
                                                 1000000000000000LL) /
                             scales[next() % std::size(scales)] / (next() % 2 ? 1 : 7);
        const std::string written = format_value_literal(cell_value::of_real(value));
        ASSERT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
        // Short digits end in zeros, which the writer drops by its own count: the whole
        // literal must be the one laid out from std::to_chars's digits.
        ASSERT_EQ(written, literal_from_to_chars(value));
        char shortest[32];
        const char* end = std::to_chars(shortest, shortest + sizeof shortest, value).ptr;
        ASSERT_EQ(significant_digits(written), significant_digits({shortest, static_cast<std::size_t>(end - shortest)}))
            << written << " against " << std::string(static_cast<const char*>(shortest), end);
        const double magnitude = std::fabs(value);
        if (magnitude >= 1e-4 && magnitude < 1e16) {
            ASSERT_EQ(written.find('e'), std::string::npos) << written;
            ASSERT_NE(written.find('.'), std::string::npos) << written;
        }
    }
}

}  // namespace
}  // namespace litedump
