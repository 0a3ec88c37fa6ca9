// Micro-benchmarks of the per-value and per-row formatting, the export's hot path.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "random_bits.h"
#include "dump/insert_data.h"
#include "dump/number_literal.h"
#include "dump/value_literal.h"
#include "export/sql_file_writer.h"
#include "dump/utf16_check.h"
#include "dump/utf8_check.h"

namespace {

using litedump::cell_value;

void format_into_reused_buffer(benchmark::State& state, const cell_value& value) {
    std::string out;
    for (auto _ : state) {
        out.clear();
        litedump::append_value_literal(out, value);
        benchmark::DoNotOptimize(out.data());
    }
}

const std::string short_text = "O'Brien caf\xC3\xA9";
const std::string long_text = [] {
    std::string text;
    while (text.size() < 4000) text += "a fairly long description with C:\\paths, it's quotes and \xE6\x97\xA5\xE6\x9C\xAC ";
    return text;
}();
const std::string blob(64, '\x5A');
// Like the benchmark database's descriptions: words with quotes, backslashes and multibyte
// letters. Many different texts, so that branch prediction cannot learn one of them by heart.
std::vector<std::string> texts_of_words(std::uint64_t seed, int fewest, int most) {
    const char* const words[] = {"alpha", "O'Brien", "C:\\path\\to", "caf\xC3\xA9", "na\xC3\xAFve",
                                 "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "line\nbreak", "plain", "quote\"d"};
    std::vector<std::string> texts(4096);
    litedump::testing_support::random_bits random(seed);
    for (std::string& text : texts) {
        const int count = most == fewest ? most : fewest + static_cast<int>(random.below(static_cast<std::uint64_t>(most - fewest + 1)));
        for (int i = 0; i < count; ++i) {
            if (i) text.push_back(' ');
            text += words[random.below(10)];
        }
    }
    return texts;
}
std::size_t total_size(const std::vector<std::string>& texts) {
    std::size_t total = 0;
    for (const std::string& text : texts) total += text.size();
    return total;
}
const std::vector<std::string> mixed_texts = texts_of_words(0x2545F4914F6CDD1DULL, 40, 40);
const std::size_t mixed_bytes = total_size(mixed_texts);
// And like its names: one to four of the same words, 4 to about 40 bytes.
const std::vector<std::string> short_texts = texts_of_words(7, 1, 4);
const std::size_t short_bytes = total_size(short_texts);

void integer(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_integer(-1234567890123LL)); }
void real(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_real(12345.678)); }
void real_scientific(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_real(1.5e-300)); }
// Reals of every kind at once, like the benchmark database's: long fractions around a million,
// fractions below one, and any magnitude, so that no branch can learn one kind.
const std::vector<double> mixed_reals = [] {
    std::vector<double> values(4096);
    litedump::testing_support::random_bits random(6);
    const auto unit = [&] { return static_cast<double>(random.next() >> 11) * 0x1p-53; };
    for (double& value : values) {
        switch (random.below(3)) {
            case 0: value = (2 * unit() - 1) * 1e6; break;
            case 1: value = unit(); break;
            default: value = (2 * unit() - 1) * std::pow(10.0, static_cast<double>(random.below(601)) - 300); break;
        }
    }
    return values;
}();
void real_mixed(benchmark::State& state) {
    char out[litedump::number_literal_bound];
    for (auto _ : state) {
        for (const double value : mixed_reals) {
            benchmark::DoNotOptimize(litedump::put_real_literal(out, value));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mixed_reals.size()));
}
void text_short(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_text(short_text)); }
void text_long(benchmark::State& state) {
    format_into_reused_buffer(state, cell_value::of_text(long_text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_text.size()));
}
// Long text with nothing to escape, the most common kind.
const std::string plain_text = [] {
    std::string text;
    while (text.size() < 4000) text += "plain words and caf\xC3\xA9 ";
    return text;
}();
void text_plain(benchmark::State& state) {
    format_into_reused_buffer(state, cell_value::of_text(plain_text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain_text.size()));
}
void format_each(benchmark::State& state, const std::vector<std::string>& texts, std::size_t bytes) {
    std::string out;
    for (auto _ : state) {
        for (const std::string& text : texts) {
            out.clear();
            litedump::append_value_literal(out, cell_value::of_text(text));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
void text_mixed(benchmark::State& state) { format_each(state, mixed_texts, mixed_bytes); }
void text_short_mixed(benchmark::State& state) { format_each(state, short_texts, short_bytes); }
void validate_mixed_text(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& text : mixed_texts) benchmark::DoNotOptimize(litedump::is_valid_utf8(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixed_bytes));
}
// Texts of 2,000 bytes from the pieces that bench/shapes.py makes its texts shape of (an
// escape about every 40 bytes, characters of two to four bytes in most blocks of 64), each
// checked as UTF-8 and written as a literal, as the export does with every text it reads.
const std::vector<std::string> piece_texts = [] {
    const char* const pieces[] = {"plain words ", "O'Brien ", "C:\\path\\to ", "line\nbreak ", "caf\xC3\xA9 ",
                                  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E ", "\xF0\x9F\x98\x80 ", "quote\"d ", "tab\there ",
                                  "ASCII only and rather long for a piece "};
    litedump::testing_support::random_bits random(5);
    std::vector<std::string> texts(256);
    for (std::string& text : texts) {
        while (text.size() < 2000) text += pieces[random.below(std::size(pieces))];
        text.resize(2000);
        while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();  // no character cut
        if (static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    }
    return texts;
}();
const std::size_t piece_bytes = total_size(piece_texts);
void text_pieces_checked(benchmark::State& state) {
    std::string out;
    for (auto _ : state) {
        for (const std::string& text : piece_texts) {
            out.clear();
            if (litedump::is_valid_utf8(text)) litedump::append_value_literal(out, cell_value::of_text(text));
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * piece_bytes));
}
void bytes(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_bytes(blob)); }

void validate_long_text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(litedump::is_valid_utf8(long_text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_text.size()));
}

// Text of a UTF-16le database: letters and CJK in one unit each, a surrogate pair now and then.
const std::string utf16_text = [] {
    std::string bytes;
    litedump::testing_support::random_bits random(3);
    const auto put = [&](unsigned unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    };
    for (int i = 0; i < 2000; ++i) {
        const auto r = static_cast<unsigned>(random.below(100));
        if (r == 0) {
            put(0xD83D);
            put(0xDE00);
        } else {
            put(r < 80 ? 'a' + r % 26 : 0x65E5);
        }
    }
    return bytes;
}();

void validate_utf16_text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(litedump::is_valid_utf16(utf16_text, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * utf16_text.size()));
}

