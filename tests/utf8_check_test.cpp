#include "dump/utf8_check.h"

#include <gtest/gtest.h>

#include "random_bits.h"
#include "text_forms.h"

#include <string>
#include <vector>

namespace litedump {
namespace {

using testing_support::utf8_check_form;
using testing_support::utf8_check_forms;
using testing_support::utf8_check_forms_and_contract;
using namespace std::string_view_literals;

TEST(IsValidUtf8, AcceptsWellFormedText) {
    const std::string_view valid[] = {
        ""sv,
        "plain ASCII longer than eight bytes"sv,
        "a\0b"sv,
        "\x7F"sv,
        "\xC2\x80"sv,                   // U+0080, smallest two-byte
        "\xDF\xBF"sv,                   // U+07FF
        "\xE0\xA0\x80"sv,               // U+0800, smallest three-byte
        "\xED\x9F\xBF"sv,               // U+D7FF, just below the surrogates
        "\xEE\x80\x80"sv,               // U+E000, just above them
        "\xEF\xBF\xBF"sv,               // U+FFFF
        "\xF0\x90\x80\x80"sv,           // U+10000, smallest four-byte
        "\xF4\x8F\xBF\xBF"sv,           // U+10FFFF, the largest
        "12345678\xC3\xA9\xF0\x9F\x98\x80tail"sv,
    };
    for (const std::string_view text : valid) {
        for (const utf8_check_form& form : utf8_check_forms_and_contract()) {
            EXPECT_TRUE(form.check(text)) << form.name << ": " << testing::PrintToString(std::string(text));
        }
    }
}

TEST(IsValidUtf8, RejectsMalformedText) {
    const std::string_view invalid[] = {
        "\x80"sv,                      // lone continuation byte
        "\xBF"sv,
        "\xC0\x80"sv,                  // overlong NUL
        "\xC1\xBF"sv,                  // overlong
        "\xE0\x9F\xBF"sv,              // overlong three-byte
        "\xF0\x8F\xBF\xBF"sv,          // overlong four-byte
        "\xED\xA0\x80"sv,              // surrogate U+D800
        "\xED\xBF\xBF"sv,              // surrogate U+DFFF
        "\xF4\x90\x80\x80"sv,          // above U+10FFFF
        "\xF5\x80\x80\x80"sv,
        "\xFF"sv,
        "\xC3"sv,                      // truncated at the end
        "\xE2\x82"sv,
        "\xF0\x9F\x98"sv,
        "\xC3\x28"sv,                  // continuation missing
        "\xE2\x28\xA1"sv,
        "ASCII run of more than eight bytes then \xFF"sv,
        "\xFF then an ASCII run of more than eight bytes"sv,
    };
    for (const std::string_view text : invalid) {
        for (const utf8_check_form& form : utf8_check_forms_and_contract()) {
            EXPECT_FALSE(form.check(text)) << form.name << ": " << testing::PrintToString(std::string(text));
        }
    }
}

TEST(IsValidUtf8, JudgesASequenceTheSameAtEveryOffset) {
    // Each sequence at each offset of ASCII texts of up to 40 and of 90 to 130 bytes, so it
    // falls at every place in and across the sixteen-byte chunks of the fast path, in the last
    // chunk, and around the middle where long texts are split in two.
    const std::pair<std::string_view, bool> sequences[] = {
        {"\xC3\xA9"sv, true},         {"\xE6\x97\xA5"sv, true},  {"\xF0\x9F\x98\x80"sv, true},
        {"\xC3"sv, false},             {"\xE6\x97"sv, false},      {"\xF0\x9F\x98"sv, false},
        {"\xED\xA0\x80"sv, false},     {"\xC0\xAF"sv, false},      {"\x80"sv, false},
        {"\xF4\x90\x80\x80"sv, false}, {"\xFF"sv, false},          {"\x80\x80\x80\x80"sv, false},
        {"\xE6\x97\xA5\xE6\x97\xA5\xF0\x9F\x98\x80"sv, true},
    };
    for (std::size_t length = 0; length <= 130; length = length == 40 ? 90 : length + 1) {
        for (std::size_t offset = 0; offset <= length; ++offset) {
            for (const auto& [sequence, valid] : sequences) {
                std::string text(length, 'x');
                text.insert(offset, sequence);
                for (const utf8_check_form& form : utf8_check_forms_and_contract()) {
                    ASSERT_EQ(form.check(text), valid) << form.name << ": " << testing::PrintToString(std::string(sequence))
                                                       << " at " << offset << " of " << length;
                }
            }
        }
    }
}

TEST(IsValidUtf8, RejectsASequenceBrokenByAChunkOfAscii) {
    // A sequence begun in the last bytes of a sixteen-byte chunk, then a whole chunk of ASCII,
    // then the bytes that would have ended it: the ASCII chunk may be skipped only between
    // characters. At chunk ends in texts checked in one piece and in each half of a long one.
    const struct {
        std::string_view begun, rest;
    } sequences[] = {
        {"\xC3"sv, "\xA9"sv},
        {"\xE6"sv, "\x97\xA5"sv},
        {"\xE6\x97"sv, "\xA5"sv},
        {"\xF0"sv, "\x9F\x98\x80"sv},
        {"\xF0\x9F\x98"sv, "\x80"sv},
    };
    for (const auto& [begun, rest] : sequences) {
        // Where the chunk holding the start of the sequence ends, and how long the text is: in
        // texts of one piece, and in the first and second half of a 200-byte text, whose
        // halves meet at byte 100.
        const std::pair<std::size_t, std::size_t> places[] = {{16, 40},  {32, 60},   {64, 90},   {16, 200},
                                                              {32, 200}, {64, 200},  {116, 200}, {132, 200},
                                                              {164, 200}};
        for (const auto& [chunk_end, length] : places) {
            std::string text(chunk_end - begun.size(), 'x');
            text += begun;
            text += std::string(16, 'y');
            text += rest;
            text.resize(length, 'z');
            for (const utf8_check_form& form : utf8_check_forms()) {
                EXPECT_FALSE(form.check(text)) << form.name << ": " << testing::PrintToString(text);
            }
        }
    }
}

TEST(IsValidUtf8, AgreesWithTheScalarContractOnRandomText) {
    // Mostly well-formed pieces with a stray byte now and then, at lengths around the chunk sizes.
    const std::string_view pieces[] = {"a", "abcdefgh", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
                                       "\xED\x9F\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\xE0\xA0\x80",
                                       "\xF0\x90\x80\x80", " "};
    testing_support::random_bits random(0x9E3779B97F4A7C15ULL);
    const auto next = [&] { return random.next(); };
    int invalid = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const std::size_t target = next() % 140;
        while (text.size() < target) {
            if (next() % 40 == 0) {
                text.push_back(static_cast<char>(next()));
            } else {
                text += pieces[next() % std::size(pieces)];
            }
        }
        const bool expected = is_valid_utf8_scalar(text);
        invalid += expected ? 0 : 1;
        for (const utf8_check_form& form : utf8_check_forms()) {
            ASSERT_EQ(form.check(text), expected) << form.name << ": " << testing::PrintToString(text);
        }
    }
    EXPECT_GT(invalid, 10000);  // both outcomes are well represented
    EXPECT_LT(invalid, 190000);
}

}  // namespace
}  // namespace litedump
