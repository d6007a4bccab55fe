#pragma once

#include <string>

namespace corvane::testing {

/// Absolute path of a file under the shared samples folder (e.g. "sweep_csv/x.csv").
std::string sample_path(const std::string& relative);
/// The whole file as bytes; fails the current test when it cannot be read.
std::string read_bytes(const std::string& path);

}  // namespace corvane::testing
