/*
 * Turns evaluation results into JSON and looks up the band a score, level or label belongs to.
 * EvalResult::public_dict writes its plain fields itself and hands each list of rows to rows_json,
 * which calls the public_dict of every row. The band lookups scan the constant tables of the
 * header and return references or pointers into them, so nothing is allocated and the results stay
 * valid. The two ramps at the end map a raw measure onto 0 to 100 for the scoring code.
 */
#include "corvane/core/evaluation/records.h"

#include <cmath>
#include <cstdint>

#include "corvane/base/json.h"

namespace corvane::core {

namespace {

template <typename Row>
nlohmann::ordered_json rows_json(const std::vector<Row>& rows) {
    // Made an array explicitly, since a default-constructed value would serialise as null rather
    // than [] when there are no rows.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Row& row : rows)
        list.push_back(row.public_dict());
    return list;
}

}  // namespace

const QualityBand& band_for(double score) {
    // The bands meet without gaps, as each upper bound is the next lower bound: 39.99 is Poor and
    // 40 is Fair.
    for (const QualityBand& band : QUALITY_BANDS)
        if (band.lower <= score && score < band.upper)
            return band;
    return QUALITY_BANDS.back();
}

// Indexes the table by the enum's value, so QUALITY_BANDS must list the levels in the order
// QualityLevel declares them.
const QualityBand& band_of(QualityLevel level) { return QUALITY_BANDS[static_cast<std::size_t>(level)]; }

const QualityBand* band_labelled(std::string_view label) {
    for (const QualityBand& band : QUALITY_BANDS)
        if (band.label == label)
            return &band;
    return nullptr;
}

const OverfitBand& overfit_band_for(double risk) {
    // Walks from the highest band down, so the first lower bound reached decides: a risk of 45
    // misses 60, reaches 30 and is Medium.
    for (auto band = OVERFIT_BANDS.rbegin(); band != OVERFIT_BANDS.rend(); ++band)
        if (risk >= band->lower)
            return *band;
    return OVERFIT_BANDS.front();
}

const OverfitBand* overfit_band_labelled(std::string_view label) {
    for (const OverfitBand& band : OVERFIT_BANDS)
        if (band.label == label)
            return &band;
    return nullptr;
}

nlohmann::ordered_json SubScore::public_dict() const {
    nlohmann::ordered_json json;
    json["key"] = key;
    json["label"] = label;
    json["score"] = number_or_null(score);
    json["detail"] = detail;
    return json;
}

// The integer cast truncates, so recommended must already be rounded. NaN fails the size
// comparison and takes the other branch, so it is not cast.
nlohmann::ordered_json ParamRec::public_dict() const {
    nlohmann::ordered_json json;
    json["name"] = name;
    // Whole numbers beyond the 64-bit range stay reals rather than overflow.
    if (is_integer && std::fabs(recommended) < 9e18)
        json["recommended"] = static_cast<std::int64_t>(recommended);
    else
        json["recommended"] = number_or_null(recommended);
    json["is_integer"] = is_integer;
    json["low"] = number_or_null(low);
    json["high"] = number_or_null(high);
    json["stability"] = stability;
    return json;
}

nlohmann::ordered_json ChecklistItem::public_dict() const {
    nlohmann::ordered_json json;
    json["label"] = label;
    json["status"] = status;
    json["detail"] = detail;
    return json;
}

nlohmann::ordered_json EvalResult::public_dict() const {
    // Ordered JSON keeps insertion order, so the order of these statements is the order of the
    // output fields.
    nlohmann::ordered_json json;
    json["ok"] = ok;
    json["error"] = error ? nlohmann::ordered_json(*error) : nlohmann::ordered_json(nullptr);
    json["report_id"] = report_id;
    json["created_utc"] = created_utc;
    json["source_name"] = source_name;
    json["n_passes"] = n_passes;
    json["n_features_used"] = n_features_used;
    json["k"] = k;
    json["winning_cluster"] = winning_cluster;
    json["winning_size"] = winning_size;
    json["winning_share"] = number_or_null(winning_share);
    json["profitable_share"] = number_or_null(profitable_share);
    json["med_pf"] = number_or_null(med_pf);
    json["med_rf"] = number_or_null(med_rf);
    json["med_sharpe"] = number_or_null(med_sharpe);
    json["med_dd"] = number_or_null(med_dd);
    json["med_trades"] = number_or_null(med_trades);
    json["med_profit"] = number_or_null(med_profit);
    json["med_composite"] = number_or_null(med_composite);
    json["med_winrate"] = number_or_null(med_winrate);
    json["quality_score"] = number_or_null(quality_score);
    json["quality_band"] = quality_band;
    json["quality_color"] = quality_color;
    json["subscores"] = rows_json(subscores);
    json["overfit_score"] = number_or_null(overfit_score);
    json["overfit_band"] = overfit_band;
    json["overfit_color"] = overfit_color;
    json["params"] = rows_json(params);
    json["checklist"] = rows_json(checklist);
    json["warnings"] = warnings;
    json["metrics_found"] = metrics_found;
    json["strategy_fit"] = strategy_fit;
    json["strategy_level"] = strategy_level;
    json["strategy_headline"] = strategy_headline;
    json["strategy_flags"] = rows_json(strategy_flags);
    return json;
}

namespace detail {

double log_ramp(double x, double lo, double hi) {
    if (x <= lo)
        return 0.0;
    if (x >= hi)
        return 100.0;
    // The early returns keep x strictly between the bounds here; lo must be positive for its
    // logarithm to be finite. With bounds 40 and 1800, x = 268 gives about 50, the geometric
    // middle.
    return (std::log(x) - std::log(lo)) / (std::log(hi) - std::log(lo)) * 100.0;
}

double lin_ramp(double x, double lo, double hi) {
    if (x <= lo)
        return 0.0;
    if (x >= hi)
        return 100.0;
    return (x - lo) / (hi - lo) * 100.0;
}

}  // namespace detail

}  // namespace corvane::core
