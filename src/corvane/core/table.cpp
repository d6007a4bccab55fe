/*
 * Stores a column's cells in parallel vectors and finds or repairs column names. Each cell has one
 * entry in kinds_ and one in values_, so every change to the length must grow both. A text cell
 * keeps its string in texts_ and the string's index, as a double, in values_; such indices are
 * exact up to 2^53.
 */
#include "corvane/core/table.h"

#include <cmath>
#include <map>
#include <set>

#include "corvane/base/number_format.h"

namespace corvane::core {

std::string Column::text_form(std::size_t row) const {
    switch (kinds_[row]) {
    case CellKind::missing: return {};
    case CellKind::number: return shortest_number_text(values_[row]);
    case CellKind::text: return std::string(text(row));
    }
    return {};
}

// The 0.0 is only a placeholder that keeps values_ aligned with kinds_.
void Column::push_missing() {
    values_.push_back(0.0);
    kinds_.push_back(CellKind::missing);
}

void Column::push_number(double value) {
    values_.push_back(value);
    kinds_.push_back(CellKind::number);
}

void Column::push_text(std::string value) {
    // Read before the push below, so it is the index the new string will get: with two texts
    // stored, 2.0.
    values_.push_back(static_cast<double>(texts_.size()));
    kinds_.push_back(CellKind::text);
    texts_.push_back(std::move(value));
}

void Column::pad_to(std::size_t count) {
    if (kinds_.size() >= count)
        return;
    values_.resize(count, 0.0);
    kinds_.resize(count, CellKind::missing);
}

void Column::reserve_texts(std::size_t count) { texts_.reserve(count); }

void Column::reserve(std::size_t count) {
    values_.reserve(count);
    kinds_.reserve(count);
}

// With 5 cells and 2 texts, a count of 3 gives 8 cells and 5 texts and returns 2, so row 5 pairs
// with slot 2. Sizing everything here means set_slot_text never has to grow a vector.
std::size_t Column::append_text_slots(std::size_t count) {
    std::size_t first = texts_.size();
    pad_to(kinds_.size() + count);
    texts_.resize(first + count);
    return first;
}

// The string goes to the end of texts_ whatever the row, so texts_ need not follow row order.
// Because it grows a shared vector, it must not run from several threads at once.
void Column::set_text(std::size_t row, std::string value) {
    values_[row] = static_cast<double>(texts_.size());
    kinds_[row] = CellKind::text;
    texts_.push_back(std::move(value));
}

std::optional<std::size_t> Table::find(std::string_view name) const {
    for (std::size_t index = 0; index < columns.size(); ++index) {
        if (columns[index].name == name)
            return index;
    }
    return std::nullopt;
}

// The pointer refers into columns and dangles once that vector reallocates.
const Column* Table::column(std::string_view name) const {
    auto index = find(name);
    return index ? &columns[*index] : nullptr;
}

ColumnIndex::ColumnIndex(const Table& table) {
    // emplace leaves an existing key alone, which is what lets the first of several equal names
    // win.
    for (std::size_t index = 0; index < table.columns.size(); ++index)
        positions_.emplace(table.columns[index].name, index);
}

std::optional<std::size_t> ColumnIndex::find(std::string_view name) const {
    auto found = positions_.find(name);
    if (found == positions_.end())
        return std::nullopt;
    return found->second;
}

// Names that occur in the input are reserved for their own columns: "a", "a", "a.1" becomes "a",
// "a.2", "a.1".
std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
    const std::set<std::string, std::less<>> taken(names.begin(), names.end());
    std::set<std::string, std::less<>> used;
    // The next suffix worth trying per base: a candidate once turned down stays taken or used, so
    // each repeat resumes where the one before it stopped instead of counting up from 1 again.
    std::map<std::string, int, std::less<>> next_suffix;
    std::vector<std::string> result;
    result.reserve(names.size());
    for (std::size_t position = 0; position < names.size(); ++position) {
        std::string base = names[position].empty() ? "Unnamed: " + std::to_string(position) : names[position];
        // A generated name also gives way to a real header: for an empty name followed by
        // "Unnamed: 0", the first becomes "Unnamed: 0.1".
        if (!used.contains(base) && (!names[position].empty() || !taken.contains(base))) {
            used.insert(base);
            result.push_back(std::move(base));
            continue;
        }
        int& suffix = next_suffix.try_emplace(base, 1).first->second;
        for (;; ++suffix) {
            std::string candidate = base + "." + std::to_string(suffix);
            if (!used.contains(candidate) && !taken.contains(candidate)) {
                used.insert(candidate);
                result.push_back(std::move(candidate));
                // The break skips the loop's own increment, so the stored suffix is moved past the
                // one just used.
                ++suffix;
                break;
            }
        }
    }
    return result;
}

}  // namespace corvane::core
