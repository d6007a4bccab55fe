#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::core::detail {

/// The standard allocator, except that growing a vector leaves the new elements uninitialised.
/// A matrix of a million passes is tens of megabytes: zeroed on one thread before being filled,
/// its pages would all be first touched (and faulted in) by that one thread.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

    /// Default-initialises: nothing is written for a real.
    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    /// Constructs from the arguments, as the standard allocator does.
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

/// A dense row-major matrix of reals: one row per pass, one column per feature.
struct FeatureMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double, UninitialisedAllocator<double>> values;  // rows * cols, row-major

    double at(std::size_t row, std::size_t col) const { return values[row * cols + col]; }
    double& at(std::size_t row, std::size_t col) { return values[row * cols + col]; }
};

/// Subtracts each column's mean and divides by its population standard deviation;
/// a column whose values are all equal becomes all zeros.
void standardise(FeatureMatrix& matrix);

/// The matrix of the given columns (all of one length, one matrix column each, in order),
/// standardised: bit for bit what copying them into a matrix and calling standardise gives.
FeatureMatrix standardised_matrix(const std::vector<const std::vector<double>*>& columns);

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
