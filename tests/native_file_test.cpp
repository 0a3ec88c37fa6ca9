#include "export/platform/native_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "test_support.h"

namespace litedump {
namespace {

using testing_support::read_file;
using testing_support::temp_dir;

// Stand-ins for the system calls: each call takes the next error of its list (0: none), and a
// call without an error is passed on to the real one, a write taking at most `max_write` bytes.
// The errors are errno values, as the POSIX platform layer reports them; the unit tests run on
// POSIX systems.
class stand_in_calls final : public native_file_calls {
public:
    std::size_t max_write = std::numeric_limits<std::size_t>::max();
    bool takes_nothing = false;  // every write succeeds without taking a byte
    // Entry i belongs to call i, counted from zero over the life of the object. Calls past the end
    // of the list meet no scripted error.
    std::vector<system_error_code> write_errors;
    std::vector<system_error_code> size_errors;

    write_result write_some(native_handle file, const char* data, std::size_t size) override {
        // The counter moves on at every call, failed ones included, so {0, EINTR} lets the first
        // write through and interrupts the second. A scripted error wins over takes_nothing and
        // reports no byte taken.
        if (const system_error_code error = next(write_errors, write_calls_)) return {0, error};
        if (takes_nothing) return {0, 0};
        // Only the size is cut, so the caller sees a true short write and has to send the rest
        // itself: with max_write 3, ten bytes go out as 3, 3, 3 and 1.
        return platform_file_calls().write_some(file, data, std::min(size, max_write));
    }
    system_error_code set_size(native_handle file, std::uint64_t size) override {
        if (const system_error_code error = next(size_errors, size_calls_)) return error;
        return platform_file_calls().set_size(file, size);
    }

private:
    // The caller passes its own counter, so writes and cuts walk through their lists independently
    // of each other.
    static system_error_code next(const std::vector<system_error_code>& errors, std::size_t& calls) {
        const std::size_t call = calls++;
        return call < errors.size() ? errors[call] : 0;
    }
    std::size_t write_calls_ = 0;
    std::size_t size_calls_ = 0;
};

// Bytes that differ from their neighbours, so that bytes sent twice or out of place show.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    // The values run from '!' (33) to 'y' (121), all printable, and repeat after 89 bytes. Bytes
    // moved by any distance that is not a multiple of 89 therefore differ from what belongs there.
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + i % 89);
    return text;
}

TEST(NativeFile, ShortWritesDeliverExactlyTheBytes) {
    struct short_write_case {
        const char* name;
        std::size_t max_write;
        std::vector<system_error_code> write_errors;
    };
    const short_write_case cases[] = {
        {"one byte per call", 1, {}},
        {"three bytes per call", 3, {}},
        {"all in one call", std::numeric_limits<std::size_t>::max(), {}},
        {"interrupted before any byte, then three per call", 3, {EINTR}},
        {"interrupted between short writes", 4, {0, EINTR, 0, EINTR, EINTR}},
    };
    const std::string data = pattern(1000);
    for (const short_write_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        stand_in_calls calls;
        calls.max_write = c.max_write;
        calls.write_errors = c.write_errors;
        native_file file((dir / "out.sql").string(), calls);
        std::size_t written = 0;
        // With {0, EINTR, 0, EINTR, EINTR} and four bytes per call, these ten bytes take six
        // calls: 4, interrupted, 4, interrupted twice, then 2. Each retry must go on from the
        // bytes already taken.
        file.write(data.data(), 10, written);
        EXPECT_EQ(written, 10u);
        file.write(data.data() + 10, data.size() - 10, written);
        // The count covers this call alone: 990 here, not 1000.
        EXPECT_EQ(written, data.size() - 10);
        file.close();
        EXPECT_TRUE(read_file(dir / "out.sql") == data) << "the file differs from what was written";
    }
}

