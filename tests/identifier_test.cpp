#include "dump/identifier.h"

#include <gtest/gtest.h>

namespace litedump {
namespace {

struct identifier_case {
    const char* name;
    const char* input;
    const char* expected;
};

TEST(AppendIdentifier, BareOnlyForPlainNonReservedNames) {
    const identifier_case cases[] = {
        {"plain", "t", "t"},
        {"case kept", "MyTable", "MyTable"},
        {"underscore and digits", "_a1_2", "_a1_2"},
        {"library table", "sqlite_sequence", "sqlite_sequence"},
        {"non-reserved keyword", "status", "status"},
        {"reserved", "order", "`order`"},
        {"reserved, any case", "SeLeCt", "`SeLeCt`"},
        {"reserved by MariaDB only", "offset", "`offset`"},
        {"reserved by MySQL only", "lateral", "`lateral`"},
        {"reserved by MariaDB 10.10", "master_demote_to_replica", "`master_demote_to_replica`"},
        {"VALUE would start the rows of an INSERT", "value", "`value`"},
        {"leading digit", "1abc", "`1abc`"},
        {"all digits", "123", "`123`"},
        {"space", "my col", "`my col`"},
        {"hyphen", "a-b", "`a-b`"},
        {"backtick doubled", "a`b", "`a``b`"},
        {"quotes kept", "it's \"x\"", "`it's \"x\"`"},
        {"non-ASCII", "caf\xC3\xA9", "`caf\xC3\xA9`"},
        {"injection", "t (x INT); DROP DATABASE shop; --", "`t (x INT); DROP DATABASE shop; --`"},
        {"empty", "", "``"},
        {"dollar", "a$b", "`a$b`"},
    };
    for (const identifier_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        append_identifier(out, c.input);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(IsReservedWord, ComparesWithoutCase) {
    for (const char* word : {"ADD", "table", "Key", "_FILENAME", "MASTER_SSL_VERIFY_SERVER_CERT", "zerofill"}) {
        EXPECT_TRUE(is_reserved_word(word)) << word;
    }
    for (const char* word : {"", "id", "name", "text", "date", "tables", "ADDX", "MASTER_SSL_VERIFY_SERVER_CERTS"}) {
        EXPECT_FALSE(is_reserved_word(word)) << word;
    }
}

}  // namespace
}  // namespace litedump
