/*
 * Runs each row's input through quote_for_message and single_line_report, which turn the same
 * bytes into \x and two hex digits, while only the first adds quotes and puts a backslash before a
 * quote or a backslash.
 */
#include "dump/message_text.h"

#include <gtest/gtest.h>

#include <string>

namespace litedump {
namespace {

using namespace std::string_view_literals;

struct message_case {
    const char* name;
    // A view made from a plain literal ends at the first NUL, so the row that starts with \0 needs
    // the sv suffix to keep its three bytes.
    std::string_view input;
    std::string_view quoted;       // quote_for_message
    std::string_view single_line;  // single_line_report
};

TEST(ReportText, ShowsEveryByteATerminalCouldActOnAsHex) {
    // One bad byte changes how the whole text is shown: \xC3\xA9 stays as it is in valid UTF-8,
    // but becomes hex once \xFF follows it.
    const message_case cases[] = {
        {"plain", "t1", "\"t1\"", "t1"},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
        {"line feed and carriage return", "a\nb\rc", "\"a\\x0Ab\\x0Dc\"", "a\\x0Ab\\x0Dc"},
        {"escape sequence", "\x1B[2K", "\"\\x1B[2K\"", "\\x1B[2K"},
        {"NUL, tab and DEL", "\0\t\x7F"sv, "\"\\x00\\x09\\x7F\"", "\\x00\\x09\\x7F"},
        {"0x1F, the last C0 control", "a\x1F", "\"a\\x1F\"", "a\\x1F"},
        {"space and tilde, the first and last bytes shown as they are", " a~", "\" a~\"", " a~"},
        {"C1 controls U+0080 and U+009B", "\xC2\x80\xC2\x9B", "\"\\xC2\\x80\\xC2\\x9B\"", "\\xC2\\x80\\xC2\\x9B"},
        {"U+00A0 and other UTF-8 stay", "\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80", "\"\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80\"",
         "\xC2\xA0\xC3\xA9\xF0\x9F\x98\x80"},
        {"not UTF-8: every high byte", "\xC3\xA9\xFF", "\"\\xC3\\xA9\\xFF\"", "\\xC3\\xA9\\xFF"},
        {"C2 at the very end", "a\xC2", "\"a\\xC2\"", "a\\xC2"},
    };
    for (const message_case& c : cases) {
        EXPECT_EQ(quote_for_message(c.input), c.quoted) << c.name;
        EXPECT_EQ(single_line_report(c.input), c.single_line) << c.name;
    }
}

}  // namespace
}  // namespace litedump
