/*
 * Times the reader and the column inspection on 100,000 optimiser passes held in memory, once as
 * SpreadsheetML and once as XLSX. Both generators feed an equally seeded random engine through
 * pass_cells, so the two files carry the same numbers and differ only in their wrapping. Each file
 * is built on first request and then shared by the read and inspect benchmarks of its format.
 * Throughput is reported against the size of the file, not the number of cells.
 */
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvane/core/columns.h"
#include "corvane/core/reader/reader.h"

namespace {

// The order has to match the number() calls in pass_cells: header and cell are paired by position
// alone.
constexpr const char* headers[] = {"Pass",          "Result",          "Profit",       "Expected Payoff",
                                   "Profit Factor", "Recovery Factor", "Sharpe Ratio", "Custom",
                                   "Equity DD %",   "Trades",          "FastPeriod",   "SlowPeriod",
                                   "StopLoss",      "TakeProfit",      "Lots"};
// Also the bound for indexing the result of pass_cells, which must therefore return at least this
// many cells.
constexpr std::size_t COLUMNS = std::size(headers);

/// The fifteen cells of one pass as an optimiser writes them (seeded, so every run sees the same bytes).
std::vector<std::string> pass_cells(std::mt19937_64& generator, std::size_t pass) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> cells;
    // The longest cell is the twelve-decimal one, at most 17 characters (1000.000000000000), so 32
    // bytes hold every value and the terminator. A wider format needs this checked again, because
    // number() trusts the returned length.
    char cell[32];
    // Formats into the shared buffer, then copies exactly the printed characters into a new cell,
    // so the next call can overwrite the buffer.
    auto number = [&](const char* format, double value) {
        int length = std::snprintf(cell, sizeof cell, format, value);
        cells.emplace_back(cell, static_cast<std::size_t>(length));
    };
    // The calls run in column order and draw from the generator as they go. Adding, removing or
    // moving a draw changes the later random values of this pass and of the passes after it.
    number("%.0f", static_cast<double>(pass));
    number("%.2f", 10000.0 + unit(generator) * 90000.0);
    number("%.2f", unit(generator) * 20000.0 - 5000.0);
    number("%.6f", unit(generator) * 30.0);
    number("%.6f", 0.5 + unit(generator) * 2.0);
    number("%.6f", unit(generator) * 8.0);
    number("%.6f", unit(generator) * 3.0 - 0.5);
    number("%.12f", unit(generator) * 1000.0);
    number("%.4f", unit(generator) * 40.0);
    // The floor keeps the trade count whole, from 500 to 9499.
    number("%.0f", 500.0 + std::floor(unit(generator) * 9000.0));
    // The two periods count like digits: the fast one steps every pass through 5 to 24, the slow
    // one every 20 passes through 30 to 79. Pass 45 gives 45 % 20 = 5, so 10, and 45 / 20 = 2, so
    // 32.
    number("%.0f", 5.0 + static_cast<double>(pass % 20));
    number("%.0f", 30.0 + static_cast<double>(pass / 20 % 50));
    // Cycles of 7 and 11 share no factor with each other or with the 1,000 period pairs, so a
    // combination of the four inputs first repeats after 77,000 passes.
    number("%.1f", 100.0 + static_cast<double>(pass % 7) * 50.0);
    number("%.1f", 200.0 + static_cast<double>(pass % 11) * 50.0);
    // An input with the same value in every pass.
    number("%.2f", 0.1);
    return cells;
}

/// A SpreadsheetML export laid out as the MetaTrader 5 optimiser writes it: one cell a line,
/// number formats by style, about 930 bytes a pass.
std::string make_mt5_spreadsheetml(std::size_t passes) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\"\nxmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n"
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\nxmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
        "<Styles>\n<Style ss:ID=\"ce2\"><NumberFormat ss:Format=\"0.00\"/></Style>\n"
        "<Style ss:ID=\"ce13\"><NumberFormat ss:Format=\"0.00000\"/></Style>\n</Styles>\n"
        "<Worksheet ss:Name=\"Tester Optimizator Results\">\n<Table>\n<Row>\n";
    // Slightly more than the average pass needs, so the text, over 90 MB at 100,000 passes, is not
    // copied again and again as it grows.
    text.reserve(passes * 940);
    for (const char* header : headers)
        text.append("<Cell><Data ss:Type=\"String\">").append(header).append("</Data></Cell>\n");
    text.append("</Row>\n");
    // The same seed as in make_mt5_xlsx; changing one alone would make the two formats carry
    // different data.
    std::mt19937_64 generator(11);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        text.append("<Row>\n");
        std::vector<std::string> cells = pass_cells(generator, pass);
        for (std::size_t column = 0; column < COLUMNS; ++column) {
            // Pass and the columns from Trades onwards carry no style, Result and Profit take the
            // two-decimal one, and columns 3 to 8 the five-decimal one. The style only affects
            // display: the cell text keeps the decimals from pass_cells.
            const char* style = column == 0 || column >= 9 ? ""
                                : column <= 2              ? " ss:StyleID=\"ce2\""
                                                           : " ss:StyleID=\"ce13\"";
            text.append("<Cell")
                .append(style)
                .append("><Data ss:Type=\"Number\">")
                .append(cells[column])
                .append("</Data></Cell>\n");
        }
        text.append("</Row>\n");
    }
    text.append("</Table>\n</Worksheet>\n</Workbook>\n");
    return text;
}

