#pragma once

// Names and library messages made one line of printable text for the failure report, so that
// nothing from the database can break the report or the terminal it is shown on.

#include <string>
#include <string_view>

namespace litedump {

// A name from the database, quoted for an error message: control characters and bytes that
// are not UTF-8 are shown as \xNN, so the report itself stays readable text.
std::string quote_for_message(std::string_view name);

// A failure's message as one line of printable text, whatever its parts hold (the library's
// own message included): control characters and bytes that are not UTF-8 are shown as \xNN.
std::string single_line_report(std::string_view message);

}  // namespace litedump
