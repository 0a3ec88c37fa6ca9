#include "export/native_file.h"

#include "export/export_error.h"
#include "export/system_error.h"
#include "export/windows_api.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace litedump {

#ifdef _WIN32

namespace {
std::string last_error_text() { return system_error_text(static_cast<system_error_code>(GetLastError())); }

// Windows file writes are not interrupted by signals.
bool is_interruption(system_error_code) { return false; }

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

std::wstring widen(const std::string& path) {
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), wide_length);
    return wide;
}

std::optional<file_identity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return file_identity{info.dwVolumeSerialNumber,
                         (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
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
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<file_identity> identity = identity_of_handle(handle);
    CloseHandle(handle);
    return identity;
}

native_file::native_file(const std::string& path, native_file_calls& calls) : path_(path), calls_(&calls) {
    // Write sharing lets the file be opened even when it is the database (which the library
    // holds open for writing), so that the caller's identity check can tell so clearly.
    handle_ = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw export_error("cannot create " + path_ + ": " + last_error_text());
}

file_identity native_file::identity() const {
    const std::optional<file_identity> identity = identity_of_handle(handle_);
    if (!identity) throw export_error("cannot inspect " + path_ + ": " + last_error_text());
    return *identity;
}

void native_file::empty() {
    if (GetFileType(handle_) == FILE_TYPE_DISK) truncate(0);
}

native_file::~native_file() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void native_file::close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) throw export_error("cannot close " + path_ + ": " + last_error_text());
}

#else  // POSIX

line_end platform_line_end() { return line_end::lf; }

namespace {
// A signal arrived before the call could do anything: it is made again.
bool is_interruption(system_error_code error) { return error == EINTR; }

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
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

struct stat stat_of(int fd, const std::string& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw export_error("cannot inspect " + path + ": " + system_error_text(errno));
    return info;
}
}  // namespace

native_file_calls& platform_file_calls() {
    static posix_file_calls calls;
    return calls;
}

std::optional<file_identity> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_from(info);
}

native_file::native_file(const std::string& path, native_file_calls& calls) : path_(path), calls_(&calls) {
    handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (handle_ < 0) throw export_error("cannot create " + path_ + ": " + system_error_text(errno));
}

file_identity native_file::identity() const { return identity_from(stat_of(handle_, path_)); }

void native_file::empty() {
    const struct stat info = stat_of(handle_, path_);
    if (S_ISREG(info.st_mode) && info.st_size != 0) truncate(0);
}

native_file::~native_file() {
    if (handle_ >= 0) ::close(handle_);
}

void native_file::close() {
    const int fd = handle_;
    handle_ = -1;
    if (::close(fd) != 0) throw export_error("cannot close " + path_ + ": " + system_error_text(errno));
}

#endif

// The same on every platform, over the platform's calls.

void native_file::write(const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (size > 0) {
        const native_file_calls::write_result result = calls_->write_some(handle_, data, size);
        if (result.error != 0) {
            if (is_interruption(result.error)) continue;
            throw export_error("cannot write " + path_ + ": " + system_error_text(result.error));
        }
        data += result.done;
        size -= result.done;
        written += result.done;
    }
}

void native_file::truncate(std::uint64_t size) {
    for (;;) {
        const system_error_code error = calls_->set_size(handle_, size);
        if (error == 0) return;
        if (!is_interruption(error)) throw export_error("cannot cut back " + path_ + ": " + system_error_text(error));
    }
}

}  // namespace litedump
