/*
 * Checks that CORVANE_TRY unwraps a value or returns the failure from the enclosing function, for
 * ErrorOr of int and of void. The helpers call one another in a chain, so a failure in parse_digit
 * must climb through each caller with its message unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "corvane/base/error_or.h"

namespace corvane {
namespace {

ErrorOr<int> parse_digit(char c) {
    if (c < '0' || c > '9')
        return Error{std::string("not a digit: ") + c};
    return c - '0';
}

ErrorOr<int> sum_of_digits(const std::string& text) {
    int sum = 0;
    for (char c : text)
        sum += CORVANE_TRY(parse_digit(c));
    return sum;
}

ErrorOr<void> check_digits(const std::string& text) {
    CORVANE_TRY(sum_of_digits(text));
    return {};
}

ErrorOr<int> digits_checked_twice(const std::string& text) {
    CORVANE_TRY(check_digits(text));
    return static_cast<int>(text.size());
}

TEST(ErrorOr, TryYieldsValuesAndReturnsTheFirstFailure) {
    ErrorOr<int> sum = sum_of_digits("123");
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(*sum, 6);

    // The loop ends at x, so y is never parsed and the 1 already summed is dropped.
    ErrorOr<int> failed = sum_of_digits("1x2y");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "not a digit: x");
    // An Error built from a message alone has the kind user.
    EXPECT_EQ(failed.error().kind, ErrorKind::user);
}

TEST(ErrorOr, VoidFormCarriesSuccessOrTheFailureAndItsKind) {
    EXPECT_TRUE(check_digits("42").ok());
    // The 2 is the text's length, not its digit sum of 6.
    EXPECT_EQ(*digits_checked_twice("42"), 2);

    ErrorOr<int> failed = digits_checked_twice("4-");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "not a digit: -");

    ErrorOr<void> internal = Error{"worker died", ErrorKind::internal};
    ASSERT_FALSE(internal.ok());
    EXPECT_EQ(internal.error().kind, ErrorKind::internal);
}

}  // namespace
}  // namespace corvane
