#include "export/sql_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "export/export_error.h"
#include "test_support.h"

namespace litedump {
namespace {

using testing_support::read_file;
using testing_support::temp_dir;

// A file in memory that takes at most `capacity` bytes, like a disk that fills up: the write
// that passes it stores what fits and fails. It records every call the writer makes.
class filling_file final : public output_file {
public:
    explicit filling_file(std::size_t capacity) : capacity_(capacity) {}

    void write(const char* data, std::size_t size, std::size_t& written) override {
        EXPECT_FALSE(closed) << "write after close";
        if (failed_writes != 0) ++writes_after_failure;
        const std::size_t room = capacity_ - std::min(capacity_, content.size());
        written = std::min(room, size);
        largest_write = std::max(largest_write, size);
        content.append(data, written);
        largest_size = std::max(largest_size, content.size());
        if (written < size) {
            ++failed_writes;
            throw export_error("cannot write out.sql: No space left on device");
        }
    }
    void truncate(std::uint64_t size) override {
        EXPECT_FALSE(closed) << "truncate after close";
        EXPECT_LE(size, content.size()) << "a cut back never makes the file longer";
        content.resize(static_cast<std::size_t>(size));
    }
    void sync_to_disk() override {
        EXPECT_FALSE(closed) << "synced after close";
        synced = content;
        if (fail_sync) throw export_error("cannot write out.sql: Input/output error");
    }
    void close() override {
        EXPECT_FALSE(closed) << "closed twice";
        closed = true;
        if (fail_close) throw export_error("cannot close out.sql: Input/output error");
    }

