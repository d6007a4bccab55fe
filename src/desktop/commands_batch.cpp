/*
 * Turns a list of files and folders into one summary row per file. Paths are first gathered into a
 * sorted list without repeats, then planned as jobs, which threads of this batch analyse and store
 * as rows, and the rows are finally written as CSV or JSON. The threads share a job counter, a
 * gate limiting the bytes in flight and a lock for the progress line, while each row has its own
 * slot, so results keep path order whatever finishes first. Usage errors must be found before the
 * analyses start, since afterwards a failing file is just a row.
 */
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/number_format.h"
#include "corvane/core/reader/input_file.h"
#include "corvane/core/task_pool.h"
#include "corvane/webapp/analysis.h"
#include "desktop/commands.h"

namespace corvane::desktop {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// File bytes being analysed at once: an analysis holds about nine times its file, so a folder of
// large exports cannot take the machine's memory, while a hundred small ones still run together.
constexpr std::uintmax_t BYTES_IN_FLIGHT = std::uintmax_t{512} << 20;

// Compared for equality with the firm of each simulation in pass_both; a key that matches none
// leaves its column empty without an error.
constexpr std::string_view FTMO = "ftmo";
constexpr std::string_view THE5ERS = "the5ers_new";

// One file of the batch and what it becomes.
struct Job {
    fs::path path;
    // Set when a file with the suffix was found for this export; analyse then needs both files to
    // be readable.
    std::optional<fs::path> oos;
    std::optional<std::string> pdf;
    // When set, analyse returns before opening the file, and the text becomes the error of the
    // row.
    std::optional<std::string> skipped;  // why the file is not analysed
};

// One line of the summary.
struct Row {
    std::string source;
    std::string status;  // "ok", "failed" or "skipped"
    // The optional fields tell "not computed" from a real zero: nullopt becomes an empty CSV cell
    // or a JSON null.
    std::optional<std::size_t> passes;
    std::optional<double> reliability_score;
    std::string reliability_band;
    std::string overfit_band;
    std::string strategy_level;
    std::optional<double> ftmo_pass_pct;
    std::optional<double> the5ers_pass_pct;
    std::string recommended_inputs;
    // Appears in the JSON output alone; the CSV has the flat text of recommended_inputs instead.
    Json recommended = Json::object();
    std::string oos_source;
    // The level of the comparison, "error" when the comparison failed, or empty when there was
    // none.
    std::string oos_level;
    std::string pdf;
    // May be filled on an "ok" row too, when the analysis worked but the out-of-sample comparison
    // or the PDF did not.
    std::string error;
};

// The header row, in the same order as the cells of csv_cells. The compiler does not tie the two
// together, so a column added, removed or moved here must be changed there as well.
constexpr std::array<std::string_view, 14> CSV_COLUMNS = {"source",
                                                          "status",
                                                          "passes",
                                                          "reliability_score",
                                                          "reliability_band",
                                                          "overfit_band",
                                                          "strategy_level",
                                                          "ftmo_pass_both_pct",
                                                          "the5ers_pass_both_pct",
                                                          "recommended_inputs",
                                                          "oos_source",
                                                          "oos_level",
                                                          "pdf",
                                                          "error"};

// The file as the file system knows it, so one reached by two spellings counts once.
fs::path identity(const fs::path& file) {
    std::error_code error;
    // The weak form accepts a path whose last parts do not exist yet, which the summary file may
    // not on a first run. If resolving fails, the absolute path stands in, without links resolved.
    fs::path known = fs::weakly_canonical(file, error);
    return error ? fs::absolute(file, error) : known;
}

// Every file named or found below a named folder, sorted by path, each once; the summary being
// written (a folder may hold the last run's) is no export.
ErrorOr<std::vector<fs::path>> collect_files(const std::vector<std::string>& paths,
                                             const std::optional<std::string>& summary) {
    std::vector<fs::path> files;
    for (const auto& given : paths) {
        std::error_code error;
        fs::path path(given);
        if (fs::is_directory(path, error)) {
            fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, error);
            // Stepping with increment and an error code makes a failed step end the loop and reach
            // the check below, where ++ would throw.
            for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error))
                if (walk->is_regular_file(error))
                    files.push_back(walk->path());
            if (error)
                return Error{"cannot read the folder '" + given + "': " + error.message()};
        } else if (fs::is_regular_file(path, error)) {
            // A file is taken whatever its type; plan_jobs later gives an unsupported one a
            // skipped row.
            files.push_back(path);
        } else {
            // One path that is neither a folder nor a regular file stops the batch before any
            // analysis.
            return Error{"cannot read '" + given + "'"};
        }
    }
    // Compares the text of the paths, not their parts: "a-b/x.csv" comes before "a/x.csv" because
    // '-' sorts before '/', while comparing by part would put folder a first. plan_jobs sorts by
    // the same rule.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });
    std::set<fs::path> seen;
    // Entering the summary as already seen makes the loop below drop it like a repeat.
    if (summary)
        seen.insert(identity(*summary));
    std::vector<fs::path> distinct;
    // As the list is sorted by now, the spelling kept for a file reached twice is the first in
    // path order.
    for (auto& file : files)
        if (seen.insert(identity(file)).second)
            distinct.push_back(std::move(file));
    return distinct;
}

