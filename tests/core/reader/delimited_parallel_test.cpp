#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "corvane/core/reader/formats.h"
#include "core/reader/test_support.h"
#include "support/test_files.h"

namespace corvane::core {
namespace {

using testing::expect_same_reading;

using detail::DelimitedSplit;

/// Never in parallel: the reference reading.
constexpr DelimitedSplit SEQUENTIAL{std::numeric_limits<std::size_t>::max(), 1, 2};

std::string utf16_little_endian(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

/// Reads data sequentially and with stretches cut every few bytes, a few thousand and the default way.
void expect_every_split_alike(const std::string& data) {
    const ErrorOr<Table> reference = detail::read_delimited(data, SEQUENTIAL);
    const std::vector<DelimitedSplit> splits = {
        {0, 1, 1 << 12},
        {0, 7, 1 << 12},
        {0, std::max<std::size_t>(1, data.size() / 5), 5},
        detail::default_delimited_split(),
    };
    for (const auto& split : splits) {
        SCOPED_TRACE("stretches of at least " + std::to_string(split.chunk_bytes) + " bytes");
        expect_same_reading(reference, detail::read_delimited(data, split));
    }
}

// Every sample, whatever its format: the binary ones must be refused alike, the HTML and XML ones
// read as the odd delimited text they are.
TEST(ReaderDelimitedParallel, SamplesReadAsSequentially) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::sample_path(""))) {
        if (!entry.is_regular_file())
            continue;
        SCOPED_TRACE(entry.path().string());
        expect_every_split_alike(testing::read_bytes(entry.path().string()));
    }
}

TEST(ReaderDelimitedParallel, TrickyTextsReadAsSequentially) {
    const std::vector<std::string> texts = {
        "name,value,note\r\n\r\n\"a,b\",1,\"say \"\"hi\"\"\"\r\n   \n\"multi\nline\",,\"\"\r\n padded ,2.5e3,x\"y\n",
        "a;b\n1,5;\"2\n,5\"\n-12,25;1.234,56\n1 234 567,5;x\n1.23,4;,5\n",
        "a\tb\tc\n1\t\t3\n \t \n4\t5\t6\t7\t8\n\n\n9\n",
        "a,b\r1,2\r3,4\r\r5,6",
        "a,b\n\r1,2\n\r\n\r3,\"4\r\n5\",\"x\"tail,more\n",
        "x,y,\n1,2,\n3,4,",
        "20,2,14,150855.6",
        "a,b\n1,2\n\"3,4\n5,6\n",
        "a,b\n1,2\n3,\"4\n5,6\n7,\"8\"\n",
        "a\n" + std::string(3000, '\n') + "1\n" + std::string(3000, ' ') + "\n2",
        std::string("a,b\n1\0,2\n", 9),
        utf16_little_endian("a;b\n1,5;\"x\ny\"\n2,5;z\n"),
        "na\xFFme,v\xC3\n\xE2\x80,1\n\"\xC3\n\xA9\",2\n",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        expect_every_split_alike(text);
    }
}

TEST(ReaderDelimitedParallel, LimitsFailAsSequentially) {
    // A short file whose last line is very wide, one whose wide line sits in the middle, and a
    // wide header over short rows whose padding exceeds the limit only when all are counted.
    std::string wide_last = "a\n";
    for (int row = 0; row < 300'000; ++row)
        wide_last += "1\n";
    std::string wide_middle = wide_last;
    wide_last += std::string(100'000, ',') + "\n";
    wide_middle.insert(wide_middle.size() / 2, std::string(100'000, ',') + "\n");
    std::string wide_header = std::string(100, ',') + "\n";
    for (int row = 0; row < 170'000; ++row)
        wide_header += "1\n";
    for (const auto* text : {&wide_last, &wide_middle, &wide_header}) {
        const ErrorOr<Table> reference = detail::read_delimited(*text, SEQUENTIAL);
        ASSERT_FALSE(reference.ok());
        for (std::size_t chunk_bytes : {std::size_t{1} << 10, std::size_t{1} << 16})
            expect_same_reading(reference, detail::read_delimited(*text, {0, chunk_bytes, 1 << 12}));
    }
}

// Random texts of quoted fields that hold separators, quotes and line ends of every kind, so that
// stretches start inside quotes, between a carriage return and its line feed and in blank lines.
TEST(ReaderDelimitedParallel, GeneratedTextsReadAsSequentially) {
    const std::vector<std::string> pieces = {
        "1",     "-2.5",    "300",        "1,5",        "1.234,56", "abc",      " x ",  "",
        "\"q\"", "\"a,b\"", "\"l1\nl2\"", "\"c\r\nd\"", "\"\"\"\"", "\"t\"ail", "x\"y", "1e3",
        "\n",    "\r\n",    "\r",         "\n  \n",     "\"\n\n\"", "\"",
    };
    const std::vector<std::string> separators = {",", ";", "\t"};
    std::mt19937_64 generator(2024);
    for (int round = 0; round < 300; ++round) {
        const std::string& separator = separators[generator() % separators.size()];
        std::string text = "h1" + separator + "h2" + separator + "h3\n";
        const std::size_t fields = 20 + generator() % 400;
        for (std::size_t field = 0; field < fields; ++field) {
            text += pieces[generator() % (pieces.size() - (round % 3 == 0 ? 0 : 1))];  // a lone quote in a third
            text += generator() % 4 == 0 ? "\n" : separator;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        expect_every_split_alike(text);
    }
}

}  // namespace
}  // namespace corvane::core
