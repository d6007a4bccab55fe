/*
 * Checks that the seeded generator gives one stream however it is read, by single draws or bulk
 * fills, that its draws spread evenly over [0, 1), and that the seed fixes the stream.
 */
#include <gtest/gtest.h>

#include <vector>

#include "corvane/simulator/generator.h"

namespace corvane::simulator {
namespace {

TEST(Generator, BulkFillContinuesTheSameStreamAsSingleDraws) {
    // Odd lengths and a partly used buffer exercise every seam between the buffered and the bulk path.
    for (std::size_t skip : {0u, 1u, 7u, 8u, 13u}) {
        Generator single(42), bulk(42);
        for (std::size_t index = 0; index < skip; ++index) {
            single.next_double();
            bulk.next_double();
        }
        std::vector<double> filled(1003);
        bulk.fill_doubles(std::span<double>(filled).subspan(0, 5));
        bulk.fill_doubles(std::span<double>(filled).subspan(5));
        for (std::size_t index = 0; index < filled.size(); ++index)
            ASSERT_EQ(filled[index], single.next_double()) << "skip " << skip << " index " << index;
        // Equal raw bits show that both generators also stop at the same position in the stream.
        EXPECT_EQ(bulk.next_bits(), single.next_bits());
    }
}

TEST(Generator, DrawsAreUniformInTheUnitInterval) {
    Generator generator(7);
    std::vector<double> draws(80000);
    generator.fill_doubles(draws);
    double sum = 0.0;
    int below_tenth = 0;
    for (double draw : draws) {
        ASSERT_GE(draw, 0.0);
        ASSERT_LT(draw, 1.0);
        sum += draw;
        below_tenth += draw < 0.1;
    }
    // With 80000 draws the mean has a standard error near 0.001, and so does the share below 0.1,
    // so 0.01 leaves about nine standard errors of room.
    EXPECT_NEAR(sum / draws.size(), 0.5, 0.01);
    EXPECT_NEAR(below_tenth / 80000.0, 0.1, 0.01);
}

TEST(Generator, SeedFixesTheStream) {
    Generator first(42), again(42), other(43);
    std::uint64_t a = first.next_bits();
    EXPECT_EQ(a, again.next_bits());
    EXPECT_NE(a, other.next_bits());
}

}  // namespace
}  // namespace corvane::simulator
