/*
 * Checks the numeric steps that turn a table of passes into clusters and a two-dimensional
 * picture: standard scores, cluster counts, k-means and projection. Small matrices carry
 * hand-worked answers, while long generated ones push the same functions through their
 * multi-threaded paths. Two reference routines, one for scores and one for the projection, redo
 * the work in plain loops, and the results must match them bit for bit. A change in the order of
 * additions or divisions can therefore fail a test even when the figures stay mathematically
 * equal. The k-means tests look at properties of the labels and the inertia rather than at
 * particular label numbers.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "corvane/core/evaluation/clustering.h"
#include "corvane/core/evaluation/projection.h"
#include "corvane/core/evaluation/ranges.h"

namespace corvane::core::detail {
namespace {

// Lays the rows end to end, so cell (row, col) is values[row * cols + col]. The width comes from
// the first row alone; the other rows must have the same length, or later cells shift out of
// place.
FeatureMatrix matrix_of(const std::vector<std::vector<double>>& rows) {
    FeatureMatrix matrix;
    matrix.rows = rows.size();
    // An empty list has no rows[0] to measure, so it yields a 0 x 0 matrix.
    matrix.cols = rows.empty() ? 0 : rows[0].size();
    for (const auto& row : rows)
        matrix.values.insert(matrix.values.end(), row.begin(), row.end());
    return matrix;
}

TEST(Standardise, PopulationDeviationAndConstantColumnsBecomeZero) {
    // The column of 0.1 matters because binary floating point cannot hold 0.1 exactly: a rounded
    // mean can leave a tiny residue, and dividing by an equally tiny deviation would blow it up.
    // The checks on columns 1 and 2 therefore ask for exactly 0.0.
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
    // Squaring 1e308 would give infinity. Divided by the largest magnitude the column is -1, 0, 1
    // with mean 0 and deviation sqrt(2/3), so the outer scores are -sqrt(1.5) and sqrt(1.5), about
    // 1.2247 in size.
    FeatureMatrix matrix = matrix_of({{-1e308}, {0}, {1e308}});
    standardise(matrix);
    EXPECT_NEAR(matrix.at(0, 0), -std::sqrt(1.5), 1e-12);
    EXPECT_EQ(matrix.at(1, 0), 0.0);
    EXPECT_NEAR(matrix.at(2, 0), std::sqrt(1.5), 1e-12);
}

// Long enough to be split across the pool's threads.
constexpr std::size_t SPLIT_ROWS = 3 * ROWS_PER_STRETCH + 7;

// Stricter than ==: 0.0 and -0.0 count as different, and a NaN equals another NaN with the same
// bits.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Standard scores the way they were first written: every pass over the rows divides by the scale.
void standardised_as_first_written(FeatureMatrix& matrix) {
    const double count = static_cast<double>(matrix.rows);
    for (std::size_t col = 0; col < matrix.cols; ++col) {
        // Row 0 seeds both bounds, so the matrix needs at least one row.
        double lowest = matrix.at(0, col), highest = lowest;
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            lowest = std::min(lowest, matrix.at(index, col));
            highest = std::max(highest, matrix.at(index, col));
        }
        // Constancy is decided from the extremes and not from the deviation, which rounding could
        // leave slightly above zero.
        if (lowest == highest) {
            for (std::size_t index = 0; index < matrix.rows; ++index)
                matrix.at(index, col) = 0.0;
            continue;
        }
        const double magnitude = std::max(std::fabs(lowest), std::fabs(highest));
        // Up to 1e150 a difference is at most 2e150 and its square 4e300, still below the largest
        // double of about 1.8e308. Beyond that the column is first brought into [-1, 1]. Dividing
        // by 1.0 changes no bits, so ordinary columns are unaffected.
        const double scale = magnitude > 1e150 ? magnitude : 1.0;
        double mean = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index)
            mean += matrix.at(index, col) / scale;
        mean /= count;
        double squares = 0.0;
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double delta = matrix.at(index, col) / scale - mean;
            squares += delta * delta;
        }
        double deviation = std::sqrt(squares / count);
        // The scores overwrite the column, so this pass has to come after the mean and the
        // deviation are complete.
        for (std::size_t index = 0; index < matrix.rows; ++index) {
            double centred = matrix.at(index, col) / scale - mean;
            // Values that differ by very little can have squares that underflow to 0; the centred
            // value is then kept, which avoids a division by zero.
            matrix.at(index, col) = deviation > 0.0 ? centred / deviation : centred;
        }
    }
}

std::size_t differing_cells(const FeatureMatrix& a, const FeatureMatrix& b) {
    // Matrices of different size report the larger cell count, which is at least 1, so a size
    // mismatch can never pass for "no differences".
    if (a.values.size() != b.values.size())
        return std::max(a.values.size(), b.values.size());
    std::size_t differing = 0;
    for (std::size_t index = 0; index < a.values.size(); ++index)
        differing += !same_bits(a.values[index], b.values[index]);
    return differing;
}

TEST(Standardise, InPlaceAndFromColumnsGiveTheFirstWrittenScoresBitForBit) {
    std::vector<std::vector<double>> columns(4, std::vector<double>(SPLIT_ROWS));
    for (std::size_t row = 0; row < SPLIT_ROWS; ++row) {
        const double x = static_cast<double>(row);
        columns[0][row] = 1e3 * std::sin(x * 0.37) + static_cast<double>(row % 7);
        columns[1][row] = 2.5;                             // constant: exactly zero
        columns[2][row] = 1e200 * std::cos(x * 0.11);      // huge: scaled before summing
        // Row 0 takes the -0.0 branch because 0 % 3 == 0, so 1e-3 / x is not evaluated with x = 0.
        columns[3][row] = row % 3 == 0 ? -0.0 : 1e-3 / x;  // tiny, with signed zeros
    }
    FeatureMatrix expected;
    expected.rows = SPLIT_ROWS;
    expected.cols = columns.size();
    for (std::size_t row = 0; row < SPLIT_ROWS; ++row)
        for (const auto& column : columns)
            expected.values.push_back(column[row]);
    // The copy has to be taken before the next line, which overwrites expected with the reference
    // scores.
    FeatureMatrix in_place = expected;
    standardised_as_first_written(expected);
    standardise(in_place);
    EXPECT_EQ(differing_cells(in_place, expected), 0u);

    // The second way in: the same four columns are passed by pointer and must end up interleaved
    // row by row, with the same bits as the in-place result.
    const FeatureMatrix built = standardised_matrix({&columns[0], &columns[1], &columns[2], &columns[3]});
    EXPECT_EQ(built.rows, SPLIT_ROWS);
    EXPECT_EQ(built.cols, 4u);
    EXPECT_EQ(differing_cells(built, expected), 0u);
    EXPECT_EQ(built.at(5, 1), 0.0);
    EXPECT_TRUE(standardised_matrix({}).values.empty());
}

TEST(ClusterCount, KAndMinimumSizeTables) {
    // The pairs sit on both sides of each step and agree with n / 12 rounded down and held between
    // 2 and 5: 35 / 12 gives 2, 36 / 12 gives 3, 60 / 12 gives 5, and 8 is raised to 2.
    const std::pair<std::size_t, int> k_cases[] = {{8, 2},  {35, 2}, {36, 3}, {47, 3},
                                                   {48, 4}, {59, 4}, {60, 5}, {100000, 5}};
    for (auto [n, k] : k_cases)
        EXPECT_EQ(cluster_count(n), k) << n;
    // These agree with n / 20 rounded down but not below 5: 119 / 20 gives 5, 120 / 20 gives 6,
    // and 1019 / 20 still gives 50.
    const std::pair<std::size_t, std::size_t> size_cases[] = {{8, 5}, {119, 5}, {120, 6}, {1000, 50}, {1019, 50}};
    for (auto [n, minimum] : size_cases)
        EXPECT_EQ(minimum_cluster_size(n), minimum) << n;
}

// Three well-separated blobs in two dimensions.
FeatureMatrix three_blobs() {
    std::vector<std::vector<double>> rows;
    // Each blob is a 5 x 4 grid with steps of 0.1, at most 0.4 wide, while the closest centres are
    // about 14.1 apart. Rows 0 to 19, 20 to 39 and 40 to 59 belong to one blob each, which the
    // k-means test relies on.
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
        // Which number a blob receives is left open. The blob's first row sets the label the other
        // 19 must share, and the set afterwards proves that the three labels differ.
        int label = clustering.labels[static_cast<std::size_t>(blob * 20)];
        for (int point = 0; point < 20; ++point)
            EXPECT_EQ(clustering.labels[static_cast<std::size_t>(blob * 20 + point)], label);
        seen.insert(label);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_GT(clustering.inertia, 0.0);
    // The right split has an inertia of about 60 * (0.02 + 0.0125) = 1.95. Merging two blobs would
    // add at least 20 * 20 / 40 * 200 = 2000, so the limit of 30 separates the two cases clearly.
    EXPECT_LT(clustering.inertia, 60 * 0.5);
}

// Lloyd's fixed point: every row sits in the cluster whose mean is nearest to it. The bounds that
// let a sweep skip rows must never keep a row from a nearer centre, whether the rows form one block
// or several (the last one a single row, measured paired with itself), for one centre (no other to
// bound) or many. The blobs overlap at their edges, yet little enough for every run to settle completely.
TEST(KMeans, EveryRowEndsNearestToItsOwnClusterMean) {
    const struct {
        std::size_t rows;
        int k;
        double spacing;
    } cases[] = {{3000, 1, 2.5}, {3000, 4, 2.5}, {3000, 9, 4.0}, {2 * 16384 + 1, 4, 4.0}, {2 * 16384 + 1, 9, 4.0}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.rows << " rows, k = " << test.k);
        const auto k = static_cast<std::size_t>(test.k);
        FeatureMatrix matrix;
        matrix.rows = test.rows;
        matrix.cols = 3;
        for (std::size_t row = 0; row < matrix.rows; ++row) {
            // Row 5 with k = 4 and spacing 2.5 gives blob = 2.5. As 5 % 3 is 2, column 2 is
            // centred on 2.5 and the other two on 0.75, each moved by a sine of at most 1 in size.
            double blob = static_cast<double>(row % k) * test.spacing;
            for (std::size_t col = 0; col < 3; ++col)
                matrix.values.push_back(blob * (col == row % 3 ? 1.0 : 0.3) +
                                        std::sin(static_cast<double>(row * 3 + col)));
        }
        Clustering clustering = kmeans(matrix, test.k);
        // The means are rebuilt from the labels, so the check does not lean on any centre that
        // kmeans worked with.
        std::vector<std::vector<double>> means(k, std::vector<double>(3, 0.0));
        std::vector<double> counts(k, 0.0);
        for (std::size_t row = 0; row < matrix.rows; ++row) {
            auto label = static_cast<std::size_t>(clustering.labels[row]);
            counts[label] += 1;
            for (std::size_t col = 0; col < 3; ++col)
                means[label][col] += matrix.at(row, col);
        }
        for (std::size_t cluster = 0; cluster < k; ++cluster) {
            // An empty cluster would make the division below produce NaN, and comparisons with NaN
            // are false, so misplaced rows would go uncounted.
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
            // The row's own cluster also takes part in the loop below but can never count as
            // nearer. The 1e-9 forgives ties and rounding between the two ways of computing a
            // mean.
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
    // The second run overlaps the third, so state shared between concurrent calls would show up as
    // different labels. The thread writes second through a reference, so it may be read only after
    // the join.
    std::thread other([&] { second = kmeans(large, 5); });
    Clustering third = kmeans(large, 5);
    other.join();
    EXPECT_EQ(first.labels, second.labels);
    EXPECT_EQ(first.labels, third.labels);
    EXPECT_EQ(first.inertia, second.inertia);
}

TEST(KMeans, IdenticalPointsAndMoreClustersThanDistinctRowsNeverFail) {
    // Ten equal rows offer one distinct position for five clusters. Labels must stay in range and
    // the inertia must be exactly 0.
    FeatureMatrix zeros = matrix_of(std::vector<std::vector<double>>(10, {0.0, 0.0}));
    Clustering all_same = kmeans(zeros, 5);
    ASSERT_EQ(all_same.labels.size(), 10u);
    EXPECT_EQ(all_same.inertia, 0.0);
    for (int label : all_same.labels)
        EXPECT_TRUE(label >= 0 && label < 5);

    FeatureMatrix two_values = matrix_of({{0}, {0}, {0}, {0}, {1}, {1}, {1}, {1}});
    // Four clusters for two distinct values: an inertia of 0 means that no cluster mixes zeros
    // with ones, however the surplus clusters are dealt with.
    Clustering split = kmeans(two_values, 4);
    EXPECT_EQ(split.inertia, 0.0);
    EXPECT_NE(split.labels[0], split.labels[7]);
    for (int label : split.labels)
        EXPECT_TRUE(label >= 0 && label < 4);

    // Values that are not numbers must still give every row a cluster.
    FeatureMatrix broken = matrix_of({{1}, {std::nan("")}, {3}, {4}});
    // Just the number of labels is checked here; which cluster the NaN row joins is left open.
    EXPECT_EQ(kmeans(broken, 2).labels.size(), 4u);
}

TEST(Projection, LeadingComponentsWithAFixedSign) {
    // Points along the diagonal: the first component carries all the spread.
    FeatureMatrix matrix = matrix_of({{-2, -2.1}, {-1, -0.9}, {0, 0.1}, {1, 0.9}, {2, 2.0}});
    std::vector<ProjectedPoint> points = project_2d(matrix);
    ASSERT_EQ(points.size(), 5u);
    EXPECT_LT(points[0].x, 0.0);  // the dominant loading is positive, so the largest values project right
    EXPECT_GT(points[4].x, 0.0);
    // Both column means are 0, and the main axis is close to (1, 1) / sqrt(2), so the point (2, 2)
    // lands near 4 / sqrt(2) = 2 * sqrt(2).
    EXPECT_NEAR(points[4].x, std::sqrt(2.0) * 2.0, 0.1);
    double spread_x = 0, spread_y = 0;
    for (const auto& point : points) {
        spread_x += point.x * point.x;
        spread_y += point.y * point.y;
    }
    EXPECT_GT(spread_x, 50 * spread_y);

    // Negating the data leaves the covariance as it was, so the sign rule picks the same axis and
    // the points themselves change side. Without a fixed sign the picture could flip from one run
    // to another.
    FeatureMatrix flipped = matrix;
    for (double& value : flipped.values)
        value = -value;
    std::vector<ProjectedPoint> mirrored = project_2d(flipped);
    EXPECT_NEAR(mirrored[0].x, -points[0].x, 1e-9);
}

// The projection as a rank-one update of the covariance per row gives it, the way it was first written.
std::vector<ProjectedPoint> projected_by_rank_updates(const FeatureMatrix& matrix) {
    // Needs at least two columns, because the second axis is read from column cols - 2, and at
    // least one row for the division by count.
    const auto cols = static_cast<Eigen::Index>(matrix.cols);
    const double count = static_cast<double>(matrix.rows);
    Eigen::VectorXd mean = Eigen::VectorXd::Zero(cols);
    for (std::size_t row = 0; row < matrix.rows; ++row)
        for (Eigen::Index col = 0; col < cols; ++col)
            mean[col] += matrix.at(row, static_cast<std::size_t>(col));
    mean /= count;
    Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(cols, cols);
    Eigen::VectorXd centred(cols);
    for (std::size_t row = 0; row < matrix.rows; ++row) {
        for (Eigen::Index col = 0; col < cols; ++col)
            centred[col] = matrix.at(row, static_cast<std::size_t>(col)) - mean[col];
        covariance.selfadjointView<Eigen::Lower>().rankUpdate(centred);
    }
    // The rank updates fill just the lower triangle; this mirrors it into the upper one before the
    // whole matrix is divided.
    covariance = covariance.selfadjointView<Eigen::Lower>();
    covariance /= count;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    // Eigen returns the eigenvalues in increasing order, so the last two columns hold the
    // directions of greatest spread.
    std::array<Eigen::VectorXd, 2> axes = {solver.eigenvectors().col(cols - 1), solver.eigenvectors().col(cols - 2)};
    for (Eigen::VectorXd& axis : axes) {
        // An eigenvector is defined only up to its sign. The loading of largest size is made
        // positive, and on a tie the strict comparison keeps the lowest index.
        Eigen::Index largest = 0;
        for (Eigen::Index index = 1; index < axis.size(); ++index)
            if (std::fabs(axis[index]) > std::fabs(axis[largest]))
                largest = index;
        if (axis[largest] < 0)
            axis = -axis;
    }
    std::vector<ProjectedPoint> points(matrix.rows);
    for (std::size_t row = 0; row < matrix.rows; ++row) {
        double x = 0.0, y = 0.0;
        for (Eigen::Index col = 0; col < cols; ++col) {
            double value = matrix.at(row, static_cast<std::size_t>(col)) - mean[col];
            x += value * axes[0][col];
            y += value * axes[1][col];
        }
        points[row] = {x, y};
    }
    return points;
}

TEST(Projection, SplitSumsGiveWhatARankOneUpdatePerRowGives) {
    // Widths with a compiled-in column count and one without, on rows split across threads.
    for (std::size_t cols : {2u, 6u, 7u}) {
        FeatureMatrix matrix;
        matrix.rows = SPLIT_ROWS;
        matrix.cols = cols;
        // Column 1 adds half of column 0 of the same row, which was pushed just before and sits at
        // values[row * cols]. The columns are thus correlated, and the axes do not simply follow
        // the coordinates.
        for (std::size_t row = 0; row < SPLIT_ROWS; ++row)
            for (std::size_t col = 0; col < cols; ++col)
                matrix.values.push_back(std::sin(static_cast<double>(row * (col + 3) + col)) * (col + 1.5) +
                                        (col == 1 ? 0.5 * matrix.values[row * cols] : 0.0));
        const std::vector<ProjectedPoint> expected = projected_by_rank_updates(matrix);
        const std::vector<ProjectedPoint> points = project_2d(matrix);
        ASSERT_EQ(points.size(), expected.size()) << cols;
        std::size_t differing = 0;
        for (std::size_t row = 0; row < points.size(); ++row)
            differing += !same_bits(points[row].x, expected[row].x) || !same_bits(points[row].y, expected[row].y);
        EXPECT_EQ(differing, 0u) << cols << " columns";
    }
}

TEST(Projection, OneFeatureUsesTheColumnTwice) {
    // The three values average to 0, so the expected coordinates are the same whether or not the
    // column is centred.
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
