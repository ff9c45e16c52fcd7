#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dictionary_file.h"
#include "settings_fixture.h"

namespace {

using AiTable = std::map<std::string, std::pair<std::string, std::string>>;
using AlarmTable = std::map<std::string, std::string>;

// The 42 is the data_id that SettingsTest::SetUp assigns, and the path is relative to the
// fixture's temporary working directory.
const std::string kPath = "./ini/42.ini";
// Must stay below kPath: namespace-scope objects in one source file are initialised in the order
// of their definitions, and this one reads kPath.
const std::string kParsed = "parse ini/yaml filename:" + kPath;

struct ReadCase {
  const char* name;
  std::string ini;
  AiTable ai;
  AlarmTable alarms;
  // Alarm lines come in file order ("single" before "many"), then "AI 42", then the signals in the
  // key order of the map ("lead", "none", "two").
  std::vector<std::string> lines;  // after the "parse" line
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SignalDictionaryRead : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SignalDictionaryRead, StoresBothSectionsAndDumpsTheSignals) {
  const ReadCase& c = GetParam();
  WriteFile(kPath, c.ini);
  const SettingOutcome outcome = Apply(std::string("{}"));
  std::vector<std::string> lines{kParsed};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.lines, lines);
  EXPECT_EQ(device_->Loaded().ai, c.ai);
  EXPECT_EQ(device_->Loaded().alarm_ids, c.alarms);
  EXPECT_TRUE(outcome.base_called);
}

// Long enough to show a fixed line buffer: the name must come back whole, both in the table and in
// the log.
const std::string kLong(100000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalDictionaryRead,
    ::testing::Values(
        ReadCase{"SplitAtFirstComma",
                 "[AI]\ntwo=S1,name,with comma\nnone=whole\nlead=,rest\n"
                 "[ALARM]\nsingle=A2\nmany=A1,x,y\n",
                 {{"two", {"S1", "name,with comma"}}, {"none", {"whole", "whole"}}, {"lead", {"", "rest"}}},
                 {{"single", "A2"}, {"many", "A1"}},
                 {"alarmSignalIdMap_ single : A2", "alarmSignalIdMap_ many : A1", "AI 42",
                  "first:lead second: name:rest", "first:none second:whole name:whole",
                  "first:two second:S1 name:name,with comma"}},
        ReadCase{"CommentsBlanksAndOtherSections",
                 "; comment\n# [AI]\ntop=ignored\n[OTHER]\nx=S,n\n  [ AI ]  \n"
                 "  key one  =  S9 , spaced  \n[ALARM]\n\tk = A9\t\n",
                 {{"key one", {"S9 ", " spaced"}}},
                 {{"k", "A9"}},
                 {"alarmSignalIdMap_ k : A9", "AI 42", "first:key one second:S9  name: spaced"}},
        ReadCase{"HeaderOnlySections", "[AI]\n[ALARM]\n", {}, {}, {"AI 42"}},
        ReadCase{"EmptyValues",
                 "[AI]\nempty=\n[ALARM]\nquiet=\n",
                 {{"empty", {"", ""}}},
                 {{"quiet", ""}},
                 {"alarmSignalIdMap_ quiet : ", "AI 42", "first:empty second: name:"}},
        ReadCase{"VeryLongLine",
                 "[AI]\nlong=S1," + kLong + "\n[ALARM]\nlong=A1\n",
                 {{"long", {"S1", kLong}}},
                 {{"long", "A1"}},
                 {"alarmSignalIdMap_ long : A1", "AI 42", "first:long second:S1 name:" + kLong}},
        ReadCase{"NonUtf8Bytes",
                 "[AI]\nk\xff=S\xfe,\xc3\x28name\n[ALARM]\nk\xff=\x80\n",
                 {{"k\xff", {"S\xfe", "\xc3\x28name"}}},
                 {{"k\xff", "\x80"}},
                 {"alarmSignalIdMap_ k\xff : \x80", "AI 42", "first:k\xff second:S\xfe name:\xc3\x28name"}},
        ReadCase{"ByteOrderMarkSkipped",
                 "\xEF\xBB\xBF[AI]\nk=S,n\n[ALARM]\nk=A\n",
                 {{"k", {"S", "n"}}},
                 {{"k", "A"}},
                 {"alarmSignalIdMap_ k : A", "AI 42", "first:k second:S name:n"}},
        ReadCase{"ByteOrderMarkOnlyAtTheStart",
                 "[AI]\n\xEF\xBB\xBFk=S,n\n[ALARM]\n",
                 {{"\xEF\xBB\xBFk", {"S", "n"}}},
                 {},
                 {"AI 42", "first:\xEF\xBB\xBFk second:S name:n"}},
        ReadCase{"WindowsLineEnds",
                 "[AI]\r\nk=S,n\r\n[ALARM]\r\nk=A\r\n",
                 {{"k", {"S", "n"}}},
                 {{"k", "A"}},
                 {"alarmSignalIdMap_ k : A", "AI 42", "first:k second:S name:n"}}));

// What stands at ./ini/42.ini when a failure case runs.
enum class Entry { kFile, kDirectory, kSocket, kFifo, kLinkToDevZero, kOversizeFile };

struct FailureCase {
  const char* name;
  Entry entry;
  // Written only for Entry::kFile; the other entries ignore it.
  std::string ini;
  std::string error;
  // Signals that stay stored although the call fails; only NoAlarmSection has one.
  AiTable ai_added;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SignalDictionaryFailure : public SettingsTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  // Closes the socket only if BindSocket opened one. Zero is a valid descriptor, so -1 marks
  // "none".
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
    SettingsTest::TearDown();
  }
  // A socket exists for access() but cannot be opened, even by root.
  void BindSocket(const std::string& path) {
    // bind creates the socket file but not the directory above it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds keeps the last zero of the cleared struct as the
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  int socket_ = -1;
};

