#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::webapp {

/// The titles MetaTrader gives its single-backtest reports, in English (every MT4 report, whatever its language)
/// and in Japanese (an MT5 report).
inline constexpr std::array<std::string_view, 2> TESTER_REPORT_TITLES = {"Strategy Tester Report",
                                                                         "ストラテジーテスターレポート"};

/// What the mapping screen says above the mapping when an upload looks like one backtest, not an optimisation.
struct SingleBacktestNotice {
    std::string title;
    std::string detail;
};

/// A notice when the upload looks like a single backtest: a tester report by its title (a column named by it, or
/// the title near the start of the bytes), or a trade list by its column names (entry and exit prices and times,
/// or a tester's stop-loss and take-profit columns). Absent for anything else.
std::optional<SingleBacktestNotice> single_backtest_notice(std::string_view data,
                                                           const std::vector<std::string>& columns);

namespace detail {

/// A column name as lower-case words: camelCase split, anything but letters and digits a separator.
std::vector<std::string> header_words(std::string_view name);

}  // namespace detail

}  // namespace corvane::webapp
