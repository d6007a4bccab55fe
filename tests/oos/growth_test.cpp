// Out-of-sample extraction over inputs that grow in one dimension; bounded by the test's time-out.

#include <gtest/gtest.h>

#include <string>

#include "corvane/oos/extraction.h"
#include "corvane/oos/metric_map.h"

namespace corvane::oos {
namespace {

TEST(Growth, EveryRecommendedInputOfAWideExportIsLookedUpOnce) {
    constexpr int inputs = 200'000;
    constexpr int passes = 12;
    std::string csv;
    for (int input = 0; input < inputs; ++input)
        csv += "c" + std::to_string(input) + ",";
    csv += "Profit Factor\n";
    for (int pass = 0; pass < passes; ++pass) {
        for (int input = 0; input < inputs; ++input)
            csv += std::to_string((pass * 7 + input) % 13) + ",";
        csv += std::to_string(1.0 + pass * 0.25) + "\n";
    }
    // Only pass 3 holds all of these values (7 is invertible modulo 13).
    nlohmann::json recommended;
    for (int input = 0; input < inputs; ++input)
        recommended["c" + std::to_string(input)] = (3 * 7 + input) % 13;
    OosExtraction extraction = extract_oos_metrics(csv, "wide.csv", nlohmann::ordered_json(recommended));
    EXPECT_TRUE(extraction.matched);
    EXPECT_EQ(extraction.n_rows, 1u);
    ASSERT_TRUE(extraction.metrics.has_value());
    EXPECT_EQ(lookup(*extraction.metrics, "profit_factor"), 1.75);
}

}  // namespace
}  // namespace corvane::oos
