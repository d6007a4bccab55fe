/*
 * Checks how delimited text becomes a Table: separator choice, quoting, blank lines, number
 * recognition, column naming, decoding and refusals. Each test sends literal or generated bytes
 * through read_any together with a file name. Inputs that should parse go through read_ok and are
 * compared by names, cells, kinds or numbers, while inputs that should fail keep the read_any
 * result so that the error message can be examined. The tests share no state.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/formats.h"
#include "core/reader/test_support.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

using testing::cells_of;
using testing::names_of;

// Hands back the Table itself, so only inputs that must parse belong here. The sniffing cases vary
// the name to show that the extension does not decide the separator.
Table read_ok(std::string_view data, std::string_view name = "upload.csv") {
    return testing::table_ok(read_any(data, name));
}

struct SniffCase {
    const char* label;
    std::string text;
    std::string filename;
    std::vector<std::string> names;
};

TEST(ReaderDelimited, SniffsTheSeparatorOnTheFirstLine) {
    // The expected names reveal which separator was chosen. Five tabs against five commas give
    // tabs, three semicolons against three commas give commas, and two tabs win over four
    // semicolons, so the highest count does not settle it alone. The last three cases show that
    // sniffing can stop before the header row ends: in "a,b\vc;d;e" only "a,b" is counted, which
    // gives a comma, yet the vertical tab stays inside the second name.
    const std::vector<SniffCase> cases = {
        {"tabs tie commas", "a,1\tb,2\tc,3\td,4\te,5\tf\n", "x.csv", {"a,1", "b,2", "c,3", "d,4", "e,5", "f"}},
        {"semicolons tie commas", "a;b,c;d,e;f,g\n", "x.csv", {"a;b", "c;d", "e;f", "g"}},
        {"more semicolons", "a;b;c;d,e;f\n", "x.csv", {"a", "b", "c", "d,e", "f"}},
        {"tabs beat semicolons", "a;b;c\td;e;f\tg\n", "x.csv", {"a;b;c", "d;e;f", "g"}},
        {"tsv name is not forced to tabs", "a,b,c\td\n", "report.tsv", {"a", "b", "c\td"}},
        {"blank first line sniffs as comma", "\na;b;c\n", "x.csv", {"a;b;c"}},
        {"vertical tab ends the first line", "a,b\vc;d;e\n", "x", {"a", "b\vc;d;e"}},
        {"U+2028 ends the first line", "a;b\xE2\x80\xA8,,,\n", "x", {"a", "b\xE2\x80\xA8,,,"}},
        {"U+0085 ends the first line", "a\xC2\x85;;,b\n", "x", {"a\xC2\x85;;", "b"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(names_of(read_ok(test.text, test.filename)), test.names);
    }
}

TEST(ReaderDelimited, ParsesQuotesBlankLinesAndMissingCells) {
    // The empty line and the line of three spaces yield no row, which leaves three. Doubled quotes
    // inside a quoted field become one, a quoted line feed stays in the cell, and the quote in x"y
    // is literal because the field does not begin with it.
    Table table = read_ok(
        "name,value,note\r\n"
        "\r\n"
        "\"a,b\",1,\"say \"\"hi\"\"\"\r\n"
        "   \n"
        "\"multi\nline\",,\"\"\r\n"
        " padded ,2.5e3,x\"y\n");
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"name", "value", "note"}));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{
                                   {"a,b", "1", "say \"hi\""},
                                   {"multi\nline", "", ""},
                                   {" padded ", "2500", "x\"y"},
                               }));
    const Column& value = table.columns[1];
    EXPECT_EQ(value.kind(0), CellKind::number);
    EXPECT_EQ(value.kind(1), CellKind::missing);
    // A quoted empty field counts as missing, just like the unquoted one before it.
    EXPECT_EQ(table.columns[2].kind(1), CellKind::missing);
    EXPECT_EQ(table.columns[0].kind(2), CellKind::text);
}

TEST(ReaderDelimited, DeliversNumbersOnlyForWholeNumericFields) {
    // Only the first three fields are numbers. A space on either side, a leading plus, a
    // hexadecimal prefix or trailing letters make the whole field text; no partial 12 is taken
    // from 12abc.
    Table table = read_ok("v\n12\n-0.5\n1e-3\n 7\n7 \n+3\n0x10\n12abc\n");
    const Column& column = table.columns[0];
    std::vector<CellKind> kinds;
    for (std::size_t row = 0; row < table.row_count(); ++row)
        kinds.push_back(column.kind(row));
    using K = CellKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::number, K::number, K::number, K::text, K::text, K::text, K::text, K::text}));
    EXPECT_DOUBLE_EQ(column.number(1), -0.5);
}

TEST(ReaderDelimited, PlainDecimalsReadToTheSameDoubleAsFromChars) {
    // These fields probe rounding, signs and leading zeros. 9007199254740993 is 2^53 + 1, which no
    // double holds, so it must round exactly as from_chars rounds it.
    std::vector<std::string> fields = {"0.1",
                                       "2.675",
                                       "-0.0",
                                       "9007199254740992",
                                       "9007199254740993",
                                       "123456789012345.6",
                                       "0.000000000000001",
                                       "1.7976931348623157",
                                       "4503599627370496.5",
                                       "00012.5000"};
    std::mt19937_64 generator(99);
    for (int index = 0; index < 20'000; ++index) {
        std::string field = std::to_string(generator() % 100'000'000'000ULL);
        std::size_t point = generator() % (field.size() + 1);
        // Position 0 moves to 1 so that no field starts with the point, and a position equal to
        // the length leaves an integer. For 12345, position 3 gives 123.45, 0 gives 1.2345 and 5
        // changes nothing.
        if (point < field.size())
            field.insert(point == 0 ? 1 : point, ".");
        fields.push_back((generator() % 2 ? "-" : "") + field);
    }
    std::string csv = "v\n";
    for (const auto& field : fields)
        csv += field + "\n";
    Table table = read_ok(csv);
    ASSERT_EQ(table.row_count(), fields.size());
    for (std::size_t row = 0; row < fields.size(); ++row) {
        double expected = 0;
        std::from_chars(fields[row].data(), fields[row].data() + fields[row].size(), expected);
        ASSERT_EQ(table.columns[0].kind(row), CellKind::number) << fields[row];
        double actual = table.columns[0].number(row);
        // Comparing bytes instead of values tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << fields[row];
        double direct = 0;
        ASSERT_TRUE(detail::parse_number(fields[row], direct));
        ASSERT_EQ(std::memcmp(&direct, &expected, sizeof direct), 0) << fields[row];
    }
}

TEST(ReaderDelimited, RaggedRowsArePaddedAndExtraFieldsKept) {
    // The widest row sets the table's width, here four, so the three-name header gains a name
    // built from the zero-based column position.
    Table table = read_ok("a,b,c\n1\n1,2,3,4\n");
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"a", "b", "c", "Unnamed: 3"}));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{{"1", "", "", ""}, {"1", "2", "3", "4"}}));
}

TEST(ReaderDelimited, TrailingSeparatorMakesAnEmptyNamedColumn) {
    Table table = read_ok("x,y,\n1,2,\n3,4,");
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"x", "y", "Unnamed: 2"}));
    EXPECT_EQ(table.row_count(), 2u);
    EXPECT_TRUE(table.columns[2].is_missing(1));
}

TEST(ReaderDelimited, RepeatedAndEmptyNamesBecomeDistinct) {
    Table table = read_ok(",a,a,b\n1,2,3,4\n");
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"Unnamed: 0", "a", "a.1", "b"}));
}

TEST(ReaderDelimited, HeaderOnlyGivesZeroRows) {
    Table table = read_ok("20,2,14,150855.6");
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"20", "2", "14", "150855.6"}));
    EXPECT_EQ(table.row_count(), 0u);
}

TEST(ReaderDelimited, DecodesByteOrderMarksAndReplacesInvalidBytes) {
    EXPECT_EQ(names_of(read_ok("\xEF\xBB\xBFn,pf\n1,2\n")), (std::vector<std::string>{"n", "pf"}));

    std::string utf16le("\xFF\xFE", 2);
    for (char c : std::string("a;b\n1,5;x\n")) {
        utf16le.push_back(c);
        utf16le.push_back('\0');
    }
    Table from_utf16 = read_ok(utf16le);
    EXPECT_EQ(names_of(from_utf16), (std::vector<std::string>{"a", "b"}));
    EXPECT_DOUBLE_EQ(from_utf16.columns[0].number(0), 1.5);

    // The length is explicit because the text holds NUL bytes, and the literal is split so that \0
    // and 1 do not merge into one octal escape. The bytes 04 30 are U+0430, which is D0 B0 in
    // UTF-8.
    std::string utf16be(
        "\xFE\xFF\0P\0r\x04\x30\0\n\0"
        "1",
        12);
    EXPECT_EQ(names_of(read_ok(utf16be)), (std::vector<std::string>{"Pr\xD0\xB0"}));

    // A cut-off sequence becomes one replacement character and swallows nothing after it: the line
    // feed behind C3 still ends the header, and E2 80 gives a single mark before the comma.
    Table invalid = read_ok("na\xFFme,v\xC3\n\xE2\x80,1\n");
    EXPECT_EQ(names_of(invalid), (std::vector<std::string>{"na\xEF\xBF\xBDme", "v\xEF\xBF\xBD"}));
    EXPECT_EQ(invalid.columns[0].text_form(0), "\xEF\xBF\xBD");
}

TEST(ReaderDelimited, ReadsDecimalCommasOnlyInSemicolonFiles) {
    struct Case {
        const char* field;
        bool number;
        double value;
    };
    // Thousands groups must be regular. 1.234,56 reads as 1234.56, but 1.23,4 has a group of two
    // digits, 1234.567,8 starts with four, and 1.234 567,5 mixes point and space, so these stay
    // text. The comma needs digits on both sides. The value is not looked at when number is false.
    const std::vector<Case> cases = {
        {"1,5", true, 1.5},
        {"-12,25", true, -12.25},
        {"1.234,56", true, 1234.56},
        {"1 234 567,5", true, 1234567.5},
        {"1234,5", true, 1234.5},
        {"1.5", true, 1.5},
        {"1.23,4", false, 0},
        {"1234.567,8", false, 0},
        {",5", false, 0},
        {"1,", false, 0},
        {"1,5,6", false, 0},
        {"1.234 567,5", false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.field);
        Table table = read_ok(std::string("a;b\n") + test.field + ";x\n");
        const Column& column = table.columns[0];
        ASSERT_EQ(column.kind(0), test.number ? CellKind::number : CellKind::text);
        if (test.number) {
            EXPECT_DOUBLE_EQ(column.number(0), test.value);
        }
    }
    // A comma-separated file keeps "1,5" as the text it is (quoted, it is one field).
    Table comma = read_ok("a,b\n\"1,5\",x\n");
    EXPECT_EQ(comma.columns[0].kind(0), CellKind::text);
}

TEST(ReaderDelimited, FailsWithMessagesForUnreadableText) {
    struct Case {
        const char* label;
        std::string data;
        std::string message;
    };
    // For an unclosed quote the message names the line where it opens, not the end of the data
    // where the search stops. The control-byte literal is split because \x05 would otherwise take
    // in the hexadecimal letters that follow.
    const std::vector<Case> cases = {
        {"empty", "", "The file is empty."},
        {"blank lines only", "\n \r\n\t\n", "The file holds no data: every line is blank."},
        {"quote never closed", "a,b\n1,2\n\"3,4\n5,6\n", "A quoted field that opens on line 3 is never closed."},
        {"NUL bytes", std::string("a,b\n1\0,2\n", 9),
         "This file holds binary data, not text. Export the results as CSV, XLSX or XML."},
        {"control bytes",
         "\x01\x02\x03\x04\x05"
         "abcdefgh",
         "This file holds binary data, not text. Export the results as CSV, XLSX or XML."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto result = read_any(test.data, "x.csv");
        EXPECT_ERROR_MESSAGE(result, test.message);
    }
}

TEST(ReaderDelimited, RefusesATableThatPaddingWouldBlowUp) {
    // A short file whose last line is very wide would otherwise pad every earlier row to its width.
    std::string data = "a\n";
    for (int row = 0; row < 300'000; ++row)
        data += "1\n";
    // This line has 100,001 fields. Padding the 300,000 rows before it to that width would turn a
    // file of about 700 KB into some 30 billion cells.
    data += std::string(100'000, ',') + "\n";
    auto result = read_any(data, "x.csv");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("too large to analyse"), std::string::npos);
}

}  // namespace
}  // namespace corvane::core
