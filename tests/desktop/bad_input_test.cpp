/*
 * Builds damaged, hostile or merely odd result files and sends them through the command line,
 * expecting a JSON answer and the right exit code for each. Generator functions make the bytes,
 * tables of cases pair them with a file name, a command and the expected answer, and one runner
 * writes, runs and checks them in table order. A failed assertion in the runner itself ends its
 * loop and leaves the later cases unrun, while a failed expectation lets it go on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/command_runner.h"
#include "support/temp_folder.h"
#include "support/zip_writer.h"

namespace corvane::desktop {
namespace {

using Json = nlohmann::ordered_json;

const std::string COULD_NOT_READ = "Could not read the file: ";
const std::string TOO_FEW_PASSES =
    "Not enough optimization passes (need ~8+ rows). Export the full optimization results, not a single backtest.";
const std::string HEADER = "Period,Level,Profit Factor,Trades,Net Profit,Max Drawdown %\n";

/// Passes of a small healthy sweep under HEADER, `count` of them.
std::string passes(int count) {
    std::string rows;
    // Pass 0 gives the row 10,0,1.100000,100,500,8. The cells follow the order of HEADER, so the
    // two must be changed together.
    for (int pass = 0; pass < count; ++pass)
        rows += std::to_string(10 + pass) + "," + std::to_string(pass % 3) + "," + std::to_string(1.1 + pass * 0.05) +
                "," + std::to_string(100 + pass) + "," + std::to_string(500 + pass * 10) + "," +
                std::to_string(8 + pass % 3) + "\n";
    return rows;
}

std::string random_bytes(std::size_t size) {
    // The fixed seed makes the same bytes on every run, so a failure can be repeated and the
    // expected messages stay valid.
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

/// `count` columns of a repeated or numbered name, over ten rows of numbers.
std::string wide_csv(int count, bool same_name) {
    std::string csv;
    for (int column = 0; column < count; ++column)
        csv += (column ? "," : "") + (same_name ? std::string("x") : "c" + std::to_string(column));
    csv += "\n";
    for (int row = 0; row < 10; ++row) {
        // The values stay between 0 and 96 and differ from row to row, so the cells are short and
        // no column is constant.
        for (int column = 0; column < count; ++column)
            csv += (column ? "," : "") + std::to_string((column + row) % 97);
        csv += "\n";
    }
    return csv;
}

std::string utf16_odd() {
    // The two leading bytes are the little-endian byte order mark. The text is plain ASCII, so
    // each character becomes itself followed by a zero byte.
    std::string text = HEADER + passes(12), bytes = "\xFF\xFE";
    for (char character : text) {
        bytes += character;
        bytes += '\0';
    }
    return bytes + 'x';  // half a code unit at the end
}

// Puts all the opening tags before the closing ones, so the elements nest to the given depth and
// the document is still well-formed. It holds no text and no rows, which is why the cases that use
// it expect a message about missing data and not about bad XML.
std::string nested(const std::string& prologue, int depth) {
    std::string xml = prologue;
    for (int level = 0; level < depth; ++level)
        xml += "<a>";
    for (int level = 0; level < depth; ++level)
        xml += "</a>";
    return xml;
}

std::string billion_laughs() {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE passes [<!ENTITY lol0 \"lol\">";
    // Each entity refers ten times to the one before it, so lol1 stands for 10 copies of lol, lol2
    // for 100 and lol9 for a thousand million. The file itself stays small, because the text grows
    // only if a reader expands the references.
    for (int level = 1; level < 10; ++level) {
        xml += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy)
            xml += "&lol" + std::to_string(level - 1) + ";";
        xml += "\">";
    }
    xml += "]><passes>";
    // The period and profit factor are ordinary numbers, so these ten passes can be read as a
    // valid table as long as the note is left unexpanded.
    for (int pass = 0; pass < 10; ++pass)
        xml += "<pass><Period>" + std::to_string(10 + pass) + "</Period><ProfitFactor>1." + std::to_string(pass) +
               "</ProfitFactor><Note>&lol9;</Note></pass>";
    return xml + "</passes>";
}

std::string colspan_html() {
    // Each span claims a million columns, and every body row holds a nested table with another
    // such span. A reader that made a cell for each spanned column would need 50 million of them
    // for the outer rows alone.
    std::string html = "<html><body><table><tr><th>Period</th><th colspan=\"1000000\">Profit Factor</th></tr>";
    for (int row = 0; row < 50; ++row)
        html += "<tr><td>" + std::to_string(row) + "</td><td colspan=\"1000000\"><table><tr><td colspan=\"1000000\">" +
                std::to_string(row) + "</td></tr></table></td></tr>";
    return html + "</table></body></html>";
}

std::string html_table() {
    std::string html = "<html><body><table><tr><th>Period</th><th>Profit Factor</th></tr>";
    for (int row = 0; row < 12; ++row)
        html += "<tr><td>" + std::to_string(row) + "</td><td>1." + std::to_string(row) + "</td></tr>";
    return html + "</table></body></html>";
}

std::string spreadsheetml() {
    // The content is a valid SpreadsheetML document. It becomes bad input through the .xls name
    // that its case gives it.
    std::string xml =
        "<?xml version=\"1.0\"?><?mso-application progid=\"Excel.Sheet\"?><Workbook "
        "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table>";
    for (int row = 0; row < 12; ++row)
        xml += "<Row><Cell><Data>" + std::to_string(row) + "</Data></Cell><Cell><Data>1." + std::to_string(row) +
               "</Data></Cell></Row>";
    return xml + "</Table></Worksheet></Workbook>";
}

/// A workbook whose worksheet unpacks to a gibibyte of blanks from about a megabyte.
std::string zip_bomb() {
    // The relationship parts must lead from the package to the workbook and on to sheet1.xml, or
    // reading would stop before the large part. That last part is given as pieces with repeat
    // counts, 1 MiB of blanks taken 1024 times, so the whole gibibyte need not be written out here
    // as one string.
    std::vector<corvane::testing::ZipMember> members = {
        corvane::testing::zip_member("[Content_Types].xml", "<Types/>"),
        corvane::testing::zip_member(
            "_rels/.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"xl/workbook.xml\"/></Relationships>"),
        corvane::testing::zip_member(
            "xl/workbook.xml",
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
            "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"),
        corvane::testing::zip_member(
            "xl/_rels/workbook.xml.rels",
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/></Relationships>"),
        {"xl/worksheets/sheet1.xml",
         {{"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>", 1},
          {std::string(1 << 20, ' '), 1024},
          {"</sheetData></worksheet>", 1}}},
    };
    return corvane::testing::zip_archive(members);
}

/// Metric cells that are not ordinary numbers: some rows not finite, others at the edge of the range.
std::string extreme_metrics(bool every_row) {
    std::string csv = "Period,Level,Profit Factor,Trades,Net Profit,Max Drawdown %,Sharpe Ratio\n";
    const char* odd[] = {"nan", "inf", "-inf", "1e308", "NaN", "-1e308"};
    for (int pass = 0; pass < 16; ++pass) {
        std::vector<std::string> cells = {std::to_string(10 + pass),         std::to_string(pass % 3),
                                          std::to_string(1.1 + pass * 0.05), std::to_string(100 + pass),
                                          std::to_string(500 + pass * 10),   std::to_string(8 + pass % 3),
                                          std::to_string(0.5 + pass * 0.01)};
        // Period and Level are left alone, since the replaced cell is one of 2 to 6. Pass 0 puts
        // nan in Profit Factor, and pass 3 puts 1e308 in Max Drawdown %. With every row changed,
        // passes 3, 5, 9, 11 and 15 get a huge but finite value and the other eleven get one that
        // is not finite, which leaves five usable rows.
        if (every_row || pass % 3 == 0)
            cells[2 + pass % 5] = odd[pass % 6];
        for (std::size_t cell = 0; cell < cells.size(); ++cell)
            csv += (cell ? "," : "") + cells[cell];
        csv += "\n";
    }
    return csv;
}

/// True when no number anywhere in the JSON is infinite or not a number.
bool all_finite(const Json& json) {
    if (json.is_number_float())
        return std::isfinite(json.get<double>());
    // Integers, strings, booleans and null cannot hold an infinite value, so they pass. Arrays and
    // objects are walked below, and for an object the loop visits the values.
    if (!json.is_structured())
        return true;
    for (const auto& element : json)
        if (!all_finite(element))
            return false;
    return true;
}

// One row of a catalogue. The bytes are a callable, so a large input is built when its case runs
// and not while the table is being set up. A failing case fills in either message or
// message_start, an empty one is not compared, and the check gets the whole printed JSON.
struct Case {
    const char* name;
    std::string filename;
    std::function<std::string()> bytes;
    std::vector<std::string> command;  // the command and its options; the file's path goes after the command
    int exit_code;
    std::string message = {};                          // the exact message of a failure
    std::string message_start = {};                    // or how it starts, where the rest names a detail of the file
    std::function<void(const Json&)> check = nullptr;  // what a valid result must show
};

std::vector<std::string> names_in(const Json& columns) { return columns.get<std::vector<std::string>>(); }

/// Runs each case through the command line: a failure is printed as JSON with its message and exits 1, a valid
/// result exits 0, and nothing crashes or hangs.
void run_catalogue(const std::vector<Case>& cases) {
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        corvane::testing::TempFolder folder;
        std::string path = folder.write(test.filename, test.bytes());
        std::vector<std::string> arguments = test.command;
        // The path goes right after the command word, so {"analyze", "--param", "X"} becomes
        // {"analyze", path, "--param", "X"}. The command must therefore never be empty.
        arguments.insert(arguments.begin() + 1, path);
        auto run = testing::run_command(arguments);
        // An assertion, because the output of a run with the wrong exit code may not be JSON at
        // all. The output is cut to 1000 characters to keep the failure text readable.
        ASSERT_EQ(run.code, test.exit_code) << run.err << run.out.substr(0, 1000);
        EXPECT_EQ(run.err, "");
        // The answer may list what the file holds, but never more than a few times its size (no entity or
        // span multiplied into it).
        ASSERT_LT(run.out.size(), std::max(std::size_t{1} << 20, 4 * std::filesystem::file_size(path)))
            << "the answer grew with the hostile input";
        Json json = Json::parse(run.out);
        // The inspect command prints ok and error at the top level, while analyze puts them under
        // result.
        const Json& answer = test.command.front() == "inspect" ? json : json["result"];
        EXPECT_EQ(answer["ok"], test.exit_code == 0);
        if (!test.message.empty()) {
            EXPECT_EQ(answer["error"], test.message);
        }
        if (!test.message_start.empty()) {
            // Finding the start at position 0 makes this a prefix test, for messages that end in a
            // detail such as a parser's own words.
            EXPECT_EQ(answer["error"].get<std::string>().rfind(test.message_start, 0), 0u) << answer["error"];
        }
        if (test.check)
            test.check(json);
    }
}

const std::vector<std::string> INSPECT = {"inspect"};
const std::vector<std::string> ANALYZE = {"analyze"};

TEST(BadInputCatalogue, EachGivesAClearMessageOrAValidResult) {
    const std::string BINARY = COULD_NOT_READ +
                               "This file holds binary data, not text. Export the results as CSV, XLSX or XML.";
    const std::string NOT_A_WORKBOOK = COULD_NOT_READ +
                                       "This file is not an Excel workbook (.xlsx or .xls); it may be damaged.";
    const std::string NO_HTML_TABLES = COULD_NOT_READ + "No tables were found in this HTML page.";
    const std::string RENAMED_DOCUMENT = COULD_NOT_READ +
                                         "This file is not an Excel workbook but an XML or HTML document; save it with "
                                         "the .xml or .html extension and upload it again.";
    auto random = [] { return random_bytes(4096); };
    const std::vector<Case> cases = {
        {"empty file", "results.csv", [] { return std::string(); }, INSPECT, 1, COULD_NOT_READ + "The file is empty."},
        {"random .csv", "results.csv", random, INSPECT, 1, BINARY},
        {"random .tsv", "results.tsv", random, INSPECT, 1, BINARY},
        {"random .xlsx", "results.xlsx", random, INSPECT, 1, NOT_A_WORKBOOK},
        {"random .xls", "results.xls", random, INSPECT, 1, NOT_A_WORKBOOK},
        {"random .xml", "results.xml", random, INSPECT, 1, "", COULD_NOT_READ + "The XML is not well-formed: "},
        {"random .htm", "results.htm", random, INSPECT, 1, NO_HTML_TABLES},
        {"random .html", "results.html", random, INSPECT, 1, NO_HTML_TABLES},
        {"one 200 MB line", "results.csv", [] { return std::string(200'000'000, 'x'); }, INSPECT, 1, TOO_FEW_PASSES},
        {"a quote never closed", "results.csv", [] { return HEADER + passes(5) + "\"unterminated,1,2\n" + passes(6); },
         INSPECT, 1, COULD_NOT_READ + "A quoted field that opens on line 7 is never closed."},
        {"UTF-16 with an odd byte count", "results.csv", utf16_odd, INSPECT, 0, "", "",
         [](const Json& plan) { EXPECT_EQ(plan["metrics"]["profit_factor"], "Profit Factor"); }},
        {"XLSX zip bomb", "results.xlsx", zip_bomb, INSPECT, 1, "",
         COULD_NOT_READ + "The workbook unpacks to more than "},
        {"XLSX without its sheet part", "results.xlsx",
         [] {
             // The last argument leaves the worksheet part out of the archive, while the message
             // shows that the workbook still points to it.
             return corvane::testing::xlsx_workbook({{"Period"}, {"1"}}, false);
         },
         INSPECT, 1,
         COULD_NOT_READ + "The workbook's first worksheet (xl/worksheets/sheet1.xml) is missing from the file."},
        {".xls that is HTML", "results.xls", html_table, INSPECT, 1, RENAMED_DOCUMENT},
        {".xls that is SpreadsheetML", "results.xls", spreadsheetml, INSPECT, 1, RENAMED_DOCUMENT},
        {"XML nested 100,000 deep", "results.xml", [] { return nested("<?xml version=\"1.0\"?>", 100'000); }, INSPECT,
         1, TOO_FEW_PASSES},
        {"SpreadsheetML nested 100,000 deep", "results.xml",
         [] { return nested("<?mso-application progid=\"Excel.Sheet\"?>", 100'000); }, INSPECT, 1,
         COULD_NOT_READ + "No rows found in this XML — is it a MetaTrader optimization export?"},
        {"billion laughs", "results.xml", billion_laughs, INSPECT, 0, "", "",
         [](const Json& plan) {
             EXPECT_EQ(plan["n_rows"], 10);
             // An unexpanded reference contains lol followed by a digit, so two copies in a row
             // can come only from expansion.
             EXPECT_EQ(plan.dump().find("lollol"), std::string::npos) << "an entity was expanded";
         }},
        {"nested tables with huge colspans", "results.html", colspan_html, INSPECT, 0, "", "",
         [](const Json& plan) {
             // There is one row for each outer table row, so the 50 nested tables must not add
             // rows of their own.
             EXPECT_EQ(plan["n_rows"], 50);
             EXPECT_EQ(plan["all_columns"][0], "Period");
             // The limit is loose on purpose: it accepts a reader that keeps some spanned columns
             // but not one that follows the span of a million.
             EXPECT_LT(plan["all_columns"].size(), 100u);
         }},
        {"duplicate header names", "results.csv",
         [] { return "Period,Period,Profit Factor,Profit Factor,Trades,Trades\n" + passes(12); }, INSPECT, 0, "", "",
         [](const Json& plan) {
             // The first of each pair keeps its plain name and the repeat gets .1. The metric must
             // then be matched to the plain name.
             EXPECT_EQ(names_in(plan["all_columns"]),
                       (std::vector<std::string>{"Period", "Period.1", "Profit Factor", "Profit Factor.1", "Trades",
                                                 "Trades.1"}));
             EXPECT_EQ(plan["metrics"]["profit_factor"], "Profit Factor");
         }},
        {"all rows identical", "results.csv",
         [] {
             // One row here and eleven from the inner function make twelve. None may be dropped as
             // a duplicate, which the check on n_passes confirms.
             return HEADER + std::string("20,1,1.5,100,500,8\n") + [] {
                 std::string rows;
                 for (int row = 0; row < 11; ++row)
                     rows += "20,1,1.5,100,500,8\n";
                 return rows;
             }();
         },
         ANALYZE, 0, "", "",
         [](const Json& json) {
             EXPECT_EQ(json["result"]["n_passes"], 12);
             EXPECT_TRUE(all_finite(json));
         }},
        {"exactly 8 rows", "results.csv", [] { return HEADER + passes(8); }, ANALYZE, 0, "", "",
         [](const Json& json) { EXPECT_EQ(json["result"]["n_passes"], 8); }},
        {"NaN, inf and 1e308 in some rows", "results.csv", [] { return extreme_metrics(false); }, ANALYZE, 0, "", "",
         [](const Json& json) {
             // Rows with values that are not finite must be dropped, so fewer than the 16 written
             // remain, and the huge finite values must not overflow into the printed results.
             EXPECT_LT(json["result"]["n_passes"].get<int>(), 16);
             EXPECT_TRUE(all_finite(json));
         }},
        {"NaN or inf in every row", "results.csv", [] { return extreme_metrics(true); }, ANALYZE, 1,
         "Too few complete rows after cleaning to analyse reliably."},
        {"a win-rate column all text", "results.csv",
         [] {
             // The win rate column is found by name but holds the word high in every row, so no
             // rate can be taken from it and the simulations must use 50.
             std::string csv = "Period,Profit Factor,Trades,Net Profit,Win Rate\n";
             for (int row = 0; row < 12; ++row)
                 csv += std::to_string(10 + row) + ",1." + std::to_string(row) + ",100,500,high\n";
             return csv;
         },
         ANALYZE, 0, "", "", [](const Json& json) { EXPECT_EQ(json["sim_win_rate"], 50.0); }},
        {"inputs named like metrics",
         "results.csv",
         [] {
             // The first two columns contain the words Sharpe and MaxDrawdown but are inputs. The
             // options map them explicitly, and the result must list them as parameters and not
             // among the metrics.
             std::string csv = "SharpeFilter,MaxDrawdownLimit,Profit Factor,Trades,Net Profit\n";
             for (int row = 0; row < 12; ++row)
                 csv += std::to_string(row % 4) + "," + std::to_string(5 + row % 3) + ",1." + std::to_string(row) +
                        "," + std::to_string(100 + row) + "," + std::to_string(500 + row * 10) + "\n";
             return csv;
         },
         {"analyze", "--metric", "profit_factor=Profit Factor", "--metric", "trades=Trades", "--metric",
          "net_profit=Net Profit", "--param", "SharpeFilter", "--param", "MaxDrawdownLimit"},
         0,
         "",
         "",
         [](const Json& json) {
             const Json& result = json["result"];
             EXPECT_EQ(result["metrics_found"], Json({"profit_factor", "trades", "net_profit"}));
             // An assertion, since the two lines after it index into the list.
             ASSERT_EQ(result["params"].size(), 2u);
             EXPECT_EQ(result["params"][0]["name"], "SharpeFilter");
             EXPECT_EQ(result["params"][1]["name"], "MaxDrawdownLimit");
         }},
    };
    run_catalogue(cases);
}

// Slow until naming repeated headers and finding columns by name stop being quadratic (each case may take many
// minutes before that): its time-out is raised in bad_input.cmake.
TEST(BadInputCatalogue, HundredThousandColumns) {
    const std::vector<Case> cases = {
        {"100,000 columns", "results.csv", [] { return wide_csv(100'000, false); }, INSPECT, 0, "", "",
         [](const Json& plan) {
             EXPECT_EQ(plan["all_columns"].size(), 100'000u);
             EXPECT_EQ(plan["n_rows"], 10);
         }},
        {"100,000 identical names", "results.csv", [] { return wide_csv(100'000, true); }, INSPECT, 0, "", "",
         [](const Json& plan) {
             auto names = names_in(plan["all_columns"]);
             ASSERT_EQ(names.size(), 100'000u);
             // std::unique compares neighbours only, so the names are sorted first to bring equal
             // ones together. It returns the end of the range exactly when no name is repeated.
             std::sort(names.begin(), names.end());
             EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "two columns share a name";
         }},
    };
    run_catalogue(cases);
}

}  // namespace
}  // namespace corvane::desktop
