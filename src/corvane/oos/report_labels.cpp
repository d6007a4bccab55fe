/*
 * Finds a cell's label by exact comparison with the table, after cutting blanks and a final colon.
 */
#include "corvane/oos/report_labels.h"

namespace corvane::oos {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

const ReportLabel* localised_report_label(std::string_view cell) {
    std::string_view text = trimmed(cell);
    // Trims again for a blank before the colon: "Facteur de profit :" first leaves "Facteur de
    // profit ", which would match nothing.
    if (text.ends_with(':'))
        text = trimmed(text.substr(0, text.size() - 1));
    for (const auto& label : REPORT_LABELS)
        if (label.text == text)
            return &label;
    return nullptr;
}

}  // namespace corvane::oos
