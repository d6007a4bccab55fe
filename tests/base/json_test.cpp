/*
 * Gives the same members to JsonObjectBuilder and to ordered_json's operator[] and expects the
 * same text from both.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corvane/base/json.h"

namespace corvane {
namespace {

TEST(JsonObjectBuilder, WritesWhatOperatorIndexWritesRepeatedKeysIncluded) {
    const std::vector<std::pair<std::string, nlohmann::ordered_json>> members = {
        {"b", 1}, {"a", "x"}, {"b", nullptr}, {"c", 2.5}, {"a", {1, 2}}};
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    JsonObjectBuilder builder;
    for (const auto& [key, value] : members) {
        expected[key] = value;
        builder.set(key, value);
    }
    nlohmann::ordered_json built = std::move(builder).take();
    EXPECT_EQ(built.dump(), expected.dump());
    // A repeated key keeps its first place but takes its last value: b stays in front and ends as
    // null.
    EXPECT_EQ(built.dump(), R"({"b":null,"a":[1,2],"c":2.5})");
    // Without members the result is an empty object, not null.
    EXPECT_EQ(std::move(JsonObjectBuilder()).take().dump(), "{}");
}

}  // namespace
}  // namespace corvane
