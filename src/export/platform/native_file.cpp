// The output file's loops that are the same on every platform: writing all of a buffer and
// cutting the file back over the one-call primitives of native_file_calls, which the platform
// halves (native_file_posix.cpp, native_file_win32.cpp) implement and tests replace.

#include "export/platform/native_file.h"

#include "export/export_error.h"
#include "export/platform/interruption.h"
#include "export/platform/system_error.h"

namespace litedump {

void detail::fail_inspect(const std::string& path, system_error_code error) {
    throw export_error("cannot inspect " + path + ": " + system_error_text(error) + "; nothing was changed");
}

void native_file::write(const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    while (size > 0) {
        const native_file_calls::write_result result = calls_->write_some(handle_, data, size);
        if (result.error == 0) {
            // A call that takes nothing and reports nothing would be made again forever.
            if (result.done == 0) throw export_error("cannot write " + path_ + ": the system took no byte of the write");
            data += result.done;
            size -= result.done;
            written += result.done;
        } else if (!detail::is_eintr(result.error)) {
            throw export_error("cannot write " + path_ + ": " + system_error_text(result.error));
        }
        // A write that blocks (a pipe nobody reads) ends on a request to stop: the signal cuts
        // it short before any byte (EINTR) or after some (a short write).
        if (size > 0 && interrupted()) throw export_error("cannot write " + path_ + ": interrupted by " + interruption_name());
    }
}

void native_file::truncate(std::uint64_t size) {
    for (;;) {
        const system_error_code error = calls_->set_size(handle_, size);
        if (error == 0) return;
        if (!detail::is_eintr(error)) throw export_error("cannot cut back " + path_ + ": " + system_error_text(error));
    }
}

}  // namespace litedump