// The name an export and its out-of-sample file share: the folder and the stem, less the suffix.
std::optional<fs::path> out_of_sample_key(const fs::path& file, const std::string& suffix) {
    std::string stem = file.stem().string();
    // A stem equal to the suffix is refused, as nothing would be left to name the export. With
    // suffix "_oos", "run_oos.csv" gives the key "run" in its folder. The extension is not part of
    // the key, so it may pair with "run.xlsx".
    if (stem.size() <= suffix.size() || !stem.ends_with(suffix))
        return std::nullopt;
    return file.parent_path() / stem.substr(0, stem.size() - suffix.size());
}

// The jobs of the sorted files: unsupported ones skipped; with a suffix, each file whose stem ends
// in it is the out-of-sample file of the export beside it with the stem before the suffix.
std::vector<Job> plan_jobs(const std::vector<fs::path>& files, const BatchOptions& options) {
    // Out-of-sample files are gathered in a pass of their own because an export can sort before
    // its partner, as "run.csv" does before "run_oos.csv".
    std::map<fs::path, fs::path> oos_by_key;
    std::vector<bool> is_oos(files.size(), false);
    for (std::size_t index = 0; index < files.size() && options.oos_suffix; ++index) {
        if (!webapp::is_allowed_upload(files[index].filename().string()))
            continue;
        if (auto key = out_of_sample_key(files[index], *options.oos_suffix)) {
            oos_by_key.emplace(*key, files[index]);  // the first in path order wins
            is_oos[index] = true;
        }
    }
    std::vector<Job> jobs;
    std::vector<fs::path> paired;
    std::map<std::string, int> pdf_names;
    for (std::size_t index = 0; index < files.size(); ++index) {
        Job job;
        job.path = files[index];
        if (!webapp::is_allowed_upload(job.path.filename().string())) {
            job.skipped = "unsupported file type '" + webapp::file_extension(job.path.filename().string()) +
                          "' (use CSV, TSV, XLSX, XLS, XML or HTML)";
        } else if (is_oos[index]) {
            continue;  // listed with its export, or below when it has none
        } else {
            // Looks up the export's folder and full stem, the form out_of_sample_key produces.
            // Exports that differ in extension alone, such as run.csv and run.xlsx, share one
            // out-of-sample file.
            auto match = oos_by_key.find(job.path.parent_path() / job.path.stem());
            if (match != oos_by_key.end()) {
                job.oos = match->second;
                paired.push_back(match->second);
            }
            if (options.pdf_dir) {
                std::string stem = job.path.stem().string();
                int uses = ++pdf_names[stem];
                std::string name = uses == 1 ? stem : stem + "-" + std::to_string(uses);
                job.pdf = (fs::path(*options.pdf_dir) / (name + ".pdf")).string();
            }
        }
        jobs.push_back(std::move(job));
    }
    // Out-of-sample files that no export claimed still get a row, so they do not vanish from the
    // summary. The suffix can be read here because is_oos is set only when one was given.
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (!is_oos[index] || std::find(paired.begin(), paired.end(), files[index]) != paired.end())
            continue;
        Job orphan;
        orphan.path = files[index];
        orphan.skipped = "out-of-sample file (suffix '" + *options.oos_suffix + "') with no export beside it";
        jobs.push_back(std::move(orphan));
    }
    // The orphans were appended after the other jobs, so the list is sorted again to put them back
    // in path order; the rows take their order from it.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.path.generic_string() < b.path.generic_string(); });
    return jobs;
}

