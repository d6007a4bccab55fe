/*
 * Checks the conversion of UTF-16 and eight-bit code pages to UTF-8, where undecodable input
 * becomes U+FFFD and an unknown code page gives no result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/core/reader/encoding.h"

namespace corvane::core::detail {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(ReaderEncoding, DecodesUtf16PairsAndMarksBrokenUnits) {
    // The flag selects little-endian order: 3D D8 00 DE is the surrogate pair D83D DE00, which
    // encodes U+1F600.
    EXPECT_EQ(utf16_to_utf8(std::string("A\0\x3D\xD8\x00\xDE", 6), true), "A\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16_to_utf8(std::string("\xD8\x3D\x00"
                                        "A",
                                        4),
                            false),
              fffd + "A");  // lone high surrogate
    EXPECT_EQ(utf16_to_utf8(std::string("\x00\xDC"
                                        "B\0"
                                        "C",
                                        5),
                            true),
              fffd + "B" + fffd);  // lone low, odd byte
}

TEST(ReaderEncoding, ConvertsEightBitCodePagesAndRejectsUnknownOnes) {
    EXPECT_EQ(convert_to_utf8("\xCF\xF0\xE8", "CP1251"), std::optional<std::string>("При"));
    EXPECT_EQ(convert_to_utf8("\x80 \xE9", "CP1252"), std::optional<std::string>("€ é"));
    // CP1252 assigns no character to 0x81, so that byte alone is replaced and its neighbours
    // survive.
    EXPECT_EQ(convert_to_utf8("a\x81z", "CP1252"), std::optional<std::string>("a" + fffd + "z"));
    EXPECT_EQ(convert_to_utf8("abc", "NO-SUCH-CHARSET"), std::nullopt);
}

}  // namespace
}  // namespace corvane::core::detail