TEST_P(SignalDictionaryFailure, LeavesWithTheReadersErrorAndKeepsWhatWasStored) {
  const FailureCase& c = GetParam();
  LoadDictionary(kHeldDictionary);
  AiTable ai = device_->Loaded().ai;
  ASSERT_EQ(ai, (AiTable{{"held", {"H1", "H2"}}}));
  ai.insert(c.ai_added.begin(), c.ai_added.end());
  switch (c.entry) {
    case Entry::kFile: WriteFile(kPath, c.ini); break;
    case Entry::kDirectory: std::filesystem::create_directories(kPath); break;
    case Entry::kSocket: BindSocket(kPath); break;
    case Entry::kFifo:
      // Nobody ever writes: an open that waits for a writer never returns.
      std::filesystem::create_directories("ini");
      ASSERT_EQ(mkfifo(kPath.c_str(), 0600), 0);
      break;
    case Entry::kLinkToDevZero:
      std::filesystem::create_directories("ini");
      std::filesystem::create_symlink("/dev/zero", kPath);
      break;
    case Entry::kOversizeFile:
      WriteFile(kPath, "[AI]\na=S,n\n[ALARM]\n" + std::string(kMaxDictionaryBytes, ';'));
      break;
  }

  const SettingOutcome outcome = Apply(std::string("{}"));

  EXPECT_EQ(outcome.error, c.error);
  EXPECT_EQ(outcome.lines, std::vector<std::string>{kParsed});
  EXPECT_FALSE(outcome.base_called);
  EXPECT_EQ(device_->Loaded().ai, ai);
  EXPECT_EQ(device_->Loaded().alarm_ids, (AlarmTable{{"held", "HA"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalDictionaryFailure,
    ::testing::Values(
        FailureCase{"CannotOpen", Entry::kSocket, "", kPath + ": cannot open file", {}},
        FailureCase{"Directory", Entry::kDirectory, "", kPath + ": read error: not a regular file", {}},
        FailureCase{"Fifo", Entry::kFifo, "", kPath + ": read error: not a regular file", {}},
        FailureCase{
            "LinkToDevZero", Entry::kLinkToDevZero, "", kPath + ": read error: not a regular file", {}},
        FailureCase{"OversizeFile",
                    Entry::kOversizeFile,
                    "",
                    kPath + ": read error: larger than " + std::to_string(kMaxDictionaryBytes) + " bytes",
                    {}},
        FailureCase{"ErrorAfterByteOrderMark",
                    Entry::kFile,
                    "\xEF\xBB\xBF[AI]\nnot an entry\n",
                    kPath + "(2): '=' character not found in line",
                    {}},
        FailureCase{
            "UnmatchedBracket", Entry::kFile, "[AI]\na=S,n\n[ALARM\n", kPath + "(3): unmatched '['", {}},
        FailureCase{"NoEqualsSign",
                    Entry::kFile,
                    "[AI]\na=S,n\njust text\n[ALARM]\n",
                    kPath + "(3): '=' character not found in line",
                    {}},
        FailureCase{"KeyExpected", Entry::kFile, "[AI]\n=S,n\n[ALARM]\n", kPath + "(2): key expected", {}},
        FailureCase{"DuplicateSection",
                    Entry::kFile,
                    "[AI]\na=S,n\n[ALARM]\nb=A\n[AI]\nc=S\n",
                    kPath + "(5): duplicate section name",
                    {}},
        FailureCase{"DuplicateAiKey",
                    Entry::kFile,
                    "[AI]\na=S,n\n a =T,m\n[ALARM]\n",
                    kPath + "(3): duplicate key name",
                    {}},
        FailureCase{"DuplicateAlarmKey",
                    Entry::kFile,
                    "[AI]\na=S,n\n[ALARM]\nx=A\nx=B\n",
                    kPath + "(5): duplicate key name",
                    {}},
        FailureCase{"NoAiSection", Entry::kFile, "[ALARM]\nb=A\n", kPath + ": No such node (AI)", {}},
        FailureCase{"AiHeaderOnlyInComment",
                    Entry::kFile,
                    "; [AI]\n[ALARM]\nb=A\n",
                    kPath + ": No such node (AI)",
                    {}},
        FailureCase{"NoAlarmSection",
                    Entry::kFile,
                    "[AI]\na=S,n\n[OTHER]\nb=A\n",
                    kPath + ": No such node (ALARM)",
                    {{"a", {"S", "n"}}}}));

using SignalDictionaryReload = SettingsTest;

TEST_F(SignalDictionaryReload, SecondCallAddsAndReplacesButRemovesNothing) {
  WriteFile(kPath, "[AI]\na=S1,first\nb=S2,second\n[ALARM]\na=A1\nb=A2\n");
  ASSERT_EQ(Apply(std::string("{}")).error, "");
  WriteFile(kPath, "[AI]\nb=T2,changed\n[ALARM]\nc=A3\n");
  const SettingOutcome outcome = Apply(std::string("{}"));
  EXPECT_EQ(outcome.lines,
            (std::vector<std::string>{kParsed, "alarmSignalIdMap_ c : A3", "AI 42",
                                      "first:a second:S1 name:first", "first:b second:T2 name:changed"}));
  EXPECT_EQ(device_->Loaded().ai, (AiTable{{"a", {"S1", "first"}}, {"b", {"T2", "changed"}}}));
  EXPECT_EQ(device_->Loaded().alarm_ids, (AlarmTable{{"a", "A1"}, {"b", "A2"}, {"c", "A3"}}));
}

}  // namespace
