/*
 * Turns the process arguments into one call of a run function and hands its exit status back. Each
 * `add_` helper describes a subcommand to CLI11 and binds its options to a struct, which the parse
 * then fills and the matching run function reads. Without a subcommand the desktop window is
 * launched instead. Binding comes before parsing and parsing before dispatch, so a usage error
 * ends the program before a command has begun any work.
 */
#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <sstream>

#include "corvane/webapp/simulation_rules.h"
#include "desktop/commands.h"
#include "desktop/launcher.h"

namespace corvane::desktop {

// Returns the status as well as printing, so a caller can report and leave in one statement. It
// stands outside the unnamed namespace and therefore has external linkage.
int internal_error(std::string_view message, std::ostream& err) {
    err << "corvane: internal error: " << message << "\n";
    return 1;
}

namespace {

// CLI11 keeps a reference to the bound field and writes it during the parse, so `options` must
// outlive `app.parse`. The same holds for each helper below.
void add_inspect(CLI::App& app, InspectOptions& options) {
    auto* command = app.add_subcommand("inspect",
                                       "Read an optimisation export and print the proposed column mapping as JSON");
    command->add_option("FILE", options.path, "The export (CSV, TSV, XLSX, XLS, XML or HTML)")->required();
    command->footer(
        "Exit status: 0 when a mapping was proposed, 1 when the file gave none (the JSON's \"error\" "
        "says why), 2 for a usage error.");
}

void add_analyze(CLI::App& app, AnalyzeOptions& options) {
    auto* command = app.add_subcommand("analyze", "Analyse an optimisation export and print the evaluation as JSON");
    command->add_option("FILE", options.path, "The optimisation export")->required();
    // No check is attached, so the parser does not judge the key or the column name; that is left
    // to the code behind `run_analyze`.
    command->add_option("--metric", options.metric_assignments,
                        "Map a metric to a column, KEY=COLUMN (keys: profit_factor, recovery_factor, sharpe, "
                        "drawdown, trades, net_profit); each key once, repeatable");
    command->add_option("--param", options.params, "An input column to analyse; repeatable, in order");
    command->add_option("--oos", options.oos_path, "A later out-of-sample export to compare with");
    command->add_option("--pdf", options.pdf_path, "Write the PDF report to this path");
    command->footer(
        "Without --metric and --param the columns are detected as `corvane inspect` proposes. Any --metric or "
        "--param replaces that automatic mapping as a whole: name every metric and every input to analyse.\n"
        "Exit status: 0 when everything asked for succeeded, 1 when the analysis, the out-of-sample comparison "
        "or the PDF failed (the JSON says why), 2 for a usage error.");
}

void add_simulate(CLI::App& app, SimulateOptions& options) {
    auto* command = app.add_subcommand("simulate", "Simulate the odds of passing a prop-firm challenge");
    // A stream writes a fractional bound briefly, 0.25 for example, where `std::to_string` would
    // give 0.250000. The range is only help text here: with no check attached, a value outside it
    // is no usage error.
    std::ostringstream risk_help;
    risk_help << "Risk per trade in percent (" << webapp::MIN_RISK_PCT << " to " << webapp::MAX_RISK_PCT
              << ", brought into range)";
    std::string trades_help = "Trades per day (" + std::to_string(webapp::MIN_TRADES_PER_DAY) + " to " +
                              std::to_string(webapp::MAX_TRADES_PER_DAY) + ", whole, brought into range)";
    // `capture_default_str` copies the field's value at this moment into the help, so the defaults
    // shown are the ones `SimulateOptions` starts with. Changing a field after registration would
    // leave the help out of date.
    command->add_option("--pf", options.pf, "Profit factor")->capture_default_str();
    command->add_option("--win-rate", options.win_rate, "Win rate in percent")->capture_default_str();
    command->add_option("--firm", options.firm, "Firm: " + firm_keys())->capture_default_str();
    // The option pointer is kept because the ladder flag below has to name the option it excludes.
    auto* risk = command->add_option("--risk", options.risk, risk_help.str())->capture_default_str();
    command->add_option("--trades-per-day", options.trades_per_day, trades_help)->capture_default_str();
    command->add_option("--sims", options.sims, "Number of simulated accounts")->capture_default_str();
    command->add_option("--seed", options.seed, "Random seed")->capture_default_str();
    // The exclusion concerns options typed by the user, in either order: `--risk 1 --risk-ladder`
    // is a usage error, while the default already held in `options.risk` does not count. The
    // ladder runs 0.25, 0.5, up to 3, which makes 12 levels.
    command
        ->add_flag("--risk-ladder", options.risk_ladder,
                   "Instead of one risk, simulate every risk per trade from 0.25 to 3 in steps of 0.25 with the same "
                   "seed, and print each level's pass-both and phase-1 breach percentages and median days")
        ->excludes(risk);
}

void add_oos(CLI::App& app, OosOptions& options) {
    auto* command = app.add_subcommand("oos", "Compare an out-of-sample export with in-sample figures");
    command->add_option("FILE", options.path, "The out-of-sample export")->required();
    command->add_option("--is", options.in_sample,
                        "An in-sample figure, KEY=NUMBER (keys: " + in_sample_keys() + "); repeatable");
    // Bound without a check, so malformed JSON is not caught by the parse.
    command->add_option("--recommended", options.recommended_json, "The recommended inputs as a JSON object");
    command->footer(
        "Exit status: 0 when the comparison was made, 1 when the file gave no comparison (the JSON's \"error\" "
        "says why), 2 for a usage error.");
}

void add_batch(CLI::App& app, BatchOptions& options) {
    auto* command = app.add_subcommand("batch", "Analyse many optimisation exports and summarise them, one row a file");
    command
        ->add_option("FILE_OR_DIR", options.paths, "Exports, and folders searched (with their subfolders) for exports")
        ->required();
    // `--out` and `--json` do not exclude each other, so the parser accepts both in one call.
    command->add_option("--out", options.out_path, "Write the summary as CSV to this file");
    command->add_flag("--json", options.json, "Print the summary as JSON");
    command->add_option("--pdf-dir", options.pdf_dir, "Write each export's PDF report into this folder");
    command->add_option("--oos-suffix", options.oos_suffix,
                        "Pair each export with its out-of-sample file: the file beside it whose name is the export's "
                        "plus this suffix before the extension");
    command->footer(
        "Every CSV, TSV, XLSX, XLS, XML or HTML file is analysed with its columns detected automatically, as "
        "`corvane inspect` proposes; other files are listed as skipped. Rows are sorted by path; a file that "
        "cannot be analysed is a row with status \"failed\" and the reason, and the batch goes on.\n"
        "The summary goes to stdout as CSV, or as JSON with --json; with --out the CSV goes to that file.\n"
        "--oos-suffix _oos: eurusd_h1_oos.html is the out-of-sample report of eurusd_h1.xml in the same folder (any "
        "supported extension on either side); it is compared, not analysed as an export. PDFs are named after the "
        "export (eurusd_h1.pdf; -2, -3 for repeated names).\n"
        "Exit status: 0 when the batch ran, also when some files failed; 1 when the summary could not be written; "
        "2 for a usage error (a path that does not exist, an --out or --pdf-dir that cannot be written).");
}

void add_serve(CLI::App& app, int& port) {
    auto* command = app.add_subcommand("serve", "Serve the application on 127.0.0.1 for a browser, without a window");
    // The range check runs during the parse, so `--port 70000` ends as a usage error and
    // `run_serve` receives only 0 to 65535.
    command->add_option("--port", port, "The port to listen on (0: any free port)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
}

}  // namespace

// Output goes to the streams passed in, with help on `out` and error messages on `err`, so a
// caller can capture both. The return value is meant as the process exit status.
int run_command_line(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Corvane: robust inputs, reliability and prop-firm odds from strategy-optimisation exports"};
    app.name("corvane");
    // Zero subcommands is valid and leads to the desktop window. Once one has been taken, a later
    // word is read as its argument: `corvane inspect oos` inspects a file called `oos`.
    app.require_subcommand(0, 1);
    // All the option structs exist before the parse, whichever command is chosen; those of the
    // other commands simply keep their defaults.
    InspectOptions inspect;
    AnalyzeOptions analyze;
    SimulateOptions simulate;
    OosOptions oos;
    BatchOptions batch;
    int serve_port = 0;
    add_inspect(app, inspect);
    add_analyze(app, analyze);
    add_simulate(app, simulate);
    add_oos(app, oos);
    add_batch(app, batch);
    add_serve(app, serve_port);

    // The help exceptions derive from `CLI::ParseError`, so their handlers must come first, or the
    // general one would catch them.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // With a subcommand selected, CLI11's `help` delegates to it, so `corvane batch --help`
        // prints the help of `batch`.
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& error) {
        // Subcommand help requests arrive as CallForHelp from the subcommand's own parse.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            for (auto* command : app.get_subcommands())
                out << command->help();
            if (app.get_subcommands().empty())
                out << app.help();
            return 0;
        }
        err << "corvane: " << error.what() << "\n";
        // One status stands for each kind of usage error, in place of CLI11's own codes, which
        // start at 100.
        return USAGE_ERROR_EXIT;
    }

    // A separate try block keeps failures while running apart from parse errors: an exception here
    // becomes an internal error with status 1.
    try {
        // At most one subcommand can have been parsed, so the order of these tests does not
        // matter. The names must match those given to `add_subcommand`, which the compiler cannot
        // check.
        if (app.got_subcommand("inspect"))
            return run_inspect(inspect, out, err);
        if (app.got_subcommand("analyze"))
            return run_analyze(analyze, out, err);
        if (app.got_subcommand("simulate"))
            return run_simulate(simulate, out, err);
        if (app.got_subcommand("oos"))
            return run_oos(oos, out, err);
        if (app.got_subcommand("batch"))
            return run_batch(batch, out, err);
        if (app.got_subcommand("serve"))
            return run_serve(serve_port, out, err);
        return run_desktop(out, err);
    } catch (const std::exception& error) {
        return internal_error(error.what(), err);
    }
}

}  // namespace corvane::desktop
