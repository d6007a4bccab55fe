/*
 * Follows an upload from its raw bytes through inspect_columns to the plan and its JSON form. A
 * file that cannot be used still yields a plan, which is why value() is called before ok is looked
 * at: ok is then false and error holds the reason. Small generated CSV texts put the row count on
 * either side of the limit of eight.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/columns.h"

namespace corvane::core {
namespace {

using Names = std::vector<std::string>;

// Compared as a whole, so any change to the wording has to be made here too.
const char* const not_enough =
    "Not enough optimization passes (need ~8+ rows). Export the full optimization results, not a single backtest.";

// A CSV with the given header and rows, each row made by make_row(index).
template <typename MakeRow>
std::string csv(const std::string& header, std::size_t rows, MakeRow make_row) {
    std::string text = header + "\n";
    for (std::size_t row = 0; row < rows; ++row)
        text += make_row(row) + "\n";
    return text;
}

// Row 0 gives "1,10,,1". The third cell is empty in each row, which makes its column one without
// any value.
std::string numbered_row(std::size_t row) {
    std::string index = std::to_string(row + 1);
    return index + "," + index + "0,," + index;
}

TEST(InspectColumns, FailedPlanKeepsEveryFieldAtItsDefault) {
    // The two rows can be read, yet n_rows stays 0 and the lists stay empty: a failed plan carries
    // nothing but its error.
    ColumnPlan plan = inspect_columns("Fast,Profit\n1,2\n2,3\n").value();
    EXPECT_EQ(plan.public_dict().dump(),
              std::string(R"({"ok":false,"error":")") + not_enough +
                  R"(","n_rows":0,"all_columns":[],"metrics":{},"params":[],"ignored":[],"preview":[]})");
}

TEST(InspectColumns, ReaderFailureIsShownWithItsReason) {
    ColumnPlan plan = inspect_columns("<?mso-application progid=\"Excel.Sheet\"?><Workbook/>", "RESULTS.XML").value();
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.error,
              "Could not read the file: No rows found in this XML — is it a MetaTrader optimization export?");
}

TEST(InspectColumns, UnreadableUploadsFailWithTheReadingPrefix) {
    struct Case {
        std::string bytes;
        const char* filename;
    };
    // The lengths 14 and 8 are passed because a string built from a literal alone would stop at
    // its first zero byte.
    const std::vector<Case> cases = {
        {"", "upload.csv"},
        {std::string("\x00\x01\xFF\xFE\x00garbage\x00\x7F", 14), "upload.csv"},
        {std::string("PK\x03\x04\x14\x00\x00\x00", 8), "results.xlsx"},  // a zip cut off after its first header
    };
    for (const auto& test : cases) {
        ColumnPlan plan = inspect_columns(test.bytes, test.filename).value();
        EXPECT_FALSE(plan.ok) << test.filename;
        // Only the prefix is compared here, so the reason behind it may differ between readers.
        EXPECT_TRUE(plan.error && plan.error->starts_with("Could not read the file: "))
            << test.filename << ": " << plan.error.value_or("(none)");
        EXPECT_EQ(plan.n_rows, 0u);
    }
}

TEST(InspectColumns, AllEmptyColumnsAreDroppedBeforeTheRowCount) {
    // Eight rows are the fewest that pass. The "Empty" column is already gone from all_columns.
    ColumnPlan eight = inspect_columns(csv("Pass,Profit,Empty,Fast", 8, numbered_row)).value();
    ASSERT_TRUE(eight.ok) << eight.error.value_or("");
    EXPECT_EQ(eight.n_rows, 8u);
    EXPECT_EQ(eight.all_columns, (Names{"Pass", "Profit", "Fast"}));

    ColumnPlan seven = inspect_columns(csv("Pass,Profit,Empty,Fast", 7, numbered_row)).value();
    EXPECT_FALSE(seven.ok);
    EXPECT_EQ(seven.error, not_enough);
}

TEST(InspectColumns, PlanListsCanonicalMetricsInOrderAndPreviewsFourRows) {
    // Row 3 becomes "EURUSD,30,3,1.5,3.25,0.1,0,100000". Slow repeats 0, 1, 2 and so varies, while
    // Lots and Deposit hold one value throughout and end up ignored.
    std::string text = csv("Symbol,Trades,Fast,Avg Trade,Profit Factor,Lots,Slow,Deposit", 12, [](std::size_t row) {
        std::string index = std::to_string(row);
        return "EURUSD," + index + "0," + index + ",1.5," + index + ".25,0.1," + std::to_string(row % 3) + ",100000";
    });
    ColumnPlan plan = inspect_columns(text).value();
    ASSERT_TRUE(plan.ok) << plan.error.value_or("");
    nlohmann::ordered_json dict = plan.public_dict();

    // ordered_json keeps the order of insertion, so this also fixes the order in which the keys
    // are written.
    Names keys;
    for (const auto& item : dict.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (Names{"ok", "error", "n_rows", "all_columns", "metrics", "params", "ignored", "preview"}));
    EXPECT_TRUE(dict["error"].is_null());
    EXPECT_EQ(dict["n_rows"], 12);
    // A canonical metric without a column keeps its key with an empty string, so a reader of the
    // JSON finds the same six keys in any successful plan.
    EXPECT_EQ(dict["metrics"].dump(),
              R"({"profit_factor":"Profit Factor","recovery_factor":"","sharpe":"","drawdown":"","trades":"Trades",)"
              R"("net_profit":""})");
    EXPECT_EQ(plan.params, (Names{"Fast", "Slow"}));
    EXPECT_EQ(plan.ignored, (Names{"Symbol", "Lots", "Deposit"}));  // Avg Trade is a metric, in neither list

    ASSERT_EQ(dict["preview"].size(), 4u);
    // Index 3 is the last previewed row of the twelve. Its cells stay text as read, so Trades is
    // "30" and not a number.
    EXPECT_EQ(dict["preview"][3].dump(),
              R"({"Symbol":"EURUSD","Trades":"30","Fast":"3","Avg Trade":"1.5","Profit Factor":"3.25",)"
              R"("Lots":"0.1","Slow":"0","Deposit":"100000"})");
}

TEST(InspectColumns, NothingRecognisedIsStillAPlan) {
    // Nine equal texts offer neither a metric nor an input, but there are enough rows, so ok stays
    // true.
    ColumnPlan plan = inspect_columns(csv("Note", 9, [](std::size_t) { return std::string("same"); }), "").value();
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.metrics.size(), CANONICAL_METRICS.size());
    for (const auto& [key, column] : plan.metrics)
        EXPECT_EQ(column, "") << key;
    EXPECT_TRUE(plan.params.empty());
    EXPECT_EQ(plan.ignored, (Names{"Note"}));
}

}  // namespace
}  // namespace corvane::core