TEST(NativeFile, AFailedWriteNamesTheFileAndTheReasonAndCountsTheBytesThatReachedIt) {
    struct failed_write_case {
        const char* name;
        std::vector<system_error_code> write_errors;
        std::size_t reached;  // the bytes written before the failure, three per call
    };
    const failed_write_case cases[] = {
        {"no space at the first call", {ENOSPC}, 0},
        {"no space after two short writes", {0, 0, ENOSPC}, 6},
        {"an I/O error after an interruption and a short write", {EINTR, 0, EIO}, 3},
    };
    const std::string data = pattern(10);
    for (const failed_write_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = (dir / "out.sql").string();
        stand_in_calls calls;
        calls.max_write = 3;
        calls.write_errors = c.write_errors;
        native_file file(path, calls);
        // A value the write can never report for ten bytes, so a count left unset when the write
        // throws would show.
        std::size_t written = 99;
        try {
            file.write(data.data(), data.size(), written);
            ADD_FAILURE() << "the write did not fail";
        } catch (const export_error& e) {
            // The last entry is the error that ends the write, as the interruptions before it are
            // retried. For {EINTR, 0, EIO} the message carries the reason of EIO, and the count is
            // the 3 bytes of the one call that went through.
            EXPECT_EQ(std::string(e.what()), "cannot write " + path + ": " + std::strerror(c.write_errors.back()));
        }
        EXPECT_EQ(written, c.reached);
        file.close();
        // The failure leaves the earlier bytes in place, so the file agrees with the count the
        // caller was given.
        EXPECT_EQ(read_file(path), data.substr(0, c.reached));
    }
}

TEST(NativeFile, AWriteThatTakesNothingFailsRatherThanLoopingForever) {
    temp_dir dir;
    const std::string path = (dir / "out.sql").string();
    stand_in_calls calls;
    calls.takes_nothing = true;
    native_file file(path, calls);
    std::size_t written = 99;
    // Each call answers with neither an error nor progress, so a loop that stops only at an error
    // or at the last byte would never end.
    EXPECT_THROW(file.write("abc", 3, written), export_error);
    EXPECT_EQ(written, 0u);
}

TEST(NativeFile, KnowsWhetherItCreatedTheFileAndRemovesOnlyThat) {
    temp_dir dir;
    {
        native_file made((dir / "new").string());
        EXPECT_TRUE(made.created());
        made.remove_if_created();
    }
    // Looked at after the block, when the object is gone, so that its destructor is covered as
    // well.
    EXPECT_FALSE(std::filesystem::exists(dir / "new")) << "the file this run made is still there";
    testing_support::write_file(dir / "empty", "");
    {
        native_file existing((dir / "empty").string());
        // An empty file is not enough to allow removal; it must also have been created by this
        // object.
        EXPECT_FALSE(existing.created());
        existing.remove_if_created();
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "empty")) << "a file this run did not make was removed";
    {
        native_file written((dir / "written").string());
        std::size_t count = 0;
        written.write("x", 1, count);
        // The opposite case to the one above: this object made the file, but a byte has been
        // written, so the file must stay.
        written.remove_if_created();
    }
    EXPECT_EQ(read_file(dir / "written"), "x") << "a file with bytes was removed";
    // Through a dangling link, the file is made where the link leads, as a shell's `>` makes it.
    std::filesystem::create_symlink("target", dir / "link");
    {
        native_file through((dir / "link").string());
        EXPECT_TRUE(through.created());
    }
    // The link's target is relative and is resolved from the directory that holds the link, so the
    // new file appears inside dir.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "target"));
}

