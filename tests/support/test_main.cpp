#include <gtest/gtest.h>

#include "corvane/core/reader/worker.h"

// Reading an .xls re-launches the running executable as a worker; in a test that is this program.
int main(int argc, char** argv) {
    if (auto code = corvane::core::run_worker_if_requested(argc, argv))
        return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
