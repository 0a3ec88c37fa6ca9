#include "export/native_file.h"

#include "export/export_error.h"
#include "export/interruption.h"
#include "export/system_error.h"
#include "export/windows_api.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace litedump {

namespace {
// How often a name that changes between two calls (created, removed, linked anew by another
// process) is looked at again before opening it fails.
constexpr int open_attempts = 8;

[[noreturn]] void fail_inspect(const std::string& path, system_error_code error) {
    throw export_error("cannot inspect " + path + ": " + system_error_text(error) + "; nothing was changed");
}
}  // namespace

#ifdef _WIN32

namespace {
// Windows file calls are not interrupted by signals.
bool is_eintr(system_error_code) { return false; }

class windows_file_calls final : public native_file_calls {
public:
    write_result write_some(native_handle file, const char* data, std::size_t size) override {
        // WriteFile takes a 32-bit count: larger writes go a gigabyte at a time.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(file, data, chunk, &done, nullptr)) return {0, static_cast<system_error_code>(GetLastError())};
        return {done, 0};
    }
    system_error_code set_size(native_handle file, std::uint64_t size) override {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
            return static_cast<system_error_code>(GetLastError());
        }
        return 0;
    }
};

system_error_code last_error() { return static_cast<system_error_code>(GetLastError()); }

bool is_not_found(system_error_code error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

std::wstring widen(const std::string& path) {
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), wide_length);
    return wide;
}

// The 128-bit file id where the file system gives one: the 64-bit index is not unique on
// ReFS and is 0 on some network file systems.
std::optional<file_identity> identity_of_handle(HANDLE handle) {
    FILE_ID_INFO id_info;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info)) {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        for (int i = 0; i < 8; ++i) {
            high = (high << 8) | id_info.FileId.Identifier[15 - i];
            low = (low << 8) | id_info.FileId.Identifier[7 - i];
        }
        if (high != 0 || low != 0) return file_identity{id_info.VolumeSerialNumber, high, low};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return file_identity{info.dwVolumeSerialNumber, 0, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}
}  // namespace

line_end platform_line_end() { return line_end::crlf; }

native_file_calls& platform_file_calls() {
    static windows_file_calls calls;
    return calls;
}

std::optional<file_identity> identity_of(const std::string& path) {
    // No access asked for: the file's identity can be read even while others hold it open.
    const HANDLE handle = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const system_error_code error = last_error();
        if (is_not_found(error)) return std::nullopt;
        fail_inspect(path, error);
    }
    const std::optional<file_identity> identity = identity_of_handle(handle);
    const system_error_code error = last_error();
    CloseHandle(handle);
    if (!identity) fail_inspect(path, error);
    return identity;
}

std::string link_target_of(const std::string& path) { return path; }

std::string read_start_of(const std::string& path, std::size_t size) {
    const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw export_error("cannot read " + path + ": " + system_error_text(last_error()));
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        DWORD done = 0;
        if (!ReadFile(handle, bytes.data() + got, static_cast<DWORD>(size - got), &done, nullptr)) {
            const system_error_code error = last_error();
            CloseHandle(handle);
            throw export_error("cannot read " + path + ": " + system_error_text(error));
        }
        if (done == 0) break;
        got += done;
    }
    CloseHandle(handle);
    bytes.resize(got);
    return bytes;
}

native_file::native_file(const std::string& path, native_file_calls& calls) : path_(path), calls_(&calls) {
    // Write sharing lets the file be opened even when it is the database (which the library
    // holds open for writing), so that the caller's identity check can tell so clearly.
    const std::wstring wide = widen(path);
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    for (int attempt = 0;; ++attempt) {
        // Created here, with the right to delete it again through this handle.
        handle_ = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, sharing, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (handle_ != INVALID_HANDLE_VALUE) {
            created_ = true;
            created_path_ = path;
            break;
        }
        system_error_code error = last_error();
        if (error == ERROR_FILE_EXISTS) {
            handle_ = CreateFileW(wide.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) break;
            error = last_error();
            // Removed again since: look once more.
            if (is_not_found(error) && attempt + 1 < open_attempts) continue;
        }
        throw export_error("cannot create " + path_ + ": " + system_error_text(error));
    }
    regular_ = GetFileType(handle_) == FILE_TYPE_DISK;
}

file_identity native_file::identity() const {
    const std::optional<file_identity> identity = identity_of_handle(handle_);
    if (!identity) fail_inspect(path_, last_error());
    return *identity;
}

void native_file::empty() {
    if (regular_) truncate(0);
}

void native_file::remove_if_created() noexcept {
    if (!created_ || handle_ == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size) || size.QuadPart != 0) return;
    // Deleted through the handle this run created it with: no other file can be hit.
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition);
}

native_file::~native_file() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void native_file::close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) throw export_error("cannot close " + path_ + ": " + system_error_text(last_error()));
}

#else  // POSIX

line_end platform_line_end() { return line_end::lf; }

namespace {
// A signal arrived before the call could do anything. Stop signals interrupt calls rather than
// resume them (interruption.cpp), so that a write or an open that blocks can end.
bool is_eintr(system_error_code error) { return error == EINTR; }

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

std::string read_start_of(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw export_error("cannot read " + path + ": " + system_error_text(errno));
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t done = ::read(fd, bytes.data() + got, size - got);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            const int error = errno;
            ::close(fd);
            throw export_error("cannot read " + path + ": " + system_error_text(error));
        }
        if (done == 0) break;
        got += static_cast<std::size_t>(done);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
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
    regular_ = S_ISREG(stat_of(handle_, path_).st_mode);
}

file_identity native_file::identity() const { return identity_from(stat_of(handle_, path_)); }

void native_file::empty() {
    if (regular_ && stat_of(handle_, path_).st_size != 0) truncate(0);
}

void native_file::remove_if_created() noexcept {
    if (!created_ || handle_ < 0) return;
    struct stat open_info {};
    struct stat named_info {};
    if (::fstat(handle_, &open_info) != 0 || open_info.st_size != 0) return;
    if (::stat(created_path_.c_str(), &named_info) != 0 || identity_from(named_info) != identity_from(open_info)) return;
    ::unlink(created_path_.c_str());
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

#endif

// The same on every platform, over the platform's calls.

void native_file::write(const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (size > 0) {
        const native_file_calls::write_result result = calls_->write_some(handle_, data, size);
        if (result.error != 0) {
            if (is_eintr(result.error)) {
                // A write that blocks (a pipe nobody reads) ends on a request to stop.
                if (interrupted()) throw export_error("cannot write " + path_ + ": interrupted by " + interruption_name());
                continue;
            }
            throw export_error("cannot write " + path_ + ": " + system_error_text(result.error));
        }
        // A call that takes nothing and reports nothing would be made again forever.
        if (result.done == 0) throw export_error("cannot write " + path_ + ": the system took no byte of the write");
        data += result.done;
        size -= result.done;
        written += result.done;
        // A signal that ends a blocked write after some bytes leaves a short write, not EINTR.
        if (size > 0 && interrupted()) throw export_error("cannot write " + path_ + ": interrupted by " + interruption_name());
    }
}

void native_file::truncate(std::uint64_t size) {
    for (;;) {
        const system_error_code error = calls_->set_size(handle_, size);
        if (error == 0) return;
        if (!is_eintr(error)) throw export_error("cannot cut back " + path_ + ": " + system_error_text(error));
    }
}

}  // namespace litedump
