/*
 * Runs the UTF-8 repair, validation, decoding and encoding functions over the same byte strings
 * and checks that they agree with each other. Ill-formed input is replaced either once per broken
 * sequence or once per byte, and each case lists both results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/base/utf8.h"

namespace corvane {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

// The two results differ only for truncated sequences: E2 80 before "A" gives one replacement by
// subpart and two by byte. In the overlong, surrogate and out-of-range cases no byte pair is a
// valid beginning, so both ways replace each byte.
struct RepairCase {
    const char* label;
    std::string bytes;
    std::string per_subpart;  // repair_utf8
    std::string per_byte;     // repair_utf8_bytewise
};

TEST(Utf8, RepairsIllFormedInputBySubpartOrByByte) {
    const std::vector<RepairCase> cases = {
        {"valid text is kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"truncated three-byte sequence",
         "\xE2\x80"
         "A",
         fffd + "A", fffd + fffd + "A"},
        {"overlong two-byte form", "\xC0\x80", fffd + fffd, fffd + fffd},
        {"overlong three-byte form", "\xE0\x80\x80", fffd + fffd + fffd, fffd + fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd, fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, fffd + fffd + fffd + fffd},
        {"lone continuation byte", "x\x80y", "x" + fffd + "y", "x" + fffd + "y"},
        {"truncated at the end", "ok\xF0\x9F\x98", "ok" + fffd, "ok" + fffd + fffd + fffd},
        {"Latin-1 byte", "caf\xE9", "caf" + fffd, "caf" + fffd},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(repair_utf8(test.bytes), test.per_subpart);
        EXPECT_EQ(repair_utf8_bytewise(test.bytes), test.per_byte);
        EXPECT_EQ(valid_utf8(test.bytes), test.per_subpart);
        // Input is valid exactly when repairing it changes nothing.
        EXPECT_EQ(is_valid_utf8(test.bytes), test.bytes == test.per_subpart);
        std::string encoded;
        // decode_utf8 replaces byte by byte, so encoding its result again gives per_byte, not
        // per_subpart.
        for (char32_t code : decode_utf8(test.bytes))
            append_utf8(encoded, code);
        EXPECT_EQ(encoded, test.per_byte);
    }
}

TEST(Utf8, EncodesAndDecodesEveryLength) {
    const std::u32string codes = {U'A', 0xE9, 0x20AC, 0x1F600, 0x10FFFF};
    std::string text;
    for (char32_t code : codes)
        append_utf8(text, code);
    EXPECT_EQ(text, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    EXPECT_EQ(decode_utf8(text), codes);
    // Offsets count bytes: the two-byte character starts at 1, the three-byte one at 3 and the
    // four-byte one at 6.
    EXPECT_EQ(utf8_sequence_length(text, 1), 2u);
    EXPECT_EQ(utf8_sequence_length(text, 2), 0u);  // a continuation byte starts nothing
    EXPECT_EQ(utf8_sequence_length(text, 6), 4u);
}

}  // namespace
}  // namespace corvane
