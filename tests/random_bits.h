#pragma once

// A small, fast and repeatable source of random bits (Marsaglia's xorshift64) for tests and
// benchmarks that draw many inputs: the same seed gives the same inputs on every run.

#include <cstdint>

namespace litedump::testing_support {

class random_bits {
public:
    explicit random_bits(std::uint64_t seed = 0x9E3779B97F4A7C15ULL) : state_(seed) {}

    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t state_;  // never zero: xorshift would stay at zero
};

}  // namespace litedump::testing_support
