#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_program/history/open/open_history.h"
#include "host_program/history/sqlite/history_schema.h"
#include "host_program/history/sqlite/sqlite_handle.h"
#include "host_program/history/summaries/value_columns.h"
#include "host_program/report/html_report.h"
#include "host_program/report/report_data.h"
#include "host_program/text/float_text.h"
#include "host_program/text/local_time.h"
#include "known_history.h"
#include "loophost_process.h"
#include "scratch_directory.h"
#include "two_host_history.h"

namespace {

// The report parsed as XML, with XPath over its XHTML and SVG elements.
class ParsedPage {
 public:
  explicit ParsedPage(const std::string& text) {
    xmlSetStructuredErrorFunc(&errors_, [](void* errors, xmlErrorPtr error) {
      static_cast<std::vector<std::string>*>(errors)->push_back(error->message ? error->message : "?");
    });
    doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "report.html", "utf-8", XML_PARSE_NONET);
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    if (!doc_) return;
    context_ = xmlXPathNewContext(doc_);
    xmlXPathRegisterNs(context_, BAD_CAST "h", BAD_CAST "http://www.w3.org/1999/xhtml");
    xmlXPathRegisterNs(context_, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
  }
  ~ParsedPage() {
    if (context_) xmlXPathFreeContext(context_);
    if (doc_) xmlFreeDoc(doc_);
  }
  ParsedPage(const ParsedPage&) = delete;
  ParsedPage& operator=(const ParsedPage&) = delete;

  bool Parsed() const { return doc_ != nullptr; }
  const std::vector<std::string>& Errors() const { return errors_; }

  // The text (or attribute value) of every node the expression selects.
  std::vector<std::string> Texts(const std::string& xpath) const {
    // Nodes come in the order of the result set. An expression that cannot be evaluated gives an
    // empty list, just like one that selects nothing.
    std::vector<std::string> texts;
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context_);
    if (!result) return texts;
    // nodesetval can be null, for an empty selection or for a result that is a number or a string.
    for (int i = 0; result->nodesetval && i < result->nodesetval->nodeNr; ++i) {
      // The content is a copy the caller owns, hence the xmlFree once it is in the vector.
      xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      texts.emplace_back(content ? reinterpret_cast<const char*>(content) : "");
      xmlFree(content);
    }
    xmlXPathFreeObject(result);
    return texts;
  }
  // For an expression that must select exactly one node. Otherwise the result is a text such as
  // "<0 nodes>" or "<2 nodes>", which makes the comparison fail and says why.
  std::string Text(const std::string& xpath) const {
    const std::vector<std::string> texts = Texts(xpath);
    return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " nodes>";
  }

 private:
  std::vector<std::string> errors_;
  xmlDocPtr doc_ = nullptr;
  xmlXPathContextPtr context_ = nullptr;
};

struct PathPoint {
  char command;
  double x, y;
};

// Reads path data of one letter and two numbers a point: "M1 2L3.5 4" gives {M, 1, 2} and {L, 3.5,
// 4}. The numbers must be parted by white space, which strtod skips, and the next letter must
// follow the second number directly, as the character at `at` is taken for the command. Each round
// moves on by at least one character, so the loop ends on malformed data too.
std::vector<PathPoint> PathPoints(const std::string& d) {
  std::vector<PathPoint> points;
  const char* at = d.c_str();
  while (*at) {
    PathPoint point{*at, 0, 0};
    char* end = nullptr;
    point.x = std::strtod(at + 1, &end);
    point.y = std::strtod(end, &end);
    points.push_back(point);
    at = end;
  }
  return points;
}

std::string StoredValueText(loophost::SqliteDatabase& db, const std::string& sql) {
  loophost::SqliteStatement statement(db, sql.c_str());
  if (!statement.Step() || statement.IsNull(0)) return "–";
  return loophost::ReadingText(static_cast<float>(statement.Real(0)));
}

// Gives an empty string when the query has no row.
std::string StoredText(loophost::SqliteDatabase& db, const std::string& sql) {
  loophost::SqliteStatement statement(db, sql.c_str());
  return statement.Step() ? statement.Text(0) : "";
}

class ReportPage : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = WriteKnownHistory(dir_.File("history.db"));
    loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(dir_.File("history.db")),
                              dir_.File("history.db"), {}, dir_.File("report.html"));
    text_ = ReadWholeFile(dir_.File("report.html"));
    page_ = std::make_unique<ParsedPage>(text_);
  }

  ScratchDirectory dir_;
  KnownHistory history_;
  std::string text_;
  std::unique_ptr<ParsedPage> page_;
};

