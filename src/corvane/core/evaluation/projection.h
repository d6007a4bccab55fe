#pragma once

#include <vector>

#include "corvane/core/evaluation/clustering.h"
#include "corvane/core/evaluation/records.h"

namespace corvane::core::detail {

/// Projects the (standardised) rows onto their first two principal components, each axis oriented
/// so that its largest-magnitude loading is positive. With one column the column itself serves as
/// both coordinates.
std::vector<ProjectedPoint> project_2d(const FeatureMatrix& matrix);

}  // namespace corvane::core::detail