    std::string content;
    std::optional<std::string> synced;  // what the file held when it was last flushed to the disk
    bool closed = false;
    bool fail_close = false;
    bool fail_sync = false;
    int failed_writes = 0;
    int writes_after_failure = 0;
    std::size_t largest_write = 0;
    std::size_t largest_size = 0;  // the most bytes the file ever held

private:
    std::size_t capacity_;
};

// Every line feed of `text` as CR LF.
std::string widened(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Writes `statement` as a statement in parts of `part_size` bytes.
void write_in_parts(sql_file_writer& writer, std::string_view statement, std::size_t part_size) {
    for (std::size_t at = 0; at < statement.size(); at += part_size) {
        const std::string_view part = statement.substr(at, part_size);
        writer.append_part(part.size(), [&](char* room) { return std::copy(part.begin(), part.end(), room); });
    }
    writer.end_statement_in_parts();
}

TEST(SqlFileWriter, EndsEachStatementWithTheChosenLineEnd) {
    filling_file lf_file(1000);
    sql_file_writer lf(lf_file, line_end::lf);
    lf.write_statement("a;");
    lf.write_statement("b\nc\r\nd;");
    lf.close();
    EXPECT_EQ(lf_file.content, "a;\nb\nc\r\nd;\n");

    filling_file crlf_file(1000);
    sql_file_writer crlf(crlf_file, line_end::crlf);
    crlf.write_statement("a;");
    crlf.write_statement("b\nc\r\nd\n;");
    crlf.write_statement("\n");
    crlf.close();
    // Every line feed, inside values too, becomes CR LF; a CR already there stays as it is.
    EXPECT_EQ(crlf_file.content, "a;\r\nb\r\nc\r\r\nd\r\n;\r\n\r\n\r\n");
    EXPECT_TRUE(crlf_file.closed);
}

TEST(SqlFileWriter, AStatementWrittenInPartsIsTheStatementWrittenWhole) {
    // Parts of one byte, of a few (some all line feeds, cut between a CR and its LF) and one
    // larger than the buffer, through a buffer that goes to the file many times within the
    // statement; every line feed of every part becomes CR LF, the statement ends with one line end.
    // Small parts never make the buffer hold much more than its threshold.
    std::string big;
    for (int i = 0; i < 800; ++i) big += "line " + std::to_string(i) + "\r\n\n";
    const std::string statements[] = {"a\nb\r\n\n\nc'\n;", "\n\n\n\n\n\n\n\n\n", big};
    const std::string whole = "whole\n;";
    for (const line_end ending : {line_end::lf, line_end::crlf}) {
        for (const std::size_t flush_threshold : {std::size_t{8}, std::size_t{1} << 20}) {
            for (const std::size_t part_size : {std::size_t{1}, std::size_t{3}, std::size_t{20000}}) {
                SCOPED_TRACE(testing::Message() << (ending == line_end::lf ? "LF" : "CR LF") << ", flush after "
                                                << flush_threshold << " bytes, parts of " << part_size);
                filling_file file(1 << 20);
                sql_file_writer writer(file, ending, flush_threshold);
                std::string expected;
                for (const std::string& statement : statements) {
                    writer.write_statement(whole);
                    write_in_parts(writer, statement, part_size);
                    expected += whole + "\n" + statement + "\n";
                }
                writer.close();
                EXPECT_TRUE(file.content == (ending == line_end::lf ? expected : widened(expected)))
                    << file.content.size() << " bytes";
                if (part_size < flush_threshold) {
                    // At most the threshold, then the largest part or whole statement widened and a line end.
                    EXPECT_LE(file.largest_write, flush_threshold + 2 * std::max(part_size, whole.size()) + 2);
                }
            }
        }
    }
}

TEST(SqlFileWriter, TheBufferGoesToTheFileAsSoonAsAStatementFillsIt) {
    // Statements of 9 bytes and a line end: the buffer goes to the file with the statement that
    // takes it to the threshold or more, not before and not later, so that it never holds more
    // than the threshold and one statement. With LF and a threshold of 32 that is the fourth
    // (40 bytes), with CR LF the third (33); a statement that lands exactly on the threshold
    // (the third with LF at 30, with CR LF at 33) takes it there too.
    struct threshold_case {
        line_end ending;
        std::size_t threshold;
        std::size_t per_write;  // statements in each write to the file
    } const cases[] = {
        {line_end::lf, 32, 4},
        {line_end::lf, 30, 3},
        {line_end::crlf, 32, 3},
        {line_end::crlf, 33, 3},
    };
    for (const threshold_case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.ending == line_end::lf ? "LF" : "CR LF") << ", threshold " << c.threshold);
        filling_file file(1000);
        sql_file_writer writer(file, c.ending, c.threshold);
        const std::size_t line = c.ending == line_end::lf ? 10 : 11;
        for (std::size_t statement = 1; statement <= 9; ++statement) {
            writer.write_statement_with(9, [](char* room) { return std::fill_n(room, 9, 'x'); });
            EXPECT_EQ(file.content.size(), statement / c.per_write * c.per_write * line) << "statement " << statement;
        }
        writer.close();
        EXPECT_EQ(file.content.size(), 9 * line);
    }
}

TEST(SqlFileWriter, AStatementThatFillsTheRoomLeftKeepsItsLineEndInTheBuffer) {
    // After one small statement, statements as long as all the room left in the buffer, less
    // one byte and less none, each filling the room its bound asks for: the line end must not
    // land past the buffer (the sanitizer build sees any byte that does).
    for (const line_end ending : {line_end::lf, line_end::crlf}) {
        for (std::size_t less = 0; less <= 3; ++less) {
            filling_file file(1 << 20);
            sql_file_writer writer(file, ending, 16);
            writer.write_statement("a;");
            // The buffer holds threshold + 4096 bytes, three of them used now.
            const std::size_t bound = 16 + 4096 - 3 - less;
            writer.write_statement_with(bound, [&](char* room) { return std::fill_n(room, bound, 'y'); });
            writer.close();
            const std::string end = ending == line_end::lf ? "\n" : "\r\n";
            EXPECT_TRUE(file.content == "a;" + end + std::string(bound, 'y') + end) << "less " << less;
        }
    }
}

TEST(SqlFileWriter, StatementsLargerThanItsBufferArriveWhole) {
    // The buffer grows for a statement that does not fit, and again when widening its line
    // feeds to CR LF needs more room than the statement itself.
    std::string big;
    for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i) + "\n";
    const std::string all_line_feeds(20000, '\n');
    const std::string* const statements[] = {&big, &all_line_feeds, &big};
    for (const line_end ending : {line_end::lf, line_end::crlf}) {
        filling_file file(1 << 20);
        sql_file_writer writer(file, ending, 64);
        std::string expected;
        for (const std::string* statement : statements) {
            writer.write_statement("small;");
            writer.write_statement(*statement);
            expected += "small;\n" + *statement + "\n";
        }
        writer.close();
        if (ending == line_end::crlf) expected = widened(expected);
        EXPECT_TRUE(file.content == expected) << (ending == line_end::lf ? "LF" : "CR LF") << ": "
                                              << file.content.size() << " bytes, expected " << expected.size();
    }
}

