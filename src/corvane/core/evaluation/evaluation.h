#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/base/error_or.h"
#include "corvane/core/evaluation/landscape.h"
#include "corvane/core/evaluation/records.h"
#include "corvane/core/table.h"

namespace corvane::core {

/// Composite-score weights: profit factor, recovery factor, Sharpe ratio and inverse drawdown.
inline constexpr double W_PF = 0.3;       ///< profit factor
inline constexpr double W_RF = 0.25;      ///< recovery factor
inline constexpr double W_SHARPE = 0.25;  ///< Sharpe ratio
inline constexpr double W_INVDD = 0.2;    ///< inverse drawdown

/// A confirmed column mapping: canonical key -> column name ("" leaves it unmapped), and the input columns.
struct Mapping {
    std::vector<std::pair<std::string, std::string>> metrics;
    std::vector<std::string> params;

    /// True when neither metrics nor params hold an entry (such a mapping means "detect automatically").
    bool empty() const { return metrics.empty() && params.empty(); }
};

/// Evaluates one optimisation export; user-fixable failures come back as a result with ok false and an
/// error text, internal ones (the file's reader could not run) as the Error.
/// An absent or empty mapping detects the columns automatically; any other mapping is followed.
ErrorOr<EvalResult> evaluate(std::string_view data, std::string_view filename = "upload.csv",
                             const std::optional<Mapping>& mapping = std::nullopt);

/// Evaluates a table already read from the file named filename, as the form above does, stamping the
/// report id and creation time from now: the same table and time always give the same result.
EvalResult evaluate(Table table, std::string_view filename, const std::optional<Mapping>& mapping,
                    std::chrono::system_clock::time_point now);

/// An evaluation together with the passes it analysed (empty when the result is not ok).
struct Evaluation {
    EvalResult result;
    AnalysedPasses passes;
};

/// evaluate, keeping the analysed passes for the parameter landscape.
ErrorOr<Evaluation> evaluate_with_passes(std::string_view data, std::string_view filename = "upload.csv",
                                         const std::optional<Mapping>& mapping = std::nullopt);

/// evaluate_with_passes of what reading the file named filename gave, as the form above does once
/// it has read it (so that a caller may let go of the file's bytes first).
ErrorOr<Evaluation> evaluate_read_with_passes(ErrorOr<Table> read, std::string_view filename,
                                              const std::optional<Mapping>& mapping);

/// evaluate of a table already read, keeping the analysed passes.
Evaluation evaluate_with_passes(Table table, std::string_view filename, const std::optional<Mapping>& mapping,
                                std::chrono::system_clock::time_point now);

}  // namespace corvane::core
