#pragma once

#include <array>
#include <cstdint>

namespace corvane::simulator {

/// xoshiro256** seeded through splitmix64; each caller owns its own instance.
class Generator {
public:
    /// A generator whose stream is fixed by the seed.
    explicit Generator(std::uint64_t seed) {
        for (auto& word : state_) {
            seed += 0x9e3779b97f4a7c15ULL;
            std::uint64_t mixed = seed;
            mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
            mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
            word = mixed ^ (mixed >> 31);
        }
    }

    /// The next 64 random bits.
    std::uint64_t next_bits() {
        const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
        const std::uint64_t shifted = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= shifted;
        state_[3] = rotate_left(state_[3], 45);
        return result;
    }

    /// A uniform double in [0, 1) from the top 53 bits.
    double next_double() { return static_cast<double>(next_bits() >> 11) * 0x1.0p-53; }

private:
    static std::uint64_t rotate_left(std::uint64_t value, int count) {
        return (value << count) | (value >> (64 - count));
    }

    std::array<std::uint64_t, 4> state_{};
};

}  // namespace corvane::simulator
