#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::core::detail {

/// A dense row-major matrix of reals: one row per pass, one column per feature.
struct FeatureMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;  // rows * cols, row-major

    double at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
    double& at(std::size_t row, std::size_t col) { return values[row * cols + col]; }
};

/// Subtracts each column's mean and divides by its population standard deviation;
/// a column whose values are all equal becomes all zeros.
void standardise(FeatureMatrix& matrix);

/// Number of clusters for n passes: max(2, min(5, n / 12)).
int cluster_count(std::size_t n_passes);

/// Smallest size of an eligible cluster: max(5, floor(0.05 * n)).
std::size_t minimum_cluster_size(std::size_t n_passes);

/// Outcome of one clustering.
struct Clustering {
    std::vector<int> labels;  // one cluster number in [0, k) per row
    double inertia = 0.0;     // within-cluster sum of squared distances
};

/// k-means (k at most 255) with k-means++ seeding and `restarts` independent runs drawn from generators derived
/// from `seed`; the lowest inertia wins, ties going to the earlier restart. Deterministic for
/// equal inputs, whatever the thread count.
Clustering kmeans(const FeatureMatrix& matrix, int k, std::uint64_t seed = 42, int restarts = 10);

}  // namespace corvane::core::detail
