#include "log_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "captured_output.h"

namespace {

// What the line was when each line had a stream of its own.
template <typename... Parts>
std::string StreamLine(const std::locale& locale, const Parts&... parts) {
  std::ostringstream line;
  line.imbue(locale);
  (line << ... << parts);
  return line.str();
}

template <typename... Parts>
std::string Logged(const Parts&... parts) {
  CapturedOutput output;
  LogLine(parts...);
  return output.Text();
}

template <typename... Parts>
void ExpectSameAsAStream(const Parts&... parts) {
  // LogLine adds the newline itself, so the stream's text needs one appended.
  EXPECT_EQ(Logged(parts...), StreamLine(std::cout.getloc(), parts...) + "\n");
}

struct Printable {
  int n;
};
std::ostream& operator<<(std::ostream& out, const Printable& p) { return out << "<" << p.n << ">"; }

TEST(LogLine, EveryKindOfPartPrintsTheBytesAStreamPrints) {
  const std::string text = "text";
  char buffer[] = "array";
  const char* none = nullptr;
  ExpectSameAsAStream("literal ", text, " ", buffer, none, '!', static_cast<signed char>('s'),
                      static_cast<unsigned char>('u'), true, false);
  ExpectSameAsAStream(0, -1, INT_MIN, INT_MAX, 4294967295u, LLONG_MIN, ULLONG_MAX, static_cast<short>(-7),
                      static_cast<unsigned short>(65535), 22199L);
  for (const double value :
       {0.0, -0.0, 1.5, 123.456787, 1e-5, 1e-4, 1e6, 1.6777216e7, 1e10, 1e100, 5e-324, 2.5e-308,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan("")}) {
    SCOPED_TRACE(value);
    ExpectSameAsAStream(" value:", value, " float:", static_cast<float>(value),
                        " long:", static_cast<long double>(value));
  }
  ExpectSameAsAStream("printable ", Printable{3}, " pointer ", static_cast<const void*>(&text));
}

// A locale whose numbers print with grouping.
struct Grouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '\''; }
  // The character's value, 3, is the group size, and the last size given repeats.
  std::string do_grouping() const override { return "\3"; }
};

TEST(LogLine, NumbersFollowTheLocaleOfStandardOutput) {
  const std::locale previous = std::cout.imbue(std::locale(std::locale::classic(), new Grouping));
  const std::string logged = Logged("n ", 1234567, " x ", 1234567.0);
  std::cout.imbue(previous);
  // The double rounds to six digits in exponent form, which leaves one digit before the point and
  // nothing to group.
  EXPECT_EQ(logged, "n 1'234'567 x 1.23457e+06\n");
}

// Keeps each piece the stream hands on, as it arrives.
class WriteRecorder : public std::streambuf {
 public:
  std::vector<std::string> writes;

 protected:
  // The recorder has no put area, so single characters arrive here; a newline sent by std::endl
  // would show up as an entry of its own.
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      writes.emplace_back(1, traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    writes.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
};

// Streamed part by part and ended with std::endl, a line of one device
// could be split by another device's line; one write keeps lines whole.
TEST(LogLine, ReachesTheStreamInOneWriteWithItsNewline) {
  WriteRecorder recorder;
  std::streambuf* const previous = std::cout.rdbuf(&recorder);
  LogLine("127.0.0.1:47808", " get 0 ", 22199u, " value:", 21.5f);
  LogLine("rvSize is ", 0LL);
  // Put back before the recorder goes out of scope, or std::cout would keep a dangling buffer.
  std::cout.rdbuf(previous);
  EXPECT_EQ(recorder.writes,
            (std::vector<std::string>{"127.0.0.1:47808 get 0 22199 value:21.5\n", "rvSize is 0\n"}));
}

}  // namespace
