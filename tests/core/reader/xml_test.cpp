/*
 * These tests feed small literal documents to the SpreadsheetML reader and to the generic XML
 * reader behind read_any, then compare column names and cells, or the exact error message.
 * Spreadsheet rows take their names from the first row, while generic rows take them from
 * attributes, child elements or the row element itself. Further tests drive the XmlScanner
 * underneath with the same document cut into pieces of different sizes and require identical
 * events and fault offsets. The last test covers the UTF-8 and NUL checks on documents of about
 * ten mebibytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/base/utf8.h"
#include "corvane/core/reader/reader.h"
#include "corvane/core/reader/xml.h"
#include "core/reader/test_support.h"
#include "support/error_assertions.h"

namespace corvane::core {
namespace {

using detail::read_spreadsheetml;
using testing::names_of;

// Absent cells are shown as "<missing>", so an expectation can tell them from cells that hold an
// empty string.
std::vector<std::vector<std::string>> cells_of(const Table& table) { return testing::cells_of(table, "<missing>"); }

Table spreadsheet_ok(std::string_view xml) { return testing::table_ok(read_spreadsheetml(xml)); }

// The first of the given rows becomes the header, so callers pass the header row along with the
// data rows.
std::string workbook(const std::string& rows) {
    return "<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
           "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
           "<Worksheet ss:Name=\"Results\"><Table>" +
           rows + "</Table></Worksheet></Workbook>";
}

// An index moves a cell forward only: in the last row the cell with index 1 comes after two
// others, so it takes the third position instead of overwriting "2". The header cell with empty
// Data is named by its position counted from zero, hence col2.
TEST(ReaderSpreadsheetml, PlacesCellsByIndexAndNamesGapsByPosition) {
    Table table = spreadsheet_ok(
        workbook("<Row><Cell><Data ss:Type=\"String\">Pass</Data></Cell><Cell><Data>Profit</Data></Cell>"
                 "<Cell><Data ss:Type=\"String\"></Data></Cell><Cell><Data>Trades</Data></Cell></Row>"
                 "<Row><Cell ss:Index=\"1\"><Data ss:Type=\"Number\">1</Data></Cell>"
                 "<Cell ss:Index=\"4\"><Data ss:Type=\"Number\">40</Data></Cell></Row>"
                 "<Row><Cell><Data>2</Data></Cell><Cell><Data>5.5</Data></Cell>"
                 "<Cell ss:Index=\"1\"><Data>back</Data></Cell></Row>"));
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"Pass", "Profit", "col2", "Trades"}));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{
                                   {"1", "<missing>", "<missing>", "40"},
                                   {"2", "5.5", "back", "<missing>"},
                               }));
    EXPECT_EQ(table.columns[0].kind(0), CellKind::text);  // nothing is converted here
}

// Header cell b sits at index 3 if the first attribute wins and at the second position if the last
// one does; the names a, b, col2 pin the latter. The third column exists only because the data row
// has a third cell, and so it gets a positional name.
TEST(ReaderSpreadsheetml, MatchesLocalNamesInAnyCaseAndPrefix) {
    Table table = spreadsheet_ok(
        "<x:WORKBOOK xmlns:x=\"urn:schemas-microsoft-com:office:spreadsheet\"><x:table>"
        "<x:ROW><x:CELL><x:DATA>a</x:DATA></x:CELL><x:cell x:INDEX=\"3\" "
        "Index=\"oops\"><x:data>b</x:data></x:cell></x:ROW>"
        "<row><cell><data>1</data></cell><cell><data>2</data></cell><cell><data>3</data></cell></row>"
        "</x:table></x:WORKBOOK>");
    // The last index attribute does not parse, so the cell takes the next position.
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"a", "b", "col2"}));
    EXPECT_EQ(table.row_count(), 1u);
}

// Text stops at the first child element, so "a&amp;b" is kept while both "bold" and "tail" are
// dropped. Data that starts with a child element has no text of its own and leaves its cell
// missing, not empty.
TEST(ReaderSpreadsheetml, TakesOnlyTheDataTextBeforeNestedMarkup) {
    Table table = spreadsheet_ok(workbook(
        "<Row><Cell><Data>h</Data></Cell><Cell><Data>g</Data></Cell><Cell><Data>k</Data></Cell></Row>"
        "<Row><Cell><Data>a&amp;b<B>bold</B>tail</Data></Cell><Cell><Comment/><Data><![CDATA[<x>]]></Data></Cell>"
        "<Cell><Data><Font>only nested</Font></Data></Cell></Row>"));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{{"a&b", "<x>", "<missing>"}}));
}

// The only row of the first worksheet is used up as the header, which leaves a valid table of zero
// rows. Rows taken from the second worksheet would make the count nonzero.
TEST(ReaderSpreadsheetml, ReadsOnlyTheFirstWorksheetAndAllowsZeroRows) {
    std::string two_sheets =
        "<Workbook><Worksheet><Table><Row><Cell><Data>first</Data></Cell></Row></Table></Worksheet>"
        "<Worksheet><Table><Row><Cell><Data>second</Data></Cell></Row><Row><Cell><Data>9</Data></Cell></Row>"
        "</Table></Worksheet></Workbook>";
    Table table = spreadsheet_ok(two_sheets);
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"first"}));
    EXPECT_EQ(table.row_count(), 0u);
}

// With no Table element to limit the search, rows count at any depth: the header is a child of the
// root and the data row lies one level further down.
TEST(ReaderSpreadsheetml, WithoutATableReadsRowsAnywhere) {
    Table table = spreadsheet_ok(
        "<doc><Row><Cell><Data>n</Data></Cell></Row><deep><row><cell><data>4</data></cell></row></deep></doc>");
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{{"4"}}));
}

TEST(ReaderSpreadsheetml, FailsWithItsMessages) {
    struct Case {
        const char* label;
        std::string xml;
        std::string message;
    };
    // An index of 2000000000 parses as a number, so unlike the unparsable "oops" above it is not
    // ignored but refused, before a row of that width could be built. A Table without rows and
    // rows without cells are separate failures with separate messages.
    const std::vector<Case> cases = {
        {"no rows", "<Workbook><Table/></Workbook>",
         "No rows found in this XML — is it a MetaTrader optimization export?"},
        {"rows without cells", "<Workbook><Table><Row/><Row></Row></Table></Workbook>",
         "The XML contained no data rows."},
        {"not well-formed", "<Workbook><Table><Row></Table>",
         "The XML is not well-formed: Start-end tags mismatch (at byte 24)."},
        {"index far beyond a worksheet",
         "<Table><Row><Cell ss:Index=\"2000000000\"><Data>x</Data></Cell></Row></Table>",
         "A cell of this XML sits at column 2000000000, beyond the 16384 columns a worksheet can have."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto result = read_spreadsheetml(test.xml);
        EXPECT_ERROR_MESSAGE(result, test.message);
    }
}

// Both entities are declared in the document type, yet their references stay in the cell as
// written: nothing is substituted for the internal one and no file is read for the external one.
TEST(ReaderSpreadsheetml, NeverExpandsCustomEntities) {
    std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY big \"AAAAAAAAAA\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<Workbook><Table><Row><Cell><Data>h</Data></Cell></Row><Row><Cell><Data>&big;&ext;</Data></Cell></Row></"
        "Table></Workbook>";
    Table table = spreadsheet_ok(xml);
    EXPECT_EQ(table.columns[0].text_form(0), "&big;&ext;");
}

// Writes the little-endian byte order mark, then each character as its byte followed by a zero
// byte. That is correct UTF-16 for ASCII input only.
std::string utf16le_with_mark(const std::string& ascii) {
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(ReaderXmlDispatch, SniffsSpreadsheetmlMarkersInTheFirst4000Characters) {
    const std::string rows = "<Row><Cell><Data>Pass</Data></Cell></Row><Row><Cell><Data>7</Data></Cell></Row>";
    struct Case {
        const char* label;
        std::string data;
        std::string filename;
        bool spreadsheetml;
    };
    // With the opening tag in front, this padding puts the comment at offset 4003, so its word
    // "spreadsheet" lies wholly past the searched part and the document goes to the generic
    // reader.
    std::string padding(4000, ' ');
    // The same rows appear in each document and only the route differs. In the UTF-16 case a zero
    // byte follows each letter, so a marker can be matched only after the text has been decoded.
    const std::vector<Case> cases = {
        {"marker in any case", "<?MSO-Application progid=\"Excel.Sheet\"?><r>" + rows + "</r>", "a.xml", true},
        {"upper-case file name", "<?mso-application?><r>" + rows + "</r>", "RESULTS.XML", true},
        {"marker after byte 4000", "<r>" + padding + "<!-- spreadsheet -->" + rows + "</r>", "a.xml", false},
        {"no marker", "<r>" + rows + "</r>", "a.xml", false},
        {"UTF-16 with a mark",
         utf16le_with_mark("<?xml version=\"1.0\" encoding=\"UTF-16\"?><Workbook>" + rows + "</Workbook>"), "a.xml",
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto result = read_any(test.data, test.filename);
        ASSERT_TRUE(result.ok()) << result.error().message;
        // SpreadsheetML reads Pass/7; the generic reader reads the Row elements' Cell children.
        if (test.spreadsheetml)
            EXPECT_EQ(names_of(*result), (std::vector<std::string>{"Pass"}));
        else
            EXPECT_EQ(names_of(*result), (std::vector<std::string>{"Cell"}));
    }
}

// The repeated pass elements become the rows and the single meta element is left out. Unlike
// SpreadsheetML Data, a child's text includes that of nested elements, so Note reads "odd one". An
// empty attribute still adds its column but leaves the cell missing.
TEST(ReaderXmlTable, ReadsRepeatedElementsWithAttributesAndChildren) {
    Table table = read_any(
                      "<?xml version=\"1.0\"?><export xmlns:o=\"urn:o\"><meta><by>tool</by></meta>"
                      "<pass id=\"1\"><o:Profit>10.5</o:Profit><Trades>4</Trades></pass>"
                      "<pass id=\"2\"><Trades>6</Trades><Note>odd <b>one</b></Note></pass>"
                      "<pass id=\"3\" extra=\"\"><Profit>-2</Profit><Profit>-3</Profit></pass></export>",
                      "sweep.xml")
                      .value();
    // Columns appear in order of first use, a row's attributes before its children: id, Profit and
    // Trades come from the first row, Note from the second. The prefix of o:Profit is dropped, so
    // it shares a column with the plain Profit. A second Profit within one row needs a column of
    // its own and becomes Profit.1.
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"id", "Profit", "Trades", "Note", "extra", "Profit.1"}));
    EXPECT_EQ(cells_of(table), (std::vector<std::vector<std::string>>{
                                   {"1", "10.5", "4", "<missing>", "<missing>", "<missing>"},
                                   {"2", "<missing>", "6", "odd one", "<missing>", "<missing>"},
                                   {"3", "-2", "<missing>", "<missing>", "<missing>", "-3"},
                               }));
    // Reading through read_any converts cell text to typed values, whereas read_spreadsheetml
    // called directly leaves "1" as text.
    EXPECT_EQ(table.columns[1].kind(0), CellKind::number);
}

// The children of report all have different names, so the search goes on to results, whose two r
// elements become the rows.
TEST(ReaderXmlTable, FindsTheFirstElementWithRepeatedChildren) {
    Table table = read_any("<report><summary/><results><r v=\"1\"/><r v=\"2\"/></results></report>", "a.xml").value();
    EXPECT_EQ(names_of(table), (std::vector<std::string>{"v"}));
    EXPECT_EQ(table.row_count(), 2u);

    // Rows with neither attributes nor children give their own text, in a column named after the
    // row element.
    Table values = read_any("<list><v>1</v><v>2</v><v>x</v></list>", "a.xml").value();
    EXPECT_EQ(names_of(values), (std::vector<std::string>{"v"}));
    EXPECT_EQ(cells_of(values), (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"x"}}));
}

TEST(ReaderXmlTable, FailsWithMessages) {
    struct Case {
        const char* label;
        std::string xml;
        std::string message;
    };
    // Two empty a elements do count as repeated rows, so that case fails later than the one
    // without rows and with another message. When no element is found, the reported offset is the
    // end of the input: 9 for "just text" and 0 for an empty document.
    const std::vector<Case> cases = {
        {"no rows", "<empty/>", "This XML holds no table: no repeated elements were found to read as rows."},
        {"rows without values", "<r><a/><a/></r>", "The rows of this XML hold no values."},
        {"not XML", "just text", "The XML is not well-formed: No document element found (at byte 9)."},
        {"empty", "", "The XML is not well-formed: No document element found (at byte 0)."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto result = read_any(test.xml, "a.xml");
        EXPECT_ERROR_MESSAGE(result, test.message);
    }
}

// At this depth, code that used a stack frame per level could run out of stack, so reading and
// cleaning up must not recurse. The depth stays below MAX_XML_DEPTH, so the limit is not what ends
// the reading. The generic reader makes one row of the chain, while the SpreadsheetML reader finds
// no Row element in it.
TEST(ReaderXmlTable, DeepNestingDoesNotExhaustTheStack) {
    const int depth = 200'000;
    std::string xml;
    for (int level = 0; level < depth; ++level)
        xml += "<a>";
    for (int level = 0; level < depth; ++level)
        xml += "</a>";
    auto generic = read_any(xml, "deep.xml");
    ASSERT_TRUE(generic.ok());
    EXPECT_EQ(generic->row_count(), 1u);
    auto spreadsheet = read_spreadsheetml(xml);
    EXPECT_ERROR_MESSAGE(spreadsheet, "No rows found in this XML — is it a MetaTrader optimization export?");
}

// One level more than allowed is enough, and the document is otherwise well-formed, so depth alone
// causes the failure. Both readers must give the same message. The depth follows the constant but
// the message spells out 1000000, so a changed limit needs the text changed as well.
TEST(ReaderXmlTable, NestingBeyondAMillionIsRefusedBeforeItFillsMemory) {
    const std::size_t depth = detail::MAX_XML_DEPTH + 1;
    std::string xml;
    for (std::size_t level = 0; level < depth; ++level)
        xml += "<a>";
    for (std::size_t level = 0; level < depth; ++level)
        xml += "</a>";
    const std::string message =
        "The XML nests elements more than 1000000 deep, which is too deep to read; the file may be damaged or hostile.";
    EXPECT_ERROR_MESSAGE(read_any(xml, "deep.xml"), message);
    EXPECT_ERROR_MESSAGE(read_spreadsheetml(xml), message);
}

// Each of the seven bytes is one Cyrillic letter in windows-1251, and together they are not valid
// UTF-8. Ignoring the declared encoding would therefore give replacement characters instead of the
// word.
TEST(ReaderXmlTable, DeclaredEightBitEncodingIsDecoded) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><t><r n=\"\xCF\xF0\xE8\xE1\xFB\xEB\xFC\"/><r n=\"2\"/></t>";
    Table table = read_any(xml, "a.xml").value();
    EXPECT_EQ(table.columns[0].text_form(0), "Прибыль");
}

// Documents whose reading turns on details of XML parsing. Each expectation is what the reader
// gave when it still built a document tree, so reading them as a stream must not change them.
TEST(ReaderXmlStreaming, ReadsEdgeDocumentsAsTheDocumentTreeDid) {
    const std::string m = "<missing>";
    const std::string header =
        "<Row><Cell><Data>a</Data></Cell><Cell><Data>b</Data></Cell><Cell><Data>c</Data></Cell></Row>";
    // Puts the given cells in a single data row under the three-column header, so a cell without
    // text shows as missing instead of narrowing the table.
    auto one_row = [&](const std::string& cells) { return workbook(header + "<Row>" + cells + "</Row>"); };
    struct Case {
        const char* label;
        std::string xml;
        std::vector<std::vector<std::string>> cells;
    };
    // Some literals are split because a C++ hex escape takes in every hex digit after it: \xA9
    // directly followed by b would be one escape. The bytes C3 and A9 on either side of a comment
    // would form one letter if joined first; replaced separately, they give two U+FFFD. The
    // reference to D800, a surrogate, gives three, one for each byte of its encoded form. The NUL
    // case passes a length of 9, since a plain literal would end at its first byte.
    const std::vector<Case> cases = {
        {"whitespace counts only as an element's sole content",
         one_row("<Cell><Data> </Data></Cell><Cell><Data>\n\t</Data></Cell><Cell><Data> <!--x--></Data></Cell>"),
         {{" ", "\n\t", m}}},
        {"comments and instructions split text that is joined again",
         one_row("<Cell><Data> x </Data></Cell><Cell><Data> <![CDATA[ y ]]> </Data></Cell>"
                 "<Cell><Data>a<!--c-->b<?pi x?>c</Data></Cell>"),
         {{" x ", " y ", "abc"}}},
        {"references, known and unknown, and one to U+0000 ending the text",
         one_row("<Cell><Data>&#65;&#x42;&#x43d;&#128512;&#xD800;&amp;&lt;&gt;&quot;&apos;</Data></Cell>"
                 "<Cell><Data>&bad;&#;&#x;&#12a;&amp&#X41;&</Data></Cell><Cell><Data>a&#0;b</Data></Cell>"),
         {{"AB\xD0\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD&<>\"'", "&bad;&#;&#x;&#12a;&amp&#X41;&",
           "a"}}},
        {"line ends in text and CDATA",
         one_row("<Cell><Data>a\r\nb\rc\n</Data></Cell><Cell><Data><![CDATA[x\r\ny\rz]]></Data></Cell>"
                 "<Cell ss:Index=\" 3 \"><Data>i</Data></Cell>"),
         {{"a\nb\nc\n", "x\ny\nz", "i"}}},
        {"invalid UTF-8 is replaced before pieces of text are joined",
         one_row("<Cell><Data>a\xC3<!---->\xA9"
                 "b</Data></Cell><Cell><Data>\xFF\xFE</Data></Cell>"),
         {{"a\xEF\xBF\xBD\xEF\xBF\xBD"
           "b",
           "\xEF\xBF\xBD\xEF\xBF\xBD", m}}},
        {"a row nested in a cell follows its row",
         workbook(header + "<Row><Cell><Data>o1</Data><Row><Cell><Data>i1</Data></Cell></Row></Cell>"
                           "<Cell><Data>o2</Data></Cell></Row><Row><Cell><Data>last</Data></Cell></Row>"),
         {{"o1", "o2", m}, {"i1", m, m}, {"last", m, m}}},
        {"rows before and after the first table are left out",
         "<Workbook><Row><Cell><Data>early</Data></Cell></Row><Worksheet><Table>" + header +
             "<Row><Cell><Data>1</Data></Cell></Row></Table></Worksheet><Row><Cell><Data>late</Data></Cell></Row>"
             "</Workbook>",
         {{"1", m, m}}},
        {"a row around the first table is left out",
         "<Workbook><Row><Cell><Data>out</Data></Cell><Table>" + header +
             "<Row><Cell><Data>in</Data></Cell></Row></Table></Row></Workbook>",
         {{"in", m, m}}},
        {"a document type is skipped whole and its entities stay unexpanded",
         "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY big \"A>B\"><!-- > ' --><!ATTLIST a b CDATA \"x>\">"
         "<?pi > ?>]><Workbook><Table>" +
             header + "<Row><Cell><Data>&big;</Data></Cell></Row></Table></Workbook>",
         {{"&big;", m, m}}},
        {"the document ends at a NUL byte",
         workbook(header + "<Row><Cell><Data>1</Data></Cell></Row>") + std::string("\0<garbage", 9),
         {{"1", m, m}}},
        {"text outside the root and a second root are ignored",
         "junk<Workbook><Table>" + header +
             "</Table></Workbook>text<Other><Row><Cell><Data>x</Data></Cell></Row></Other>",
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Table table = spreadsheet_ok(test.xml);
        // The header is the same in each case, so names a, b and c also prove that no row from
        // outside the chosen table was taken as the header.
        EXPECT_EQ(names_of(table), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(cells_of(table), test.cells);
    }
}

TEST(ReaderXmlStreaming, GenericTablesReadAsTheDocumentTreeDid) {
    const std::string m = "<missing>";
    struct Case {
        const char* label;
        std::string xml;
        std::vector<std::string> names;
        std::vector<std::vector<std::string>> cells;
    };
    // A child or attribute makes a row a record, and its own text is then dropped: "one" and "two"
    // around x are lost, as is "four" beside a="1". An empty child still adds a column, which is
    // why b and x appear without values. In attributes a literal line end becomes one space, but a
    // newline written as &#10; stays a newline. Namespace declarations add no column.
    const std::vector<Case> cases = {
        {"a row's own text, whitespace only, split or in CDATA",
         "<list><v>1</v><v> </v><v>  <b/> </v><v><![CDATA[c]]></v><v>a<!--x-->b</v></list>",
         {"v", "b"},
         {{"1", m}, {m, m}, {m, m}, {"c", m}, {"ab", m}}},
        {"a row's text counts only without attributes or children",
         "<t><r>one<x/>two</r><r>three</r><r a=\"1\">four</r></t>",
         {"x", "r", "a"},
         {{m, m, m}, {m, "three", m}, {m, m, "1"}}},
        {"attribute values: whitespace as spaces, references expanded, U+0000 ending them",
         "<t><r a=\"x\ty\r\nz\" b='1&#10;2' c=\"&lt;&#0;tail\"/><r a=\"2\" xmlns:p=\"u\" p:d=\"d\"/></t>",
         {"a", "b", "c", "d"},
         {{"x y z", "1\n2", "<", m}, {"2", m, m, "d"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        Table table = read_any(test.xml, "a.xml").value();
        EXPECT_EQ(names_of(table), test.names);
        EXPECT_EQ(cells_of(table), test.cells);
    }
}

/// What a scanner reports, one line an event, with text and attribute values expanded.
struct EventLog {
    std::vector<std::string> events;

    // The scanner hands over attribute values in raw form, so references are expanded here; names
    // are logged as given, prefix included.
    void start_element(std::string_view name, const std::vector<detail::XmlAttribute>& attributes) {
        std::string event = "<" + std::string(name);
        for (const auto& attribute : attributes)
            event += " " + std::string(attribute.name) + "=" + detail::xml_attribute_value(attribute.raw_value);
        events.push_back(event + ">");
    }
    // End events carry no name, so a consumer has to track by nesting which element is closing.
    void end_element() { events.push_back("</>"); }
    // Text and CDATA go through different functions because a reference such as &lt; is expanded
    // in text but is plain characters in CDATA. Logging them under separate words also shows where
    // one ends and the other begins.
    void text(std::string_view raw) {
        std::string text;
        detail::append_xml_text(raw, text);
        events.push_back("text " + text);
    }
    void cdata(std::string_view raw) {
        std::string text;
        detail::append_xml_cdata(raw, text);
        events.push_back("cdata " + text);
    }
};

struct ScanResult {
    std::vector<std::string> events;
    // Empty when the whole document was scanned without a fault.
    std::optional<std::size_t> error_offset;
};

/// Scans document given in pieces of piece bytes, handing back each time what the scanner left.
ScanResult scan_in_pieces(std::string_view document, std::size_t piece) {
    EventLog log;
    detail::XmlScanner scanner;
    std::string pending;
    // A failed scanner gets no more input. The last piece may be shorter than the others, as
    // substr stops at the end of the document.
    for (std::size_t at = 0; at < document.size() && !scanner.failed(); at += piece) {
        pending.append(document.substr(at, piece));
        // scan returns how many bytes it is done with; the rest, such as half a tag, stays at the
        // front of pending and is offered again with the next piece. The log has built its own
        // strings by then, so erasing the scanned bytes cannot change recorded events.
        pending.erase(0, scanner.scan(pending, false, log));
    }
    // The final call is needed even when nothing is pending, since only the true flag tells the
    // scanner that no more input follows and that an element still open is a fault.
    if (!scanner.failed())
        scanner.scan(pending, true, log);
    return {log.events, scanner.failed() ? std::optional(scanner.error().offset) : std::nullopt};
}

// Small pieces split tags, the euro sign, the "\r\n" pair and the CDATA end mark, and none of this
// may show in the events. The declaration, document type and comment report nothing. The space
// between e and f is dropped because it is not an element's whole content, while the two spaces
// inside h are reported. A self-closing element gives both a start and an end event.
TEST(XmlScanner, ReportsTheSameWhateverPiecesTheTextComesIn) {
    const std::string document =
        "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"v>\">]>\n<d a=\"1 &amp; 2\"><!-- c --><e/> <f>\r\n</f>"
        "<g><![CDATA[x]]>y&lt;</g><h b='q' >  </h ><\xC3\xA9 \xC3\xA9=\"\xE2\x82\xAC\"/></d>";
    const std::vector<std::string> expected = {
        "<d a=1 & 2>", "<e>",     "</>", "<f>",     "text \n", "</>", "<g>",
        "cdata x",     "text y<", "</>", "<h b=q>", "text   ", "</>", "<\xC3\xA9 \xC3\xA9=\xE2\x82\xAC>",
        "</>",         "</>"};
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, document.size()}) {
        SCOPED_TRACE(piece);
        ScanResult result = scan_in_pieces(document, piece);
        EXPECT_EQ(result.events, expected);
        EXPECT_FALSE(result.error_offset.has_value());
    }
}

// Offsets count from the start of the whole document, although the scanner sees only what is
// pending. Constructs left open are reported at the end of the input, such as 7 for the unclosed
// d. The unquoted attribute is reported at its value, byte 5, and the stray less-than sign just
// after itself, at 6.
TEST(XmlScanner, FindsTheSameFaultWhateverPiecesTheTextComesIn) {
    struct Case {
        const char* label;
        std::string document;
        std::size_t offset;
    };
    const std::vector<Case> cases = {
        {"mismatched end tag", "<d><e>text</d>", 13},    {"unclosed element", "<d><e/>", 7},
        {"unclosed comment", "<d><!-- x </d>", 14},      {"attribute without quotes", "<d a=1/>", 5},
        {"a less-than sign in text", "<d>1 < 2</d>", 6}, {"no element at all", "  text ", 7},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        for (std::size_t piece : {std::size_t{1}, std::size_t{4}, test.document.size()}) {
            ScanResult result = scan_in_pieces(test.document, piece);
            EXPECT_EQ(result.error_offset, std::optional(test.offset)) << piece;
        }
    }
}

// A large document is checked for UTF-8 and searched for NUL bytes in pieces of about a mebibyte;
// sequences placed across those cuts, and faults right at them, must come out as in one piece.
TEST(XmlDocumentChecks, LargeDocumentsAreJudgedAsInOnePiece) {
    constexpr std::size_t MIB = std::size_t{1} << 20;
    // The bytes overwrite as many x characters as they are long, so the text keeps its length and
    // later positions stay valid. The 24 bytes of markup in front end well before the first
    // mebibyte, so every position used below falls inside the run of x.
    auto document_with = [](const std::vector<std::pair<std::size_t, std::string>>& insertions) {
        std::string text = "<?xml version=\"1.0\"?><d>" + std::string(10 * MIB, 'x') + "</d>";
        for (const auto& [at, bytes] : insertions)
            text.replace(at, bytes.size(), bytes);
        return text;
    };
    // Four-byte and three-byte characters across every cut, from each of their bytes.
    std::vector<std::pair<std::size_t, std::string>> straddling;
    // The start moves back from the cut by cut % 4 bytes. At cut 2 the four-byte character has two
    // bytes on each side, at cut 1 the three-byte one has a single byte before it, and at cut 4
    // the character begins exactly on the cut.
    for (std::size_t cut = 1; cut < 10; ++cut)
        straddling.emplace_back(cut * MIB - cut % 4, cut % 2 == 0 ? "\xF0\x9F\x98\x80" : "\xE2\x82\xAC");
    // Only the first text is valid UTF-8. The long run of continuation bytes begins 5 bytes before
    // the third mebibyte and ends 5 past the fourth, so it fills a whole piece that contains no
    // lead byte at all.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"characters across the cuts", document_with(straddling)},
        {"a continuation byte at a cut", document_with({{2 * MIB, "\x80"}})},
        {"continuation bytes over a whole piece", document_with({{3 * MIB - 5, std::string(MIB + 10, '\x80')}})},
        {"a sequence cut short before a cut", document_with({{4 * MIB - 1, "\xE2"}})},
        {"an overlong sequence across a cut", document_with({{5 * MIB - 1, "\xC0\xAF"}})},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        std::string storage;
        std::string_view utf8 = detail::xml_as_utf8(text, storage);
        // Judging and repairing the whole text at once gives the reference result. The storage
        // must stay empty for valid text, which shows that no repaired copy was made, and the
        // returned view must equal either the text itself or its full repair.
        bool valid = is_valid_utf8(text);
        EXPECT_EQ(storage.empty(), valid);
        EXPECT_EQ(utf8, valid ? text : repair_utf8(text));
    }

    // One NUL lies inside a piece and one exactly on a cut. The earlier must win, at 5 MiB + 3;
    // once it is overwritten the one at 7 MiB is found, and with none left the whole text is
    // returned. The strings are built by count because a "\0" literal would convert to an empty
    // string.
    std::string with_nuls = document_with({{5 * MIB + 3, std::string(1, '\0')}, {7 * MIB, std::string(1, '\0')}});
    EXPECT_EQ(detail::before_first_nul(with_nuls).size(), 5 * MIB + 3);
    with_nuls[5 * MIB + 3] = 'x';
    EXPECT_EQ(detail::before_first_nul(with_nuls).size(), 7 * MIB);
    std::string without = document_with({});
    EXPECT_EQ(detail::before_first_nul(without).size(), without.size());
}

}  // namespace
}  // namespace corvane::core
