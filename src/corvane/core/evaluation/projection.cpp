#include "corvane/core/evaluation/projection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include <Eigen/Dense>

#include "corvane/core/evaluation/ranges.h"

namespace corvane::core::detail {

namespace {

std::vector<ProjectedPoint> columns_as_points(const FeatureMatrix& matrix) {
    std::vector<ProjectedPoint> points(matrix.rows);
    if (matrix.cols == 0)
        return points;
    const std::size_t second = matrix.cols > 1 ? 1 : 0;
    for (std::size_t row = 0; row < matrix.rows; ++row)
        points[row] = {matrix.at(row, 0), matrix.at(row, second)};
    return points;
}

// D below is the column count where known at compile time (0: the matrix's own), so that the
// running sums can stay in registers. Every sum runs over the rows in row order.

// A row of running sums, all zero: on the stack where the width is known at compile time.
template <std::size_t D>
auto zero_sums(std::size_t width) {
    using Row = std::conditional_t<D == 0, std::vector<double>, std::array<double, D>>;
    Row sums{};
    if constexpr (D == 0)
        sums.assign(width, 0.0);
    return sums;
}

// Each column's sum, into sums (all columns in one pass: the matrix is read straight through).
template <std::size_t D>
void add_columns(const FeatureMatrix& matrix, double* sums) {
    const std::size_t width = D == 0 ? matrix.cols : D;
    auto totals = zero_sums<D>(width);
    const double* values = matrix.values.data();
    for (std::size_t row = 0; row < matrix.rows; ++row)
        for (std::size_t col = 0; col < width; ++col)
            totals[col] += values[row * width + col];
    std::copy(totals.begin(), totals.end(), sums);
}

// Column i of the lower triangle of the sum of the centred rows' outer products, into
// lower[i * width + j] for j >= i: cell (j, i) gains centred[i] * centred[j] row after row, which is
// what a rank-one update per row adds. Each column is a task of its own.
template <std::size_t D>
void add_outer_products(const FeatureMatrix& matrix, const double* centre, std::size_t i, double* lower) {
    const std::size_t width = D == 0 ? matrix.cols : D;
    auto sums = zero_sums<D>(width);
    const double* values = matrix.values.data();
    const double centre_i = centre[i];
    for (std::size_t row = 0; row < matrix.rows; ++row) {
        const double* point = values + row * width;
        const double centred_i = point[i] - centre_i;
        for (std::size_t j = i; j < width; ++j)
            sums[j] += centred_i * (point[j] - centre[j]);
    }
    std::copy(sums.begin() + static_cast<std::ptrdiff_t>(i), sums.end(), lower + i * width + i);
}

// Calls work with the matrix's column count as a compile-time constant where it is small.
template <typename Work>
void with_width(std::size_t cols, const Work& work) {
    switch (cols) {
    case 2: return work(std::integral_constant<std::size_t, 2>());
    case 3: return work(std::integral_constant<std::size_t, 3>());
    case 4: return work(std::integral_constant<std::size_t, 4>());
    case 5: return work(std::integral_constant<std::size_t, 5>());
    case 6: return work(std::integral_constant<std::size_t, 6>());
    default: return work(std::integral_constant<std::size_t, 0>());
    }
}

// An eigenvector's sign is arbitrary; fixing it makes the landscape reproducible.
void orient(Eigen::VectorXd& axis) {
    Eigen::Index largest = 0;
    for (Eigen::Index index = 1; index < axis.size(); ++index)
        if (std::fabs(axis[index]) > std::fabs(axis[largest]))
            largest = index;
    if (axis[largest] < 0)
        axis = -axis;
}

}  // namespace

std::vector<ProjectedPoint> project_2d(const FeatureMatrix& matrix) {
    if (matrix.cols < 2 || matrix.rows == 0)
        return columns_as_points(matrix);
    const auto cols = static_cast<Eigen::Index>(matrix.cols);
    const double count = static_cast<double>(matrix.rows);

    const std::size_t width = matrix.cols;
    const double* values = matrix.values.data();

    std::vector<double> sums(width);
    with_width(width, [&](auto known) { add_columns<known()>(matrix, sums.data()); });
    Eigen::VectorXd mean(cols);
    for (Eigen::Index col = 0; col < cols; ++col)
        mean[col] = sums[static_cast<std::size_t>(col)];
    mean /= count;

    std::vector<double> centre(mean.data(), mean.data() + cols);
    std::vector<double> lower(width * width, 0.0);
    // One task per column of the sums, and one making the projected points' storage (its pages
    // first touched) beside them.
    std::vector<ProjectedPoint> points;
    auto step = [&](std::size_t task) {
        if (task < width)
            with_width(width,
                       [&](auto known) { add_outer_products<known()>(matrix, centre.data(), task, lower.data()); });
        else
            points.resize(matrix.rows);
    };
    for_each_task(width + 1, matrix.rows, step);
    Eigen::MatrixXd covariance = Eigen::MatrixXd::Zero(cols, cols);
    for (Eigen::Index i = 0; i < cols; ++i)
        for (Eigen::Index j = i; j < cols; ++j)
            covariance(j, i) = lower[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j)];
    covariance = covariance.selfadjointView<Eigen::Lower>();
    covariance /= count;

    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covariance);
    if (solver.info() != Eigen::Success)
        return columns_as_points(matrix);
    // Eigenvalues come in ascending order: the last two columns are the leading components.
    Eigen::VectorXd first = solver.eigenvectors().col(cols - 1);
    Eigen::VectorXd second = solver.eigenvectors().col(cols - 2);
    orient(first);
    orient(second);

    const std::vector<double> along_first(first.data(), first.data() + cols);
    const std::vector<double> along_second(second.data(), second.data() + cols);
    for_each_stretch(matrix.rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            double x = 0.0, y = 0.0;
            for (std::size_t col = 0; col < width; ++col) {
                double value = values[row * width + col] - centre[col];
                x += value * along_first[col];
                y += value * along_second[col];
            }
            points[row] = {x, y};
        }
    });
    return points;
}

}  // namespace corvane::core::detail
