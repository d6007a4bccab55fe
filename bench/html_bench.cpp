/*
 * Times the reading of a large HTML optimisation report, first as a plain table and then with the
 * column plan on top. make_optimisation_html writes the report, and optimisation_html keeps one
 * copy of 100,000 passes that both benchmarks use, so the gap between them reflects the work
 * beyond reading. Each stops at the first error with the message of the failed result, and
 * otherwise reports bytes processed and the file size.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include "corvane/core/columns.h"
#include "corvane/core/reader/reader.h"

namespace {

/// A MetaTrader 4 optimisation report of passes rows in the shape the platform writes: a summary
/// table, then one row a pass with the pass's inputs in the title of its Pass cell (seeded).
std::string make_optimisation_html(std::size_t passes) {
    std::string text =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">\r\n"
        "<html>\r\n  <head>\r\n    <title>Strategy Tester: Simple</title>\r\n"
        "    <meta name=\"generator\" content=\"MetaQuotes Software Corp.\">\r\n"
        "    <style type=\"text/css\" media=\"screen\">\r\n    <!--\r\n    td { font: 8pt Tahoma,Arial; }\r\n"
        "    //-->\r\n    </style>\r\n  </head>\r\n<body topmargin=1 marginheight=1>\r\n<div align=center>\r\n"
        "<div style=\"font: 20pt Times New Roman\"><b>Optimization Report</b></div>\r\n"
        "<table width=820 cellspacing=1 cellpadding=3 border=0>\r\n"
        "<tr align=left><td colspan=2>Symbol</td><td colspan=4>EURUSD (Euro vs US Dollar)</td></tr>\r\n"
        "<tr align=left><td colspan=2>Period</td><td colspan=4>Daily (D1)  2008.09.01 00:00 - 2015.08.28 "
        "00:00</td></tr>\r\n"
        "<tr align=left><td colspan=2>Initial deposit</td><td colspan=4>1000.00</td></tr>\r\n</table>\r\n"
        "<img src=\"OptimizationReport.gif\" width=820 height=200 border=0 alt=\"Optimization Graph\"><br>\r\n"
        "<table width=820 cellspacing=1 cellpadding=3 border=0>\r\n"
        "<tr bgcolor=\"#C0C0C0\" align=right><td>Pass</td><td>Profit</td><td>Total trades</td><td>Profit "
        "factor</td><td>Expected Payoff</td><td>Drawdown $</td><td>Drawdown %</td></tr>\r\n";
    // A row comes to about 300 bytes, so this covers nearly the whole text in one allocation.
    text.reserve(passes * 300 + text.size());
    std::mt19937_64 generator(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // snprintf returns the length the full row would need, and that length is appended below, so
    // the buffer must be larger than the longest row. A shaded row with six-digit pass numbers
    // stays near 310 bytes; longer titles or more cells have to be checked against 512.
    char row[512];
    for (std::size_t pass = 0; pass < passes; ++pass) {
        // The inputs form a grid: FastMAPeriod takes 30 values, SlowMAPeriod moves up after each
        // 30 passes through 70 values, and StopLoss rises by 10 after each 30 * 70 = 2100. Index
        // 2131 gives 2 + 1 = 3, 5 + 71 % 70 = 6 and 100 + 10 = 110, and shows as pass 2132. Odd
        // indexes carry a bgcolor attribute, so the row tags come in two forms. The trade count is
        // cast to size_t because %zu expects that type.
        int length = std::snprintf(
            row, sizeof row,
            "<tr%s align=right><td title=\"FastMAPeriod=%zu; SlowMAPeriod=%zu; LotSize=1; StopLoss=%zu; "
            "TakeProfit=1000; Slippage=10; MagicNumber=123; \">%zu</td><td class=mspt>%.2f</td><td>%zu</td>"
            "<td class=mspt>%.2f</td><td class=mspt>%.2f</td><td class=mspt>%.2f</td><td class=mspt>%.2f</td>"
            "</tr>\r\n",
            pass % 2 == 1 ? " bgcolor=\"#E0E0E0\"" : "", 2 + pass % 30, 5 + pass / 30 % 70, 100 + pass / 2100 * 10,
            pass + 1, unit(generator) * 6000.0 - 1000.0, static_cast<std::size_t>(unit(generator) * 4000.0),
            unit(generator) * 3.0, unit(generator) * 20.0 - 10.0, unit(generator) * 2000.0, unit(generator) * 99.0);
        text.append(row, static_cast<std::size_t>(length));
    }
    text += "\r\n</table>\r\n</div></body></html>\r\n";
    return text;
}

const std::string& optimisation_html() {
    // Built on first use, which for both benchmarks falls before the timed loop.
    static const std::string html = make_optimisation_html(100'000);
    return html;
}

void ReadHtmlOptimisation100kPasses(benchmark::State& state) {
    const std::string& data = optimisation_html();
    for (auto _ : state) {
        auto table = corvane::core::read_any(data, "OptimizationReport.htm");
        if (!table.ok()) {
            state.SkipWithError(table.error().message.c_str());
            return;
        }
        // Using the row count keeps the compiler from dropping the read as unused work.
        benchmark::DoNotOptimize(table->row_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

void BM_inspect_columns_html(benchmark::State& state) {
    const std::string& data = optimisation_html();
    for (auto _ : state) {
        auto plan = corvane::core::inspect_columns(data, "OptimizationReport.htm");
        if (!plan.ok()) {
            state.SkipWithError(plan.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(plan->all_columns.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

BENCHMARK(ReadHtmlOptimisation100kPasses)->Unit(benchmark::kMillisecond);
// This one is measured in wall time, while the benchmark above reports against CPU time, so their
// byte rates rest on different clocks.
BENCHMARK(BM_inspect_columns_html)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
