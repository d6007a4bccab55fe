/*
 * Times the choice of columns for an optimiser export, both from file text and from a table
 * already in memory. emit_pass draws one row and hands its cells to a callback, which lets
 * make_csv and make_spreadsheetml wrap the same values in two formats. run_inspect then times
 * inspect_columns over either text, while BM_auto_plan fills a table directly and so leaves the
 * reading out. The inputs come from fixed seeds and are built before the timed loops start.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "corvane/core/columns.h"

namespace {

// These ten names, followed by the five in input_headers, must stay in the order in which
// emit_pass sends its cells: a value is tied to its header by position alone.
constexpr const char* metric_headers[] = {"Pass",          "Result",          "Profit",       "Expected Payoff",
                                          "Profit Factor", "Recovery Factor", "Sharpe Ratio", "Custom",
                                          "Equity DD %",   "Trades"};
constexpr const char* input_headers[] = {"FastPeriod", "SlowPeriod", "StopLoss", "TakeProfit", "Lots"};

// One pass's fifteen cells as an optimiser would write them.
template <typename Emit>
void emit_pass(std::mt19937_64& generator, std::size_t pass, Emit&& emit) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // emit gets a view into this buffer, which the next number overwrites, so a callback has to
    // copy the text before it returns. The longest cell, Custom with twelve decimals, takes about
    // 16 characters.
    char cell[32];
    auto number = [&](const char* format, double value) {
        int length = std::snprintf(cell, sizeof cell, format, value);
        emit(std::string_view(cell, static_cast<std::size_t>(length)));
    };
    number("%.0f", static_cast<double>(pass));
    number("%.2f", 10000.0 + unit(generator) * 90000.0);
    number("%.2f", unit(generator) * 20000.0 - 5000.0);
    number("%.6f", unit(generator) * 30.0);
    number("%.6f", 0.5 + unit(generator) * 2.0);
    number("%.6f", unit(generator) * 8.0);
    number("%.6f", unit(generator) * 3.0 - 0.5);
    number("%.12f", unit(generator) * 1000.0);  // long floats, as optimisers write Custom
    number("%.6f", unit(generator) * 40.0);
    number("%.0f", 500.0 + std::floor(unit(generator) * 9000.0));
    // The inputs are counted out from the pass number: FastPeriod runs through 20 values before
    // SlowPeriod moves up by one. Pass 27 gives 5 + 7 = 12, 30 + 1 = 31, 100 + 6 * 50 = 400 and
    // 200 + 5 * 50 = 450.
    number("%.0f", 5.0 + static_cast<double>(pass % 20));
    number("%.0f", 30.0 + static_cast<double>(pass / 20 % 50));
    number("%.1f", 100.0 + static_cast<double>(pass % 7) * 50.0);
    number("%.1f", 200.0 + static_cast<double>(pass % 11) * 50.0);
    number("%.3f", 0.1);
}

std::string make_csv(std::size_t rows) {
    std::string text;
    // A row takes about 120 bytes at most, so the string need not regrow while it is filled.
    text.reserve(rows * 125);
    for (const char* header : metric_headers)
        text.append(header).push_back(',');
    for (const char* header : input_headers)
        text.append(header).push_back(',');
    // The comma after the last name becomes the line end; the rows below close the same way.
    text.back() = '\n';
    std::mt19937_64 generator(7);
    for (std::size_t pass = 0; pass < rows; ++pass) {
        emit_pass(generator, pass, [&](std::string_view cell) { text.append(cell).push_back(','); });
        text.back() = '\n';
    }
    return text;
}

std::string make_spreadsheetml(std::size_t rows) {
    std::string text =
        "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        "<Worksheet ss:Name=\"Tester Optimizator Results\"><Table>\n<Row>";
    auto header_cell = [&](const char* name) {
        text.append("<Cell><Data ss:Type=\"String\">").append(name).append("</Data></Cell>");
    };
    for (const char* header : metric_headers)
        header_cell(header);
    for (const char* header : input_headers)
        header_cell(header);
    text.append("</Row>\n");
    // The same seed as in make_csv, so a given pass has the same cell values in both formats.
    std::mt19937_64 generator(7);
    for (std::size_t pass = 0; pass < rows; ++pass) {
        text.append("<Row>");
        emit_pass(generator, pass, [&](std::string_view cell) {
            text.append("<Cell><Data ss:Type=\"Number\">").append(cell).append("</Data></Cell>");
        });
        text.append("</Row>\n");
    }
    text.append("</Table></Worksheet></Workbook>\n");
    return text;
}

void run_inspect(benchmark::State& state, const std::string& data, const char* filename) {
    for (auto _ : state) {
        corvane::core::ColumnPlan plan = corvane::core::inspect_columns(data, filename).value();
        if (!plan.ok)
            state.SkipWithError(plan.error.value_or("plan failed").c_str());
        benchmark::DoNotOptimize(plan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

void BM_inspect_columns_csv(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count; the
    // static keeps the text from being rebuilt. The first call fixes its size, so a further Arg
    // would need a text of its own.
    static const std::string data = make_csv(static_cast<std::size_t>(state.range(0)));
    run_inspect(state, data, "results.csv");
}
BENCHMARK(BM_inspect_columns_csv)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_inspect_columns_spreadsheetml(benchmark::State& state) {
    static const std::string data = make_spreadsheetml(static_cast<std::size_t>(state.range(0)));
    run_inspect(state, data, "results.xml");
}
BENCHMARK(BM_inspect_columns_spreadsheetml)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The column tools alone, on a table the reader would deliver: number cells and percent texts.
void BM_auto_plan(benchmark::State& state) {
    const std::size_t rows = static_cast<std::size_t>(state.range(0));
    corvane::core::Table table;
    std::mt19937_64 generator(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const char* header : metric_headers) {
        corvane::core::Column column(header);
        column.reserve(rows);
        for (std::size_t row = 0; row < rows; ++row)
            column.push_number(unit(generator) * 100.0);
        table.columns.push_back(std::move(column));
    }
    corvane::core::Column percent("Win Rate");
    // A draw of 0.427 becomes the text 42.5%, which gives the plan one column that is not held as
    // numbers.
    for (std::size_t row = 0; row < rows; ++row)
        percent.push_text(std::to_string(static_cast<int>(unit(generator) * 100.0)) + ".5%");
    table.columns.push_back(std::move(percent));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvane::core::auto_plan(table));
    // Items are cells: a million rows by 11 columns make 11 million per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows * table.columns.size()));
}
BENCHMARK(BM_auto_plan)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
