#include "export/native_file.h"

#include "export/export_error.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace litedump {

#ifdef _WIN32

namespace {
std::string last_error_text() {
    const DWORD code = GetLastError();
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : "system error " + std::to_string(code);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
}
}  // namespace

line_end platform_line_end() { return line_end::crlf; }

native_file::native_file(const std::string& path) : path_(path) {
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), wide_length);
    handle_ = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw export_error("cannot create " + path_ + ": " + last_error_text());
}

native_file::~native_file() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

void native_file::write(const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(handle_, data, chunk, &done, nullptr)) {
            throw export_error("cannot write " + path_ + ": " + last_error_text());
        }
        data += done;
        size -= done;
        written += done;
    }
}

void native_file::truncate(std::uint64_t size) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
        throw export_error("cannot cut back " + path_ + ": " + last_error_text());
    }
}

void native_file::close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) throw export_error("cannot close " + path_ + ": " + last_error_text());
}

#else  // POSIX

line_end platform_line_end() { return line_end::lf; }

native_file::native_file(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) throw export_error("cannot create " + path_ + ": " + std::strerror(errno));
}

native_file::~native_file() {
    if (fd_ >= 0) ::close(fd_);
}

void native_file::write(const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (size > 0) {
        const ssize_t done = ::write(fd_, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            throw export_error("cannot write " + path_ + ": " + std::strerror(errno));
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        written += static_cast<std::size_t>(done);
    }
}

void native_file::truncate(std::uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        throw export_error("cannot cut back " + path_ + ": " + std::strerror(errno));
    }
}

void native_file::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw export_error("cannot close " + path_ + ": " + std::strerror(errno));
}

#endif

}  // namespace litedump
