#include "corvane/simulator/generator.h"

#include <cstring>

namespace corvane::simulator {

namespace {

constexpr double UNIT = 0x1.0p-53;

std::uint64_t rotate_left(std::uint64_t value, int count) { return (value << count) | (value >> (64 - count)); }

std::uint64_t splitmix64(std::uint64_t& state) {
    state += 0x9e3779b97f4a7c15ULL;
    std::uint64_t mixed = state;
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
    return mixed ^ (mixed >> 31);
}

double to_unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * UNIT; }

struct Lanes {
    std::uint64_t* s0;
    std::uint64_t* s1;
    std::uint64_t* s2;
    std::uint64_t* s3;
};

// One xoshiro256** step of every lane, outputs in lane order.
void scalar_round(Lanes lanes, std::uint64_t* out) {
    for (std::size_t lane = 0; lane < Generator::LANES; ++lane) {
        out[lane] = rotate_left(lanes.s1[lane] * 5, 7) * 9;
        const std::uint64_t shifted = lanes.s1[lane] << 17;
        lanes.s2[lane] ^= lanes.s0[lane];
        lanes.s3[lane] ^= lanes.s1[lane];
        lanes.s1[lane] ^= lanes.s2[lane];
        lanes.s0[lane] ^= lanes.s3[lane];
        lanes.s2[lane] ^= shifted;
        lanes.s3[lane] = rotate_left(lanes.s3[lane], 45);
    }
}

#if defined(__GNUC__)

// Four lanes per vector: one AVX2 register where the processor has it, two SSE2 registers otherwise. Lanes are
// independent, so they run a group at a time and a group's state stays in registers.
typedef std::uint64_t Bits4 __attribute__((vector_size(32)));
typedef double Real4 __attribute__((vector_size(32)));
constexpr std::size_t GROUP_LANES = 4;

// The same code compiled twice, picked at load time by the processor; both give bit-identical streams. Not under
// ThreadSanitizer: the picking runs while the program is loaded, before the sanitizer's runtime is set up, and its
// instrumented code would crash there.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define CORVANE_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVANE_SIMD_CLONES
#endif

#define CORVANE_ROTATE(value, count) (((value) << (count)) | ((value) >> (64 - (count))))

// Same stream as scalar_round followed by to_unit. The 53-bit integer becomes a double exactly without an
// int64 conversion instruction: its low 52 bits are planted in the mantissa of 2^52, its top bit adds 2^52.
CORVANE_SIMD_CLONES void vector_group(Lanes lanes, std::size_t first_lane, double* out, std::size_t rounds) {
    Bits4 s0, s1, s2, s3;
    std::memcpy(&s0, lanes.s0 + first_lane, sizeof s0);
    std::memcpy(&s1, lanes.s1 + first_lane, sizeof s1);
    std::memcpy(&s2, lanes.s2 + first_lane, sizeof s2);
    std::memcpy(&s3, lanes.s3 + first_lane, sizeof s3);
    const Bits4 exponent = Bits4{} + 0x4330000000000000ULL;
    const Bits4 low_mask = Bits4{} + ((1ULL << 52) - 1);
    const Real4 two_52 = Real4{} + 0x1.0p52;
    const Real4 unit = Real4{} + UNIT;
    for (std::size_t round = 0; round < rounds; ++round) {
        const Bits4 times_5 = (s1 << 2) + s1;
        const Bits4 rotated = CORVANE_ROTATE(times_5, 7);
        const Bits4 result = (rotated << 3) + rotated;
        const Bits4 shifted = s1 << 17;
        s2 ^= s0;
        s3 ^= s1;
        s1 ^= s2;
        s0 ^= s3;
        s2 ^= shifted;
        s3 = CORVANE_ROTATE(s3, 45);

        const Bits4 top = result >> 11;
        const Bits4 low_bits = (top & low_mask) | exponent;
        const Bits4 high_bits = -(top >> 52) & exponent;
        Real4 low, high;
        std::memcpy(&low, &low_bits, sizeof low);
        std::memcpy(&high, &high_bits, sizeof high);
        const Real4 value = ((low - two_52) + high) * unit;
        std::memcpy(out + round * Generator::LANES + first_lane, &value, sizeof value);
    }
    std::memcpy(lanes.s0 + first_lane, &s0, sizeof s0);
    std::memcpy(lanes.s1 + first_lane, &s1, sizeof s1);
    std::memcpy(lanes.s2 + first_lane, &s2, sizeof s2);
    std::memcpy(lanes.s3 + first_lane, &s3, sizeof s3);
}

void vector_rounds(Lanes lanes, double* out, std::size_t rounds) {
    for (std::size_t first_lane = 0; first_lane < Generator::LANES; first_lane += GROUP_LANES)
        vector_group(lanes, first_lane, out, rounds);
}

#undef CORVANE_ROTATE
#undef CORVANE_SIMD_CLONES

#else

void vector_rounds(Lanes lanes, double* out, std::size_t rounds) {
    std::uint64_t bits[Generator::LANES];
    for (std::size_t round = 0; round < rounds; ++round) {
        scalar_round(lanes, bits);
        for (std::size_t lane = 0; lane < Generator::LANES; ++lane)
            out[round * Generator::LANES + lane] = to_unit(bits[lane]);
    }
}

#endif

}  // namespace

Generator::Generator(std::uint64_t seed) {
    for (std::size_t lane = 0; lane < LANES; ++lane) {
        s0_[lane] = splitmix64(seed);
        s1_[lane] = splitmix64(seed);
        s2_[lane] = splitmix64(seed);
        s3_[lane] = splitmix64(seed);
    }
}

void Generator::refill() {
    scalar_round({s0_.data(), s1_.data(), s2_.data(), s3_.data()}, buffer_.data());
    next_ = 0;
}

std::uint64_t Generator::next_bits() {
    if (next_ == LANES)
        refill();
    return buffer_[next_++];
}

double Generator::next_double() { return to_unit(next_bits()); }

void Generator::fill_doubles(std::span<double> out) {
    std::size_t written = 0;
    while (written < out.size() && next_ < LANES)
        out[written++] = to_unit(buffer_[next_++]);
    const std::size_t rounds = (out.size() - written) / LANES;
    vector_rounds({s0_.data(), s1_.data(), s2_.data(), s3_.data()}, out.data() + written, rounds);
    written += rounds * LANES;
    while (written < out.size())
        out[written++] = next_double();
}

}  // namespace corvane::simulator
