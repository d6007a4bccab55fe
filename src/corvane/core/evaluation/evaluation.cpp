#include "corvane/core/evaluation/evaluation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "corvane/core/evaluation/clustering.h"
#include "corvane/core/columns.h"
#include "corvane/core/evaluation/id.h"
#include "corvane/base/number_format.h"
#include "corvane/core/evaluation/projection.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/evaluation/scoring.h"

namespace corvane::core {

namespace {

using detail::Medians;
using detail::ScoreInputs;

constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t MINIMUM_PASSES = 8;
constexpr double MINIMUM_CLUSTER_TRADES = 50.0;

// Positions in CANONICAL_METRICS.
enum Metric : std::size_t { PF, RF, SHARPE, DD, TRADES, PROFIT, METRIC_COUNT };

std::optional<std::size_t> canonical_index(std::string_view key) {
    for (std::size_t index = 0; index < CANONICAL_METRICS.size(); ++index)
        if (CANONICAL_METRICS[index] == key)
            return index;
    return std::nullopt;
}

EvalResult failure(std::string message) {
    EvalResult result;
    result.ok = false;
    result.error = std::move(message);
    return result;
}

// A failed evaluation has no analysed passes.
Evaluation rejected(std::string message) { return {failure(std::move(message)), {}}; }

// The chosen columns: canonical key -> column name in mapping order, and the input columns.
struct Choice {
    std::vector<std::pair<std::string, std::string>> metric_cols;
    std::vector<std::string> input_cols;
};

Choice follow_mapping(const Table& table, const ColumnIndex& columns, const Mapping& mapping) {
    Choice choice;
    for (const auto& entry : mapping.metrics) {
        const std::string& key = entry.first;
        const std::string& name = entry.second;
        if (name.empty() || !canonical_index(key) || !columns.contains(name))
            continue;
        bool seen = std::any_of(choice.metric_cols.begin(), choice.metric_cols.end(),
                                [&](const auto& chosen) { return chosen.first == key; });
        if (!seen)
            choice.metric_cols.emplace_back(key, name);
    }
    // At most one input per column; a metric's column is no input.
    std::vector<bool> claimed(table.columns.size(), false);
    for (const auto& chosen : choice.metric_cols)
        claimed[*columns.find(chosen.second)] = true;
    for (const std::string& name : mapping.params) {
        auto index = columns.find(name);
        // A repeated entry would only repeat its record.
        if (!index || claimed[*index])
            continue;
        claimed[*index] = true;
        choice.input_cols.push_back(name);
    }
    return choice;
}

Choice detect_columns(const Table& table) {
    AutoPlan plan = auto_plan(table);
    Choice choice;
    // Detection also recognises metrics that are not canonical; they are neither features nor found metrics.
    for (auto& [key, name] : plan.metrics)
        if (canonical_index(key))
            choice.metric_cols.emplace_back(std::move(key), std::move(name));
    choice.input_cols = std::move(plan.params);
    return choice;
}

// The analysed passes: the complete rows, with their position among the file's data rows.
struct Passes {
    std::vector<std::size_t> row_ids;
    std::array<std::optional<std::vector<double>>, METRIC_COUNT> metrics;
    std::vector<std::vector<double>> inputs;      // one per input column, NaN where absent
    std::optional<std::vector<double>> winrates;  // from the first usable win-rate column, if any
    std::vector<double> composite;
    std::vector<std::size_t> feature_indexes;  // mapped canonical positions, in canonical order

