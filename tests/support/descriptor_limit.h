#pragma once

// Makes the process run out of file descriptors on purpose, to reach failures no input can cause.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace corvane::testing {

/// While alive, lets only `spare` more descriptors be opened (counting from the lowest free
/// numbers), then puts the old limit back. No other thread may open descriptors meanwhile.
class DescriptorLimit {
public:
    explicit DescriptorLimit(int spare) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &original_), 0);
        rlimit lowered = original_;
        lowered.rlim_cur = static_cast<rlim_t>(nth_free_descriptor(spare));
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~DescriptorLimit() { EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &original_), 0); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    /// The number of the (index + 1)-th lowest descriptor not in use.
    static int nth_free_descriptor(int index) {
        std::vector<int> probes;
        for (int count = 0; count <= index; ++count)
            probes.push_back(dup(STDERR_FILENO));
        for (int probe : probes)
            close(probe);
        return probes.back();
    }

    rlimit original_{};
};

}  // namespace corvane::testing
