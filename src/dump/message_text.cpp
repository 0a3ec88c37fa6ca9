// Names and library messages made one printable line for the failure report: every byte a
// terminal could act on shown as \xNN, and quotes escaped where a name stands between them.

#include "dump/message_text.h"

#include "dump/utf8_check.h"

namespace litedump {
namespace {

// Appends `text` with every byte a terminal could act on shown as \xNN: C0 controls, DEL, the
// C1 controls U+0080..U+009F, and every byte above 0x7F when `text` is not valid UTF-8. With
// `quoted`, a double quote and a backslash take a backslash before them, so that the text can
// stand between double quotes unambiguously.
void append_printable(std::string& out, std::string_view text, bool quoted) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool valid = is_valid_utf8(text);
    const auto escape = [&](unsigned char b) {
        out.append("\\x");
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0F]);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto b = static_cast<unsigned char>(c);
        if (quoted && (c == '"' || c == '\\')) {
            out.push_back('\\');
            out.push_back(c);
        } else if (b < 0x20 || b == 0x7F || (b >= 0x80 && !valid)) {
            escape(b);
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            escape(b);  // a C1 control, which some terminals obey like ESC [
            escape(static_cast<unsigned char>(text[++i]));
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

std::string quote_for_message(std::string_view name) {
    std::string out = "\"";
    append_printable(out, name, true);
    out.push_back('"');
    return out;
}

std::string single_line_report(std::string_view message) {
    std::string out;
    append_printable(out, message, false);
    return out;
}

}  // namespace litedump