    std::size_t size() const { return row_ids.size(); }
    bool mapped(Metric metric) const { return metrics[metric].has_value(); }
};

void drop_infinity(std::vector<double>& values) {
    for (double& value : values)
        if (std::isinf(value))
            value = MISSING;
}

std::vector<double> pick_rows(const std::vector<double>& values, const std::vector<std::size_t>& rows) {
    std::vector<double> picked;
    picked.reserve(rows.size());
    for (std::size_t row : rows)
        picked.push_back(values[row]);
    return picked;
}

// Keeps the values of the rows listed (rising), in place: a column is held once, not twice.
void keep_rows(std::vector<double>& values, const std::vector<std::size_t>& rows) {
    if (rows.size() == values.size())
        return;  // every row is complete
    for (std::size_t index = 0; index < rows.size(); ++index)
        values[index] = values[rows[index]];
    values.resize(rows.size());
}

// A pass without a losing trade has an infinite profit factor, though some platforms write 0.
void mark_lossless_passes(std::vector<double>& profit_factors, const std::vector<double>& net_profits) {
    for (std::size_t row = 0; row < profit_factors.size(); ++row)
        if (is_lossless_profit_factor(profit_factors[row], net_profits[row]))
            profit_factors[row] = std::numeric_limits<double>::infinity();
}

Passes build_passes(const Table& table, const ColumnIndex& columns, const Choice& choice) {
    Passes passes;
    auto& metrics = passes.metrics;
    for (const auto& [key, name] : choice.metric_cols) {
        const Column& column = table.columns[*columns.find(name)];
        std::size_t index = *canonical_index(key);
        metrics[index] = index == DD ? drawdown_percentages(column) : to_numeric(column);
    }
    if (metrics[PF] && metrics[PROFIT])
        mark_lossless_passes(*metrics[PF], *metrics[PROFIT]);
    for (auto& values : metrics)
        if (values)
            drop_infinity(*values);
    for (std::size_t index = 0; index < METRIC_COUNT; ++index)
        if (metrics[index])
            passes.feature_indexes.push_back(index);
    for (std::size_t row = 0; row < table.row_count(); ++row) {
        bool complete = std::all_of(passes.feature_indexes.begin(), passes.feature_indexes.end(),
                                    [&](std::size_t index) { return !std::isnan((*metrics[index])[row]); });
        if (complete)
            passes.row_ids.push_back(row);
    }
    for (std::size_t index : passes.feature_indexes)
        keep_rows(*metrics[index], passes.row_ids);
    for (const std::string& name : choice.input_cols) {
        std::vector<double> values = to_numeric(table.columns[*columns.find(name)]);
        drop_infinity(values);
        keep_rows(values, passes.row_ids);
        passes.inputs.push_back(std::move(values));
    }
    passes.winrates = winrate_series(table);
    if (passes.winrates)
        keep_rows(*passes.winrates, passes.row_ids);
    return passes;
}

double value_or(const Passes& passes, Metric metric, std::size_t row, double fallback) {
    return passes.metrics[metric] ? (*passes.metrics[metric])[row] : fallback;
}

void compute_composites(Passes& passes) {
    passes.composite.resize(passes.size());
    for (std::size_t row = 0; row < passes.size(); ++row) {
        double pf = value_or(passes, PF, row, 1.0);
        double rf = value_or(passes, RF, row, 0.0);
        double sharpe = value_or(passes, SHARPE, row, 0.0);
        double dd = value_or(passes, DD, row, 10.0);
        double inverse_dd = 1.0 / std::max(dd, 0.5);
        passes.composite[row] = W_PF * pf + W_RF * rf + W_SHARPE * sharpe + W_INVDD * inverse_dd;
    }
}

double profitable_share(const Passes& passes) {
    const bool by_pf = passes.mapped(PF);
    const std::vector<double>& values = by_pf ? *passes.metrics[PF] : *passes.metrics[PROFIT];
    std::size_t profitable = 0;
    for (double value : values)
        profitable += by_pf ? value > 1.0 : value > 0.0;
    return static_cast<double>(profitable) / static_cast<double>(passes.size());
}

detail::FeatureMatrix feature_matrix(const Passes& passes) {
    detail::FeatureMatrix matrix;
    matrix.rows = passes.size();
    matrix.cols = passes.feature_indexes.size();
    matrix.values.resize(matrix.rows * matrix.cols);
    for (std::size_t col = 0; col < matrix.cols; ++col) {
        const std::vector<double>& values = *passes.metrics[passes.feature_indexes[col]];
        for (std::size_t row = 0; row < matrix.rows; ++row)
            matrix.at(row, col) = values[row];
    }
    detail::standardise(matrix);
    return matrix;
}

struct Winner {
    int cluster = 0;
    bool robust_pick = false;
    std::vector<std::size_t> rows;  // positions among the analysed passes
};

Winner choose_winner(const Passes& passes, const std::vector<int>& labels, int k) {
    std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(k));
    for (std::size_t row = 0; row < labels.size(); ++row)
        members[static_cast<std::size_t>(labels[row])].push_back(row);
    const std::size_t minimum = detail::minimum_cluster_size(passes.size());