TEST_F(ReportPage, IsWellFormedAndSelfContained) {
  ASSERT_TRUE(page_->Parsed()) << ::testing::PrintToString(page_->Errors());
  // Checked apart from Parsed(), because libxml2 can report a warning and still return a document.
  EXPECT_TRUE(page_->Errors().empty()) << ::testing::PrintToString(page_->Errors());
  EXPECT_EQ(page_->Texts("//h:script").size(), 0u);
  EXPECT_EQ(page_->Texts("//*[@src or @href]").size(), 0u) << "nothing loaded from elsewhere";
  // Searched in the raw text, because a url() inside a style sheet is no src or href attribute and
  // the query above would miss it.
  EXPECT_EQ(text_.find("url("), std::string::npos);
  EXPECT_EQ(page_->Texts("//h:section[@class='device']").size(), 1u);
  // The alarm's text is escaped, not markup.
  EXPECT_NE(text_.find("&lt;out of range&gt; &amp; &quot;high&quot;"), std::string::npos);
}

// The page goes where OUT is: standard output for "-" (and nothing after
// it), through /dev/stdout to the file it names, never over /dev/stdout.
TEST_F(ReportPage, IsWrittenToStandardOutputAndThroughDevStdoutInPlace) {
  for (const std::string out : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(out);
    const LoophostResult run =
        RunLoophost({"report", "--db", dir_.File("history.db"), "--html", out}, dir_.File("report"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The output must begin with the page's first line, so nothing may be printed ahead of it.
    EXPECT_EQ(run.out.find(text_.substr(0, text_.find('\n') + 1)), 0u) << run.out.substr(0, 200);
    // "</html>\n" is 8 characters long, so a distance of 8 from its last occurrence to the end
    // means that nothing follows it.
    EXPECT_EQ(run.out.size() - run.out.rfind("</html>\n"), 8u);
  }
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
}

TEST_F(ReportPage, ChartHasOnePathPerValueWithEveryRecordAndTheGapAsABreak) {
  ASSERT_TRUE(page_->Parsed());
  const std::vector<std::string> inputs = page_->Texts("//s:path[@class='line']/@data-input");
  ASSERT_EQ(inputs.size(), 7u);
  // The paths must come in the order of the value index, since only the position k ties a path to
  // its input here.
  for (unsigned k = 0; k < 7; ++k) EXPECT_EQ(inputs[k], std::to_string(loophost::InputInstance(k)));
  const std::vector<std::string> paths = page_->Texts("//s:path[@class='line']/@d");
  ASSERT_EQ(paths.size(), 7u);
  for (const std::string& d : paths) {
    const std::vector<PathPoint> points = PathPoints(d);
    ASSERT_EQ(points.size(), static_cast<std::size_t>(KnownHistory::kRecords)) << d;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // A new segment at the start and at the first record after the gap only.
      const bool starts = i == 0 || i == static_cast<std::size_t>(KnownHistory::kGapFirst);
      EXPECT_EQ(points[i].command, starts ? 'M' : 'L') << "point " << i;
      if (i > 0) {
        // Strictly increasing x means the records are drawn in time order and no two share a
        // place.
        EXPECT_GT(points[i].x, points[i - 1].x) << "point " << i;
      }
    }
  }
  // One grey band over the gap, from the record before it to the one after.
  const std::vector<std::string> gap_x = page_->Texts("//s:rect[@class='gap']/@x");
  ASSERT_EQ(gap_x.size(), 1u);
  const std::vector<PathPoint> first = PathPoints(paths[0]);
  EXPECT_NEAR(std::stod(gap_x[0]), first[KnownHistory::kGapFirst - 1].x, 0.11);
  // The right edge is the sum of two numbers read from the page, x and width, and can carry the
  // rounding of both, so its tolerance is wider than that of the left edge.
  EXPECT_NEAR(std::stod(gap_x[0]) + std::stod(page_->Text("//s:rect[@class='gap']/@width")),
              first[KnownHistory::kGapFirst].x, 0.21);

  for (const char* kind : {"raised", "cleared", "change"})
    EXPECT_EQ(page_->Texts("//s:g[@class='marker " + std::string(kind) + "']").size(), 1u) << kind;
  EXPECT_EQ(page_->Texts("//s:text[contains(@class, 'value')]").size() >= 3, true);
  EXPECT_GE(page_->Texts("//s:text[contains(@class, 'time')]").size(), 3u);
}

TEST_F(ReportPage, SummaryMatchesTheDatabase) {
  ASSERT_TRUE(page_->Parsed());
  loophost::SqliteDatabase db(dir_.File("history.db"), loophost::SqliteDatabase::Mode::kReadOnly);
  // Finds the row by the exact text of its heading cell. A renamed heading yields "<0 nodes>" and
  // fails the comparison.
  const auto summary = [&](const std::string& name) {
    return page_->Text("//h:table[@class='summary']//h:tr[h:th='" + name + "']/h:td");
  };
  EXPECT_EQ(summary("records"), std::to_string(db.QueryInteger("SELECT count(*) FROM history")));
  EXPECT_EQ(summary("first record"), StoredText(db, "SELECT min(record_time) FROM history"));
  EXPECT_EQ(summary("last record"), StoredText(db, "SELECT max(record_time) FROM history"));
  // One gap of 25 s is a property of the known history; unlike the counts around it, it is not
  // worked out by SQL here.
  EXPECT_EQ(summary("gaps (over 10 s without a record)"), "1");
  EXPECT_EQ(summary("time in gaps"), "25 s");
  EXPECT_EQ(summary("alarms raised"),
            std::to_string(db.QueryInteger("SELECT count(*) FROM alarms WHERE active = 1")));
  EXPECT_EQ(summary("alarms cleared"),
            std::to_string(db.QueryInteger("SELECT count(*) FROM alarms WHERE active = 0")));
  // Change reports lie in the same table as the alarms and are told apart by their kind.
  EXPECT_EQ(summary("change reports"),
            std::to_string(db.QueryInteger("SELECT count(*) FROM alarms WHERE kind = 'change_report'")));
  for (unsigned k = 0; k < 7; ++k) {
    const std::string column = loophost::ValueColumn(k);
    const std::string row = "//h:table[@class='values']//h:tr[@data-input='" +
                            std::to_string(loophost::InputInstance(k)) + "']/h:td";
    SCOPED_TRACE(column);
    EXPECT_EQ(page_->Text(row + "[contains(@class, 'min')]"),
              StoredValueText(db, "SELECT min(" + column + ") FROM history"));
    EXPECT_EQ(page_->Text(row + "[contains(@class, 'max')]"),
              StoredValueText(db, "SELECT max(" + column + ") FROM history"));
    // The last value is that of the highest id, the row stored last, while the last record above
    // is the greatest record_time.
    EXPECT_EQ(page_->Text(row + "[contains(@class, 'last')]"),
              StoredValueText(db, "SELECT " + column + " FROM history ORDER BY id DESC LIMIT 1"));
  }
}

TEST(ReportSelection, NarrowsByDeviceAndTimeAndSaysWhenNothingIsSelected) {
  ScratchDirectory dir;
  const KnownHistory history = WriteKnownHistory(dir.File("history.db"));
  loophost::EntryFilter filter;
  filter.from = history.times[0];
  filter.to = history.times[9];
  loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(dir.File("history.db")), dir.File("history.db"),
                            filter, dir.File("part.html"));
  const ParsedPage part(ReadWholeFile(dir.File("part.html")));
  ASSERT_TRUE(part.Parsed());
  EXPECT_EQ(part.Text("//h:table[@class='summary']//h:tr[h:th='records']/h:td"), "10");
  EXPECT_EQ(part.Texts("//s:rect[@class='gap']").size(), 0u);

  filter = {};
  filter.data_id = KnownHistory::kDataId + 1;
  loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(dir.File("history.db")), dir.File("history.db"),
                            filter, dir.File("none.html"));
  const ParsedPage none(ReadWholeFile(dir.File("none.html")));
  ASSERT_TRUE(none.Parsed());
  EXPECT_EQ(none.Texts("//h:section").size(), 0u);
  EXPECT_EQ(none.Text("//h:p[@class='note']"), "No history entries in the selection.");
}

