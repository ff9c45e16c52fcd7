#pragma once

#include <string>

namespace loophost {

// A file written whole under a name of its own beside `path` and only then
// put in its place (Commit), so that a write that fails half way, or a read
// feeding it that fails, leaves the file that was there as it was. A path
// that names no regular file of its own (a FIFO, a device, /dev/stdout, a
// symbolic link) is written as it is: there is nothing to replace.
class ReplacedFile {
 public:
  // Throws std::runtime_error naming the file when its directory takes no file.
  explicit ReplacedFile(std::string path);
  ~ReplacedFile();  // the new file removed when not committed
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  const std::string& Path() const { return path_; }
  // Where to write: the new file, or the path itself.
  const std::string& WritePath() const { return temporary_.empty() ? path_ : temporary_; }
  // Puts the new file in the path's place; throws std::runtime_error naming it.
  void Commit();

 private:
  const std::string path_;
  std::string temporary_;  // empty: written as it is
};

}  // namespace loophost
