// The POSIX half of the output file's platform layer (native_file.h): open, stat, readlink,
// write and ftruncate beneath the portable loops of native_file.cpp. CMake builds it everywhere
// but on Windows.

#include "export/platform/native_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "export/export_error.h"
#include "export/platform/interruption.h"
#include "export/platform/system_error.h"

namespace litedump {

using detail::fail_inspect;
using detail::open_attempts;

// A signal arrived before the call could do anything. Stop signals interrupt calls rather than
// resume them (interruption_posix.cpp), so that a write or an open that blocks can end.
bool detail::is_eintr(system_error_code error) { return error == EINTR; }


line_end platform_line_end() { return line_end::lf; }

namespace {
class posix_file_calls final : public native_file_calls {
public:
    write_result write_some(native_handle file, const char* data, std::size_t size) override {
        const ssize_t done = ::write(file, data, size);
        if (done < 0) return {0, errno};
        return {static_cast<std::size_t>(done), 0};
    }
    system_error_code set_size(native_handle file, std::uint64_t size) override {
        if (::ftruncate(file, static_cast<off_t>(size)) != 0 || ::lseek(file, static_cast<off_t>(size), SEEK_SET) < 0) {
            return errno;
        }
        return 0;
    }
};

file_identity identity_from(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), 0, static_cast<std::uint64_t>(info.st_ino)};
}

// Removes the file open on `fd` from `name` when it is empty and still the file under that name,
// so that nobody else's file can be hit; true when it went.
bool remove_created(int fd, const std::string& name) noexcept {
    struct stat open_info {};
    struct stat named_info {};
    if (::fstat(fd, &open_info) != 0 || open_info.st_size != 0) return false;
    if (::stat(name.c_str(), &named_info) != 0 || identity_from(named_info) != identity_from(open_info)) return false;
    return ::unlink(name.c_str()) == 0;
}

struct stat stat_of(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail_inspect(path, errno);
    return info;
}
}  // namespace

native_file_calls& platform_file_calls() {
    static posix_file_calls calls;
    return calls;
}

std::optional<file_identity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        fail_inspect(path, errno);
    }
    return identity_from(info);
}

std::string link_target_of(const std::string& path) {
    std::string current = path;
    for (int looks = 0; looks < 40; ++looks) {  // the system's own bound on links in a row
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            fail_inspect(current, errno);
        }
        if (!S_ISLNK(info.st_mode)) return current;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            if (errno == ENOENT || errno == EINVAL) continue;  // removed, or no link any more, since: look again
            fail_inspect(current, errno);
        }
        if (static_cast<std::size_t>(length) == target.size()) continue;  // made longer since: look again
        target.resize(static_cast<std::size_t>(length));
        if (target.front() == '/') {
            current = target;
        } else {
            const std::size_t slash = current.rfind('/');
            current = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
    }
    fail_inspect(path, ELOOP);
}

namespace {
std::filesystem::file_type type_of(mode_t mode) {
    using type = std::filesystem::file_type;
    if (S_ISREG(mode)) return type::regular;
    if (S_ISDIR(mode)) return type::directory;
    if (S_ISCHR(mode)) return type::character;
    if (S_ISBLK(mode)) return type::block;
    if (S_ISFIFO(mode)) return type::fifo;
    if (S_ISSOCK(mode)) return type::socket;
    return type::unknown;
}

// Closes a descriptor when it goes.
class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};
}  // namespace

file_start read_start_of(const std::string& path, std::size_t size) {
    const auto fail = [&](int error) -> file_start {
        if (error == EINTR && interrupted()) throw export_error("cannot read " + path + ": interrupted by " + interruption_name());
        throw export_error("cannot read " + path + ": " + system_error_text(error));
    };
    // O_NONBLOCK: opening a pipe waits for no writer, and a device's open cannot hang either.
    const descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return fail(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(errno);
    file_start start;
    start.type = type_of(info.st_mode);
    if (start.type != std::filesystem::file_type::regular) return start;
    start.bytes.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t done = ::read(fd.get(), start.bytes.data() + got, size - got);
        if (done < 0) {
            // A signal that cuts the read short is a request to stop, or one to go on.
            if (errno == EINTR && !interrupted()) continue;
            return fail(errno);
        }
        if (done == 0) break;
        got += static_cast<std::size_t>(done);
    }
    start.bytes.resize(got);
    return start;
}

