/*
 * Scores how much of a strategy's in-sample edge is left in its out-of-sample metrics and renders
 * the result as JSON. compare_oos first derives an efficiency percentage, which the verdict then
 * needs, and adds the table rows and drawdown flag straight from the two metric maps. A missing
 * metric travels as an empty optional to the JSON, where it becomes null. Rounding is applied only
 * to the stored figures, after the verdict is reached.
 */
#include "corvane/oos/comparison.h"

#include <cmath>

#include "corvane/base/json.h"
#include "corvane/base/number_format.h"

namespace corvane::oos {

namespace {

std::optional<double> rounded(const std::optional<double>& value, int decimals) {
    if (!value)
        return std::nullopt;
    return round_to(*value, decimals);
}

// Net profit per trade; absent when either metric is missing or the trade count is zero, which
// also avoids the division.
std::optional<double> expectancy(const MetricMap& metrics) {
    auto net_profit = lookup(metrics, "net_profit");
    auto trades = lookup(metrics, "trades");
    if (!net_profit || !trades || *trades == 0)
        return std::nullopt;
    return *net_profit / *trades;
}

struct Efficiency {
    std::optional<double> value;
    std::string basis;
};

// Expectancy is preferred because it does not depend on the number of trades: 1000 over 100 trades
// against 300 over 50 gives 6 / 10, so 60.
Efficiency efficiency(const MetricMap& is_m, const MetricMap& oos_m) {
    auto is_expectancy = expectancy(is_m);
    auto oos_expectancy = expectancy(oos_m);
    if (is_expectancy && *is_expectancy != 0 && oos_expectancy)
        return {*oos_expectancy / *is_expectancy * 100, "per-trade expectancy"};
    auto is_pf = lookup(is_m, "profit_factor");
    auto oos_pf = lookup(oos_m, "profit_factor");
    // A profit factor of 1 is break-even, so only the part above it counts as edge: 1.8 falling to
    // 1.4 gives 0.4 / 0.8, so 50. An in-sample factor of 1 or less leaves no edge to divide by.
    if (is_pf && oos_pf && *is_pf - 1 > 0)
        return {(*oos_pf - 1) / (*is_pf - 1) * 100, "profit-factor edge"};
    return {};
}

// The views point at string literals, so they stay valid after verdict returns.
struct Verdict {
    std::string_view level;
    std::string_view headline;
};

Verdict verdict(const MetricMap& oos_m, const std::optional<double>& wfe) {
    auto pf = lookup(oos_m, "profit_factor");
    auto net_profit = lookup(oos_m, "net_profit");
    // Losses must be ruled out before the ratio is read: expectancies of -5 and -10 divide to a
    // positive 50, which would otherwise pass as "caution".
    if ((pf && *pf <= 1.0) || (net_profit && *net_profit <= 0))
        return {"overfit", "The edge did not survive out-of-sample."};
    if (!wfe)
        return {"unknown",
                "Out-of-sample stayed profitable, but there aren't enough shared metrics to score efficiency."};
    if (*wfe >= 70)
        return {"robust", "The edge holds up out-of-sample."};
    if (*wfe >= 40)
        return {"caution", "The edge partly holds — expect weaker live results than the backtest."};
    return {"weak", "Weak — most of the apparent edge was in-sample."};
}

std::vector<OosRow> rows(const MetricMap& is_m, const MetricMap& oos_m) {
    std::vector<OosRow> table;
    for (auto [key, label] : detail::LABELS) {
        auto is_value = lookup(is_m, key);
        auto oos_value = lookup(oos_m, key);
        // One side is enough to keep a row; the other stays empty.
        if (!is_value && !oos_value)
            continue;
        table.push_back({std::string(label), std::string(key), rounded(is_value, 3), rounded(oos_value, 3)});
    }
    auto is_expectancy = expectancy(is_m);
    auto oos_expectancy = expectancy(oos_m);
    if (is_expectancy || oos_expectancy) {
        OosRow row{"Expectancy / trade", "expectancy", rounded(is_expectancy, 2), rounded(oos_expectancy, 2)};
        // Expectancy goes in second place, or first when no other metric produced a row.
        table.insert(table.begin() + (table.empty() ? 0 : 1), std::move(row));
    }
    return table;
}

bool drawdown_flag(const MetricMap& is_m, const MetricMap& oos_m) {
    auto is_dd = lookup(is_m, "drawdown");
    auto oos_dd = lookup(oos_m, "drawdown");
    // Flags a drawdown strictly above one and a half times the in-sample one: against 10, 15
    // passes and 15.1 is flagged. A zero on either side gives no flag.
    return is_dd && oos_dd && *is_dd != 0 && *oos_dd != 0 && *oos_dd > 1.5 * *is_dd;
}

}  // namespace

nlohmann::ordered_json OosRow::public_dict() const {
    nlohmann::ordered_json json;
    json["label"] = label;
    json["key"] = key;
    json["is"] = number_or_null(is);
    json["oos"] = number_or_null(oos);
    return json;
}

nlohmann::ordered_json OosComparison::public_dict() const {
    nlohmann::ordered_json json;
    json["level"] = level;
    json["headline"] = headline;
    json["wfe"] = number_or_null(wfe);
    json["wfe_basis"] = wfe_basis;
    json["oos_profitable"] = oos_profitable;
    json["rows"] = nlohmann::ordered_json::array();
    for (const auto& row : rows)
        json["rows"].push_back(row.public_dict());
    json["dd_flag"] = dd_flag;
    json["n_rows"] = n_rows;
    json["matched_point"] = matched_point;
    if (oos_source)
        json["oos_source"] = *oos_source;
    return json;
}

nlohmann::ordered_json public_dict(const OosOutcome& outcome) {
    if (outcome.ok())
        return outcome->public_dict();
    nlohmann::ordered_json json;
    json["error"] = outcome.error().message;
    return json;
}

OosComparison compare_oos(const MetricMap& is_m, const MetricMap& oos_m, std::size_t n_rows, bool matched) {
    auto [wfe, basis] = efficiency(is_m, oos_m);
    auto pf = lookup(oos_m, "profit_factor");
    auto net_profit = lookup(oos_m, "net_profit");
    auto [level, headline] = verdict(oos_m, wfe);

    OosComparison comparison;
    comparison.level = level;
    comparison.headline = headline;
    // The verdict has already used the unrounded value, so 69.6 is stored as 70 with level
    // "caution".
    comparison.wfe = rounded(wfe, 0);
    comparison.wfe_basis = basis;
    comparison.oos_profitable = (pf && *pf > 1.0) || (net_profit && *net_profit > 0);
    comparison.rows = rows(is_m, oos_m);
    comparison.dd_flag = drawdown_flag(is_m, oos_m);
    comparison.n_rows = n_rows;
    comparison.matched_point = matched;
    return comparison;
}

}  // namespace corvane::oos
