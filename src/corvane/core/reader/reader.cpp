/*
 * Chooses a parser by the ending of the lower-cased file name and looks at the bytes only where
 * one ending covers several formats; errors come from the parsers.
 */
#include "corvane/core/reader/reader.h"

#include <string>

#include "corvane/core/reader/formats.h"
#include "corvane/base/text.h"

namespace corvane::core {

ErrorOr<Table> read_any(std::string_view data, std::string_view filename, InputMemory memory) {
    std::string name = lower_ascii(filename);
    if (name.ends_with(".xlsx") || name.ends_with(".xlsm") || name.ends_with(".xls"))
        return detail::read_workbook(data, detail::default_workbook_limits(data.size()));
    if (name.ends_with(".xml")) {
        // Only the first 4000 characters are searched for a spreadsheet marker; without one the
        // file is read as a plain XML table.
        if (detail::looks_like_spreadsheetml(data))
            return detail::read_spreadsheetml(data);
        return detail::read_xml_table(data);
    }
    if (name.ends_with(".htm") || name.ends_with(".html"))
        return detail::read_html_tables(data);
    // Any other ending, or none, is read as delimited text.
    return detail::read_delimited(data, detail::default_delimited_split(), memory);
}

ErrorOr<std::vector<CellGrid>> read_report_grids(std::string_view data, std::string_view filename) {
    std::string name = lower_ascii(filename);
    bool workbook = name.ends_with(".xlsx") || name.ends_with(".xlsm") || name.ends_with(".xls");
    // A workbook name without the zip signature, such as a binary .xls, falls through to the empty
    // list, which is a success.
    if (workbook && data.starts_with("PK"))
        return detail::read_open_xml_workbook_grids(data, detail::default_workbook_limits(data.size()));
    if (name.ends_with(".htm") || name.ends_with(".html"))
        return detail::read_html_grids(data);
    return std::vector<CellGrid>();
}

}  // namespace corvane::core
