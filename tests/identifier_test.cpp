/*
 * Checks when a name may stand bare in the SQL text and when it must go between backticks, and
 * that the compiled word table equals the word lists on disk. The first two tests run tables of
 * names through append_identifier and compare the exact text it appends. The last two ask
 * is_reserved_word directly, and the final one reads the lists with words_of_the_lists, tries
 * every word and its near misses, then compares both sets as a whole. That test needs
 * LITEDUMP_RESERVED_WORDS_DIR to name a readable directory, since directory_iterator throws
 * otherwise.
 */
#include "dump/identifier.h"

#include "dump/reserved_words_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace litedump {
namespace {

// One name and the exact text append_identifier must append for it. The texts are std::string so
// that a row can build a name of a given length, as std::string(64, 'n') does.
struct identifier_case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(AppendIdentifier, BareOnlyForPlainNonReservedNames) {
    // Two separate reasons to quote are covered: the characters (1abc, a$b, the empty name) and
    // the reserved words (order, count). A leading underscore is enough by itself, whatever
    // follows it. Length is no reason: "select" followed by 64 more letters stays bare.
    const identifier_case cases[] = {
        {"plain", "t", "t"},
        {"case kept", "MyTable", "MyTable"},
        {"underscores and digits after a letter", "a1_2_", "a1_2_"},
        {"underscore inside", "a_b", "a_b"},
        {"introducer of latin1", "_latin1", "`_latin1`"},
        {"introducer of binary", "_binary", "`_binary`"},
        {"introducer of utf8mb4, any case", "_UTF8mb4", "`_UTF8mb4`"},
        {"lone underscore", "_", "`_`"},
        {"underscore and a letter that names no character set", "_x", "`_x`"},
        {"underscore and digits", "_1", "`_1`"},
        {"plain name of 64 bytes", std::string(64, 'n'), std::string(64, 'n')},
        {"plain name of 65 bytes, longer than any reserved word", std::string(65, 'n'), std::string(65, 'n')},
        {"reserved word and more, 70 bytes", "select" + std::string(64, 'x'), "select" + std::string(64, 'x')},
        {"function word that IGNORE_SPACE reserves", "count", "`count`"},
        {"function word of MariaDB only", "Median", "`Median`"},
        {"function word of MySQL only", "json_duality_object", "`json_duality_object`"},
        {"longer than a function word", "counts", "counts"},
        {"library table", "sqlite_sequence", "sqlite_sequence"},
        {"non-reserved keyword", "status", "status"},
        {"reserved", "order", "`order`"},
        {"reserved, any case", "SeLeCt", "`SeLeCt`"},
        {"reserved by MariaDB only", "offset", "`offset`"},
        {"reserved by MySQL only", "lateral", "`lateral`"},
        {"reserved by MariaDB 10.10", "master_demote_to_replica", "`master_demote_to_replica`"},
        {"reserved by MariaDB 11.7", "vector", "`vector`"},
        {"reserved by MySQL 8.0.17 and 8.0.18 only", "member", "`member`"},
        {"reserved by MySQL 9.4", "library", "`library`"},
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

TEST(AppendIdentifier, BareOnlyForTheCharactersOfAPlainName) {
    // The first and last letters, digits and the underscore, and the characters beside each
    // of them: as a name's first character (only a letter may go bare there) and after a
    // letter, where digits and the underscore may too.
    struct character_case {
        char c;
        // Expected for the name made of c and then x.
        bool bare_first;
        // Expected for x and then c. The digit 0 differs between the two: 0x is quoted, x0 stays
        // bare.
        bool bare_after_a_letter;
    } const cases[] = {
        {'@', false, false}, {'A', true, true},   {'Z', true, true},   {'[', false, false},
        {'`', false, false}, {'a', true, true},   {'z', true, true},   {'{', false, false},
        {'/', false, false}, {'0', false, true},  {'9', false, true},  {':', false, false},
        {'^', false, false}, {'_', false, true},
    };
    for (const character_case& c : cases) {
        // The closing '\0' makes each array a C string; without it the conversions below would
        // read past the end of the array.
        const char first[] = {c.c, 'x', '\0'};
        const char after[] = {'x', c.c, '\0'};
        // Quoted, a backtick doubled.
        const std::string quoted_first = c.c == '`' ? "```x`" : std::string{'`', c.c, 'x', '`'};
        // For the backtick, the name x` becomes the opening quote, x, two backticks and the
        // closing quote, five characters in all.
        const std::string quoted_after = c.c == '`' ? "`x```" : std::string{'`', 'x', c.c, '`'};
        std::string out;
        append_identifier(out, first);
        EXPECT_EQ(out, c.bare_first ? std::string(first) : quoted_first) << "name " << first;
        // append_identifier adds to what out already holds, so without this the second comparison
        // would see both names.
        out.clear();
        append_identifier(out, after);
        EXPECT_EQ(out, c.bare_after_a_letter ? std::string(after) : quoted_after) << "name " << after;
    }
}

TEST(IsReservedWord, ComparesWithoutCase) {
    for (const char* word : {"ADD", "table", "Key", "_FILENAME", "MASTER_SSL_VERIFY_SERVER_CERT", "zerofill"}) {
        EXPECT_TRUE(is_reserved_word(word)) << word;
    }
    // Several of these lie one character away from a hit above: AD and ADDX around ADD, tables
    // beside table. The empty string must simply be answered with false.
    for (const char* word : {"", "a", "AD", "zz", "id", "name", "text", "date", "tables", "ADDX",
                             "MASTER_SSL_VERIFY_SERVER_CERTS", "_filenames", "caf\xC3\xA9"}) {
        EXPECT_FALSE(is_reserved_word(word)) << word;
    }
}

// The words of data/reserved-words/*.txt: one word per line, then an optional note; # starts
// a comment line. Read here independently of the generator that builds the compiled table.
std::set<std::string> words_of_the_lists(std::size_t& list_count) {
    // A set, because a word may stand in several lists and the compiled table holds it once.
    std::set<std::string> words;
    list_count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LITEDUMP_RESERVED_WORDS_DIR)) {
        if (entry.path().extension() != ".txt") continue;
        ++list_count;
        std::ifstream file(entry.path());
        std::size_t in_this_list = 0;
        for (std::string line; std::getline(file, line);) {
            std::istringstream fields(line);
            std::string word;
            // Extraction skips leading white space and stops at the next, so a note after the word
            // is ignored. On a blank line it fails and the line is skipped, which also means
            // front() is never called on an empty word.
            if (!(fields >> word) || word.front() == '#') continue;
            words.insert(word);
            ++in_this_list;
        }
        // Checked for each file, since an empty list would not show in the merged set.
        EXPECT_GT(in_this_list, 0u) << entry.path();
    }
    return words;
}

TEST(IsReservedWord, HoldsExactlyTheWordsOfTheServerLists) {
    std::size_t list_count = 0;
    const std::set<std::string> listed = words_of_the_lists(list_count);
    // These two stop the test early. With few or no words read, the loop below would try next to
    // nothing and the set comparison would blame the compiled table.
    ASSERT_GE(list_count, 8u) << "lists in " << LITEDUMP_RESERVED_WORDS_DIR;
    ASSERT_GT(listed.size(), 300u);

    for (const std::string& word : listed) {
        std::string lower = word;
        // std::tolower is defined only for unsigned char values and EOF, so a negative char must
        // be converted first.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(is_reserved_word(word)) << word << " is listed but not in the compiled table";
        EXPECT_TRUE(is_reserved_word(lower)) << lower;
        std::string out;
        append_identifier(out, lower);
        EXPECT_EQ(out, "`" + lower + "`");
        // Near misses are reserved only when they are listed words themselves.
        std::vector<std::string> near_misses = {word + "X", word + "_", word.substr(0, word.size() - 1)};
        // Replaces the last letter: ADD gives ADA, ADB and so on to ADZ. ADD itself is among them,
        // which the lookup in listed below allows for.
        for (char letter = 'A'; letter <= 'Z'; ++letter) near_misses.push_back(word.substr(0, word.size() - 1) + letter);
        for (const std::string& near_miss : near_misses) {
            // The set is searched with the exact case while is_reserved_word ignores case, so this
            // expectation holds only as long as the lists are written in upper case. A word that
            // is another one cut short, as AS is of ASC, counts as reserved when it is listed too.
            EXPECT_EQ(is_reserved_word(near_miss), listed.count(near_miss) == 1) << near_miss;
        }
    }

    // Building a set drops duplicates and order, so this comparison cannot notice either in the
    // table. The strict comparison of neighbours below does.
    const std::set<std::string> compiled(detail::reserved_words,
                                         detail::reserved_words + detail::reserved_word_count);
    EXPECT_EQ(compiled, listed) << "the compiled table is not the lists: run tools/generate_reserved_words.py";
    for (std::size_t i = 1; i < detail::reserved_word_count; ++i) {
        EXPECT_LT(detail::reserved_words[i - 1], detail::reserved_words[i])
            << "the list is kept in byte order, each word once";
    }
}

}  // namespace
}  // namespace litedump
