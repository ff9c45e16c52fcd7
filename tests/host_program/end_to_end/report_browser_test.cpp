#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host_program/history/open/open_history.h"
#include "host_program/report/chart_svg.h"
#include "host_program/report/html_report.h"
#include "known_history.h"
#include "loophost_process.h"
#include "scratch_directory.h"

namespace {

constexpr unsigned kWindowWidth = 1100;
constexpr unsigned kWindowHeight = 1400;  // two charts: the demo's two units

struct Screenshot {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel

  // The index counts pixels row by row from the top left and must be below width * height; nothing
  // checks it here.
  std::array<int, 3> At(std::size_t pixel) const {
    return {rgb[3 * pixel], rgb[3 * pixel + 1], rgb[3 * pixel + 2]};
  }
};

// Decodes to plain RGB whatever the file's own pixel format is. On failure the width and height
// stay 0, which the caller's size assertions then report.
Screenshot ReadPng(const std::string& path) {
  Screenshot shot;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return shot;
  // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it: three
  // bytes a pixel here.
  image.format = PNG_FORMAT_RGB;
  shot.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    shot.rgb.clear();
    return shot;
  }
  shot.width = image.width;
  shot.height = image.height;
  return shot;
}

// Expects "#rrggbb" and skips the first character: "#1f77b4" gives {31, 119, 180}.
std::array<int, 3> Colour(const char* hex) {
  const unsigned long value = std::strtoul(hex + 1, nullptr, 16);
  return {static_cast<int>(value >> 16 & 0xff), static_cast<int>(value >> 8 & 0xff),
          static_cast<int>(value & 0xff)};
}

// Each channel may differ by up to 10, so for a wanted red of 31 the values 21 to 41 count. Pixels
// blended further towards the background, as at a line's edges, are left out.
std::size_t PixelsNear(const Screenshot& shot, const std::array<int, 3>& colour) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < shot.rgb.size() / 3; ++i) {
    const std::array<int, 3> pixel = shot.At(i);
    if (std::abs(pixel[0] - colour[0]) <= 10 && std::abs(pixel[1] - colour[1]) <= 10 &&
        std::abs(pixel[2] - colour[2]) <= 10)
      ++count;
  }
  return count;
}

// Kept for people to look at: the build's test-artefacts folder.
std::string ArtefactPath(const std::string& name) {
  std::filesystem::create_directories(ZELK_TEST_ARTEFACTS);
  return std::string(ZELK_TEST_ARTEFACTS) + "/" + name;
}

// Debian's chromium, headless, loads the page and writes a screenshot; as
// root it refuses to start without --no-sandbox. Returns its log.
std::string TakeScreenshot(const std::string& page, const std::string& png, const std::string& prefix) {
  std::filesystem::remove(png);
  std::vector<std::string> args = {
      "--headless",
      "--disable-gpu",
      "--hide-scrollbars",
      "--enable-logging=stderr",
      "--log-level=0",
      "--screenshot=" + png,
      "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight)};
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  args.push_back("file://" + std::filesystem::absolute(page).string());
  LoophostProcess browser(ZELK_CHROMIUM, args, prefix);
  const int code = browser.Wait(std::chrono::seconds(120));
  EXPECT_EQ(code, 0) << browser.Stderr();
  return browser.Stderr();
}

// The page rendered: the whole window, not blank, each value line's
// colour drawn over far more pixels than its legend swatch has, and the
// page told the console nothing.
void ExpectRenderedChart(const std::string& png, const std::string& log) {
  EXPECT_EQ(log.find(":CONSOLE"), std::string::npos) << log;
  ASSERT_TRUE(std::filesystem::exists(png)) << log;
  EXPECT_GT(std::filesystem::file_size(png), 20000u);
  const Screenshot shot = ReadPng(png);
  ASSERT_EQ(shot.width, kWindowWidth);
  ASSERT_EQ(shot.height, kWindowHeight);
  std::size_t white = 0;
  std::set<std::array<int, 3>> colours;
  for (std::size_t i = 0; i < shot.rgb.size() / 3; ++i) {
    const std::array<int, 3> pixel = shot.At(i);
    if (pixel == std::array<int, 3>{255, 255, 255}) ++white;
    colours.insert(pixel);
  }
  // At 1100 by 1000 there are 1,100,000 pixels, so fewer than 1,067,000 may be pure white. The
  // multiplication comes first, which keeps the integer division from rounding 97 / 100 to 0.
  EXPECT_LT(white, shot.rgb.size() / 3 * 97 / 100) << "nearly blank";
  EXPECT_GT(colours.size(), 50u);
  for (const char* line : loophost::kLineColours)
    EXPECT_GT(PixelsNear(shot, Colour(line)), 400u) << "line colour " << line;
}

TEST(ReportInBrowser, KnownHistoryRendersItsSevenLines) {
  ScratchDirectory dir;
  WriteKnownHistory(dir.File("history.db"));
  const std::string page = ArtefactPath("report-known-history.html");
  loophost::WriteHtmlReport(*loophost::OpenHistoryForReading(dir.File("history.db")), dir.File("history.db"),
                            {}, page);
  const std::string png = ArtefactPath("report-known-history.png");
  ExpectRenderedChart(png, TakeScreenshot(page, png, dir.File("chromium")));
}

TEST(ReportInBrowser, DemoEndsWithThePathOfItsReportWhichShowsSevenLines) {
  ScratchDirectory dir;
  // The first pass runs at once, the second 5 s later.
  const LoophostResult demo =
      RunLoophost({"demo", "--seconds", "7", "--dir", dir.File("demo")}, dir.File("demo-run"));
  ASSERT_EQ(demo.exit_code, 0) << demo.err;
  const std::vector<std::string> lines = SplitLines(demo.out);
  ASSERT_FALSE(lines.empty());
  const std::string report = dir.File("demo") + "/report.html";
  // The path is the last line of the demo's output, so anything printed after it would fail here.
  EXPECT_EQ(lines.back(), "report: " + report);
  const std::string png = ArtefactPath("report-demo.png");
  ExpectRenderedChart(png, TakeScreenshot(report, png, dir.File("chromium")));
}

}  // namespace
