// The Windows half of the output file's platform layer (native_file.h): opening with CreateFileW,
// identities from the 128-bit file id, WriteFile and SetEndOfFile beneath the portable loops of
// native_file.cpp. CMake builds it on Windows only.

#include "export/platform/native_file.h"

#include "export/export_error.h"
#include "export/platform/interruption_win32.h"
#include "export/platform/system_error.h"
#include "export/platform/windows_api.h"

namespace litedump {

using detail::fail_inspect;

// A write that a request to stop cancelled (interruption_win32.h): the loop then stops as it
// does after EINTR on POSIX systems. Windows calls are not interrupted by signals.
bool detail::is_eintr(system_error_code error) { return error == ERROR_OPERATION_ABORTED; }


namespace {
class windows_file_calls final : public native_file_calls {
public:
    write_result write_some(native_handle file, const char* data, std::size_t size) override {
        // WriteFile takes a 32-bit count: larger writes go a gigabyte at a time.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD done = 0;
        // It blocks for good on a pipe nobody reads; a request to stop cancels it.
        if (!detail::begin_cancellable_call()) return {0, ERROR_OPERATION_ABORTED};
        const BOOL wrote = WriteFile(file, data, chunk, &done, nullptr);
        const DWORD error = wrote ? 0 : GetLastError();
        detail::end_cancellable_call();
        // A write cancelled after some bytes went is a short write, as after a signal.
        if (!wrote && !(error == ERROR_OPERATION_ABORTED && done > 0)) return {0, static_cast<system_error_code>(error)};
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

// Marks the file this run created on `handle` for deletion when it is empty, through that handle,
// so that no other file can be hit; `created_path` is empty when the handle has no right to
// delete. True when it goes (as the handle closes).
bool remove_created(HANDLE handle, const std::string& created_path) noexcept {
    if (created_path.empty()) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size) || size.QuadPart != 0) return false;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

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

file_start read_start_of(const std::string& path, std::size_t size) {
    // Folders open too (backup semantics), so that what the handle is decides, not the name.
    const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw export_error("cannot read " + path + ": " + system_error_text(last_error()));
    const auto fail = [&](system_error_code error) -> file_start {
        CloseHandle(handle);
        throw export_error("cannot read " + path + ": " + system_error_text(error));
    };
    using type = std::filesystem::file_type;
    file_start start;
    const DWORD file_type = GetFileType(handle);
    const system_error_code type_error = last_error();  // NO_ERROR with FILE_TYPE_UNKNOWN: a type of no kind known
    switch (file_type) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info;
            if (!GetFileInformationByHandle(handle, &info)) return fail(last_error());
            start.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? type::directory : type::regular;
            break;
        }
        case FILE_TYPE_CHAR:
            start.type = type::character;
            break;
        case FILE_TYPE_PIPE:
            start.type = type::fifo;
            break;
        case FILE_TYPE_UNKNOWN:
            if (type_error != NO_ERROR) return fail(type_error);
            start.type = type::unknown;
            break;
        default:
            start.type = type::unknown;
            break;
    }
    if (start.type != type::regular) {
        CloseHandle(handle);
        return start;
    }
    start.bytes.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        DWORD done = 0;
        if (!ReadFile(handle, start.bytes.data() + got, static_cast<DWORD>(size - got), &done, nullptr)) return fail(last_error());
        if (done == 0) break;
        got += done;
    }
    CloseHandle(handle);
    start.bytes.resize(got);
    return start;
}

native_file::native_file(const std::string& path, native_file_calls& calls) : path_(path), calls_(&calls) {
    // Write sharing lets the file be opened even when it is the database (which the library
    // holds open for writing), so that the caller's identity check can tell so clearly.
    // OPEN_ALWAYS says in one call, without a race, whether it created the file, also through
    // a link that dangles; the right to delete lets the run remove a file it made through the
    // handle, which can hit no other file. Where that right is refused (or the file is open
    // without delete sharing, as the library holds the database), the file is opened without
    // it, and is then never removed.
    const std::wstring wide = widen(path);
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    handle_ = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    system_error_code error = last_error();
    bool can_delete = true;
    if (handle_ == INVALID_HANDLE_VALUE && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)) {
        handle_ = CreateFileW(wide.c_str(), GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = last_error();
        can_delete = false;
    }
    if (handle_ == INVALID_HANDLE_VALUE) throw export_error("cannot create " + path_ + ": " + system_error_text(error));
    created_ = error != ERROR_ALREADY_EXISTS;
    if (created_ && can_delete) created_path_ = path;  // marks the handle as one that may delete it
    const DWORD type = GetFileType(handle_);
    error = last_error();
    if (type == FILE_TYPE_UNKNOWN && error != NO_ERROR) {
        // Taken for a device, an old script would be written over without being emptied: a
        // failure. A file this run created goes again, as remove_if_created removes it.
        const bool left = created_ && !remove_created(handle_, created_path_);
        CloseHandle(handle_);
        if (!left) fail_inspect(path_, error);
        throw export_error("cannot inspect " + path_ + ": " + system_error_text(error) + "; " + path_ +
                           " was created by this run, empty, and is left");
    }
    regular_ = type == FILE_TYPE_DISK;
}

file_identity identity_of_open(native_handle handle, const std::string& name) {
    const std::optional<file_identity> identity = identity_of_handle(handle);
    if (!identity) fail_inspect(name, last_error());
    return *identity;
}

file_identity native_file::identity() const { return identity_of_open(handle_, path_); }

void native_file::empty() {
    if (regular_) truncate(0);
}

void native_file::remove_if_created() noexcept {
    if (created_ && handle_ != INVALID_HANDLE_VALUE) remove_created(handle_, created_path_);
}

native_file::~native_file() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

// Windows flushes a folder only through a handle opened for writing it, which a program is
// not given; NTFS journals a new file's entry in its folder itself.
void native_file::sync_to_disk() {
    if (!regular_) return;
    if (!FlushFileBuffers(handle_)) {
        throw export_error("cannot write " + path_ + ": " + system_error_text(static_cast<int>(GetLastError())));
    }
}

void native_file::close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) throw export_error("cannot close " + path_ + ": " + system_error_text(last_error()));
}

}  // namespace litedump