native_file::native_file(const std::string& path, native_file_calls& calls) : path_(path), calls_(&calls) {
    for (int attempt = 0;; ++attempt) {
        // Created where the name's links end, as a shell's `>` creates it, but exclusively: only
        // a file made by this call is known to be this run's own.
        const std::string target = link_target_of(path);
        handle_ = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (handle_ >= 0) {
            created_ = true;
            created_path_ = target;
            break;
        }
        int error = errno;
        if (error == EEXIST) {
            // Blocks on a pipe until a reader opens it, and ends early on a request to stop.
            handle_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (handle_ >= 0) break;
            error = errno;
            if (error == EINTR && !interrupted()) continue;
            // Removed, or its link made to dangle, since: look again.
            if (error == ENOENT && attempt + 1 < open_attempts) continue;
        }
        if (error == EINTR && interrupted()) {
            throw export_error("cannot create " + path_ + ": interrupted by " + interruption_name());
        }
        throw export_error("cannot create " + path_ + ": " + system_error_text(error));
    }
    struct stat info {};
    if (::fstat(handle_, &info) != 0) {
        // A file this run created goes again, with the guard of remove_if_created; when that
        // cannot tell the file either, it is left, and the report says so.
        const int error = errno;
        const bool left = created_ && !remove_created(handle_, created_path_);
        ::close(handle_);
        if (!left) fail_inspect(path_, error);
        throw export_error("cannot inspect " + path_ + ": " + system_error_text(error) + "; " + created_path_ +
                           " was created by this run, empty, and is left");
    }
    regular_ = S_ISREG(info.st_mode);
}

file_identity identity_of_open(native_handle handle, const std::string& name) {
    return identity_from(stat_of(handle, name));
}

file_identity native_file::identity() const { return identity_of_open(handle_, path_); }

void native_file::empty() {
    if (regular_ && stat_of(handle_, path_).st_size != 0) truncate(0);
}

void native_file::remove_if_created() noexcept {
    if (created_ && handle_ >= 0) remove_created(handle_, created_path_);
}

namespace {
// Flushes `fd` to stable storage; the system's error number, or 0.
int sync_descriptor(int fd) {
    for (;;) {
        if (::fdatasync(fd) == 0) return 0;
        if (errno != EINTR || interrupted()) return errno;
    }
}
}  // namespace

void native_file::sync_to_disk() {
    if (!regular_) return;
    const auto fail = [&](int error) {
        if (error == EINTR) throw export_error("cannot write " + path_ + ": interrupted by " + interruption_name());
        throw export_error("cannot write " + path_ + ": " + system_error_text(error));
    };
    if (const int error = sync_descriptor(handle_); error != 0) fail(error);
    if (!created_) return;
    // A new file's name is in its folder's data: without that, a crash can lose the whole file.
    const std::size_t slash = created_path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : created_path_.substr(0, slash);
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
        // A folder that may be written but not read (mode 0300) cannot be opened to be flushed:
        // the export still succeeds, as it always did there.
        if (errno == EACCES || errno == EPERM) return;
        fail(errno);
    }
    int error = sync_descriptor(folder_fd);
    ::close(folder_fd);
    // Some file systems cannot flush a folder at all, and say so with EINVAL.
    if (error == EINVAL) error = 0;
    if (error != 0) fail(error);
}

native_file::~native_file() {
    if (handle_ >= 0) ::close(handle_);
}

void native_file::close() {
    const int fd = handle_;
    handle_ = -1;
    // On EINTR the descriptor is closed all the same on Linux; a retry could close another's.
    if (::close(fd) != 0 && errno != EINTR) {
        throw export_error("cannot close " + path_ + ": " + system_error_text(errno));
    }
}

}  // namespace litedump
