#pragma once

// The bytes a text literal cannot hold as they are, each with the letter of its escape: the
// one list that the byte scans and the text literal both take theirs from.

namespace litedump {

struct text_escape {
    unsigned char byte;
    char letter;  // written after the escape character
};

// The apostrophe is doubled (its escape character is itself). Backslash escapes are on in the
// server's default mode, so a backslash must be escaped too, and NUL, CR and 0x1A do not
// survive the stock client raw: those take a backslash.
inline constexpr text_escape text_escapes[] = {
    {'\'', '\''}, {'\\', '\\'}, {0x00, '0'}, {'\r', 'r'}, {0x1A, 'Z'},
};

}  // namespace litedump
