/*
 * Feeds literal byte strings to the UTF-8 repair, UTF-16 decoding and code-page conversion
 * functions and compares the results with UTF-8 written out by hand. Broken input must come back
 * as U+FFFD, kept in one shared constant, while an unknown code page must give an empty optional.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/reader_encoding.h"

namespace corvane::core::detail {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(ReaderEncoding, ReplacesEachMaximalIllFormedSubpartOnce) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string repaired;
    };
    // The number of markers depends on where a sequence stops being possible: E2 80 is a legal
    // start, so it gives one marker, but ED may not be followed by A0, so ED A0 80 gives three.
    const std::vector<Case> cases = {
        {"valid text is kept", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"truncated three-byte sequence", "\xE2\x80" "A", fffd + "A"},
        {"overlong two-byte form", "\xC0\x80", fffd + fffd},
        {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"lone continuation byte", "x\x80y", "x" + fffd + "y"},
        {"truncated at the end", "ok\xF0\x9F\x98", "ok" + fffd},
        {"Latin-1 byte", "caf\xE9", "caf" + fffd},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(repair_utf8(test.bytes), test.repaired);
        EXPECT_EQ(is_valid_utf8(test.bytes), test.bytes == test.repaired);
        EXPECT_TRUE(is_valid_utf8(repair_utf8(test.bytes)));
    }
}

TEST(ReaderEncoding, DecodesUtf16PairsAndMarksBrokenUnits) {
    // The length is passed because the literal holds zero bytes. Little-endian, its units are
    // 0041, D83D and DE00, and the last two pair up as U+1F600.
    EXPECT_EQ(utf16_to_utf8(std::string("A\0\x3D\xD8\x00\xDE", 6), true), "A\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16_to_utf8(std::string("\xD8\x3D\x00" "A", 4), false), fffd + "A");  // lone high surrogate
    EXPECT_EQ(utf16_to_utf8(std::string("\x00\xDC" "B\0" "C", 5), true), fffd + "B" + fffd);  // lone low, odd byte
}

TEST(ReaderEncoding, ConvertsEightBitCodePagesAndRejectsUnknownOnes) {
    EXPECT_EQ(convert_to_utf8("\xCF\xF0\xE8", "CP1251"), std::optional<std::string>("При"));
    EXPECT_EQ(convert_to_utf8("\x80 \xE9", "CP1252"), std::optional<std::string>("€ é"));
    EXPECT_EQ(convert_to_utf8("a\x81z", "CP1252"), std::optional<std::string>("a" + fffd + "z"));
    EXPECT_EQ(convert_to_utf8("abc", "NO-SUCH-CHARSET"), std::nullopt);
}

}  // namespace
}  // namespace corvane::core::detail
