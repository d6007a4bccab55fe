#pragma once

#include <string>

namespace corvane {

/// Rounds the exact double to `decimals` places, ties to even (2.675 -> 2.67, 0.125 -> 0.12).
double round_to(double value, int decimals);

/// Fixed-point text with `decimals` places, rounded as round_to ("0.12" for 0.125); "nan"/"inf" for those.
std::string format_fixed(double value, int decimals);

/// Fixed-point text with thousands grouped by commas ("12,345.60" for 12345.6 at 2 places).
std::string format_grouped(double value, int decimals);

/// General format with `significant` significant digits, trailing zeros dropped ("1.5", "1e+06").
std::string format_general(double value, int significant = 6);

/// Shortest decimal text that reads back to the same double ("5", "0.1", "1e+20"); "nan"/"inf" for those.
std::string shortest_number_text(double value);

/// Plain decimal text of a number: whole values without a fraction ("12"), others in shortest form ("0.1").
std::string format_plain(double value);

}  // namespace corvane
