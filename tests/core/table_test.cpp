/*
 * Pins down how repeated and blank headers become distinct column names, how lookup through an
 * index agrees with lookup on the table, and how a column stores mixed cells.
 */
#include <gtest/gtest.h>

#include "corvane/core/table.h"

namespace corvane::core {
namespace {

TEST(Table, DistinctNamesKeepFirstOccurrence) {
    // The second A cannot become A.1, because a later header already has that name, so it takes
    // A.2 and the last A takes A.3. A blank is named after its zero-based position.
    EXPECT_EQ(distinct_names({"A", "A", "", "A.1", "A"}),
              (std::vector<std::string>{"A", "A.2", "Unnamed: 2", "A.1", "A.3"}));
    EXPECT_EQ(distinct_names({"", ""}), (std::vector<std::string>{"Unnamed: 0", "Unnamed: 1"}));
}

TEST(Table, DistinctNamesResumeEachBaseWhereItsLastRepeatStopped) {
    EXPECT_EQ(distinct_names({"A", "A", "A.2", "A", "A", "Unnamed: 6", ""}),
              (std::vector<std::string>{"A", "A.1", "A.2", "A.3", "A.4", "Unnamed: 6", "Unnamed: 6.1"}));
}

TEST(Table, ColumnIndexFindsWhatTableFindFinds) {
    Table table;
    for (const char* name : {"a", "b", "a", "c"})
        table.columns.emplace_back(name);
    const ColumnIndex index(table);
    for (std::string_view name : {"a", "b", "c", "d", ""}) {
        EXPECT_EQ(index.find(name), table.find(name)) << name;
        EXPECT_EQ(index.contains(name), table.find(name).has_value()) << name;
    }
}

TEST(Table, ColumnHoldsAllThreeKinds) {
    Column column("x");
    column.push_number(1.5);
    column.push_text("abc");
    column.push_missing();
    // Three cells were pushed, so padding to five adds missing cells at indexes 3 and 4.
    column.pad_to(5);
    ASSERT_EQ(column.size(), 5u);
    EXPECT_EQ(column.kind(0), CellKind::number);
    EXPECT_EQ(column.text(1), "abc");
    EXPECT_EQ(column.text_form(0), "1.5");
    EXPECT_EQ(column.text_form(2), "");
    EXPECT_TRUE(column.is_missing(4));
}

}  // namespace
}  // namespace corvane::core
