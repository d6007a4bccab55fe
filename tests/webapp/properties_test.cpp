/*
 * Checks relations between results instead of stored figures: the same passes in another format,
 * in another order, or compared with themselves must give equal numbers. The rows are built in
 * memory as text cells with the header first, written out by one of the format helpers, and
 * evaluated. Two tests then reduce each result to JSON without its file-specific keys and compare
 * the whole. The last test goes through the full analysis with one export on both sides. The
 * checks depend on the rows having clear groups, so the way the cell values are generated matters
 * as much as the assertions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/core/evaluation/evaluation.h"
#include "corvane/webapp/analysis.h"
#include "support/zip_writer.h"

namespace corvane::webapp {
namespace {

using Json = nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

/// Text of a real that reads back as the same double in every format.
std::string real_text(double value) {
    char buffer[32];
    // Six decimals are enough for the steps used below, the finest being 0.000731. The rounding
    // happens once, here, so every format carries the same digits.
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

/// An export without ties: three inputs and six metrics, every metric value distinct, in five well-separated
/// groups of passes (so the clustering has one best answer, whatever the order of the rows).
Rows passes_without_ties() {
    // The header must stay at index 0: the HTML writer marks that row as headings and the
    // shuffling test leaves it in place.
    Rows rows = {{"Period", "Level", "StopLoss", "Profit Factor", "Recovery Factor", "Sharpe Ratio", "Max Drawdown %",
                  "Trades", "Net Profit", "Win Rate"}};
    for (int pass = 0; pass < 60; ++pass) {
        // Twelve passes fall in each group. Pass 7 is in group 2 and gets Period 31, Level 1.75,
        // StopLoss 50, Profit Factor 1.505117 and 151 trades.
        int group = pass % 5;
        // The jitter makes values distinct inside a group without bridging two groups: it peaks at
        // 59 * 0.000731 = 0.043, well under the 0.2 step of the profit factor.
        double jitter = pass * 0.000731;
        rows.push_back({std::to_string(10 + group * 10 + pass / 5 % 3), real_text(1.0 + pass % 4 * 0.25),
                        std::to_string(40 + pass % 6 * 10), real_text(1.1 + group * 0.2 + jitter),
                        real_text(1.5 + group * 0.6 + jitter), real_text(0.4 + group * 0.25 + jitter),
                        real_text(20 - group * 3 + jitter), std::to_string(110 + group * 20 + pass / 5),
                        real_text(400 + group * 400 + pass * 0.37), real_text(45 + group * 2 + pass * 0.011)});
    }
    return rows;
}

// Cells are joined without quoting, so no cell may contain the separator or a line break.
std::string delimited(const Rows& rows, char separator) {
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t cell = 0; cell < row.size(); ++cell)
            text += (cell ? std::string(1, separator) : "") + row[cell];
        text += "\n";
    }
    return text;
}

// Every cell is typed String, numbers included, so the reader has to recognise numbers from their
// text. Nothing is escaped, so cells must be free of markup characters.
std::string spreadsheetml(const Rows& rows) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n<Workbook "
        "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"Passes\"><Table>";
    for (const auto& row : rows) {
        xml += "<Row>";
        for (const auto& cell : row)
            xml += "<Cell><Data ss:Type=\"String\">" + cell + "</Data></Cell>";
        xml += "</Row>";
    }
    return xml + "</Table></Worksheet></Workbook>";
}

std::string html(const Rows& rows) {
    std::string page = "<html><body><table>";
    for (std::size_t row = 0; row < rows.size(); ++row) {
        page += "<tr>";
        for (const auto& cell : rows[row])
            page += (row == 0 ? "<th>" : "<td>") + cell + (row == 0 ? "</th>" : "</td>");
        page += "</tr>";
    }
    return page + "</table></body></html>";
}

/// The result without what names the file and the moment (source name, report id and creation time).
Json figures(const core::EvalResult& result) {
    Json json = result.public_dict();
    // The compared forms carry different file names, so these keys would differ even when every
    // figure agrees. Erasing a key that is absent does nothing.
    for (const char* key : {"source_name", "report_id", "created_utc"})
        json.erase(key);
    return json;
}

core::EvalResult evaluated(const std::string& data, const std::string& filename) {
    auto result = core::evaluate(data, filename);
    // Two levels can fail: the outer one says whether there is a result at all, the inner one
    // whether the evaluation accepted the data.
    EXPECT_TRUE(result.ok()) << result.error().message;
    EXPECT_TRUE(result->ok) << result->error.value_or("");
    return result.ok() ? result.value() : core::EvalResult{};
}

TEST(Properties, EveryFormatOfTheSamePassesGivesTheSameResult) {
    const Rows rows = passes_without_ties();
    const Json expected = figures(evaluated(delimited(rows, ','), "passes.csv"));
    // Pins the baseline to all 60 passes, as otherwise two results that had both lost rows could
    // still compare equal.
    ASSERT_EQ(expected["n_passes"], 60);
    // The semicolon form has the same extension as the baseline, so the name alone cannot tell
    // which separator to use.
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"passes.tsv", delimited(rows, '\t')},
        {"passes.csv", delimited(rows, ';')},
        {"passes.xlsx", corvane::testing::xlsx_workbook(rows)},
        {"passes.xml", spreadsheetml(rows)},
        {"passes.html", html(rows)},
    };
    for (const auto& [filename, data] : forms) {
        SCOPED_TRACE(filename + " " + data.substr(0, 20));
        EXPECT_EQ(figures(evaluated(data, filename)), expected);
    }
}

TEST(Properties, ShufflingThePassesChangesNothingButClusterNumbers) {
    const Rows rows = passes_without_ties();
    Json expected = figures(evaluated(delimited(rows, ','), "passes.csv"));
    expected.erase("winning_cluster");  // numbering follows the clustering's order, which follows the rows'
    std::mt19937 generator(11);
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
        SCOPED_TRACE("shuffle " + std::to_string(shuffle));
        // Each round starts again from the original rows, but the generator carries on, so the
        // rounds draw their orders from different random numbers.
        Rows shuffled = rows;
        std::shuffle(shuffled.begin() + 1, shuffled.end(), generator);
        Json result = figures(evaluated(delimited(shuffled, ','), "passes.csv"));
        result.erase("winning_cluster");
        EXPECT_EQ(result, expected);
    }
}

TEST(Properties, AnExportComparedWithItselfReadsTheSameFiguresOnBothSides) {
    // The robust core is exactly the passes at one parameter point, so the out-of-sample reading of the same
    // file, narrowed to the recommended point, takes the same rows as the in-sample figures.
    Rows rows = {
        {"Period", "Level", "Profit Factor", "Sharpe Ratio", "Max Drawdown %", "Trades", "Net Profit", "Win Rate"}};
    for (int pass = 0; pass < 36; ++pass) {
        // Passes 0, 3, 6 and so on, 12 of the 36, share Period 20 and Level 1.5 and do better on
        // the profit factor. Pass 3 gets 1.9033 there, while pass 4 sits alone at Period 34 and
        // Level 2.4 with 1.1044.
        bool core = pass % 3 == 0;
        int period = core ? 20 : 30 + pass;
        double edge = core ? 1.0 : 0.0;
        rows.push_back({std::to_string(period), core ? "1.5" : real_text(2.0 + pass * 0.1),
                        real_text(1.1 + edge * 0.8 + pass * 0.0011), real_text(0.3 + edge + pass * 0.0013),
                        real_text(14 - edge * 8 + pass * 0.017), std::to_string(150 + pass),
                        real_text(300 + edge * 1500 + pass * 1.3), real_text(45 + edge * 10 + pass * 0.07)});
    }
    const std::string csv = delimited(rows, ',');
    AnalysisRequest request;
    request.data = csv;
    request.filename = "passes.csv";
    Upload oos{csv, "passes.csv"};
    // The request holds only a pointer, so the upload has to outlive the call to run_analysis.
    request.oos_file = &oos;
    auto analysed = run_analysis(request);
    ASSERT_TRUE(analysed.ok());
    ASSERT_TRUE(analysed->result.ok) << analysed->result.error.value_or("");
    EXPECT_EQ(analysed->result.winning_size, 12u);
    ASSERT_TRUE(analysed->oos && analysed->oos->ok());
    const oos::OosComparison& comparison = analysed->oos->value();
    EXPECT_TRUE(comparison.matched_point);
    // Twelve rows instead of 36 shows that the second reading was narrowed to the recommended
    // point.
    EXPECT_EQ(comparison.n_rows, 12u);
    // Counting the rows keeps the loop from passing without having compared anything.
    std::size_t compared = 0;
    for (const oos::OosRow& row : comparison.rows) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(row.is && row.oos);
        EXPECT_DOUBLE_EQ(*row.is, *row.oos);
        ++compared;
    }
    EXPECT_GE(compared, 5u);
    EXPECT_EQ(comparison.wfe, 100.0);
}

}  // namespace
}  // namespace corvane::webapp