    struct Candidate {
        int cluster;
        double median_composite;
        bool eligible;
    };
    std::vector<Candidate> table;
    for (int cluster = 0; cluster < k; ++cluster) {
        const std::vector<std::size_t>& rows = members[static_cast<std::size_t>(cluster)];
        if (rows.empty())
            continue;
        bool eligible = rows.size() >= minimum;
        if (passes.mapped(TRADES))
            eligible = eligible && median(pick_rows(*passes.metrics[TRADES], rows)) >= MINIMUM_CLUSTER_TRADES;
        table.push_back({cluster, median(pick_rows(passes.composite, rows)), eligible});
    }
    const bool robust_pick = std::any_of(table.begin(), table.end(), [](const Candidate& c) { return c.eligible; });
    const Candidate* best = nullptr;
    for (const Candidate& candidate : table) {
        if (robust_pick && !candidate.eligible)
            continue;
        // Strictly greater: on a tie the lower cluster number, met first, stays.
        if (!best || candidate.median_composite > best->median_composite)
            best = &candidate;
    }
    return {best->cluster, robust_pick, std::move(members[static_cast<std::size_t>(best->cluster)])};
}

Medians winning_medians(const Passes& passes, const std::vector<std::size_t>& rows) {
    Medians medians;
    auto metric_median = [&](Metric metric, double fallback) {
        return passes.mapped(metric) ? median(pick_rows(*passes.metrics[metric], rows)) : fallback;
    };
    medians.pf = metric_median(PF, 1.0);
    medians.rf = metric_median(RF, 0.0);
    medians.sharpe = metric_median(SHARPE, 0.0);
    medians.dd = metric_median(DD, 0.0);
    medians.trades = metric_median(TRADES, 0.0);
    medians.profit = metric_median(PROFIT, 0.0);
    medians.composite = median(pick_rows(passes.composite, rows));
    return medians;
}

double median_winrate(const Passes& passes, const std::vector<std::size_t>& rows) {
    if (!passes.winrates)
        return 0.0;
    std::vector<double> present;
    for (std::size_t row : rows) {
        double rate = (*passes.winrates)[row];
        if (!std::isnan(rate))
            present.push_back(rate);
    }
    if (present.empty())
        return 0.0;
    return round_to(median(std::move(present)), 1);
}

std::vector<ParamRec> recommend_inputs(const Choice& choice, const Passes& passes,
                                       const std::vector<std::size_t>& rows) {
    std::vector<ParamRec> records;
    for (std::size_t input = 0; input < choice.input_cols.size(); ++input) {
        const std::vector<double>& values = passes.inputs[input];
        bool is_integer = detail::is_integer_series(values);
        if (auto record = detail::recommend_input(choice.input_cols[input], pick_rows(values, rows), is_integer))
            records.push_back(std::move(*record));
    }
    return records;
}

strategy::ScreenResult screen(const std::vector<ParamRec>& params) {
    std::vector<strategy::ScreenInput> inputs;
    for (const ParamRec& param : params) {
        strategy::ScreenValue value = param.recommended;
        if (param.is_integer && std::fabs(param.recommended) < 9e18)
            value = static_cast<std::int64_t>(param.recommended);
        inputs.push_back({param.name, std::move(value)});
    }
    return strategy::screen_strategy(inputs);
}

}  // namespace

ErrorOr<EvalResult> evaluate(std::string_view data, std::string_view filename, const std::optional<Mapping>& mapping) {
    auto evaluated = CORVANE_TRY(evaluate_with_passes(data, filename, mapping));
    return std::move(evaluated.result);
}

EvalResult evaluate(Table table, std::string_view filename, const std::optional<Mapping>& mapping,
                    std::chrono::system_clock::time_point now) {
    return evaluate_with_passes(std::move(table), filename, mapping, now).result;
}

ErrorOr<Evaluation> evaluate_with_passes(std::string_view data, std::string_view filename,
                                         const std::optional<Mapping>& mapping) {
    return evaluate_read_with_passes(read_any(data, filename), filename, mapping);
}

ErrorOr<Evaluation> evaluate_read_with_passes(ErrorOr<Table> read, std::string_view filename,
                                              const std::optional<Mapping>& mapping) {
    if (!read.ok() && read.error().kind == ErrorKind::internal)
        return read.error();
    if (!read.ok())
        return rejected("Could not read the file: " + read.error().message);
    return evaluate_with_passes(std::move(read).value(), filename, mapping, std::chrono::system_clock::now());
}

