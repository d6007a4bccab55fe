#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop {

/// Exit code for a usage error (bad option value, unreadable path).
inline constexpr int USAGE_ERROR_EXIT = 2;
/// Exit code when the JSON was printed but something asked for failed (ok false, an
/// out-of-sample error record, a PDF not written).
inline constexpr int FAILURE_EXIT = 1;

/// `corvane inspect FILE`.
struct InspectOptions {
    std::string path;
};
/// Prints the ColumnPlan of the file as JSON; exits FAILURE_EXIT when the plan is not ok.
int run_inspect(const InspectOptions& options, std::ostream& out, std::ostream& err);

/// `corvane analyze FILE [--metric KEY=COLUMN]... [--param COLUMN]... [--oos FILE] [--pdf OUT]`.
struct AnalyzeOptions {
    std::string path;
    std::vector<std::string> metric_assignments;  // each "KEY=COLUMN"
    std::vector<std::string> params;
    std::optional<std::string> oos_path;
    std::optional<std::string> pdf_path;
};
/// Runs one whole analysis and prints its JSON; exits FAILURE_EXIT when the evaluation, the
/// out-of-sample comparison or the PDF asked for failed.
int run_analyze(const AnalyzeOptions& options, std::ostream& out, std::ostream& err);

/// `corvane simulate [...]`; values arrive as typed by the user and are checked by the command.
struct SimulateOptions {
    std::string pf = "1.3";
    std::string win_rate = "50";
    std::string firm = "ftmo";
    std::string risk = "1.0";
    std::string trades_per_day = "5";
    std::string sims = "8000";
    std::string seed = "42";
    bool risk_ladder = false;  // every risk of simulator::RISK_LADDER instead of --risk
};
/// Prints the ChallengeResult (or, with risk_ladder, the RiskLadder) as JSON; returns the exit code.
int run_simulate(const SimulateOptions& options, std::ostream& out, std::ostream& err);

/// `corvane oos FILE [--is KEY=VALUE]... [--recommended JSON]`.
struct OosOptions {
    std::string path;
    std::vector<std::string> in_sample;  // each "KEY=VALUE"
    std::optional<std::string> recommended_json;
};
/// Prints the out-of-sample comparison (or its error record) as JSON; exits FAILURE_EXIT on the error record.
int run_oos(const OosOptions& options, std::ostream& out, std::ostream& err);

/// `corvane batch FILE_OR_DIR... [--out CSV] [--json] [--pdf-dir DIR] [--oos-suffix SUFFIX]`.
struct BatchOptions {
    std::vector<std::string> paths;  // files, and folders walked for files
    std::optional<std::string> out_path;
    bool json = false;
    std::optional<std::string> pdf_dir;
    std::optional<std::string> oos_suffix;  // a file whose stem ends in it is the out-of-sample file of its export
};
/// Analyses every file and prints (or writes) one summary row per file, sorted by path; a file
/// that fails is a row with its message. Exits 0 once the batch ran, USAGE_ERROR_EXIT for a usage error.
int run_batch(const BatchOptions& options, std::ostream& out, std::ostream& err);

/// The keys `--is` takes, comma-separated, in form order.
std::string in_sample_keys();

/// The firm keys `--firm` takes, comma-separated.
std::string firm_keys();

/// Parses argv and runs the chosen subcommand; returns the process exit code.
int run_command_line(int argc, char** argv, std::ostream& out, std::ostream& err);

/// Prints "corvane: internal error: <message>" to err and returns the exit code for it (1).
int internal_error(std::string_view message, std::ostream& err);

/// Why a mapped file's reading was given up: it was truncated while being read.
inline constexpr std::string_view SHRANK_WHILE_READ =
    "shrank while it was being read; read it again once it is complete";

}  // namespace corvane::desktop
