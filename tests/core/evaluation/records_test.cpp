/*
 * Checks how scores become named, coloured bands, how raw figures are scaled to 0-100, and how an
 * evaluation result is turned into JSON. A score is looked up to a band, the band's level gives
 * the color, and a label or level leads back to the same band entry. The JSON tests fill an
 * EvalResult by hand and read back what public_dict gives, which covers its defaults, the order of
 * its keys and the fields it holds back.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "corvane/core/evaluation/records.h"

namespace corvane::core {
namespace {

TEST(QualityBands, BandForFindsTheBandOrFallsBackToTheLast) {
    struct Case {
        double score;
        const char* label;
        const char* color;
    };
    // A band starts at its lower edge: 19.99 is still Very Poor while 20.0 is Poor. The score is
    // not rounded first, since 79.96 stays Good although it would show as 80.0 with one decimal.
    // -1 and NaN come out as Very Good through the fallback, so the returned band alone does not
    // tell a caller that the score was out of range.
    const Case cases[] = {
        {0.0, "Very Poor", "#B4513E"},
        {19.99, "Very Poor", "#B4513E"},
        {20.0, "Poor", "#C0703C"},
        {59.999, "Fair", "#C99A3B"},
        {79.96, "Good", "#8FA24E"},
        {80.0, "Very Good", "#4E8D6E"},
        {100.0, "Very Good", "#4E8D6E"},
        {100.5, "Very Good", "#4E8D6E"},
        {101.0, "Very Good", "#4E8D6E"},
        {-1.0, "Very Good", "#4E8D6E"},
        {std::nan(""), "Very Good", "#4E8D6E"},
    };
    for (const Case& c : cases) {
        const QualityBand& band = band_for(c.score);
        EXPECT_EQ(band.label, c.label) << c.score;
        // The color is reached through the level, so this also ties each band to the right level.
        EXPECT_EQ(hex_text(level_color(band.level)), c.color) << c.score;
    }
}

TEST(OverfitBands, TestedFromTheTopOnTheUnroundedRisk) {
    struct Case {
        double risk;
        const char* label;
        const char* color;
    };
    // The edges are 60 and 30, each belonging to the higher band. 59.99 is Medium, though rounding
    // to a whole number would have made it High. NaN is not at or above either edge, so it ends in
    // Low along with negative risks.
    const Case cases[] = {
        {100.0, "High", "#B4513E"},  {60.0, "High", "#B4513E"},        {59.99, "Medium", "#C99A3B"},
        {30.0, "Medium", "#C99A3B"}, {29.99, "Low", "#4E8D6E"},        {0.0, "Low", "#4E8D6E"},
        {-5.0, "Low", "#4E8D6E"},    {std::nan(""), "Low", "#4E8D6E"},
    };
    for (const Case& c : cases) {
        const OverfitBand& band = overfit_band_for(c.risk);
        EXPECT_EQ(band.label, c.label) << c.risk;
        EXPECT_EQ(hex_text(level_color(band.level)), c.color) << c.risk;
        // Comparing addresses shows that both lookups return the same entry and not an equal copy.
        EXPECT_EQ(overfit_band_labelled(band.label), &band) << c.risk;
    }
    EXPECT_EQ(overfit_band_labelled("low"), nullptr);  // labels are matched exactly
}

TEST(QualityBands, LabelsAndLevelsNameTheSameBand) {
    // Walks the whole table. If two bands shared a level or a label, a lookup would return one
    // entry for both and the address check would fail for the other.
    for (const QualityBand& band : QUALITY_BANDS) {
        EXPECT_EQ(&band_of(band.level), &band);
        EXPECT_EQ(band_labelled(band.label), &band);
    }
    EXPECT_EQ(band_labelled("good"), nullptr);  // labels are matched exactly
    EXPECT_EQ(band_labelled(""), nullptr);
}

TEST(Ramps, LinearAndLogarithmicAreExactAtTheEndsAndStepWhenDegenerate) {
    struct Case {
        bool logarithmic;
        double x, lo, hi, expected;
    };
    // The linear ramp is the share of the way from lo to hi: 50 between 25 and 400 gives 25 / 375,
    // about 6.67. The logarithmic one does the same with ratios: 200 between 40 and 1800 gives ln
    // 5 / ln 45. Above hi the result stays at 100. When hi is not above lo there is no slope to
    // follow, so the ramp becomes a step: 0 up to and including lo, 100 beyond it.
    const Case cases[] = {
        {false, 25, 25, 400, 0.0},
        {false, 50, 25, 400, 25.0 / 375.0 * 100.0},
        {false, 400, 25, 400, 100.0},
        {false, 1e9, 25, 400, 100.0},
        {false, 3, 5, 5, 0.0},
        {false, 5, 5, 5, 0.0},
        {false, 6, 5, 5, 100.0},
        {false, 4, 5, 3, 0.0},
        {false, 5.5, 5, 3, 100.0},
        {true, 40, 40, 1800, 0.0},
        {true, 200, 40, 1800, std::log(5.0) / std::log(45.0) * 100.0},
        {true, 1800, 40, 1800, 100.0},
        {true, 5000, 40, 1800, 100.0},
        {true, 7, 7, 7, 0.0},
        {true, 8, 7, 7, 100.0},
    };
    for (const Case& c : cases) {
        double got = c.logarithmic ? detail::log_ramp(c.x, c.lo, c.hi) : detail::lin_ramp(c.x, c.lo, c.hi);
        EXPECT_DOUBLE_EQ(got, c.expected) << (c.logarithmic ? "log " : "lin ") << c.x << " " << c.lo << " " << c.hi;
    }
    // A literal figure, so the check does not lean on the same formula as the table.
    EXPECT_NEAR(detail::log_ramp(200, 40, 1800), 42.2795, 1e-4);
    // EXPECT_DOUBLE_EQ above allows a few units of rounding; these two require the ends to be
    // exactly 0 and 100.
    EXPECT_EQ(detail::lin_ramp(25, 25, 400), 0.0);
    EXPECT_EQ(detail::lin_ramp(400, 25, 400), 100.0);
}

TEST(EvalResultPublicDict, FailedResultHoldsOnlyTheErrorAndDefaults) {
    EvalResult result;
    result.error = "Too few complete rows after cleaning to analyse reliably.";
    // Filled on purpose, so the check on hidden keys below also covers a field that has data.
    result.pca = std::vector<ProjectedPoint>{{1, 2}};
    nlohmann::ordered_json json = result.public_dict();

    // The size comes first because operator[] on a non-const JSON object inserts a null for a key
    // it lacks, which would change the count.
    ASSERT_EQ(json.size(), 35u);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["error"], "Too few complete rows after cleaning to analyse reliably.");
    EXPECT_EQ(json["report_id"], "");
    EXPECT_EQ(json["created_utc"], "");
    EXPECT_EQ(json["n_passes"], 0);
    EXPECT_EQ(json["med_pf"], 0.0);
    EXPECT_TRUE(json["warnings"].is_array() && json["warnings"].empty());
    EXPECT_TRUE(json["subscores"].is_array() && json["subscores"].empty());
    EXPECT_TRUE(json["strategy_flags"].is_array() && json["strategy_flags"].empty());
    // The strategy fields keep their favourable defaults even in a failed result, so readers must
    // look at ok first.
    EXPECT_EQ(json["strategy_fit"], true);
    EXPECT_EQ(json["strategy_level"], "ok");
    // contains() does not insert, unlike operator[], so it can test for absence. Names with and
    // without the underscore are both ruled out.
    for (const char* hidden :
         {"pca", "_pca", "labels", "_labels", "pf_series", "_pf_series", "dd_series", "_dd_series"})
        EXPECT_FALSE(json.contains(hidden)) << hidden;
}

TEST(EvalResultPublicDict, FieldsInOrderWithRowsAsObjects) {
    EvalResult result;
    result.ok = true;
    result.subscores.push_back({"breadth", "Sample breadth", 42.5, "200 parameter combinations tested"});
    result.params.push_back({"Period", 12, true, 10.25, 14.0, "Moderate"});
    result.params.push_back({"Ratio", 1.2346, false, 1.1, 1.3, "Stable"});
    result.checklist.push_back({"Parameter space well sampled", "pass", "200 combinations (target >= 200)"});
    result.strategy_flags.push_back({"note", "No stop-loss input detected", "detail", {}});
    result.med_sharpe = std::nan("");
    nlohmann::ordered_json json = result.public_dict();

    // ordered_json keeps the order of insertion, so this list fixes the order of the output. A new
    // public field has to be added here at its own position, and to the count of 35 above.
    const char* order[] = {"ok",
                           "error",
                           "report_id",
                           "created_utc",
                           "source_name",
                           "n_passes",
                           "n_features_used",
                           "k",
                           "winning_cluster",
                           "winning_size",
                           "winning_share",
                           "profitable_share",
                           "med_pf",
                           "med_rf",
                           "med_sharpe",
                           "med_dd",
                           "med_trades",
                           "med_profit",
                           "med_composite",
                           "med_winrate",
                           "quality_score",
                           "quality_band",
                           "quality_color",
                           "subscores",
                           "overfit_score",
                           "overfit_band",
                           "overfit_color",
                           "params",
                           "checklist",
                           "warnings",
                           "metrics_found",
                           "strategy_fit",
                           "strategy_level",
                           "strategy_headline",
                           "strategy_flags"};
    // The loop below steps through order without a bounds check, so the sizes must agree before it
    // runs.
    ASSERT_EQ(json.size(), std::size(order));
    std::size_t index = 0;
    for (const auto& item : json.items())
        EXPECT_EQ(item.key(), order[index++]);

    EXPECT_TRUE(json["error"].is_null());
    // A stored NaN would still be a number inside the JSON object. The null must therefore be set
    // by public_dict itself, before any text is written.
    EXPECT_TRUE(json["med_sharpe"].is_null());
    EXPECT_EQ(json["subscores"][0].dump(),
              R"({"key":"breadth","label":"Sample breadth","score":42.5,"detail":"200 parameter combinations tested"})");
    // The recommended value of a whole-number input prints as 12, while its quartiles stay
    // floating point and print as 10.25 and 14.0.
    EXPECT_EQ(json["params"][0].dump(),
              R"({"name":"Period","recommended":12,"is_integer":true,"low":10.25,"high":14.0,"stability":"Moderate"})");
    EXPECT_TRUE(json["params"][0]["recommended"].is_number_integer());
    EXPECT_TRUE(json["params"][1]["recommended"].is_number_float());
    // 1e19 lies beyond the largest signed 64-bit integer, about 9.22e18, where a direct conversion
    // would be undefined. The value has to come through unchanged even though the input is marked
    // as whole.
    ParamRec huge{"Seed", 1e19, true, 1e19, 1e19, "Stable"};
    EXPECT_EQ(huge.public_dict()["recommended"], 1e19);
    EXPECT_EQ(json["checklist"][0]["status"], "pass");
    EXPECT_EQ(json["strategy_flags"][0]["title"], "No stop-loss input detected");
    // A flag without inputs still gives an array, so readers can loop over it without a null
    // check.
    EXPECT_TRUE(json["strategy_flags"][0]["inputs"].is_array());
}

}  // namespace
}  // namespace corvane::core
