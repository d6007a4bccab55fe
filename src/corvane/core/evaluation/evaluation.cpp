#include "corvane/core/evaluation/evaluation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include "corvane/core/evaluation/clustering.h"
#include "corvane/core/columns.h"
#include "corvane/core/evaluation/id.h"
#include "corvane/base/number_format.h"
#include "corvane/core/evaluation/projection.h"
#include "corvane/core/evaluation/ranges.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/evaluation/scoring.h"

namespace corvane::core {

namespace {

using detail::Medians;
using detail::ScoreInputs;
using detail::for_each_stretch;
using detail::for_each_task;
using detail::stretch_begin;
using detail::stretch_count;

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

// The analysed passes: the complete rows of the file.
struct Passes {
    std::size_t count = 0;
    std::array<std::optional<std::vector<double>>, METRIC_COUNT> metrics;
    std::vector<std::vector<double>> inputs;      // one per input column, NaN where absent
    std::optional<std::vector<double>> winrates;  // from the first usable win-rate column, if any
    std::vector<double> composite;
    std::vector<std::size_t> feature_indexes;  // mapped canonical positions, in canonical order

    std::size_t size() const { return count; }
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

// Keeps the values of the complete rows, in place and in order: a column is held once, not twice.
void keep_complete(std::vector<double>& values, const std::vector<std::uint8_t>& complete, std::size_t count) {
    if (count == values.size())
        return;  // every row is complete
    std::size_t kept = 0;
    for (std::size_t row = 0; row < values.size(); ++row)
        if (complete[row])
            values[kept++] = values[row];
    values.resize(count);
}

// What build_passes converts: a metric slot or an input, from its column of the table.
struct Conversion {
    std::size_t column;
    std::optional<std::size_t> metric;  // canonical position; an input otherwise
};

// Reads the chosen columns into passes, letting go of the table column by column, so that the
// table and the passes are never held whole together: a column nobody reads goes at once, and
// a column's last reader (two keys may name one column) turns it into numbers in its own storage
// instead of copying it. The win rates are taken first: they are found by header among all columns.
Passes build_passes(Table& table, const ColumnIndex& columns, const Choice& choice) {
    Passes passes;
    auto& metrics = passes.metrics;
    const std::size_t rows = table.row_count();  // before any column lets go of its cells
    std::vector<Conversion> conversions;
    for (const auto& chosen : choice.metric_cols)
        conversions.push_back({*columns.find(chosen.second), canonical_index(chosen.first)});
    for (const std::string& name : choice.input_cols)
        conversions.push_back({*columns.find(name), std::nullopt});
    passes.winrates = winrate_series(table);

    std::vector<std::atomic<std::size_t>> readers(table.columns.size());
    for (const Conversion& conversion : conversions)
        ++readers[conversion.column];
    std::vector<std::size_t> unread;
    for (std::size_t index = 0; index < table.columns.size(); ++index)
        if (readers[index] == 0)
            unread.push_back(index);
    for (const Conversion& conversion : conversions)
        if (conversion.metric)
            metrics[*conversion.metric].emplace();
    passes.inputs.resize(choice.input_cols.size());
    // One column per task.
    for_each_task(conversions.size() + unread.size(), rows, [&](std::size_t task) {
        if (task >= conversions.size()) {
            table.columns[unread[task - conversions.size()]] = Column();
            return;
        }
        const Conversion& conversion = conversions[task];
        Column& column = table.columns[conversion.column];
        // The others have finished reading it once they have counted themselves off.
        const bool alone = readers[conversion.column] == 1;
        std::vector<double>& values =
            conversion.metric ? *metrics[*conversion.metric] : passes.inputs[task - choice.metric_cols.size()];
        if (conversion.metric == DD)
            values = alone ? take_drawdown_percentages(column) : drawdown_percentages(column);
        else
            values = alone ? take_numeric(column) : to_numeric(column);
        if (!conversion.metric)
            drop_infinity(values);
        if (!alone && --readers[conversion.column] == 0)
            column = Column();
    });

    for (std::size_t index = 0; index < METRIC_COUNT; ++index)
        if (metrics[index])
            passes.feature_indexes.push_back(index);
    std::vector<std::uint8_t> complete(rows);
    std::vector<std::size_t> stretch_counts(stretch_count(rows));
    // Row by row: a pass without a losing trade has an infinite profit factor, though some platforms
    // write 0; an infinite metric is absent; a pass with an absent metric is not analysed.
    for_each_task(stretch_counts.size(), rows, [&](std::size_t stretch) {
        const std::size_t end = stretch_begin(stretch + 1, stretch_counts.size(), rows);
        std::size_t count = 0;
        for (std::size_t row = stretch_begin(stretch, stretch_counts.size(), rows); row < end; ++row) {
            if (metrics[PF] && metrics[PROFIT] &&
                is_lossless_profit_factor((*metrics[PF])[row], (*metrics[PROFIT])[row]))
                (*metrics[PF])[row] = std::numeric_limits<double>::infinity();
            bool whole = true;
            for (std::size_t index : passes.feature_indexes) {
                double& value = (*metrics[index])[row];
                if (std::isinf(value))
                    value = MISSING;
                whole = whole && !std::isnan(value);
            }
            complete[row] = whole;
            count += whole;
        }
        stretch_counts[stretch] = count;
    });
    for (std::size_t count : stretch_counts)
        passes.count += count;

    std::vector<std::vector<double>*> kept;
    for (std::size_t index : passes.feature_indexes)
        kept.push_back(&*metrics[index]);
    for (std::vector<double>& values : passes.inputs)
        kept.push_back(&values);
    if (passes.winrates)
        kept.push_back(&*passes.winrates);
    for_each_task(kept.size(), rows, [&](std::size_t index) { keep_complete(*kept[index], complete, passes.count); });
    return passes;
}

double value_or(const Passes& passes, Metric metric, std::size_t row, double fallback) {
    return passes.metrics[metric] ? (*passes.metrics[metric])[row] : fallback;
}

void compute_composites(Passes& passes) {
    passes.composite.resize(passes.size());
    for_each_stretch(passes.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            double pf = value_or(passes, PF, row, 1.0);
            double rf = value_or(passes, RF, row, 0.0);
            double sharpe = value_or(passes, SHARPE, row, 0.0);
            double dd = value_or(passes, DD, row, 10.0);
            double inverse_dd = 1.0 / std::max(dd, 0.5);
            passes.composite[row] = W_PF * pf + W_RF * rf + W_SHARPE * sharpe + W_INVDD * inverse_dd;
        }
    });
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
    std::vector<const std::vector<double>*> columns;
    for (std::size_t index : passes.feature_indexes)
        columns.push_back(&*passes.metrics[index]);
    return detail::standardised_matrix(columns);
}

// The values of the rows of one cluster (size of them), in row order: what picking them by a list
// of its rows gives. Without a branch per row: the labels of neighbouring rows are unrelated.
template <typename Value>
std::vector<Value> from_cluster(const std::vector<int>& labels, int cluster, std::size_t size,
                                const auto& value_of) {
    std::vector<Value> picked(size + 1);
    std::size_t count = 0;
    for (std::size_t row = 0; row < labels.size(); ++row) {
        picked[count] = value_of(row);
        count += labels[row] == cluster;
    }
    picked.pop_back();
    return picked;
}

std::vector<double> cluster_values(const std::vector<double>& values, const std::vector<int>& labels, int cluster,
                                   std::size_t size) {
    return from_cluster<double>(labels, cluster, size, [&](std::size_t row) { return values[row]; });
}

std::vector<std::size_t> cluster_rows(const std::vector<int>& labels, int cluster, std::size_t size) {
    return from_cluster<std::size_t>(labels, cluster, size, [](std::size_t row) { return row; });
}

struct Winner {
    int cluster = 0;
    bool robust_pick = false;
    double median_composite = 0.0;
    std::vector<std::size_t> rows;  // positions among the analysed passes
};

Winner choose_winner(const Passes& passes, const std::vector<int>& labels, int k) {
    std::vector<std::size_t> sizes(static_cast<std::size_t>(k), 0);
    for (int label : labels)
        ++sizes[static_cast<std::size_t>(label)];
    const std::size_t minimum = detail::minimum_cluster_size(passes.size());

    struct Candidate {
        int cluster;
        double median_composite = 0.0;
        bool eligible;
        double median_trades = 0.0;
    };
    std::vector<Candidate> table;
    for (int cluster = 0; cluster < k; ++cluster) {
        const std::size_t size = sizes[static_cast<std::size_t>(cluster)];
        if (size > 0)
            table.push_back({cluster, 0.0, size >= minimum});
    }
    // Each median on its own task: the composite of every cluster, the trade count of every cluster
    // large enough for it to matter.
    const bool by_trades = passes.mapped(TRADES);
    for_each_task(2 * table.size(), labels.size(), [&](std::size_t task) {
        Candidate& candidate = table[task / 2];
        const std::size_t size = sizes[static_cast<std::size_t>(candidate.cluster)];
        if (task % 2 == 0)
            candidate.median_composite = median(cluster_values(passes.composite, labels, candidate.cluster, size));
        else if (by_trades && candidate.eligible)
            candidate.median_trades = median(cluster_values(*passes.metrics[TRADES], labels, candidate.cluster, size));
    });
    for (Candidate& candidate : table)
        if (by_trades)
            candidate.eligible = candidate.eligible && candidate.median_trades >= MINIMUM_CLUSTER_TRADES;
    const bool robust_pick = std::any_of(table.begin(), table.end(), [](const Candidate& c) { return c.eligible; });
    const Candidate* best = nullptr;
    for (const Candidate& candidate : table) {
        if (robust_pick && !candidate.eligible)
            continue;
        // Strictly greater: on a tie the lower cluster number, met first, stays.
        if (!best || candidate.median_composite > best->median_composite)
            best = &candidate;
    }
    const std::size_t size = sizes[static_cast<std::size_t>(best->cluster)];
    return {best->cluster, robust_pick, best->median_composite, cluster_rows(labels, best->cluster, size)};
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

// What the winning cluster is described by: its medians, win rate, composite spread and inputs.
struct Description {
    Medians medians;
    double winrate = 0.0;
    double composite_cv = 0.0;
    std::vector<ParamRec> params;
};

// Every figure is its own task, computed as it would be alone (over the winning rows in order):
// the six metric medians, the win rate, the composites' spread and, per input, whether it is
// whole-numbered and each of its quartiles.
Description describe_winner(const Choice& choice, const Passes& passes, const Winner& winner) {
    Description description;
    Medians& medians = description.medians;
    const std::array<double*, METRIC_COUNT> slots = {&medians.pf, &medians.rf, &medians.sharpe,
                                                     &medians.dd, &medians.trades, &medians.profit};
    const std::array<double, METRIC_COUNT> fallbacks = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // The winner's median composite was taken over these very values, in this order.
    medians.composite = winner.median_composite;

    struct InputFigures {
        bool is_integer = false;
        bool present = false;
        std::array<double, 3> quartiles{};
    };
    constexpr std::array<double, 3> QUARTILES = {25, 50, 75};
    constexpr std::size_t PER_INPUT = 1 + QUARTILES.size();
    const std::size_t inputs = choice.input_cols.size();
    std::vector<InputFigures> figures(inputs);
    const std::vector<std::size_t>& rows = winner.rows;
    for_each_task(METRIC_COUNT + 2 + PER_INPUT * inputs, passes.size(), [&](std::size_t task) {
        if (task < METRIC_COUNT) {
            const auto metric = static_cast<Metric>(task);
            *slots[task] = passes.mapped(metric) ? median(pick_rows(*passes.metrics[metric], rows)) : fallbacks[task];
            return;
        }
        if (task == METRIC_COUNT) {
            description.winrate = median_winrate(passes, rows);
            return;
        }
        if (task == METRIC_COUNT + 1) {
            description.composite_cv = detail::coefficient_of_variation(pick_rows(passes.composite, rows));
            return;
        }
        const std::size_t input = (task - METRIC_COUNT - 2) / PER_INPUT;
        const std::size_t part = (task - METRIC_COUNT - 2) % PER_INPUT;
        const std::vector<double>& values = passes.inputs[input];
        if (part == 0) {
            figures[input].is_integer = detail::is_integer_series(values);
            return;
        }
        const std::vector<double> present = detail::present_values(pick_rows(values, rows));
        if (part == 1)
            figures[input].present = !present.empty();
        if (!present.empty())
            figures[input].quartiles[part - 1] = detail::percentile(present, QUARTILES[part - 1]);
    });
    for (std::size_t input = 0; input < inputs; ++input) {
        const InputFigures& figure = figures[input];
        if (!figure.present)
            continue;  // no value in the winning cluster: no record
        const auto& [q1, middle, q3] = figure.quartiles;
        description.params.push_back(
            detail::input_record(choice.input_cols[input], {q1, middle, q3}, figure.is_integer));
    }
    return description;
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
    const double share_profitable = profitable_share(passes);

    detail::FeatureMatrix matrix = feature_matrix(passes);
    const int k = detail::cluster_count(n_passes);
    std::vector<int> labels = detail::kmeans(matrix, k).labels;
    // Only the winner's choice reads the composites, so the clustering runs without them; they are
    // computed beside the projection (neither reads the other). The matrix goes as soon as it is
    // projected, before the figures below take their memory.
    std::vector<ProjectedPoint> projected;
    for_each_task(2, n_passes, [&](std::size_t task) {
        if (task == 0)
            projected = detail::project_2d(matrix);
        else
            compute_composites(passes);
    });
    matrix = detail::FeatureMatrix();
    Winner winner = choose_winner(passes, labels, k);

    Description description = describe_winner(choice, passes, winner);
    const Medians& medians = description.medians;
    ScoreInputs inputs;
    inputs.n_passes = n_passes;
    inputs.winning_size = winner.rows.size();
    inputs.profitable_share = share_profitable;
    inputs.medians = medians;
    inputs.trades_mapped = passes.mapped(TRADES);
    inputs.drawdown_mapped = passes.mapped(DD);
    inputs.composite_cv = description.composite_cv;

    std::vector<ParamRec> params = std::move(description.params);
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
    result.med_winrate = description.winrate;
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

    result.pca = std::move(projected);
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