/// The letters of a 0-based column ("A", …, "Z", "AA", …).
std::string column_letters(std::size_t column) {
    std::string letters;
    // Letters run from 1 to 26 with no zero, hence the minus one at each step. Column 27 starts at
    // 28: 27 % 26 = 1 gives "B", then 27 / 26 = 1 gives "A" in front, so "AB".
    for (std::size_t rest = column + 1; rest > 0; rest = (rest - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    return letters;
}

/// A zip of the entries, each stored as it is (spreadsheet programs store or barely compress large sheets).
std::string make_stored_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Takes a second reference, since closing the archive releases its own; without it the buffer
    // would be gone before the bytes are read back.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("cannot create a zip");
    for (const auto& [name, content] : entries) {
        // The source points at the caller's string without copying it, and libzip reads it only in
        // zip_close, so the entries must outlive that call.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive is written into the buffer here, so the buffer can be read only from this point
    // on.
    zip_close(archive);
    zip_source_open(buffer);
    // Seeking to the end and asking for the position gives the size of the finished zip; the
    // second seek returns to the start for the read.
    zip_source_seek(buffer, 0, SEEK_END);
    std::string bytes(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    // Drops the reference taken by zip_source_keep.
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

/// An XLSX export of the same passes: header names as shared strings, numbers with styles, the
/// sheet stored; about 550 bytes a pass.
std::string make_mt5_xlsx(std::size_t passes) {
    std::string strings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    std::string sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\">";
    sheet.reserve(passes * 560);
    // One index serves both texts: the header added as shared string number n is the one that the
    // header cell in column n refers to.
    for (std::size_t column = 0; column < COLUMNS; ++column) {
        strings.append("<si><t>").append(headers[column]).append("</t></si>");
        sheet.append("<c r=\"" + column_letters(column) + "1\" t=\"s\"><v>" + std::to_string(column) + "</v></c>");
    }
    strings.append("</sst>");
    sheet.append("</row>");
    std::mt19937_64 generator(11);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        // Rows count from 1 and the header is row 1, so pass 0 lands in row 2.
        std::string row = std::to_string(pass + 2);
        sheet.append("<row r=\"").append(row).append("\">");
        std::vector<std::string> cells = pass_cells(generator, pass);
        // Each cell names its own position: FastPeriod of pass 0 is column 10, so K2. Every column
        // but the first carries style 1.
        for (std::size_t column = 0; column < COLUMNS; ++column)
            sheet.append("<c r=\"")
                .append(column_letters(column))
                .append(row)
                .append(column == 0 ? "\">" : "\" s=\"1\">")
                .append("<v>")
                .append(cells[column])
                .append("</v></c>");
        sheet.append("</row>");
    }
    sheet.append("</sheetData></worksheet>");
    const std::string relationship_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The parts are linked by name and id: the root relationships lead to the workbook, whose
    // sheet refers to rId1, which the workbook's relationships resolve to the worksheet. Renaming
    // a part or an id means changing both ends.
    return make_stored_zip({
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationship_type + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Optimization\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationship_type + "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
             relationship_type + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet},
    });
}

const std::string& mt5_spreadsheetml() {
    // Built on the first call and kept until exit, so a filtered run pays only for the formats it
    // uses. The benchmarks call this before their loop, which keeps the building out of the
    // timing.
    static const std::string data = make_mt5_spreadsheetml(100'000);
    return data;
}

const std::string& mt5_xlsx() {
    static const std::string data = make_mt5_xlsx(100'000);
    return data;
}

void read_only(benchmark::State& state, const std::string& data, const char* filename) {
    for (auto _ : state) {
        auto table = corvane::core::read_any(data, filename);
        if (!table.ok()) {
            state.SkipWithError(table.error().message.c_str());
            return;
        }
        // Using the row count keeps the compiler from discarding the read as unused work.
        benchmark::DoNotOptimize(table->row_count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

void inspect(benchmark::State& state, const std::string& data, const char* filename) {
    for (auto _ : state) {
        // There are two levels of outcome: value() unwraps the call's result, while plan.ok tells
        // whether the plan itself succeeded.
        corvane::core::ColumnPlan plan = corvane::core::inspect_columns(data, filename).value();
        if (!plan.ok)
            state.SkipWithError(plan.error.value_or("plan failed").c_str());
        benchmark::DoNotOptimize(plan);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
    state.counters["file_MB"] = static_cast<double>(data.size()) / 1e6;
}

void BM_read_mt5_spreadsheetml(benchmark::State& state) { read_only(state, mt5_spreadsheetml(), "results.xml"); }
void BM_read_mt5_xlsx(benchmark::State& state) { read_only(state, mt5_xlsx(), "results.xlsx"); }
void BM_inspect_mt5_spreadsheetml(benchmark::State& state) { inspect(state, mt5_spreadsheetml(), "results.xml"); }
void BM_inspect_mt5_xlsx(benchmark::State& state) { inspect(state, mt5_xlsx(), "results.xlsx"); }

// Wall-clock time rather than the CPU time of the benchmark thread sets the iteration count and
// the rates, so work done on other threads would be counted properly.
BENCHMARK(BM_read_mt5_spreadsheetml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_mt5_xlsx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_inspect_mt5_spreadsheetml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_inspect_mt5_xlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
