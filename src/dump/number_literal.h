#pragma once

// Integer and real literals: decimal digits for integers, the shortest digits that read back
// as the same double for reals, written into the caller's room without allocation.

#include <cstddef>
#include <cstdint>

namespace litedump {

// Room enough for any integer or real literal.
constexpr std::size_t number_literal_bound = 40;

// The decimal digits of `value`, a minus sign before a negative one: -42, 9223372036854775807.
char* put_integer_literal(char* q, std::int64_t value);

// The shortest decimal form of a finite double that reads back as the same double, laid out
// as the script writes reals: fixed form with at least one digit after the point from 1e-4 up
// to below 1e16 (0.0001, 1.0, 1000000000000000.0), scientific form otherwise (1e-05, 1e+16).
char* put_real_literal(char* q, double value);

}  // namespace litedump