TEST(ReportOfTwoHosts, KeepsTheSameDataIdOnTwoHostsApartAndSelectsOneHost) {
  ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  WriteTwoHostHistory(db);

  struct Device {
    std::string host;
    unsigned data_id;
    std::size_t records;
    float first_value;  // AI 22199, the same in every record
    std::size_t raised, change_reports;
  };
  const Device north = {
      "north", TwoHostHistory::kSharedId, TwoHostHistory::kNorthRecords, TwoHostHistory::kNorthBase, 1, 0};
  const Device north_only = {
      "north", TwoHostHistory::kNorthOnlyId, TwoHostHistory::kNorthOnlyRecords, TwoHostHistory::kNorthBase, 0,
      0};
  const Device south = {
      "south", TwoHostHistory::kSharedId, TwoHostHistory::kSouthRecords, TwoHostHistory::kSouthBase, 0, 1};
  struct Case {
    std::vector<std::string> filter;
    std::vector<Device> devices;
  };
  const Case cases[] = {
      {{}, {north, north_only, south}},
      {{"--host", "north"}, {north, north_only}},
      {{"--host", "south"}, {south}},
      {{"--host", "south", "--data-id", std::to_string(TwoHostHistory::kNorthOnlyId)}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"report", "--db", db, "--html", dir.File("report.html")};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const LoophostResult run = RunLoophost(args, dir.File("report"));
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const ParsedPage page(ReadWholeFile(dir.File("report.html")));
    ASSERT_TRUE(page.Parsed());
    ASSERT_EQ(page.Texts("//h:section[@class='device']").size(), c.devices.size());
    std::vector<std::string> ids = page.Texts("//h:section/@id");
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "section ids repeat";
    for (const Device& device : c.devices) {
      SCOPED_TRACE(device.host + " " + std::to_string(device.data_id));
      const std::string section = "//h:section[@data-host='" + device.host + "' and @data-data-id='" +
                                  std::to_string(device.data_id) + "']";
      EXPECT_EQ(page.Text(section + "/h:h2"),
                "Device " + std::to_string(device.data_id) + " (zelk_loop_t_b) on " + device.host);
      const std::string summary = section + "//h:table[@class='summary']//h:tr[h:th='";
      EXPECT_EQ(page.Text(summary + "records']/h:td"), std::to_string(device.records));
      EXPECT_EQ(page.Text(summary + "alarms raised']/h:td"), std::to_string(device.raised));
      EXPECT_EQ(page.Text(summary + "change reports']/h:td"), std::to_string(device.change_reports));
      for (const char* which : {"min", "max"})
        EXPECT_EQ(page.Text(section + "//h:tr[@data-input='22199']/h:td[contains(@class, '" + which + "')]"),
                  loophost::ReadingText(device.first_value));
    }
  }

  // Through the reading part, the same: one device per host and data id.
  const auto store = loophost::OpenHistoryForReading(db);
  const std::vector<loophost::DeviceReport> reports = loophost::ReadDeviceReports(*store, {});
  ASSERT_EQ(reports.size(), 3u);
  std::size_t markers = 0;
  for (const auto& report : reports) markers += report.markers.size();
  EXPECT_EQ(markers, 2u) << "each alarm marked once, on its own host's device";
}

