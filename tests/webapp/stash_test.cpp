#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "corvane/webapp/stash.h"

namespace corvane::webapp {
namespace {

using namespace std::chrono_literals;

StashEntry entry_of(std::size_t bytes) { return StashEntry{Upload{std::string(bytes, 'x'), "a.csv"}, std::nullopt}; }

TEST(Stash, EntriesExpireWithAgeAndTheOldestGoFirstPastTheByteBound) {
    auto now = std::chrono::steady_clock::time_point{};
    Stash stash(StashLimits{1000, 2h}, [&] { return now; });

    auto old_token = stash.put(entry_of(400));
    now += 1h;
    auto middle = stash.put(entry_of(400));
    EXPECT_EQ(stash.size(), 2u);
    // A third upload passes the byte bound: the oldest goes, the newer two stay.
    now += 30min;
    auto newest = stash.put(entry_of(400));
    EXPECT_EQ(stash.find(old_token), nullptr);
    EXPECT_NE(stash.find(middle), nullptr);
    EXPECT_NE(stash.find(newest), nullptr);

    // Past two hours an entry is gone even when the bytes fit.
    now += 1h + 30min + 1s;
    EXPECT_EQ(stash.find(middle), nullptr);
    EXPECT_NE(stash.find(newest), nullptr);
    now += 1h;
    EXPECT_EQ(stash.size(), 0u);
}

TEST(Stash, AnUploadLargerThanTheBoundIsKeptUntilTheNextOne) {
    auto now = std::chrono::steady_clock::time_point{};
    Stash stash(StashLimits{1000, 2h}, [&] { return now; });
    auto large = stash.put(entry_of(5000));
    EXPECT_NE(stash.find(large), nullptr) << "the upload just accepted must still be there for its analysis";
    auto next = stash.put(entry_of(10));
    EXPECT_EQ(stash.find(large), nullptr);
    EXPECT_NE(stash.find(next), nullptr);
}

}  // namespace
}  // namespace corvane::webapp
