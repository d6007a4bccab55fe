#pragma once

#include <string>

#include "corvane/core/evaluation/evaluation.h"

namespace corvane::webapp::testing {

/// A small optimisation export of 48 passes: a broad profitable plateau around Period 20, and a
/// third input named UseMartingale (a martingale switch) when `martingale` is set, else StopLoss.
std::string generated_export(bool martingale);

/// Every metric of generated_export mapped, with Period, Level and the given third input.
core::Mapping full_mapping(std::string third_input);

}  // namespace corvane::webapp::testing