// Five tables of statements of uneven lengths, written through a small buffer so that one
// flush carries the ends of several tables and others end part-way through a table. For a
// disk that fills after every possible number of bytes, with the run failing on its own
// (a bad value) in no table, the second or the fourth: the file must end at the end of the
// last table that wholly reached it and that came before the failing one, and a write that
// failed is never tried again. The same again with the longer statements written in parts of
// six bytes, so that the buffer goes to the file within a statement, and the failing table
// failing after half of its last statement's parts.
TEST(SqlFileWriter, AfterAnyFailureTheFileEndsAtTheLastTableThatWhollyReachedIt) {
    const std::vector<std::vector<std::string>> tables = {
        {"CREATE TABLE a (x);", "INSERT INTO a VALUES (1);", "INSERT INTO a VALUES ('two\nlines');"},
        {"CREATE TABLE b (x);"},
        {"CREATE TABLE c (x);", "INSERT INTO c VALUES ('" + std::string(70, 'c') + "');", "INSERT INTO c VALUES (3);"},
        {"CREATE TABLE d (x);", "INSERT INTO d VALUES ('" + std::string(30, 'd') + "\n" + std::string(60, 'd') + "');",
         "INSERT INTO d VALUES (4);"},
        {"CREATE TABLE e (x);", "INSERT INTO e VALUES (5);", "INSERT INTO e VALUES (6);"},
    };
    for (const line_end ending : {line_end::lf, line_end::crlf}) {
        // The whole output, and where each table ends in it.
        std::string whole;
        {
            filling_file file(1 << 20);
            sql_file_writer writer(file, ending, 40);
            for (const auto& table : tables) {
                for (const std::string& statement : table) writer.write_statement(statement);
                writer.end_table();
            }
            writer.close();
            whole = file.content;
        }
        std::vector<std::size_t> table_ends = {0};
        for (const auto& table : tables) {
            std::size_t size = table_ends.back();
            for (const std::string& statement : table) {
                size += statement.size() + (ending == line_end::lf ? 1 : 2) +
                        (ending == line_end::crlf ? std::count(statement.begin(), statement.end(), '\n') : 0);
            }
            table_ends.push_back(size);
        }
        ASSERT_EQ(table_ends.back(), whole.size());

        for (const std::optional<std::size_t> failing_table : {std::optional<std::size_t>{}, std::optional<std::size_t>{1},
                                                               std::optional<std::size_t>{3}}) {
            for (const bool in_parts : {false, true}) {
                for (std::size_t capacity = 0; capacity <= whole.size() + 1; ++capacity) {
                    SCOPED_TRACE(testing::Message() << "line end " << (ending == line_end::lf ? "LF" : "CR LF")
                                                    << ", failing table " << (failing_table ? int(*failing_table) : -1)
                                                    << ", disk full after " << capacity << " bytes"
                                                    << (in_parts ? ", in parts" : ""));
                    filling_file file(capacity);
                    sql_file_writer writer(file, ending, 40);
                    int failures = 0;
                    std::string report;
                    try {
                        try {
                            for (std::size_t t = 0; t < tables.size(); ++t) {
                                for (std::size_t s = 0; s < tables[t].size(); ++s) {
                                    const std::string& statement = tables[t][s];
                                    const bool long_statement = in_parts && statement.size() > 20;
                                    if (failing_table == t && s == tables[t].size() - 1) {
                                        if (long_statement) {
                                            writer.append_part(statement.size() / 2, [&](char* room) {
                                                return std::copy_n(statement.data(), statement.size() / 2, room);
                                            });
                                        }
                                        throw export_error("table: row 1: text is not valid UTF-8");
                                    }
                                    if (long_statement) {
                                        write_in_parts(writer, statement, 6);
                                    } else {
                                        writer.write_statement(statement);
                                    }
                                }
                                writer.end_table();
                            }
                            writer.close();
                        } catch (const export_error&) {
                            ++failures;
                            writer.cut_back_and_close();
                            throw;
                        }
                    } catch (const export_error& e) {
                        report = e.what();
                    }
                    // The end of the last table both before the failing one and within the capacity.
                    const std::size_t limit = std::min(capacity, failing_table ? table_ends[*failing_table] : whole.size());
                    const std::size_t kept = *(std::upper_bound(table_ends.begin(), table_ends.end(), limit) - 1);
                    EXPECT_EQ(file.content, whole.substr(0, kept));
                    EXPECT_TRUE(file.closed);
                    EXPECT_EQ(file.writes_after_failure, 0);
                    EXPECT_EQ(failures, failing_table || capacity < whole.size() ? 1 : 0) << report;
                }
            }
        }
    }
}

