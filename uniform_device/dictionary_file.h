#pragma once

// Reading the text of a dictionary candidate: a regular file of bounded size,
// opened without waiting, so that a FIFO or a device at a candidate's path
// fails like a file the INI reader cannot read instead of hanging the
// settings step or reading without end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include <boost/property_tree/ini_parser.hpp>

// Larger dictionaries are refused; real ones hold a few hundred lines.
constexpr std::size_t kMaxDictionaryBytes = 4u << 20;

class DictionaryFile {
 public:
  explicit DictionaryFile(const std::string& path)
      : path_(path), fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) Fail("cannot open file");
  }
  ~DictionaryFile() { close(fd_); }
  DictionaryFile(const DictionaryFile&) = delete;
  DictionaryFile& operator=(const DictionaryFile&) = delete;

  std::string Text() {
    struct stat status {};
    if (fstat(fd_, &status) != 0) Fail("read error");
    if (!S_ISREG(status.st_mode)) Fail("read error: not a regular file");
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t count = read(fd_, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) Fail("read error");
      if (count == 0) return text;
      if (text.size() + static_cast<std::size_t>(count) > kMaxDictionaryBytes)
        Fail("read error: larger than " + std::to_string(kMaxDictionaryBytes) + " bytes");
      text.append(buffer, static_cast<std::size_t>(count));
    }
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw boost::property_tree::ini_parser_error(message, path_, 0);
  }

  std::string path_;
  int fd_;
};

// The whole text of a dictionary, without a UTF-8 byte-order mark in front.
inline std::string ReadDictionaryText(const std::string& path) {
  std::string text = DictionaryFile(path).Text();
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  if (text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
    text.erase(0, kByteOrderMark.size());
  return text;
}
