#pragma once

#include <string>
#include <string_view>

namespace litedump {

// True when `word` is a reserved word of MySQL 8.x or MariaDB 10.x/11.x, compared without
// regard to case. Such a word cannot be a bare table or column name.
bool is_reserved_word(std::string_view word);

// Appends a table or column name as the server reads it back unchanged: bare when it is a
// plain identifier ([A-Za-z_][A-Za-z0-9_]*, not a reserved word), otherwise between backticks
// with every backtick inside doubled. `t` -> t, `order` -> `order`, `a``b` -> `a````b`.
void append_identifier(std::string& out, std::string_view name);

}  // namespace litedump