TEST(SqlFileWriter, ACutBackAfterEarlierWritesWritesOutOnlyTheRestOfTheLastTable) {
    // The first table's long row takes the buffer past its threshold, so the table is partly on
    // the file when the second table fails; its last row is still in the buffer. The cut back
    // writes out that row and nothing more: neither the failing table's bytes nor any from
    // beyond what the buffer holds reach the file, not even until it is cut back.
    const std::string first_table[] = {
        "CREATE TABLE a (x);",
        "INSERT INTO a VALUES ('" + std::string(4100, 'a') + "');",
        "INSERT INTO a VALUES (2);",
    };
    filling_file file(1 << 20);
    sql_file_writer writer(file, line_end::lf, 64);
    std::string expected;
    for (const std::string& statement : first_table) {
        writer.write_statement(statement);
        expected += statement + "\n";
    }
    ASSERT_EQ(file.content.size(), expected.size() - first_table[2].size() - 1) << "the long row went to the file";
    writer.end_table();
    writer.write_statement("CREATE TABLE b (x);");
    writer.cut_back_and_close();
    EXPECT_TRUE(file.content == expected) << file.content.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(file.largest_size, expected.size());
    EXPECT_TRUE(file.closed);
}

TEST(SqlFileWriter, ATableEndingJustAsTheBufferWentToTheFileIsKept) {
    // The second statement fills the buffer past its threshold, so the buffer goes to the file
    // before the table's end is marked; nothing is buffered when the run then fails.
    for (const bool in_parts : {false, true}) {
        SCOPED_TRACE(in_parts ? "in parts" : "whole");
        filling_file file(1000);
        sql_file_writer writer(file, line_end::lf, 4);
        writer.write_statement("a;");
        if (in_parts) {
            write_in_parts(writer, "b;", 1);
        } else {
            writer.write_statement("b;");
        }
        writer.end_table();
        writer.cut_back_and_close();
        EXPECT_EQ(file.content, "a;\nb;\n");
    }
}

TEST(SqlFileWriter, AFailedCloseIsFollowedByNothing) {
    // The file is gone once closing it failed (a network file system reports late errors
    // there): cutting it back or closing it again would only add a second, wrong failure.
    filling_file file(1000);
    file.fail_close = true;
    sql_file_writer writer(file, line_end::lf);
    writer.write_statement("a;");
    writer.end_table();
    writer.write_statement("b;");
    writer.end_table();
    EXPECT_THROW(writer.close(), export_error);
    writer.cut_back_and_close();
    EXPECT_EQ(file.content, "a;\nb;\n");
}

// Success means the script is on the disk: closing flushes it there after its last byte, and a
// failed flush is a failed write, after which the file keeps its whole tables and is closed.
TEST(SqlFileWriter, CloseFlushesTheWholeScriptToTheDisk) {
    for (const bool sync_fails : {false, true}) {
        SCOPED_TRACE(sync_fails ? "the flush fails" : "the flush succeeds");
        filling_file file(1000);
        file.fail_sync = sync_fails;
        sql_file_writer writer(file, line_end::lf);
        writer.write_statement("a;");
        writer.end_table();
        writer.write_statement("b;");
        writer.end_table();
        if (sync_fails) {
            EXPECT_THROW(writer.close(), export_error);
            writer.cut_back_and_close();
        } else {
            writer.close();
        }
        EXPECT_EQ(file.synced, std::optional<std::string>("a;\nb;\n"));
        EXPECT_EQ(file.content, "a;\nb;\n");
        EXPECT_TRUE(file.closed);
    }
}

TEST(SqlFileWriter, ReplacesAnExistingLongerFile) {
    temp_dir dir;
    testing_support::write_file(dir / "out.sql", std::string(10000, 'x'));
    native_file file((dir / "out.sql").string());
    file.empty();
    sql_file_writer writer(file, line_end::lf);
    writer.write_statement("s;");
    writer.close();
    EXPECT_EQ(read_file(dir / "out.sql"), "s;\n");
}

TEST(SqlFileWriter, CutsTheRealFileBackWhetherOrNotTheBufferWasWritten) {
    for (const std::size_t statements_after_mark : {std::size_t{3}, std::size_t{50000}}) {
        SCOPED_TRACE(statements_after_mark);
        temp_dir dir;
        const std::string path = (dir / "out.sql").string();
        native_file file(path);
        sql_file_writer writer(file, line_end::lf);
        writer.write_statement("kept\n1;");
        writer.end_table();
        // 50000 statements of 60 bytes pass the buffer size, so part of them reaches the file.
        const std::string statement(59, 'y');
        for (std::size_t i = 0; i < statements_after_mark; ++i) writer.write_statement(statement);
        writer.cut_back_and_close();
        EXPECT_EQ(read_file(path), "kept\n1;\n");
    }
}

}  // namespace
}  // namespace litedump
