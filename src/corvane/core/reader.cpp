/*
 * Routes file bytes to a parser by the name's ending, looking at the content only to tell XML
 * dialects apart and to recognise zipped workbooks.
 */
#include "corvane/core/reader.h"

#include <string>

#include "corvane/core/reader_formats.h"
#include "corvane/base/text.h"

namespace corvane::core::detail {

ErrorOr<Table> read_any(std::string_view data, std::string_view filename) {
    std::string name = lower_ascii(filename);
    if (name.ends_with(".xlsx") || name.ends_with(".xlsm") || name.ends_with(".xls"))
        return read_workbook(data, default_workbook_limits(data.size()));
    if (name.ends_with(".xml")) {
        if (looks_like_spreadsheetml(data))
            return read_spreadsheetml(data);
        return read_xml_table(data);
    }
    if (name.ends_with(".htm") || name.ends_with(".html"))
        return read_html_tables(data);
    // Any other ending, or none, lands here, so "RESULTS.TXT" goes to the delimited parser.
    return read_delimited(data);
}

ErrorOr<std::vector<CellGrid>> read_report_grids(std::string_view data, std::string_view filename) {
    std::string name = lower_ascii(filename);
    bool workbook = name.ends_with(".xlsx") || name.ends_with(".xlsm") || name.ends_with(".xls");
    // Zip archives start with "PK"; a binary .xls does not and gets no grids, while a zipped
    // workbook named .xls does.
    if (workbook && data.starts_with("PK"))
        return read_open_xml_workbook_grids(data, default_workbook_limits(data.size()));
    if (name.ends_with(".htm") || name.ends_with(".html"))
        return read_html_grids(data);
    // Having no grids is a success with an empty list, not an error.
    return std::vector<CellGrid>();
}

}  // namespace corvane::core::detail
