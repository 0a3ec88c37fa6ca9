// Micro-benchmarks of the per-value and per-row formatting, the export's hot path.

#include <benchmark/benchmark.h>

#include <string>

#include "dump/insert_data.h"
#include "dump/value_literal.h"
#include "export/utf8_check.h"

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

void integer(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_integer(-1234567890123LL)); }
void real(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_real(12345.678)); }
void real_scientific(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_real(1.5e-300)); }
void text_short(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_text(short_text)); }
void text_long(benchmark::State& state) {
    format_into_reused_buffer(state, cell_value::of_text(long_text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_text.size()));
}
void bytes(benchmark::State& state) { format_into_reused_buffer(state, cell_value::of_bytes(blob)); }

void validate_long_text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(litedump::is_valid_utf8(long_text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * long_text.size()));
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

BENCHMARK(integer);
BENCHMARK(real);
BENCHMARK(real_scientific);
BENCHMARK(text_short);
BENCHMARK(text_long);
BENCHMARK(bytes);
BENCHMARK(validate_long_text);
BENCHMARK(whole_row);

}  // namespace
