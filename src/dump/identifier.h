#pragma once

// Table and column names as the statements write them: bare when the server reads them as
// they are, between backticks otherwise; and the reserved-word test behind that choice.

#include <string>
#include <string_view>

namespace litedump {

// True when `word`, compared without regard to ASCII case, is a reserved word of one of the
// server versions the script is for (MySQL 8.0, 8.4 and 9.x, MariaDB 10.6 to 12.x; the lists
// and their sources are in data/reserved-words/), a function word that sql_mode IGNORE_SPACE
// turns into a reserved one (COUNT, NOW, SUBSTRING, ...), or a word that would make a bare name
// parse wrongly, such as VALUE. Such a word cannot be a bare table or column name.
bool is_reserved_word(std::string_view word);

// Appends `text` between two `quote` characters, each `quote` inside doubled: the quoting of
// SQL's string literals (') and quoted names (" in SQLite, ` in MySQL).
void append_quoted(std::string& out, std::string_view text, char quote);

// Appends a table or column name as the server reads it back unchanged: bare when it is a
// plain identifier ([A-Za-z][A-Za-z0-9_]*, not a reserved word), otherwise between backticks
// with every backtick inside doubled. A name that starts with an underscore is always quoted,
// as the server would read _latin1 as a character-set introducer.
// `t` -> t, `order` -> `order`, `_latin1` -> `_latin1`, `a``b` -> `a````b`.
void append_identifier(std::string& out, std::string_view name);

}  // namespace litedump
