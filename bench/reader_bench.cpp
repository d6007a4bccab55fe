/*
 * Measures read_any on two generated exports, a CSV of a million rows and a SpreadsheetML workbook
 * of 100,000, both 15 columns wide. Each text is built once from a fixed seed and kept for the
 * rest of the run. read_and_count does the timing for both, and the file name passed along with
 * the data differs by format.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "corvane/core/reader/reader.h"

namespace {

/// An optimisation export of rows x 15 columns: a pass number, integer inputs and real metrics.
const std::string& generated_csv() {
    // A static set by a lambda that is called at once: the text is built on the first call and
    // cannot be changed afterwards.
    static const std::string csv = [] {
        constexpr int rows = 1'000'000;
        std::mt19937_64 generator(42);
        std::uniform_real_distribution<double> metric(-5000.0, 5000.0);
        std::uniform_int_distribution<int> input(1, 400);
        std::string text =
            "Pass,Result,Profit,Expected Payoff,Profit Factor,Recovery Factor,Sharpe Ratio,Custom,"
            "Equity DD %,Trades,FastPeriod,SlowPeriod,StopLoss,TakeProfit,Lots\n";
        // Allows 125 bytes for each of the million rows, a little more than an average row needs,
        // so the string should not regrow while it is filled.
        text.reserve(125'000'000);
        char buffer[32];
        for (int row = 0; row < rows; ++row) {
            text += std::to_string(row);
            // Columns 1 to 9 are real numbers, Trades among them, and 10 to 14 are whole numbers
            // from 1 to 400. With the row number as column 0 this makes the 15 names of the
            // header, so the bounds and the header must change together.
            for (int column = 1; column < 10; ++column) {
                // The comma comes before the value, so a row ends without a trailing one. The
                // longest text, a comma with -5000.0000, is 11 characters.
                int length = std::snprintf(buffer, sizeof buffer, ",%.4f", metric(generator));
                text.append(buffer, static_cast<std::size_t>(length));
            }
            for (int column = 10; column < 15; ++column) {
                text += ',';
                text += std::to_string(input(generator));
            }
            text += '\n';
        }
        return text;
    }();
    return csv;
}

/// A MetaTrader-style SpreadsheetML export of 100,000 passes x 15 columns.
const std::string& generated_spreadsheetml() {
    static const std::string xml = [] {
        constexpr int rows = 100'000;
        std::mt19937_64 generator(7);
        std::uniform_real_distribution<double> metric(-5000.0, 5000.0);
        std::string text =
            "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
            "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
            "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
            "<Worksheet ss:Name=\"Tester Optimizator Results\">\n<Table>\n<Row>";
        // Headers are typed String and the cells below Number, so the first row stands apart from
        // the data by type as well.
        for (int column = 0; column < 15; ++column)
            text += "<Cell><Data ss:Type=\"String\">Column " + std::to_string(column) + "</Data></Cell>";
        text += "</Row>\n";
        char buffer[96];
        for (int row = 0; row < rows; ++row) {
            text += "<Row>";
            for (int column = 0; column < 15; ++column) {
                // The markup takes 43 characters and the value at most 10, which leaves room in
                // the 96 of the buffer.
                int length = std::snprintf(buffer, sizeof buffer, "<Cell><Data ss:Type=\"Number\">%.4f</Data></Cell>",
                                           metric(generator));
                text.append(buffer, static_cast<std::size_t>(length));
            }
            text += "</Row>\n";
        }
        text += "</Table>\n</Worksheet>\n</Workbook>\n";
        return text;
    }();
    return xml;
}

void read_and_count(benchmark::State& state, const std::string& data, const char* filename) {
    for (auto _ : state) {
        auto table = corvane::core::read_any(data, filename);
        // Leaves before the byte counters are set, so a failed read reports its message and no
        // throughput.
        if (!table.ok()) {
            state.SkipWithError(table.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(table->row_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

// The text is an argument, so it is built before read_and_count starts its timed loop.
void ReadCsvMillionRows(benchmark::State& state) { read_and_count(state, generated_csv(), "results.csv"); }
void ReadSpreadsheetml100kRows(benchmark::State& state) {
    read_and_count(state, generated_spreadsheetml(), "results.xml");
}

BENCHMARK(ReadCsvMillionRows)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSpreadsheetml100kRows)->Unit(benchmark::kMillisecond);

}  // namespace
