#include <string>
#include <vector>

#include "settings_fixture.h"

namespace {

struct SearchCase {
  const char* name;
  std::vector<std::string> files;
  std::string chosen;  // empty: none found
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

bool IsIni(const std::string& path) { return path.size() > 4 && path.substr(path.size() - 4) == ".ini"; }

class SignalDictionarySearch : public SettingsTest, public ::testing::WithParamInterface<SearchCase> {};

// Each dictionary names itself; a ".yaml" file would fail if it were read.
TEST_P(SignalDictionarySearch, TakesTheFirstCandidateThatExists) {
  const SearchCase& c = GetParam();
  LoadDictionary(kHeldDictionary);
  for (const std::string& file : c.files)
    WriteFile(file, IsIni(file) ? "[AI]\nfile=" + file + "\n[ALARM]\nfile=A\n" : "[broken\n");

  const SettingOutcome outcome = Apply(std::string("{}"));

  std::vector<std::string> lines;
  if (c.chosen.empty()) {
    lines = NoDictionaryLines();
  } else {
    // For "./ini/42.ini" five lines are expected; for "./ini/42.yaml" only three, since the two
    // lines that come from file content are absent. The held entry is printed in both cases.
    lines.push_back("parse ini/yaml filename:" + c.chosen);
    if (IsIni(c.chosen)) lines.push_back("alarmSignalIdMap_ file : A");
    lines.push_back("AI 42");
    if (IsIni(c.chosen)) lines.push_back("first:file second:" + c.chosen + " name:" + c.chosen);
    lines.push_back("first:held second:H1 name:H2");
  }
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.lines, lines);
  EXPECT_TRUE(outcome.base_called);
  EXPECT_EQ(outcome.result, kBaseResult);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignalDictionarySearch,
    ::testing::Values(
        SearchCase{"IdYaml", {"./ini/42.yaml"}, "./ini/42.yaml"},
        SearchCase{"IdIni", {"./ini/42.ini"}, "./ini/42.ini"},
        SearchCase{"ModelYaml", {"./ini/zelk_loop_t_b.yaml"}, "./ini/zelk_loop_t_b.yaml"},
        SearchCase{"ModelIni", {"./ini/zelk_loop_t_b.ini"}, "./ini/zelk_loop_t_b.ini"},
        SearchCase{"TavoriIdYaml", {"./ini/tavori/42.yaml"}, "./ini/tavori/42.yaml"},
        SearchCase{"TavoriIdIni", {"./ini/tavori/42.ini"}, "./ini/tavori/42.ini"},
        SearchCase{"TavoriModelYaml", {"./ini/tavori/zelk_loop_t_b.yaml"}, "./ini/tavori/zelk_loop_t_b.yaml"},
        SearchCase{"TavoriModelIni", {"./ini/tavori/zelk_loop_t_b.ini"}, "./ini/tavori/zelk_loop_t_b.ini"},
        SearchCase{"YamlBeforeIni", {"./ini/42.ini", "./ini/42.yaml"}, "./ini/42.yaml"},
        SearchCase{"IdBeforeModel", {"./ini/zelk_loop_t_b.yaml", "./ini/42.ini"}, "./ini/42.ini"},
        SearchCase{
            "IniBeforeTavori", {"./ini/tavori/42.ini", "./ini/zelk_loop_t_b.ini"}, "./ini/zelk_loop_t_b.ini"},
        SearchCase{"TavoriIdBeforeTavoriModel",
                   {"./ini/tavori/zelk_loop_t_b.yaml", "./ini/tavori/42.ini"},
                   "./ini/tavori/42.ini"},
        SearchCase{
            "OtherNamesAreNoCandidates",
            {"./42.ini", "./ini/43.ini", "./ini/42.txt", "./ini/other/42.ini", "./ini/ZELK_LOOP_T_B.ini"},
            ""},
        SearchCase{"NothingThere", {}, ""}));

}  // namespace
