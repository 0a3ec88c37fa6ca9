// The text literal checked as UTF-8 in the same pass must say what the scalar check says, and
// when the text is valid write what the scalar escaping writes, in every form, within the
// literal's room, and read nothing outside the text.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/utf8_check.h"
#include "random_bits.h"
#include "text_forms.h"

namespace litedump {
namespace {

using testing_support::text_writer_form;
using testing_support::valid_literal_forms;
using namespace std::string_view_literals;

// `text` placed `offset` bytes into an allocation that ends where the text ends, so that a
// read past its end leaves the allocation (which the sanitizer build reports), at every
// alignment the offset gives.
class placed_text {
public:
    placed_text(std::string_view text, std::size_t offset)
        : bytes_(new char[offset + text.size()]), offset_(offset), size_(text.size()) {
        std::memset(bytes_.get(), 0x80, offset);  // continuation bytes, which no form may take as context
        std::memcpy(bytes_.get() + offset, text.data(), text.size());
    }
    std::string_view view() const { return {bytes_.get() + offset_, size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t offset_, size_;
};

// What the scalar contracts say of `text`: every check form and every escaping form must
// agree, and then so must each form of the literal checked in the same pass, written into
// exactly its room followed by guard bytes.
::testing::AssertionResult agrees_with_check_and_literal(std::string_view text) {
    const bool valid = is_valid_utf8_scalar(text);
    for (const testing_support::utf8_check_form& check : testing_support::utf8_check_forms()) {
        if (check.check(text) != valid) return ::testing::AssertionFailure() << "the checks disagree: " << check.name;
    }
    std::string expected(1, '\'');
    expected += testing_support::scalar_escaped(text);
    expected += '\'';
    std::vector<char> literal(text_literal_bound(text.size()));
    if (std::string_view(literal.data(), static_cast<std::size_t>(put_text_literal(literal.data(), text) - literal.data())) !=
        expected) {
        return ::testing::AssertionFailure() << "put_text_literal is not the scalar escaping";
    }
    const char* const contract_end = put_valid_text_literal_scalar(literal.data(), text);
    if (contract_end != (valid ? literal.data() + expected.size() : nullptr) ||
        (valid && std::string_view(literal.data(), expected.size()) != expected)) {
        return ::testing::AssertionFailure() << "put_valid_text_literal_scalar is not the scalar check and escaping";
    }
    constexpr std::size_t guard_size = 64;
    for (const text_writer_form& form : valid_literal_forms()) {
        std::vector<char> room(text_literal_bound(text.size()) + guard_size, '#');
        const char* const end = form.put(room.data(), text);
        if (std::string(room.end() - guard_size, room.end()) != std::string(guard_size, '#')) {
            return ::testing::AssertionFailure() << form.name << " wrote past its room";
        }
        if (!valid) {
            if (end != nullptr) return ::testing::AssertionFailure() << form.name << " took invalid text";
            continue;
        }
        if (end == nullptr) return ::testing::AssertionFailure() << form.name << " refused valid text";
        const std::string_view written(room.data(), static_cast<std::size_t>(end - room.data()));
        if (written != expected) {
            return ::testing::AssertionFailure() << form.name << " wrote " << testing::PrintToString(std::string(written))
                                                 << ", expected " << testing::PrintToString(expected);
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ValidTextLiteral, AgreesOnEachSequenceAtEachPlace) {
    // Each sequence, valid or not, at each place of texts of 0 to 300 bytes that hold escapes
    // of every kind, beginning in ASCII (which the long form only looks at until a block holds
    // another byte) or in a character of two bytes: at every place in and across the chunks
    // and blocks of every form, in the last ones, which overlap those before, and at the end.
    const std::string_view sequences[] = {
        "\xC3\xA9"sv,         "\xE6\x97\xA5"sv, "\xF0\x9F\x98\x80"sv, "\xC3"sv,         "\xE6\x97"sv,
        "\xF0\x9F\x98"sv,     "\xED\xA0\x80"sv, "\xC0\xAF"sv,         "\x80"sv,         "\xF4\x90\x80\x80"sv,
        "\xFF"sv,             "'\\"sv,          "\xE6\x97\xA5'\r"sv,
    };
    const auto filler = [](std::size_t at) {
        if (at % 23 == 5) return '\'';
        if (at % 29 == 7) return '\\';
        if (at % 37 == 11) return '\0';
        if (at % 41 == 13) return '\r';
        if (at % 43 == 17) return '\x1A';
        return static_cast<char>('a' + at % 26);
    };
    for (const std::string_view start : {""sv, "\xC3\xA9"sv}) {
        for (std::size_t length = 0; length <= 300; ++length) {
            std::string base(start);
            for (std::size_t at = base.size(); at < length; ++at) base.push_back(filler(at));
            for (std::size_t offset = start.size(); offset <= base.size(); ++offset) {
                // Every place in texts of up to 140 bytes; in longer ones the first and last 70
                // and every fifth between.
                if (length > 140 && offset > 70 && offset + 70 < base.size() && offset % 5 != 0) continue;
                for (const std::string_view sequence : sequences) {
                    std::string text = base;
                    text.insert(offset, sequence);
                    const placed_text placed(text, offset % 32);
                    ASSERT_TRUE(agrees_with_check_and_literal(placed.view()))
                        << testing::PrintToString(std::string(sequence)) << " at " << offset << " of "
                        << testing::PrintToString(text);
                }
            }
        }
    }
}

TEST(ValidTextLiteral, AgreesOnRandomTextsOfEveryLengthAtEveryAlignment) {
    // Texts of characters of every length and bytes to escape, a stray byte now and then (or a
    // character cut short), at every length up to 300 and a few long ones, each at every
    // alignment in turn.
    const std::string_view pieces[] = {"a",      "plain words ", "O'Brien ",        "C:\\path\\to ", "\r\n",
                                       "\0"sv,   "\x1A",         "caf\xC3\xA9 ",    "\xE6\x97\xA5\xE6\x9C\xAC ",
                                       "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xE0\xA0\x80",
                                       "ASCII only and rather long for a piece "};
    const std::string_view breaks[] = {"\xFF"sv, "\x80"sv, "\xC3"sv, "\xF0\x9F\x98"sv, "\xED\xA0\x80"sv, "\xC1\xBF"sv};
    testing_support::random_bits random(0x5DEECE66DULL);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 300; ++length) {
        for (int i = 0; i < 12; ++i) lengths.push_back(length);
    }
    for (const std::size_t length : {1000, 2000, 4096, 10000, 70000}) {
        for (int i = 0; i < 6; ++i) lengths.push_back(length);
    }
    int round = 0, invalid = 0;
    for (const std::size_t length : lengths) {
        std::string text;
        const bool make_invalid = random.below(3) == 0;
        while (text.size() < length) text += pieces[random.below(std::size(pieces))];
        if (make_invalid) {
            std::size_t at = random.below(text.size() + 1);
            text.insert(at, breaks[random.below(std::size(breaks))]);
        }
        text.resize(length);  // which may cut a character short at the end too
        const placed_text placed(text, static_cast<std::size_t>(round++ % 64));
        invalid += is_valid_utf8(text) ? 0 : 1;
        ASSERT_TRUE(agrees_with_check_and_literal(placed.view())) << "length " << length << ": "
                                                                 << testing::PrintToString(text);
    }
    // Both outcomes are well represented.
    EXPECT_GT(invalid, static_cast<int>(lengths.size() / 5));
    EXPECT_LT(invalid, static_cast<int>(lengths.size() / 2));
}

}  // namespace
}  // namespace litedump
