/*
 * Keeps uploads in memory under random tokens and drops them by age and by total size. A map finds
 * an entry by its token while a list holds the tokens in order of insertion; the two and the byte
 * total change together under one mutex. Storing, finding and counting also evict, so no
 * background timer is needed.
 */
#include "corvane/webapp/stash.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace corvane::webapp {

std::string new_token() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the system's random source failed");
    // Keeps the low four bits and fixes the high four: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(32);
    for (unsigned char byte : bytes) {
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 0x0F]);
    }
    return token;
}

Stash::Stash(StashLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

std::string Stash::put(StashEntry entry) {
    // Must be measured before the entry is moved from on the next line.
    std::size_t bytes = entry.is.data.size() + (entry.oos ? entry.oos->data.size() : 0);
    auto shared = std::make_shared<const StashEntry>(std::move(entry));
    std::string token = new_token();
    auto now = clock_();
    std::lock_guard lock(mutex_);
    order_.push_back(token);
    // The slot keeps its own list position so that remove can unlink it without a search; list
    // iterators stay valid while other elements come and go.
    slots_[token] = Slot{std::move(shared), now, bytes, std::prev(order_.end())};
    total_bytes_ += bytes;
    evict_locked(now);
    return token;
}

std::shared_ptr<const StashEntry> Stash::find(std::string_view token) {
    auto now = clock_();
    std::lock_guard lock(mutex_);
    // Evicting before the lookup keeps an expired entry from being returned. A lookup does not
    // renew an entry's age.
    evict_locked(now);
    auto slot = slots_.find(std::string(token));
    return slot == slots_.end() ? nullptr : slot->second.entry;
}

void Stash::remove(std::string_view token) {
    std::lock_guard lock(mutex_);
    auto slot = slots_.find(std::string(token));
    if (slot == slots_.end())
        return;
    total_bytes_ -= slot->second.bytes;
    order_.erase(slot->second.order);
    slots_.erase(slot);
}

std::size_t Stash::size() {
    auto now = clock_();
    std::lock_guard lock(mutex_);
    evict_locked(now);
    return slots_.size();
}

// Oldest first: entries past their age, then as many as the byte bound needs. The newest entry
// always stays, so an upload the route has just accepted can still be analysed.
void Stash::evict_locked(std::chrono::steady_clock::time_point now) {
    // The caller must hold the mutex. A lone entry leaves only by age, even when it exceeds the
    // byte bound by itself.
    while (order_.size() > 1 || (!order_.empty() && now - slots_[order_.front()].stored > limits_.max_age)) {
        auto oldest = slots_.find(order_.front());
        bool expired = now - oldest->second.stored > limits_.max_age;
        if (!expired && total_bytes_ <= limits_.max_total_bytes)
            return;
        total_bytes_ -= oldest->second.bytes;
        slots_.erase(oldest);
        order_.pop_front();
    }
}

}  // namespace corvane::webapp
