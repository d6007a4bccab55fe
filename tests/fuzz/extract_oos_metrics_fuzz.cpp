// Out-of-sample extraction on any upload, named by its content: once picking no rows, and once
// picking the point of the middle row, as when the export is compared with its own recommendation.

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "corvane/core/reader/reader.h"
#include "corvane/oos/extraction.h"
#include "fuzz/fuzz_support.h"

namespace {

/// Every column's value in the table's middle row, as numbers where the cell holds one.
nlohmann::ordered_json middle_row_point(const corvane::core::Table& table) {
    nlohmann::ordered_json point = nlohmann::ordered_json::object();
    if (table.row_count() == 0)
        return point;
    std::size_t row = table.row_count() / 2;
    for (const auto& column : table.columns) {
        if (column.kind(row) == corvane::core::CellKind::number)
            point[column.name] = column.number(row);
        else
            point[column.name] = column.text_form(row);
    }
    return point;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = corvane::fuzz::as_text(bytes, size);
    std::string filename = corvane::fuzz::name_by_content(data);
    if (corvane::fuzz::reaches_legacy_library(data, filename))
        return -1;
    (void)corvane::oos::extract_oos_metrics(data, filename).public_dict().dump();
    auto table = corvane::core::read_any(data, filename);
    if (table && table->row_count() > 0)
        (void)corvane::oos::extract_oos_metrics(data, filename, middle_row_point(*table)).public_dict().dump();
    return 0;
}
