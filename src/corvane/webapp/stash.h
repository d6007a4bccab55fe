#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "corvane/webapp/uploads.h"

namespace corvane::webapp {

/// One stashed upload: the export and the optional out-of-sample file.
struct StashEntry {
    Upload is;
    std::optional<Upload> oos;
};

/// Bounds of the stash: oldest entries go first once either is exceeded.
struct StashLimits {
    std::size_t max_total_bytes = std::size_t{1} << 30;  // 1 GiB of uploaded bytes
    std::chrono::seconds max_age = std::chrono::hours(2);
};

/// Token -> stashed upload, under one lock held only for single map operations.
class Stash {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// A stash with these bounds; the clock is injectable so tests can age entries.
    explicit Stash(StashLimits limits = {}, Clock clock = std::chrono::steady_clock::now);

    /// Stores the entry under a fresh token (32 lower-case hex digits of a random v4 UUID) and returns it.
    std::string put(StashEntry entry);
    /// The entry of a token, shared so a concurrent removal cannot pull its bytes away; null when absent.
    std::shared_ptr<const StashEntry> find(std::string_view token);
    /// Removes a token's entry; no error when it is already gone.
    void remove(std::string_view token);
    /// Number of entries held now (after evicting expired ones).
    std::size_t size();

private:
    struct Slot {
        std::shared_ptr<const StashEntry> entry;
        std::chrono::steady_clock::time_point stored;
        std::size_t bytes = 0;
        std::list<std::string>::iterator order;
    };
    void evict_locked(std::chrono::steady_clock::time_point now);

    StashLimits limits_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Slot> slots_;
    std::list<std::string> order_;  // oldest first
    std::size_t total_bytes_ = 0;
};

/// A fresh token: the 32 lower-case hexadecimal digits of a random version-4 UUID.
std::string new_token();

}  // namespace corvane::webapp
