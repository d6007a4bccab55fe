#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::simulator {

/// Eight interleaved xoshiro256** lanes seeded through splitmix64; draw k comes from lane k mod 8.
/// Each caller owns its own instance; equal seeds give equal streams.
class Generator {
public:
    /// Number of interleaved lanes.
    static constexpr std::size_t LANES = 8;

    /// A generator whose stream is fixed by the seed.
    explicit Generator(std::uint64_t seed);

    /// The next 64 random bits.
    std::uint64_t next_bits();

    /// A uniform double in [0, 1) from the top 53 bits of next_bits().
    double next_double();

    /// Writes the next out.size() values of next_double(), in order; the bulk path is vectorised.
    void fill_doubles(std::span<double> out);

private:
    void refill();

    std::array<std::uint64_t, LANES> s0_{}, s1_{}, s2_{}, s3_{};
    std::array<std::uint64_t, LANES> buffer_{};
    std::size_t next_ = LANES;  // index of the next unread buffered value; LANES means empty
};

}  // namespace corvane::simulator
