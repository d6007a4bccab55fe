#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/core/evaluation/clustering.h"
#include "corvane/core/evaluation/projection.h"

namespace corvane::core::detail {
namespace {

FeatureMatrix matrix_of(const std::vector<std::vector<double>>& rows) {
    FeatureMatrix matrix;
    matrix.rows = rows.size();
    matrix.cols = rows.empty() ? 0 : rows[0].size();
    for (const auto& row : rows)
        matrix.values.insert(matrix.values.end(), row.begin(), row.end());
    return matrix;
}

TEST(Standardise, PopulationDeviationAndConstantColumnsBecomeZero) {
    FeatureMatrix matrix = matrix_of({{1, 0.1, 5}, {2, 0.1, 5}, {3, 0.1, 5}, {4, 0.1, 5}});
    standardise(matrix);
    // Mean 2.5, population deviation sqrt(1.25).
    EXPECT_NEAR(matrix.at(0, 0), -1.5 / std::sqrt(1.25), 1e-12);
    EXPECT_NEAR(matrix.at(3, 0), 1.5 / std::sqrt(1.25), 1e-12);
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(matrix.at(row, 1), 0.0);
        EXPECT_EQ(matrix.at(row, 2), 0.0);
    }
}

TEST(Standardise, HugeValuesDoNotOverflow) {
    FeatureMatrix matrix = matrix_of({{-1e308}, {0}, {1e308}});
    standardise(matrix);
    EXPECT_NEAR(matrix.at(0, 0), -std::sqrt(1.5), 1e-12);
    EXPECT_EQ(matrix.at(1, 0), 0.0);
    EXPECT_NEAR(matrix.at(2, 0), std::sqrt(1.5), 1e-12);
}

TEST(ClusterCount, KAndMinimumSizeTables) {
    const std::pair<std::size_t, int> k_cases[] = {{8, 2},  {35, 2}, {36, 3}, {47, 3},
                                                   {48, 4}, {59, 4}, {60, 5}, {100000, 5}};
    for (auto [n, k] : k_cases)
        EXPECT_EQ(cluster_count(n), k) << n;
    const std::pair<std::size_t, std::size_t> size_cases[] = {{8, 5}, {119, 5}, {120, 6}, {1000, 50}, {1019, 50}};
    for (auto [n, minimum] : size_cases)
        EXPECT_EQ(minimum_cluster_size(n), minimum) << n;
}

// Three well-separated blobs in two dimensions.
FeatureMatrix three_blobs() {
    std::vector<std::vector<double>> rows;
    const double centres[3][2] = {{0, 0}, {10, 10}, {-10, 10}};
    for (int blob = 0; blob < 3; ++blob)
        for (int point = 0; point < 20; ++point)
            rows.push_back({centres[blob][0] + 0.1 * (point % 5), centres[blob][1] + 0.1 * (point / 5)});
    return matrix_of(rows);
}

TEST(KMeans, SeparatesClearBlobsWithOneLabelEach) {
    FeatureMatrix matrix = three_blobs();
    Clustering clustering = kmeans(matrix, 3);
    ASSERT_EQ(clustering.labels.size(), 60u);
    std::set<int> seen;
    for (int blob = 0; blob < 3; ++blob) {
        int label = clustering.labels[static_cast<std::size_t>(blob * 20)];
        for (int point = 0; point < 20; ++point)
            EXPECT_EQ(clustering.labels[static_cast<std::size_t>(blob * 20 + point)], label);
        seen.insert(label);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_GT(clustering.inertia, 0.0);
    EXPECT_LT(clustering.inertia, 60 * 0.5);
}

// Lloyd's fixed point: every row sits in the cluster whose mean is nearest to it. The bounds that
// let a sweep skip rows must never keep a row from a nearer centre, whether the rows form one block
// or several (the last one partial), and whatever the number of groups the centres are held in.
// The blobs overlap at their edges, yet little enough for every run to settle completely.
TEST(KMeans, EveryRowEndsNearestToItsOwnClusterMean) {
    const struct {
        std::size_t rows;
        int k;
        double spacing;
    } cases[] = {{3000, 4, 2.5}, {3000, 9, 4.0}, {2 * 16384 + 1, 4, 4.0}, {2 * 16384 + 1, 9, 4.0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.rows << " rows, k = " << test.k);
        const auto k = static_cast<std::size_t>(test.k);
        FeatureMatrix matrix;
        matrix.rows = test.rows;
        matrix.cols = 3;
        for (std::size_t row = 0; row < matrix.rows; ++row) {
            double blob = static_cast<double>(row % k) * test.spacing;
            for (std::size_t col = 0; col < 3; ++col)
                matrix.values.push_back(blob * (col == row % 3 ? 1.0 : 0.3) +
                                        std::sin(static_cast<double>(row * 3 + col)));
        }
        Clustering clustering = kmeans(matrix, test.k);
        std::vector<std::vector<double>> means(k, std::vector<double>(3, 0.0));
        std::vector<double> counts(k, 0.0);
        for (std::size_t row = 0; row < matrix.rows; ++row) {
            auto label = static_cast<std::size_t>(clustering.labels[row]);
            counts[label] += 1;
            for (std::size_t col = 0; col < 3; ++col)
                means[label][col] += matrix.at(row, col);
        }
        for (std::size_t cluster = 0; cluster < k; ++cluster) {
            ASSERT_GT(counts[cluster], 0.0);
            for (double& value : means[cluster])
                value /= counts[cluster];
        }
        double inertia = 0.0;
        std::size_t misplaced = 0;
        for (std::size_t row = 0; row < matrix.rows; ++row) {
            auto distance = [&](std::size_t cluster) {
                double sum = 0.0;
                for (std::size_t col = 0; col < 3; ++col)
                    sum += (matrix.at(row, col) - means[cluster][col]) * (matrix.at(row, col) - means[cluster][col]);
                return sum;
            };
            double own = distance(static_cast<std::size_t>(clustering.labels[row]));
            inertia += own;
            for (std::size_t cluster = 0; cluster < k; ++cluster)
                misplaced += distance(cluster) < own - 1e-9;
        }
        EXPECT_EQ(misplaced, 0u);
        EXPECT_NEAR(clustering.inertia, inertia, 1e-6 * inertia);
    }
}

TEST(KMeans, SameInputSameLabelsAlsoAcrossThreadsAndLargeInputs) {
    // Large enough to run its restarts in parallel.
    FeatureMatrix large;
    large.rows = 30000;
    large.cols = 3;
    for (std::size_t row = 0; row < large.rows; ++row)
        for (std::size_t col = 0; col < 3; ++col)
            large.values.push_back(std::sin(static_cast<double>(row * 7 + col * 13)) * (col + 1) +
                                   static_cast<double>(row % 4));
    Clustering first = kmeans(large, 5);
    Clustering second;
    std::thread other([&] { second = kmeans(large, 5); });
    Clustering third = kmeans(large, 5);
    other.join();
    EXPECT_EQ(first.labels, second.labels);
    EXPECT_EQ(first.labels, third.labels);
    EXPECT_EQ(first.inertia, second.inertia);
}

TEST(KMeans, IdenticalPointsAndMoreClustersThanDistinctRowsNeverFail) {
    FeatureMatrix zeros = matrix_of(std::vector<std::vector<double>>(10, {0.0, 0.0}));
    Clustering all_same = kmeans(zeros, 5);
    ASSERT_EQ(all_same.labels.size(), 10u);
    EXPECT_EQ(all_same.inertia, 0.0);
    for (int label : all_same.labels)
        EXPECT_TRUE(label >= 0 && label < 5);

    FeatureMatrix two_values = matrix_of({{0}, {0}, {0}, {0}, {1}, {1}, {1}, {1}});
    Clustering split = kmeans(two_values, 4);
    EXPECT_EQ(split.inertia, 0.0);
    EXPECT_NE(split.labels[0], split.labels[7]);
    for (int label : split.labels)
        EXPECT_TRUE(label >= 0 && label < 4);

    // Values that are not numbers must still give every row a cluster.
    FeatureMatrix broken = matrix_of({{1}, {std::nan("")}, {3}, {4}});
    EXPECT_EQ(kmeans(broken, 2).labels.size(), 4u);
}

TEST(Projection, LeadingComponentsWithAFixedSign) {
    // Points along the diagonal: the first component carries all the spread.
    FeatureMatrix matrix = matrix_of({{-2, -2.1}, {-1, -0.9}, {0, 0.1}, {1, 0.9}, {2, 2.0}});
    std::vector<ProjectedPoint> points = project_2d(matrix);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_LT(points[0].x, 0.0);  // the dominant loading is positive, so the largest values project right
    EXPECT_GT(points[4].x, 0.0);
    EXPECT_NEAR(points[4].x, std::sqrt(2.0) * 2.0, 0.1);
    double spread_x = 0, spread_y = 0;
    for (const auto& point : points) {
        spread_x += point.x * point.x;
        spread_y += point.y * point.y;
    }
    EXPECT_GT(spread_x, 50 * spread_y);

    FeatureMatrix flipped = matrix;
    for (double& value : flipped.values)
        value = -value;
    std::vector<ProjectedPoint> mirrored = project_2d(flipped);
    EXPECT_NEAR(mirrored[0].x, -points[0].x, 1e-9);
}

TEST(Projection, OneFeatureUsesTheColumnTwice) {
    FeatureMatrix matrix = matrix_of({{-1}, {0.5}, {0.5}});
    std::vector<ProjectedPoint> points = project_2d(matrix);
    ASSERT_EQ(points.size(), 3u);
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(points[row].x, matrix.at(row, 0));
        EXPECT_EQ(points[row].y, points[row].x);
    }
}

}  // namespace
}  // namespace corvane::core::detail
