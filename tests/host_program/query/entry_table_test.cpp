#include <gtest/gtest.h>

#include "host_program/query/entry_query.h"

using loophost::EntryField;

// Names are the devices' own text; the table goes to a terminal.
TEST(EntryTableLines, ShowControlCharactersAsCodesAndAlignOnWhatIsShown) {
  loophost::EntryTable table;
  table.columns = {"name", "unit"};
  table.rows = {{EntryField::Text("\x1B[2JSupply"), EntryField::Text("percent")},
                {EntryField::Text("Return"), EntryField::Null()}};
  const std::vector<std::string> lines = loophost::TableLines(table);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "name           unit");
  EXPECT_EQ(lines[1], "\\x1B[2JSupply  percent");
  EXPECT_EQ(lines[2], "Return         ");
  EXPECT_EQ(lines[3], "(2 entries)");
}