// An integer input is written without decimals, so it can be typed back as a whole number.
std::string input_value_text(const core::ParamRec& param) {
    return param.is_integer ? format_fixed(param.recommended, 0) : format_plain(param.recommended);
}

// Gives nullopt both when there were no simulations and when none is for the firm; otherwise the
// first match counts.
std::optional<double> pass_both(const webapp::Analysis& analysis, std::string_view firm) {
    if (!analysis.sims)
        return std::nullopt;
    for (const auto& sim : *analysis.sims)
        if (sim.firm == firm)
            return sim.overall_pass_pct;
    return std::nullopt;
}

// Expects an analysis whose result is ok, which analyse checks first. The status stays "ok" even
// if the out-of-sample comparison or the PDF failed; those messages go to the error field, joined
// by "; " when both did.
void fill_row(Row& row, const webapp::Analysis& analysis) {
    const core::EvalResult& result = analysis.result;
    row.status = "ok";
    row.passes = result.n_passes;
    row.reliability_score = result.quality_score;
    row.reliability_band = result.quality_band;
    row.overfit_band = result.overfit_band;
    row.strategy_level = result.strategy_level;
    row.ftmo_pass_pct = pass_both(analysis, FTMO);
    row.the5ers_pass_pct = pass_both(analysis, THE5ERS);
    // Builds text such as "Fast=12; Slow=30", with the separator put before each input but the
    // first.
    for (const auto& param : result.params)
        row.recommended_inputs += (row.recommended_inputs.empty() ? "" : "; ") + param.name + "=" +
                                  input_value_text(param);
    // With exceptions off, text that does not parse gives a discarded value. A throw would reach
    // analyse_guarded and replace this filled row with a failed one.
    row.recommended = Json::parse(analysis.recommended_json, nullptr, false);
    if (analysis.oos)
        row.oos_level = analysis.oos->ok() ? analysis.oos->value().level : "error";
    if (analysis.oos && !analysis.oos->ok())
        row.error = analysis.oos->error().message;
    if (analysis.report && analysis.report->ok())
        row.pdf = analysis.report->value();
    else if (analysis.report)
        row.error += (row.error.empty() ? "" : "; ") + ("PDF build failed: " + analysis.report->error().message);
}