void whole_row(benchmark::State& state) {
    const litedump::row values = {cell_value::of_integer(42),          cell_value::of_integer(-7),
                                  cell_value::of_real(19.99),          cell_value::of_text(short_text),
                                  cell_value::of_text(long_text.substr(0, 300)), cell_value::of_bytes(blob),
                                  cell_value::null()};
    const std::string prefix = litedump::insert_statement_prefix("mixed");
    std::string out;
    for (auto _ : state) {
        out.clear();
        litedump::append_insert_data_sql(out, prefix, values);
        benchmark::DoNotOptimize(out.data());
    }
}

// Whole rows through the writer into a file that takes and drops every byte: the run's path
// from a row to the output, building in place and flushing, without the disk.
class discarding_file final : public litedump::output_file {
public:
    void write(const char*, std::size_t size, std::size_t& written) override { written = size; }
    void truncate(std::uint64_t) override {}
    void sync_to_disk() override {}
    void close() override {}
};

void rows_through_writer(benchmark::State& state) {
    const litedump::row values = {cell_value::of_integer(42),          cell_value::of_integer(-7),
                                  cell_value::of_real(19.99),          cell_value::of_text(short_text),
                                  cell_value::of_text(long_text.substr(0, 300)), cell_value::of_bytes(blob),
                                  cell_value::null()};
    const std::string prefix = litedump::insert_statement_prefix("mixed");
    discarding_file file;
    litedump::sql_file_writer writer(file, static_cast<litedump::line_end>(state.range(0)));
    for (auto _ : state) {
        writer.write_statement_with(litedump::insert_data_bound(prefix, values), [&](char* room) {
            return litedump::put_insert_data_sql(room, prefix, values);
        });
    }
    writer.close();
}

BENCHMARK(integer);
BENCHMARK(real);
BENCHMARK(real_scientific);
BENCHMARK(real_mixed);
BENCHMARK(text_short);
BENCHMARK(text_long);
BENCHMARK(text_plain);
BENCHMARK(text_mixed);
BENCHMARK(text_short_mixed);
BENCHMARK(text_pieces_checked);
BENCHMARK(bytes);
BENCHMARK(validate_mixed_text);
BENCHMARK(validate_long_text);
BENCHMARK(validate_utf16_text);
BENCHMARK(whole_row);
BENCHMARK(rows_through_writer)->Arg(static_cast<int>(litedump::line_end::lf))->Arg(static_cast<int>(litedump::line_end::crlf));

}  // namespace
