#pragma once

#include <cstddef>
#include <vector>

#include "corvane/core/evaluation/records.h"
#include "corvane/oos/comparison.h"
#include "corvane/simulator/challenge.h"

// Hand-built report inputs shared by the report tests and benchmarks (no test framework needed).
namespace corvane::testing {

/// A successful evaluation of a healthy strategy with three inputs, drawdown and trades mapped, and seeded
/// projections and series for this many passes (the texts read 240 passes whatever the count).
core::EvalResult healthy_result(std::size_t passes = 240);
/// healthy_result() with this many inputs, named Param01, Param02, … (none a part of another), stabilities in turn.
core::EvalResult healthy_result_with_inputs(std::size_t inputs, std::size_t passes = 240);
/// Two challenge results as the web route makes them (FTMO, then The5ers).
std::vector<simulator::ChallengeResult> two_sims();
/// A robust out-of-sample comparison with an efficiency and five rows.
oos::OosComparison robust_comparison();

}  // namespace corvane::testing
