// Texts shorter than a sixteen-byte chunk, each alone in a heap allocation of exactly its size,
// through every scan that loads such a text in a few overlapping loads: a load that reaches
// past the text stays inside a std::string's own buffer and goes unseen, but in an allocation
// of its size the sanitizer build reports it. Long texts the same way, for the scans that load
// a chunk's context from before it and the text's last chunk overlapping the one before.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dump/text_literal.h"
#include "dump/utf8_check.h"
#include "text_forms.h"

namespace litedump {
namespace {

using testing_support::text_writer_form;
using testing_support::escaping_forms;
using testing_support::utf8_check_form;
using testing_support::utf8_check_forms;

// A copy of `text` in an allocation of exactly its size, nothing before or after it.
class exact_allocation {
public:
    explicit exact_allocation(std::string_view text) : bytes_(new char[text.size()]), size_(text.size()) {
        std::memcpy(bytes_.get(), text.data(), text.size());
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

struct short_text_case {
    std::string text;
    bool valid_utf8;
};

// Texts of 1 to 15 bytes: ASCII, with a character of two bytes at the start, a sequence cut
// short at the end, a byte that is never UTF-8 first, and bytes to escape at both ends.
std::vector<short_text_case> short_texts() {
    std::vector<short_text_case> cases;
    // `size` bytes: `first`, then as many a's as fit, then `last`.
    const auto text = [](std::size_t size, std::string_view first, std::string_view last) {
        std::string out(first);
        out.append(size - first.size() - last.size(), 'a');
        out.append(last);
        return out;
    };
    for (std::size_t size = 1; size < 16; ++size) {
        cases.push_back({text(size, "", ""), true});
        cases.push_back({text(size, "\xFF", ""), false});
        cases.push_back({text(size, "", "\xC3"), false});
        if (size >= 2) {
            cases.push_back({text(size, "\xC3\xA9", ""), true});
            cases.push_back({text(size, "\\", "'"), true});
        }
    }
    return cases;
}

TEST(ShortText, EveryUtf8CheckReadsOnlyTheText) {
    const std::vector<utf8_check_form> forms = utf8_check_forms();
    for (const short_text_case& c : short_texts()) {
        const exact_allocation text(c.text);
        for (const utf8_check_form& f : forms) {
            EXPECT_EQ(f.check(text.view()), c.valid_utf8) << f.name << ": " << testing::PrintToString(c.text);
        }
    }
}

TEST(ShortText, EveryEscapingFormReadsOnlyTheText) {
    const std::vector<text_writer_form> forms = escaping_forms();
    for (const short_text_case& c : short_texts()) {
        const exact_allocation text(c.text);
        for (const text_writer_form& f : forms) {
            std::vector<char> room(escaped_text_bound(c.text.size()));
            const char* const end = f.put(room.data(), text.view());
            EXPECT_EQ(std::string(room.data(), static_cast<std::size_t>(end - room.data())), testing_support::scalar_escaped(c.text))
                << f.name << ": " << testing::PrintToString(c.text);
        }
    }
}

TEST(LongText, EveryFormReadsOnlyTheText) {
    // Texts of 64 to 300 bytes with an escape every 20, beginning in ASCII or in a character
    // of two bytes, ending in escapes, in multibyte characters or in a sequence cut short:
    // every length of a last block of 64 and of the tail after it, whose loads must stay
    // inside the text at both ends.
    const std::vector<text_writer_form> forms = escaping_forms();
    const std::vector<utf8_check_form> checks = utf8_check_forms();
    const std::pair<std::string_view, bool> endings[] = {
        {"'", true}, {"\\'\r", true}, {"\xC3\xA9", true}, {"\xE6\x97\xA5'", true}, {"\xF0\x9F\x98", false}};
    for (std::size_t size = 64; size <= 300; ++size) {
        for (const auto& [ending, valid] : endings) {
            std::string text = size % 2 == 0 ? "" : "\xC3\xA9";  // ASCII to skip at the start, or none
            for (std::size_t at = 0; text.size() < size - ending.size(); ++at) text.push_back(at % 20 == 19 ? '\'' : 'x');
            text += ending;
            const exact_allocation exact(text);
            for (const text_writer_form& f : forms) {
                std::vector<char> room(escaped_text_bound(text.size()));
                const char* const end = f.put(room.data(), exact.view());
                ASSERT_EQ(std::string(room.data(), static_cast<std::size_t>(end - room.data())),
                          testing_support::scalar_escaped(text))
                    << f.name << ": " << testing::PrintToString(text);
            }
            for (const utf8_check_form& c : checks) {
                ASSERT_EQ(c.check(exact.view()), valid) << c.name << ": " << testing::PrintToString(text);
            }
        }
    }
}

}  // namespace
}  // namespace litedump