// Each input named as its device told: the name, then the analog input and
// the unit's symbol (the chart's data-unit keeps the unit's name); one that
// told nothing keeps its number. Names are the device's
// text, escaped; inputs of different units get a chart each.
TEST(ReportOfPoints, NamesEachInputAndDrawsAChartPerUnit) {
  ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  WriteKnownHistory(db);
  struct Point {
    std::uint32_t input;
    std::optional<std::string> name, unit;
  };
  const Point points[] = {
      {22199, "Supply temperature", "degrees-Celsius"},
      {22202, "<b>Return</b> & \"temp\"", "degrees-Celsius"},
      {22205, std::nullopt, "percent"},
      {22208, "Room temperature", std::nullopt},
      // 22211 told nothing
      {22214, "Valve position", "percent"},
      {22217, "Flow", "degrees-Celsius"},
  };
  {
    const auto store = loophost::OpenHistoryForWriting(db, "desk");
    for (const Point& p : points) {
      loophost::PointEntry point;
      point.data_id = KnownHistory::kDataId;
      point.input = p.input;
      point.name = p.name;
      point.unit = p.unit;
      point.read_seconds = 1797841860;
      store->PutPoint(point);
    }
    loophost::PointEntry elsewhere;  // another device's: not this one's
    elsewhere.data_id = KnownHistory::kDataId + 1;
    elsewhere.input = 22211;
    elsewhere.name = "Not this one";
    elsewhere.read_seconds = 1797841860;
    store->PutPoint(elsewhere);
  }
  loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(db), db, {}, dir.File("report.html"));
  const std::string text = ReadWholeFile(dir.File("report.html"));
  const ParsedPage page(text);
  ASSERT_TRUE(page.Parsed()) << ::testing::PrintToString(page.Errors());
  const std::vector<std::string> captions = {"Supply temperature (AI 22199, \u00b0C)",
                                             "<b>Return</b> & \"temp\" (AI 22202, \u00b0C)",
                                             "AI 22205 (%)",
                                             "Room temperature (AI 22208)",
                                             "AI 22211",
                                             "Valve position (AI 22214, %)",
                                             "Flow (AI 22217, \u00b0C)"};
  EXPECT_EQ(page.Texts("//h:ul[@class='legend']/h:li[@data-input]"), captions);
  EXPECT_EQ(page.Texts("//h:table[@class='values']//h:tr[@data-input]/h:th"), captions);
  EXPECT_NE(text.find("&lt;b&gt;Return&lt;/b&gt; &amp; &quot;temp&quot;"), std::string::npos);
  EXPECT_EQ(text.find("<b>Return"), std::string::npos) << "the name is text, not markup";

  // One chart per unit, where its first input is, its axis titled by it.
  EXPECT_EQ(page.Texts("//s:svg/@data-unit"), (std::vector<std::string>{"degrees-Celsius", "percent"}));
  EXPECT_EQ(page.Texts("//s:svg[@data-unit='degrees-Celsius']/s:path[@class='line']/@data-input"),
            (std::vector<std::string>{"22199", "22202", "22217"}));
  EXPECT_EQ(page.Texts("//s:svg[@data-unit='percent']/s:path[@class='line']/@data-input"),
            (std::vector<std::string>{"22205", "22214"}));
  EXPECT_EQ(page.Texts("//s:svg[not(@data-unit)]/s:path[@class='line']/@data-input"),
            (std::vector<std::string>{"22208", "22211"}));
  EXPECT_EQ(page.Texts("//s:svg/s:text[@class='axis-title']"), (std::vector<std::string>{"\u00b0C", "%"}));
  EXPECT_NE(text.find(">\u00b0C</text>"), std::string::npos) << "the symbol as UTF-8, not an entity";
  // Each axis spans its own inputs' values only: the percent chart's lowest
  // tick is above the temperatures' lowest value.
  const auto lowest_tick = [&](const std::string& unit) {
    const std::vector<std::string> ticks =
        page.Texts("//s:svg[@data-unit='" + unit + "']/s:text[contains(@class, 'value')]");
    double lowest = NAN;
    for (const std::string& tick : ticks)
      lowest = std::isnan(lowest) ? std::stod(tick) : std::min(lowest, std::stod(tick));
    return lowest;
  };
  EXPECT_LT(lowest_tick("degrees-Celsius"), 20.0);
  EXPECT_GE(lowest_tick("percent"), 25.0);
}

