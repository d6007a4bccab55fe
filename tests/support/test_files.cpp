/*
 * Finds shared sample files and loads them as raw bytes; a path that cannot be opened fails the
 * test yet still returns an empty string.
 */
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace corvane::testing {

std::string sample_path(const std::string& relative) { return std::string(CORVANE_SAMPLES_DIR) + "/" + relative; }

std::string read_bytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    EXPECT_TRUE(stream.good()) << "cannot open " << path;
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
}

}  // namespace corvane::testing
