#include "export/export_error.h"

#include "export/utf8_check.h"

namespace litedump {

std::string quote_for_message(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const bool valid = is_valid_utf8(name);
    std::string out = "\"";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || (b >= 0x80 && !valid) || c == '"' || c == '\\') {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
                out.push_back(c);
                continue;
            }
            out.append("\\x");
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0x0F]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace litedump