// The values table reads as the live view does: three decimals, not the
// float's every digit (58.853516).
TEST(ReportOfValues, ShowsEachValueAtTheLiveViewsPrecision) {
  ScratchDirectory dir;
  const std::string db = dir.File("history.db");
  const float rounds[][7] = {
      {58.853516f, -0.0004f, 1234.5f, 20.0f, 0.1f, 99.9996f, -17.25f},
      {60.125f, -0.0006f, 1000.0f, 20.0f, 0.2f, 0.0f, -17.2504f},
  };
  struct Expected {
    const char* min;
    const char* max;
    const char* last;
  };
  const Expected expected[7] = {{"58.854", "60.125", "60.125"},       {"-0.001", "-0.000", "-0.001"},
                                {"1000.000", "1234.500", "1000.000"}, {"20.000", "20.000", "20.000"},
                                {"0.100", "0.200", "0.200"},          {"0.000", "100.000", "0.000"},
                                {"-17.250", "-17.250", "-17.250"}};
  {
    const auto store = loophost::OpenHistoryForWriting(db, "desk");
    const std::int64_t start = static_cast<std::int64_t>(std::time(nullptr)) - 60;
    for (std::size_t round = 0; round < std::size(rounds); ++round) {
      const std::vector<unsigned char> record =
          LoopRecordBytes(KnownHistory::kDataId, rounds[round], start + 5 * static_cast<std::int64_t>(round));
      store->AddHistory(ReceivedRecord(KnownHistory::kDataId, "zelk_loop_t_b", record.data(),
                                       static_cast<unsigned>(record.size())));
    }
  }
  loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(db), db, {}, dir.File("report.html"));
  const std::string text = ReadWholeFile(dir.File("report.html"));
  const ParsedPage page(text);
  ASSERT_TRUE(page.Parsed()) << ::testing::PrintToString(page.Errors());
  for (unsigned k = 0; k < 7; ++k) {
    const std::string row = "//h:table[@class='values']//h:tr[@data-input='" +
                            std::to_string(loophost::InputInstance(k)) + "']/h:td[contains(@class, '";
    SCOPED_TRACE(loophost::InputInstance(k));
    EXPECT_EQ(page.Text(row + "min')]"), expected[k].min);
    EXPECT_EQ(page.Text(row + "max')]"), expected[k].max);
    EXPECT_EQ(page.Text(row + "last')]"), expected[k].last);
  }
  EXPECT_EQ(text.find("58.853516"), std::string::npos);
}

}  // namespace
