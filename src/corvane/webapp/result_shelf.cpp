/*
 * Keeps recent analyses in a newest-first list under one mutex; put trims the tail, and find hands
 * out shared ownership, so an entry dropped meanwhile stays alive for its reader.
 */
#include "corvane/webapp/result_shelf.h"

namespace corvane::webapp {

ResultShelf::ResultShelf(ShelfLimits limits) : limits_(limits) {}

void ResultShelf::put(std::shared_ptr<const Analysis> analysis) {
    if (!analysis)
        return;
    std::lock_guard lock(mutex_);
    entries_.remove_if([&](const auto& entry) { return entry->result.report_id == analysis->result.report_id; });
    entries_.push_front(std::move(analysis));
    std::size_t passes = 0;
    std::size_t kept = 0;
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        passes += (*entry)->result.n_passes;
        ++kept;
        // With the default limits, 1,500,000 passes followed by 700,000 make 2,200,000 at the
        // second entry, so it and everything older go.
        if (kept > 1 && (kept > limits_.max_entries || passes > limits_.max_passes)) {
            entries_.erase(entry, entries_.end());
            return;
        }
    }
}

std::shared_ptr<const Analysis> ResultShelf::find(std::string_view report_id) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
        if (entry->result.report_id == report_id)
            return entry;
    return nullptr;
}

}  // namespace corvane::webapp
