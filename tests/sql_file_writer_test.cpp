#include "export/sql_file_writer.h"

#include <gtest/gtest.h>

#include "export/export_error.h"
#include "test_support.h"

namespace litedump {
namespace {

using testing_support::read_file;
using testing_support::temp_dir;

TEST(SqlFileWriter, EndsEachStatementWithTheChosenLineEnd) {
    temp_dir dir;
    {
        sql_file_writer lf((dir / "lf.sql").string(), line_end::lf);
        lf.write_statement("a;");
        lf.write_statement("b\nc\r\nd;");
        lf.close();
    }
    EXPECT_EQ(read_file(dir / "lf.sql"), "a;\nb\nc\r\nd;\n");
    {
        sql_file_writer crlf((dir / "crlf.sql").string(), line_end::crlf);
        crlf.write_statement("a;");
        crlf.write_statement("b\nc\r\nd\n;");
        crlf.write_statement("\n");
        crlf.close();
    }
    // Every line feed, inside values too, becomes CR LF; a CR already there stays as it is.
    EXPECT_EQ(read_file(dir / "crlf.sql"), "a;\r\nb\r\nc\r\r\nd\r\n;\r\n\r\n\r\n");
}

TEST(SqlFileWriter, ReplacesAnExistingLongerFile) {
    temp_dir dir;
    testing_support::write_file(dir / "out.sql", std::string(10000, 'x'));
    sql_file_writer writer((dir / "out.sql").string(), line_end::lf);
    writer.write_statement("s;");
    writer.close();
    EXPECT_EQ(read_file(dir / "out.sql"), "s;\n");
}

TEST(SqlFileWriter, CutsBackToTheMarkWhetherOrNotTheBufferWasWritten) {
    for (const line_end ending : {line_end::lf, line_end::crlf}) {
        for (const std::size_t statements_after_mark : {std::size_t{3}, std::size_t{50000}}) {
            SCOPED_TRACE(statements_after_mark);
            temp_dir dir;
            const std::string path = (dir / "out.sql").string();
            sql_file_writer writer(path, ending);
            writer.write_statement("kept\n1;");
            writer.mark();
            // 50000 statements of 60 bytes pass the buffer size, so part of them reaches the file.
            const std::string statement(59, 'y');
            for (std::size_t i = 0; i < statements_after_mark; ++i) writer.write_statement(statement);
            writer.cut_back_to_mark_and_close();
            EXPECT_EQ(read_file(path), ending == line_end::lf ? "kept\n1;\n" : "kept\r\n1;\r\n");
        }
    }
}

TEST(SqlFileWriter, ReportsWhatCannotBeCreated) {
    temp_dir dir;
    try {
        sql_file_writer writer(dir.path().string(), line_end::lf);
        FAIL() << "a directory was opened as a file";
    } catch (const export_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot create"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace litedump
