// format_instructions KIND CONTENDER [COUNT]: formats COUNT values (default 1,000,000) of the
// benchmark databases' mixes with one contender, for counting instructions under callgrind
// (bench/run_bench.py --instructions runs it). KIND is integers (the four columns of the
// integers shape, in turn) or reals (the reals shape's three kinds at random). CONTENDER is
// none (the same loop, which stores one byte of each value instead of formatting it),
// litedump, to_chars (std::to_chars, shortest form for reals), fmt ({fmt}'s format_to) or
// dragonbox (Dragonbox's to_chars, its own output form), the last two where the build found
// them. Instructions per value of a contender are its run's count less that of none, over
// COUNT: both runs make the same values the same way.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dump/number_literal.h"
#include "random_bits.h"

#ifdef LITEDUMP_BENCH_FMT
#include <fmt/compile.h>
#include <fmt/format.h>
#endif
#ifdef LITEDUMP_BENCH_DRAGONBOX
#include <dragonbox/dragonbox_to_chars.h>
#endif

namespace {

using litedump::testing_support::random_bits;

// A value uniform in [low, high], both within 64 bits.
std::int64_t uniform(random_bits& random, std::int64_t low, std::int64_t high) {
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    const std::uint64_t offset = span == UINT64_MAX ? random.next() : random.below(span + 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
}

// The integers shape's rows, (i, -1000..1000, any 64-bit value, 0..10^9), one value after another.
std::vector<std::int64_t> integer_mix(std::size_t count) {
    std::vector<std::int64_t> values(count);
    random_bits random(4);
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 4) {
            case 0: values[i] = static_cast<std::int64_t>(i / 4); break;
            case 1: values[i] = uniform(random, -1000, 1000); break;
            case 2: values[i] = static_cast<std::int64_t>(random.next()); break;
            default: values[i] = uniform(random, 0, 1000000000); break;
        }
    }
    return values;
}

// The reals shape's values: of three kinds at random, a fraction between -10^6 and 10^6, one
// between 0 and 1, and one of any magnitude from 10^-300 to 10^300.
std::vector<double> real_mix(std::size_t count) {
    std::vector<double> values(count);
    random_bits random(6);
    const auto unit = [&] { return static_cast<double>(random.next() >> 11) * 0x1p-53; };
    for (double& value : values) {
        switch (random.below(3)) {
            case 0: value = (2 * unit() - 1) * 1e6; break;
            case 1: value = unit(); break;
            default: {
                double scale = 1;
                const int exponent = static_cast<int>(random.below(601)) - 300;
                for (int k = 0; k < (exponent < 0 ? -exponent : exponent); ++k) scale *= 10;
                value = (2 * unit() - 1) * (exponent < 0 ? 1 / scale : scale);
                break;
            }
        }
    }
    return values;
}

template <class Value, class Format>
unsigned run(const std::vector<Value>& values, Format&& format) {
    char out[64];
    unsigned checksum = 0;
    for (const Value value : values) {
        const char* const end = format(out, value);
        checksum += static_cast<unsigned char>(end[-1]);
#if defined(__GNUC__) || defined(__clang__)
        asm volatile("" : : "r"(out) : "memory");  // the digits must be written, each time
#endif
    }
    return checksum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: format_instructions integers|reals none|litedump|to_chars|fmt|dragonbox [COUNT]\n");
        return 2;
    }
    const std::string kind = argv[1], contender = argv[2];
    const std::size_t count = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
    unsigned checksum = 0;
    bool known = true;
    if (kind == "integers") {
        const std::vector<std::int64_t> values = integer_mix(count);
        if (contender == "none") {
            checksum = run(values, [](char* q, std::int64_t v) { *q = static_cast<char>(v); return q + 1; });
        } else if (contender == "litedump") {
            checksum = run(values, [](char* q, std::int64_t v) { return litedump::put_integer_literal(q, v); });
        } else if (contender == "to_chars") {
            checksum = run(values, [](char* q, std::int64_t v) { return std::to_chars(q, q + 64, v).ptr; });
#ifdef LITEDUMP_BENCH_FMT
        } else if (contender == "fmt") {
            checksum = run(values, [](char* q, std::int64_t v) { return fmt::format_to(q, FMT_COMPILE("{}"), v); });
#endif
        } else {
            known = false;
        }
    } else if (kind == "reals") {
        const std::vector<double> values = real_mix(count);
        if (contender == "none") {
            checksum = run(values, [](char* q, double v) { std::memcpy(q, &v, 1); return q + 1; });
        } else if (contender == "litedump") {
            checksum = run(values, [](char* q, double v) { return litedump::put_real_literal(q, v); });
        } else if (contender == "to_chars") {
            checksum = run(values, [](char* q, double v) { return std::to_chars(q, q + 64, v).ptr; });
#ifdef LITEDUMP_BENCH_FMT
        } else if (contender == "fmt") {
            checksum = run(values, [](char* q, double v) { return fmt::format_to(q, FMT_COMPILE("{}"), v); });
#endif
#ifdef LITEDUMP_BENCH_DRAGONBOX
        } else if (contender == "dragonbox") {
            checksum = run(values, [](char* q, double v) { return jkj::dragonbox::to_chars_n(v, q); });
#endif
        } else {
            known = false;
        }
    } else {
        known = false;
    }
    if (!known) {
        std::fprintf(stderr, "format_instructions: no contender %s for %s in this build\n", contender.c_str(), kind.c_str());
        return 2;
    }
    std::printf("%u\n", checksum);
    return 0;
}
