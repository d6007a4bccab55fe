#include "corvane/core/evaluation/projection.h"

#include <cmath>

#include <Eigen/Dense>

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

    std::vector<ProjectedPoint> points(matrix.rows);
    for (std::size_t row = 0; row < matrix.rows; ++row) {
        double x = 0.0, y = 0.0;
        for (Eigen::Index col = 0; col < cols; ++col) {
            double value = matrix.at(row, static_cast<std::size_t>(col)) - mean[col];
            x += value * first[col];
            y += value * second[col];
        }
        points[row] = {x, y};
    }
    return points;
}

}  // namespace corvane::core::detail