TEST(NativeFile, CutsBackAndWritesOnFromThere) {
    // Through the real calls, and through ones interrupted before they cut the file.
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "interrupted twice" : "real calls");
        temp_dir dir;
        stand_in_calls calls;
        // Two interruptions mean that only the third set_size call reaches the file, so truncate
        // has to repeat the call until it is carried out.
        if (interrupted) calls.size_errors = {EINTR, EINTR};
        native_file file((dir / "out.sql").string(), calls);
        std::size_t written = 0;
        file.write("0123456789", 10, written);
        file.truncate(3);
        // The write position must go back along with the size. If it stayed at 10, the X would
        // land there and leave a gap of zero bytes after 012.
        file.write("X", 1, written);
        file.close();
        EXPECT_EQ(read_file(dir / "out.sql"), "012X");
    }
}

TEST(NativeFile, AFailedCutBackNamesTheFileAndTheReason) {
    struct failed_cut_case {
        const char* name;
        std::vector<system_error_code> size_errors;
    };
    const failed_cut_case cases[] = {
        {"I/O error", {EIO}},
        {"interrupted, then out of space", {EINTR, ENOSPC}},
    };
    for (const failed_cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = (dir / "output.sql").string();
        stand_in_calls calls;
        calls.size_errors = c.size_errors;
        native_file file(path, calls);
        std::size_t written = 0;
        // Writes have their own list, which is empty here, so this succeeds and the cut is the
        // first call to meet an error.
        file.write("0123456789", 10, written);
        try {
            file.truncate(3);
            ADD_FAILURE() << "the cut back did not fail";
        } catch (const export_error& e) {
            // Of {EINTR, ENOSPC} only the second may reach the message, since the interruption is
            // retried.
            EXPECT_EQ(std::string(e.what()), "cannot cut back " + path + ": " + std::strerror(c.size_errors.back()));
        }
    }
}

TEST(NativeFile, ReportsWhatTheSystemRefuses) {
    // Real devices that refuse: /dev/full takes no byte, and a character device has no size to set.
    if (!std::filesystem::exists("/dev/full") || !std::filesystem::exists("/dev/null")) {
        GTEST_SKIP() << "no /dev/full or /dev/null here";
    }
    native_file full("/dev/full");
    std::size_t written = 99;
    try {
        full.write("abc", 3, written);
        ADD_FAILURE() << "a write to /dev/full did not fail";
    } catch (const export_error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("cannot write /dev/full: ") + std::strerror(ENOSPC));
    }
    EXPECT_EQ(written, 0u);

    native_file null("/dev/null");
    try {
        // The system answers EINVAL for a character device even when the size asked for is 0, and
        // truncate must pass that on.
        null.truncate(0);
        ADD_FAILURE() << "cutting back /dev/null did not fail";
    } catch (const export_error& e) {
        EXPECT_EQ(std::string(e.what()), std::string("cannot cut back /dev/null: ") + std::strerror(EINVAL));
    }
}

TEST(NativeFile, ReportsWhatCannotBeCreatedAndTellsOneFileByAnyName) {
    temp_dir dir;
    try {
        native_file file(dir.path().string());
        FAIL() << "a directory was opened as a file";
    } catch (const export_error& e) {
        // Looks for the leading words only, leaving the path and the system's reason open.
        EXPECT_NE(std::string(e.what()).find("cannot create"), std::string::npos) << e.what();
    }

    testing_support::write_file(dir / "a", "content");
    std::filesystem::create_hard_link(dir / "a", dir / "b");
    testing_support::write_file(dir / "c", "content");
    const native_file a((dir / "a").string());
    EXPECT_EQ(identity_of((dir / "a").string()), a.identity());
    EXPECT_EQ(identity_of((dir / "b").string()), a.identity());
    // The hard link b is a second name of the file a, while c is another file with equal content,
    // so identity can rest on neither the path nor the content.
    EXPECT_NE(identity_of((dir / "c").string()), a.identity());
    // A missing file gives an empty result rather than an exception.
    EXPECT_EQ(identity_of((dir / "missing").string()), std::nullopt);
    EXPECT_EQ(read_file(dir / "a"), "content") << "opening must not empty the file";
}

}  // namespace
}  // namespace litedump