// Reads, analyses and reduces one file. Expected failures come back as a row with a message, not
// as an exception.
Row analyse(const Job& job) {
    Row row;
    row.source = job.path.string();
    if (job.skipped) {
        row.status = "skipped";
        row.error = *job.skipped;
        return row;
    }
    // Set ahead of the work so that each early return below leaves a failed row; fill_row changes
    // it to "ok" at the end.
    row.status = "failed";
    auto data = core::read_file(job.path.string());
    if (!data) {
        row.error = "cannot read the file";
        return row;
    }
    // Declared outside the branch because the request keeps a pointer to it, so it must live until
    // run_analysis has returned.
    std::optional<webapp::Upload> oos_file;
    if (job.oos) {
        row.oos_source = job.oos->string();
        auto oos_data = core::read_file(job.oos->string());
        // An unreadable out-of-sample file fails the whole row, rather than giving a result that
        // silently lacks the comparison.
        if (!oos_data) {
            row.error = "cannot read the out-of-sample file";
            return row;
        }
        oos_file = webapp::Upload{std::move(*oos_data), job.oos->filename().string()};
    }
    webapp::AnalysisRequest request;
    request.data = *data;
    const std::string filename = job.path.filename().string();
    request.filename = filename;
    request.oos_file = oos_file ? &*oos_file : nullptr;
    request.report_file = job.pdf;
    auto analysed = webapp::run_analysis(request);
    if (!analysed.ok()) {
        row.error = analysed.error().message;
        return row;
    }
    // The call can succeed and still carry a result that is not ok, so both levels are checked
    // before fill_row.
    if (!analysed->result.ok) {
        row.error = analysed->result.error.value_or("the analysis failed");
        return row;
    }
    fill_row(row, *analysed);
    return row;
}

