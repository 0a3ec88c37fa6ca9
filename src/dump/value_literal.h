#pragma once

#include <string>

#include "dump/cell_value.h"

namespace litedump {

// The SQL literal for one value, decided by the value's own kind:
//   null, empty text      -> NULL
//   text                  -> 'O''Brien'; also \ -> \\, NUL -> \0, CR -> \r, 0x1A -> \Z
//   integer               -> -42
//   real                  -> shortest round-trip form: 1.0, 0.0001, 1e+16, 1.5e-05
//   +/- infinity          -> +/-3.4028234663852886e+38, the largest FLOAT the server takes
//   bytes                 -> X'00FF'; empty bytes -> X''
std::string format_value_literal(const cell_value& value);

// The same literal, appended to `out` without any allocation beyond its growth.
void append_value_literal(std::string& out, const cell_value& value);

// Appends the shortest decimal form of a finite double that reads back as the same double.
void append_real(std::string& out, double value);

}  // namespace litedump
