#pragma once

// The interface the statement writer writes through: the real file (native_file) in a run, a
// fake in tests that can fail at any byte.

#include <cstddef>
#include <cstdint>

namespace litedump {

// Where the script's bytes go: the real file in a run, a fake in tests that can fail at any
// byte. Failures throw export_error.
class output_file {
public:
    virtual ~output_file() = default;

    // Writes all of `data`; `written` counts the bytes that reached the file, also when it throws.
    virtual void write(const char* data, std::size_t size, std::size_t& written) = 0;
    // Cuts the file to `size` bytes and moves the write position there.
    virtual void truncate(std::uint64_t size) = 0;
    // False for a pipe or a device, which can be neither cut back nor written again.
    virtual bool can_cut_back() const { return true; }
    // Makes what was written reach stable storage, so that a crash of the machine after the
    // program's success cannot take it back.
    virtual void sync_to_disk() = 0;
    virtual void close() = 0;
};

}  // namespace litedump
