#pragma once

// Assertions on ErrorOr failures: one check that says what was held when the message is not the expected one.

#include <gtest/gtest.h>

#include <string_view>

#include "corvane/base/error_or.h"

namespace corvane::testing {

/// Success when result holds a failure whose message equals expected; the failure text shows what was held.
template <typename T>
::testing::AssertionResult failed_with_message(const char* result_text, const char* /*expected_text*/,
                                               const ErrorOr<T>& result, std::string_view expected) {
    if (result.ok())
        return ::testing::AssertionFailure()
               << result_text << " succeeded; expected it to fail with\n  \"" << expected << "\"";
    if (result.error().message == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result_text << " failed with\n  \"" << result.error().message
                                         << "\"\nexpected\n  \"" << expected << "\"";
}

}  // namespace corvane::testing

/// Expects the ErrorOr expression (evaluated once) to fail with exactly this message.
#define EXPECT_ERROR_MESSAGE(expression, message) \
    EXPECT_PRED_FORMAT2(::corvane::testing::failed_with_message, expression, message)
/// As EXPECT_ERROR_MESSAGE, ending the test when it does not hold.
#define ASSERT_ERROR_MESSAGE(expression, message) \
    ASSERT_PRED_FORMAT2(::corvane::testing::failed_with_message, expression, message)
