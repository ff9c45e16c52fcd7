#include <gtest/gtest.h>

#include "host_program/query/entry_query.h"
#include "scratch_directory.h"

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

// Aligned by the columns a terminal gives each name, not by its octets.
TEST(EntryTableLines, AlignByDisplayWidth) {
  loophost::EntryTable table;
  table.columns = {"name", "unit", "host"};
  table.rows = {
      {EntryField::Text("Vorlauf \xC3\xBC"),
       EntryField::Text("\xC2\xB0"
                        "C"),
       EntryField::Text("desk")},
      {EntryField::Text("\xE6\xB8\xA9\xE5\xBA\xA6"), EntryField::Text("%"), EntryField::Text("desk")}};
  const std::vector<std::string> lines = loophost::TableLines(table);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "name       unit  host");
  EXPECT_EQ(lines[1],
            "Vorlauf \xC3\xBC  \xC2\xB0"
            "C    desk");
  EXPECT_EQ(lines[2], "\xE6\xB8\xA9\xE5\xBA\xA6       %     desk");
}

// Written as the rows come: the widths fit the rows looked ahead at, and a
// later wider field only pushes its own line out.
TEST(EntryTableLines, AStreamedTableFitsTheRowsLookedAheadAt) {
  const ScratchDirectory dir;
  const std::vector<loophost::EntryRow> rows = {{EntryField::Text("a"), EntryField::Number("1")},
                                                {EntryField::Text("bb"), EntryField::Number("2")},
                                                {EntryField::Text("cccc"), EntryField::Number("3")}};
  const struct {
    std::size_t look_ahead;
    std::vector<std::string> lines;
  } cases[] = {
      {1000, {"k     n", "a     1", "bb    2", "cccc  3", "(3 entries)"}},
      {2, {"k   n", "a   1", "bb  2", "cccc  3", "(3 entries)"}},
      {1, {"k  n", "a  1", "bb  2", "cccc  3", "(3 entries)"}},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File("table" + std::to_string(c.look_ahead));
    loophost::EntrySource source;
    source.columns = {"k", "n"};
    source.rows = [&](const loophost::RowVisitor& visit) {
      for (loophost::EntryRow row : rows) visit(std::move(row));
    };
    EXPECT_EQ(
        loophost::WriteTable(*loophost::LineOutput::ToFile(path, loophost::LineOutput::FileMode::kReplace),
                             source, c.look_ahead),
        0);
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_EQ(ReadWholeFile(path), expected) << c.look_ahead;
  }
}

// Peer text a spreadsheet would take for a formula is quoted behind a
// single quote; numbers are never touched.
TEST(EntryCsvLine, GuardsTextThatStartsAFormula) {
  const struct {
    EntryField field;
    const char* csv;
  } cases[] = {
      {EntryField::Text("=cmd|'/C calc'!A0"), "\"'=cmd|'/C calc'!A0\""},
      {EntryField::Text("@SUM(1+1)*cmd|'/C calc'!A0"), "\"'@SUM(1+1)*cmd|'/C calc'!A0\""},
      {EntryField::Text("+1+cmd|'/C calc'!A0"), "\"'+1+cmd|'/C calc'!A0\""},
      {EntryField::Text("-2+3"), "\"'-2+3\""},
      {EntryField::Text("\tindented"), "\"'\tindented\""},
      {EntryField::Text("\rback"), "\"'\rback\""},
      {EntryField::Text("=\"quoted\", too"), "\"'=\"\"quoted\"\", too\""},
      {EntryField::Text("Supply = 3"), "Supply = 3"},
      {EntryField::Text("a,b"), "\"a,b\""},
      {EntryField::Text(""), ""},
      {EntryField::Number("-2.5"), "-2.5"},
      {EntryField::Number("+1"), "+1"},
      {EntryField::Null(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loophost::CsvLine({c.field}, false), c.csv) << c.field.text;
    EXPECT_EQ(loophost::CsvLine({c.field, EntryField::Number("7")}, false), std::string(c.csv) + ",7");
  }
}

// To a terminal, CSV text shows its control characters as codes, as a
// table does; the guard still goes by the text as given.
TEST(EntryCsvLine, ToATerminalShowsControlCharactersAsCodes) {
  const struct {
    const char* text;
    const char* csv;
  } cases[] = {
      {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"a\x1B[2Jb,c", "\"a\\x1B[2Jb,c\""},
      {"\tx", "\"'\\x09x\""},
      {"two\nlines", "two\\x0Alines"},
  };
  for (const auto& c : cases) EXPECT_EQ(loophost::CsvLine({EntryField::Text(c.text)}, true), c.csv) << c.text;
}
