#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "corvane/webapp/analysis.h"

namespace corvane::webapp {

/// Bounds of the result shelf: the oldest analyses go first once either is exceeded, though the
/// newest always stays.
struct ShelfLimits {
    std::size_t max_entries = 8;
    std::size_t max_passes = 2'000'000;  // analysed passes summed over the shelved analyses (about 80 bytes each)
};

/// The latest finished analyses by report id, so the results screen can be drawn again (with
/// another pair of inputs in the landscape) after the upload left the stash. One lock, held
/// only for single list operations.
class ResultShelf {
public:
    /// A shelf with these bounds.
    explicit ResultShelf(ShelfLimits limits = {});

    /// Keeps the analysis under its report id, replacing an older one of the same id.
    void put(std::shared_ptr<const Analysis> analysis);
    /// The analysis of a report id; null when it was never shelved or has been let go.
    std::shared_ptr<const Analysis> find(std::string_view report_id);

private:
    ShelfLimits limits_;
    std::mutex mutex_;
    std::list<std::shared_ptr<const Analysis>> entries_;  // newest first
};

}  // namespace corvane::webapp