// Lets analyses start while the bytes in flight stay within the budget; a file larger than the
// whole budget runs once nothing else does.
class ByteGate {
public:
    void enter(std::uintmax_t bytes) {
        std::unique_lock lock(mutex_);
        // A file above the budget is counted as exactly the budget; uncut, its wait could never
        // end. With 512 MiB allowed, a 600 MiB file counts as 512 and waits until nothing is in
        // use, and a 250 MiB file waits while 300 are in use.
        bytes = std::min(bytes, BYTES_IN_FLIGHT);
        free_.wait(lock, [&] { return used_ + bytes <= BYTES_IN_FLIGHT; });
        used_ += bytes;
    }
    // Must get the same number as the matching enter, and cuts it the same way, so that used_
    // returns to what it was.
    void leave(std::uintmax_t bytes) {
        {
            std::lock_guard lock(mutex_);
            used_ -= std::min(bytes, BYTES_IN_FLIGHT);
        }
        // Wakes all waiters because they need different amounts: a single one woken might still
        // not fit while another would.
        free_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable free_;
    // Guarded by mutex_ and kept between 0 and BYTES_IN_FLIGHT.
    std::uintmax_t used_ = 0;
};

// A failure of one file, even a fault of the program, must not cost the others their rows.
Row analyse_guarded(const Job& job) {
    // An exception leaving a thread's function would end the process, and here it would also skip
    // the gate.leave that follows in analyse_all. The row under construction is lost in the throw,
    // so a new one is built.
    try {
        return analyse(job);
    } catch (const std::exception& error) {
        Row row;
        row.source = job.path.string();
        row.status = "failed";
        row.error = std::string("internal error: ") + error.what();
        return row;
    }
}

// Files run on threads of the batch's own, one a core: the report waits on chart tasks of the
// process-wide pool, so it must not be built from inside a pool task, while the evaluation's own
// work still spreads over the pool from these threads.
std::vector<Row> analyse_all(const std::vector<Job>& jobs, std::ostream& err) {
    // Sized in full before the threads start: each writes to the slot of its own job, so no lock
    // is needed and nothing moves in memory.
    std::vector<Row> rows(jobs.size());
    ByteGate gate;
    std::atomic<std::size_t> next{0};
    std::mutex progress_mutex;
    std::size_t done = 0;
    const bool progress = ::isatty(STDERR_FILENO) == 1;
    const auto work = [&] {
        // The atomic increment hands each index to one thread; a thread that draws an index past
        // the end stops.
        for (std::size_t index = next++; index < jobs.size(); index = next++) {
            std::error_code error;
            // On failure file_size returns the largest possible value, which would claim the whole
            // budget, so 0 is used and analyse reports the unreadable file. Skipped jobs also
            // count 0 and so never wait at the gate.
            std::uintmax_t bytes = jobs[index].skipped ? 0 : fs::file_size(jobs[index].path, error);
            if (error)
                bytes = 0;
            gate.enter(bytes);
            rows[index] = analyse_guarded(jobs[index]);
            gate.leave(bytes);
            if (!progress)
                continue;
            // Protects both done and the writes to err; the leading carriage return redraws the
            // same terminal line.
            std::lock_guard lock(progress_mutex);
            err << "\rcorvane batch: " << ++done << "/" << jobs.size() << " files" << std::flush;
        }
    };
    // No more threads than jobs, and at least one when there are jobs even if the pool size is 0.
    // The calling thread works too, hence the loop from 1: with 20 jobs and a pool size of 8,
    // seven threads are started. With no jobs, none is started and work returns at once.
    const std::size_t thread_count = std::min(jobs.size(), std::max<std::size_t>(core::task_pool_size(), 1));
    std::vector<std::thread> threads;
    for (std::size_t thread = 1; thread < thread_count; ++thread)
        threads.emplace_back(work);
    work();
    // The threads refer to locals of this function, so they must end before it returns the rows.
    for (auto& thread : threads)
        thread.join();
    if (progress && !jobs.empty())
        err << "\n";
    return rows;
}

// RFC 4180: a field holding a comma, a quote or a line break is quoted, its quotes doubled.
std::string csv_field(const std::string& text) {
    // A leading or trailing space also forces quotes, since some readers trim it. The empty check
    // must come first, as front and back need a character. The text a "b", c becomes "a ""b"", c".
    if (text.find_first_of(",\"\r\n") == std::string::npos &&
        (text.empty() || (text.front() != ' ' && text.back() != ' ')))
        return text;
    std::string quoted = "\"";
    for (char character : text) {
        if (character == '"')
            quoted += '"';
        quoted += character;
    }
    return quoted + "\"";
}

std::string number_text(const std::optional<double>& value) { return value ? format_plain(*value) : std::string(); }

// One cell per entry of CSV_COLUMNS, in the same order; values that are absent become empty cells.
std::vector<std::string> csv_cells(const Row& row) {
    return {row.source,
            row.status,
            row.passes ? std::to_string(*row.passes) : std::string(),
            number_text(row.reliability_score),
            row.reliability_band,
            row.overfit_band,
            row.strategy_level,
            number_text(row.ftmo_pass_pct),
            number_text(row.the5ers_pass_pct),
            row.recommended_inputs,
            row.oos_source,
            row.oos_level,
            row.pdf,
            row.error};
}

// Writes the header even when there are no rows. Lines end in CRLF, so a file given as the stream
// must be open in binary mode to avoid translation.
void write_csv(std::ostream& out, const std::vector<Row>& rows) {
    std::string line;
    for (auto column : CSV_COLUMNS)
        line += (line.empty() ? "" : ",") + std::string(column);
    out << line << "\r\n";
    for (const auto& row : rows) {
        line.clear();
        // A flag is used, not line.empty() as for the header, because an empty first cell would
        // leave the line empty and lose its comma.
        bool first = true;
        for (const auto& cell : csv_cells(row)) {
            line += (first ? "" : ",") + csv_field(cell);
            first = false;
        }
        out << line << "\r\n";
    }
}

Json optional_json(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// The braces make an object because each inner pair starts with a string, and the ordered type
// keeps the keys in this order. The recommendation fields depend on the status, not on being
// empty: an ok row without inputs gives "", while a failed one gives null instead of the default
// empty object.
Json row_json(const Row& row) {
    const bool ok = row.status == "ok";
    return {{"source", row.source},
            {"status", row.status},
            {"passes", row.passes ? Json(*row.passes) : Json(nullptr)},
            {"reliability_score", optional_json(row.reliability_score)},
            {"reliability_band", text_or_null(row.reliability_band)},
            {"overfit_band", text_or_null(row.overfit_band)},
            {"strategy_level", text_or_null(row.strategy_level)},
            {"ftmo_pass_both_pct", optional_json(row.ftmo_pass_pct)},
            {"the5ers_pass_both_pct", optional_json(row.the5ers_pass_pct)},
            {"recommended_inputs", ok ? Json(row.recommended_inputs) : Json(nullptr)},
            {"recommended", ok ? row.recommended : Json(nullptr)},
            {"oos_source", text_or_null(row.oos_source)},
            {"oos_level", text_or_null(row.oos_level)},
            {"pdf", text_or_null(row.pdf)},
            {"error", text_or_null(row.error)}};
}

struct Counts {
    std::size_t analysed = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
};

// A comparison adds 0 or 1. The statuses set in analyse, fill_row and analyse_guarded are these
// three, so the counts add up to the number of rows.
Counts count(const std::vector<Row>& rows) {
    Counts counts;
    for (const auto& row : rows) {
        counts.analysed += row.status == "ok";
        counts.failed += row.status == "failed";
        counts.skipped += row.status == "skipped";
    }
    return counts;
}

// Here "analysed" counts the ok rows, so files that were tried and failed are not in it.
Json batch_json(const std::vector<Row>& rows, const Counts& counts) {
    Json files = Json::array();
    for (const auto& row : rows)
        files.push_back(row_json(row));
    return {{"files", std::move(files)},
            {"analysed", counts.analysed},
            {"failed", counts.failed},
            {"skipped", counts.skipped}};
}

}  // namespace

int run_batch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
    const auto usage_error = [&](const std::string& message) {
        err << "corvane: " << message << "\n";
        return USAGE_ERROR_EXIT;
    };
    // Any stem ends in an empty suffix, so each supported file would be taken for an out-of-sample
    // file and no export would be left.
    if (options.oos_suffix && options.oos_suffix->empty())
        return usage_error("--oos-suffix must not be empty");
    auto files = collect_files(options.paths, options.out_path);
    if (!files.ok())
        return usage_error(files.error().message);
    if (options.pdf_dir) {
        std::error_code error;
        // The outcome is judged by whether the folder exists afterwards, so one that was already
        // there is fine.
        fs::create_directories(*options.pdf_dir, error);
        if (!fs::is_directory(*options.pdf_dir, error))
            return usage_error("cannot create the PDF folder '" + *options.pdf_dir + "'");
    }
    std::ofstream summary;
    if (options.out_path) {
        // Opened before the analyses so that a path that cannot be written is reported at once,
        // not after the long work. Opening empties an earlier summary, and binary mode keeps the
        // CRLF line ends as written.
        summary.open(*options.out_path, std::ios::binary | std::ios::trunc);
        if (!summary)
            return usage_error("cannot write '" + *options.out_path + "'");
    }

    std::vector<Row> rows = analyse_all(plan_jobs(files.value(), options), err);
    if (options.out_path)
        write_csv(summary, rows);
    const Counts counts = count(rows);
    // With --out and --json together, the CSV goes to the file and the JSON to out; with neither,
    // out gets the CSV. The replace handler substitutes bytes that are not valid UTF-8, as a file
    // name may hold, where dump would otherwise throw.
    if (options.json)
        out << batch_json(rows, counts).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    else if (!options.out_path)
        write_csv(out, rows);
    // Goes to err so that out holds nothing but the CSV or JSON and can be piped.
    err << "corvane batch: " << rows.size() << " files: " << counts.analysed << " analysed, " << counts.failed
        << " failed, " << counts.skipped << " skipped\n";
    // Buffered writes may fail as late as this flush, and the stream also remembers an earlier
    // failure, so one check covers the whole file.
    if (options.out_path && !summary.flush())
        return internal_error("could not finish writing '" + *options.out_path + "'", err);
    // Failed or skipped files do not change the exit code; a caller must read the rows or the
    // counts.
    return 0;
}

}  // namespace corvane::desktop
