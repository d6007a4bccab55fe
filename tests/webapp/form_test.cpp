/*
 * Tests the reading of posted forms: multipart bodies fed in pieces, the boundary taken from the
 * content type, and URL-encoded fields. The main rule is that the parsed form must not depend on
 * where the body is cut, so one sample body goes in many ways and meets the same expectations each
 * time.
 */
#include <gtest/gtest.h>

#include <string>

#include "corvane/webapp/form.h"

namespace corvane::webapp {
namespace {

// Each part covers one hazard: text before and after the parts that must be ignored, escaped
// quotes in a filename, and data that begins like a delimiter but turns into "--XyQ", so bytes
// held back as a possible boundary must be given back. The last part is a file input with nothing
// chosen.
const std::string body =
    "preamble\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"token\"\r\n\r\n"
    "abc\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".csv\"\r\n"
    "Content-Type: text/csv\r\n\r\n"
    "x,y\r\n--XyQnot a boundary\r\n1,2\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"oos_file\"; filename=\"\"\r\n\r\n"
    "\r\n"
    "--XyZ--\r\n"
    "epilogue";

// Needs a parser that has been fed the whole body. An empty filename still makes a file, found
// with empty data, whereas a plain field is not found as a file.
void expect_parts(MultipartParser& parser) {
    ASSERT_TRUE(parser.complete());
    Form& form = parser.form();
    EXPECT_EQ(form.field("token"), "abc");
    ASSERT_NE(form.file("file"), nullptr);
    EXPECT_EQ(form.file("file")->filename, "a \"b\".csv");
    EXPECT_EQ(form.file("file")->data, "x,y\r\n--XyQnot a boundary\r\n1,2");
    ASSERT_NE(form.file("oos_file"), nullptr);
    EXPECT_EQ(form.file("oos_file")->filename, "");
    EXPECT_EQ(form.file("oos_file")->data, "");
    EXPECT_EQ(form.file("token"), nullptr);
}

TEST(Multipart, SameFormWhereverTheBodyIsSplit) {
    // The first and last splits feed an empty piece, which must be accepted.
    for (std::size_t split = 0; split <= body.size(); ++split) {
        MultipartParser parser("XyZ");
        ASSERT_TRUE(parser.feed(std::string_view(body).substr(0, split))) << split;
        ASSERT_TRUE(parser.feed(std::string_view(body).substr(split))) << split;
        expect_parts(parser);
    }
    MultipartParser bytewise("XyZ");
    for (char byte : body)
        ASSERT_TRUE(bytewise.feed(std::string_view(&byte, 1)));
    expect_parts(bytewise);
}

TEST(Multipart, MalformedBodiesFailOrStayIncomplete) {
    MultipartParser no_name("XyZ");
    EXPECT_FALSE(no_name.feed("--XyZ\r\nContent-Disposition: form-data\r\n\r\nx\r\n--XyZ--"));
    // After the boundary, "junk" is neither a line end nor the closing dashes.
    MultipartParser junk("XyZ");
    EXPECT_FALSE(junk.feed("--XyZjunk\r\n"));
    MultipartParser cut("XyZ");
    // A cut body is no error while feeding, since more could follow; only complete() tells that it
    // ended early.
    EXPECT_TRUE(cut.feed("--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhalf"));
    EXPECT_FALSE(cut.complete());
}

// Browsers send no preamble; one longer than a header block is refused, whether the body comes
// whole or in pieces of any size.
TEST(Multipart, PreambleLimitHoldsHoweverTheBodyArrives) {
    const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--XyZ--\r\n";
    // 16384 bytes are the most allowed and 16385 the first refused. In pieces of 17 a new piece
    // starts at byte 16388, inside the delimiter, so the limit is also tried with a split
    // boundary.
    for (std::size_t preamble : {std::size_t{16 * 1024}, std::size_t{16 * 1024 + 1}}) {
        const std::string whole = std::string(preamble, 'p') + "\r\n" + form;
        for (std::size_t piece : {whole.size(), std::size_t{1000}, std::size_t{17}}) {
            SCOPED_TRACE(testing::Message() << preamble << " bytes of preamble in pieces of " << piece);
            MultipartParser parser("XyZ");
            bool fed = true;
            for (std::size_t offset = 0; offset < whole.size() && fed; offset += piece)
                fed = parser.feed(std::string_view(whole).substr(offset, piece));
            EXPECT_EQ(fed, preamble == 16 * 1024);
            EXPECT_EQ(parser.complete(), preamble == 16 * 1024);
        }
    }
}

// The media type ignores case, other parameters are skipped and quotes are removed, but leading
// dashes belong to the boundary.
TEST(Multipart, BoundaryOfTheContentType) {
    EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=----abc"), "----abc");
    EXPECT_EQ(multipart_boundary("Multipart/Form-Data; charset=utf-8; boundary=\"q r\""), "q r");
    EXPECT_EQ(multipart_boundary("application/x-www-form-urlencoded"), std::nullopt);
    EXPECT_EQ(multipart_boundary("multipart/form-data"), std::nullopt);
}

// A plus sign decodes to a space and %3C to "<". An empty field gives an empty string, a missing
// one gives nothing.
TEST(UrlEncoded, RepeatedFieldsKeepTheirOrder) {
    Form form = parse_urlencoded("params=Zeta&token=t&params=Alpha+One&params=%3Cb%3E&metric_pf=");
    EXPECT_EQ(form.all("params"), (std::vector<std::string>{"Zeta", "Alpha One", "<b>"}));
    EXPECT_EQ(form.field("metric_pf"), "");
    EXPECT_EQ(form.field("missing"), std::nullopt);
}

}  // namespace
}  // namespace corvane::webapp
