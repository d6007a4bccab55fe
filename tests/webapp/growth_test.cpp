// The web routes' reading and pages over inputs that grow in one dimension; bounded by the test's
// time-out.

#include <gtest/gtest.h>

#include <string>

#include "corvane/core/columns.h"
#include "corvane/webapp/analysis.h"
#include "corvane/webapp/views/views.h"

namespace corvane::webapp {
namespace {

// The text holds 200,001 members, since "c7" appears a second time at the end, yet the size must
// come out at 200,000: the repeat overwrites its entry instead of adding one.
TEST(Growth, PostedRecommendedInputsWithManyKeysRead) {
    constexpr int keys = 200'000;
    std::string text = "{";
    for (int key = 0; key < keys; ++key)
        text += "\"c" + std::to_string(key) + "\":" + std::to_string(key) + ",";
    text += "\"c7\":\"last\"}";  // a repeated key keeps its last value
    auto recommended = read_recommended(text);
    ASSERT_TRUE(recommended.has_value());
    EXPECT_EQ(recommended->size(), std::size_t{keys});
    EXPECT_EQ((*recommended)["c199999"], 199'999);
    EXPECT_EQ((*recommended)["c7"], "last");
}

TEST(Growth, RecommendedInputsOfAWideResultKeepTheirOrder) {
    constexpr int params = 200'000;
    core::EvalResult result;
    for (int param = 0; param < params; ++param) {
        core::ParamRec record;
        // Names count down from c200000 to c1 while the values count up from 0. A container sorted
        // by key would begin with "c1", so finding "c200000" first shows that insertion order was
        // kept.
        record.name = "c" + std::to_string(params - param);
        record.recommended = param;
        record.is_integer = true;
        result.params.push_back(record);
    }
    auto inputs = detail::recommended_inputs(result);
    ASSERT_EQ(inputs.size(), std::size_t{params});
    EXPECT_EQ(inputs.begin().key(), "c200000");
    EXPECT_EQ(inputs["c1"], params - 1);
}

TEST(Growth, TheMappingPageOfAWideExportRenders) {
    constexpr int inputs = 30'000;
    core::Table table;
    // The bound is inclusive: 30,000 inputs named c0 to c29999, then one last column that serves
    // as the metric.
    for (int input = 0; input <= inputs; ++input) {
        core::Column column(input == inputs ? "Profit Factor" : "c" + std::to_string(input));
        // Multiplying by 7 modulo 13 keeps the ten values of a column distinct (column 0 starts 0,
        // 7, 1, 8), and the metric's extra 0.5 makes it fractional.
        for (int pass = 0; pass < 10; ++pass)
            column.push_number((pass * 7 + input) % 13 + (input == inputs ? 0.5 : 0.0));
        table.columns.push_back(std::move(column));
    }
    core::ColumnPlan plan = core::inspect_columns(std::move(table));
    ASSERT_TRUE(plan.ok) << plan.error.value_or("");
    std::string page = render_mapping(plan, "token", "wide.csv");
    EXPECT_NE(page.find("c" + std::to_string(inputs - 1)), std::string::npos);
}

}  // namespace
}  // namespace corvane::webapp