Evaluation evaluate_with_passes(Table table, std::string_view filename, const std::optional<Mapping>& mapping,
                                std::chrono::system_clock::time_point now) {
    drop_empty_columns(table);
    if (table.row_count() < MINIMUM_PASSES)
        return rejected(
            "Not enough optimization passes to analyse (need at least ~8 rows). Export the full optimization "
            "results.");

    Choice choice;
    Passes passes;
    {
        const ColumnIndex columns(table);
        choice = mapping && !mapping->empty() ? follow_mapping(table, columns, *mapping) : detect_columns(table);
        passes = build_passes(table, columns, choice);
    }
    // Everything the analysis reads from the table is in the passes now.
    table = Table();
    if (!passes.mapped(PF) && !passes.mapped(PROFIT))
        return rejected(
            "No performance column (Profit Factor or Net Profit) is mapped. Map at least one on the previous "
            "screen and try again.");
    if (passes.size() < MINIMUM_PASSES)
        return rejected("Too few complete rows after cleaning to analyse reliably.");

    const std::size_t n_passes = passes.size();
    compute_composites(passes);
    const double share_profitable = profitable_share(passes);

    detail::FeatureMatrix matrix = feature_matrix(passes);
    const int k = detail::cluster_count(n_passes);
    std::vector<int> labels = detail::kmeans(matrix, k).labels;
    Winner winner = choose_winner(passes, labels, k);

    const Medians medians = winning_medians(passes, winner.rows);
    ScoreInputs inputs;
    inputs.n_passes = n_passes;
    inputs.winning_size = winner.rows.size();
    inputs.profitable_share = share_profitable;
    inputs.medians = medians;
    inputs.trades_mapped = passes.mapped(TRADES);
    inputs.drawdown_mapped = passes.mapped(DD);
    inputs.composite_cv = detail::coefficient_of_variation(pick_rows(passes.composite, winner.rows));

    std::vector<ParamRec> params = recommend_inputs(choice, passes, winner.rows);
    const double risk = detail::overfit_risk(inputs);
    std::vector<SubScore> scores = detail::subscores(inputs, risk);
    const double quality = detail::quality(scores);

    EvalResult result;
    result.ok = true;
    result.source_name = std::string(filename);
    result.n_passes = n_passes;
    result.n_features_used = passes.feature_indexes.size();
    result.k = k;
    result.winning_cluster = winner.cluster;
    result.winning_size = winner.rows.size();
    result.winning_share = round_to(static_cast<double>(winner.rows.size()) / static_cast<double>(n_passes), 4);
    result.profitable_share = round_to(share_profitable, 4);
    result.med_pf = round_to(medians.pf, 3);
    result.med_rf = round_to(medians.rf, 3);
    result.med_sharpe = round_to(medians.sharpe, 3);
    result.med_dd = round_to(medians.dd, 2);
    result.med_trades = round_to(medians.trades, 1);
    result.med_profit = round_to(medians.profit, 2);
    result.med_composite = round_to(medians.composite, 3);
    result.med_winrate = median_winrate(passes, winner.rows);
    result.quality_score = round_to(quality, 1);
    const QualityBand& band = band_for(quality);
    result.quality_band = band.label;
    result.quality_color = hex_text(level_color(band.level));
    result.overfit_score = round_to(risk, 1);
    const OverfitBand& overfit = overfit_band_for(risk);
    result.overfit_band = overfit.label;
    result.overfit_color = hex_text(level_color(overfit.level));
    result.checklist = detail::checklist(inputs, params);
    result.warnings = detail::warnings(inputs, params, winner.robust_pick);
    for (const auto& entry : choice.metric_cols)
        result.metrics_found.push_back(entry.first);
    result.subscores = std::move(scores);

    result.report_id = detail::report_id_for(filename, detail::iso_utc(now));
    strategy::ScreenResult screened = screen(params);
    result.params = std::move(params);
    result.strategy_fit = screened.fit;
    result.strategy_level = std::move(screened.level);
    result.strategy_headline = std::move(screened.headline);
    result.strategy_flags = std::move(screened.flags);
    result.created_utc = detail::created_utc_text(now);

    result.pca = detail::project_2d(matrix);
    result.labels = std::move(labels);
    if (passes.mapped(PF))
        result.pf_series = std::move(*passes.metrics[PF]);
    if (passes.mapped(DD))
        result.dd_series = std::move(*passes.metrics[DD]);

    AnalysedPasses analysed;
    analysed.input_names = choice.input_cols;
    analysed.inputs = std::move(passes.inputs);
    analysed.composite = std::move(passes.composite);
    return {std::move(result), std::move(analysed)};
}

}  // namespace corvane::core
