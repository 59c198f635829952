// An output written where nobody sees it and put in place only when complete.
//
// On Linux the data go to an unnamed file (O_TMPFILE) in the target's folder,
// linked into place by Commit(): a run that stops for any reason, SIGKILL
// included, leaves nothing behind. Where the filesystem refuses O_TMPFILE,
// the data go to a hidden file beside the target (".NAME.noctavel-XXXXXX"),
// renamed over it by Commit() and removed if never committed. "-" is
// standard output, used as is.
#pragma once

#include <cstdio>
#include <string>

namespace noctavel::tools {

class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The open file, for writers that write through stdio; read and write.
  std::FILE* file();
  // The descriptor, for writers with their own I/O (FFmpeg's); read and
  // write, seekable unless it is standard output.
  int fd() const { return fd_; }
  // A path that opens the same file, for libraries that open files by name.
  std::string IoPath() const;
  // "'PATH'" or "to standard output", for "cannot write NAME: cause".
  std::string Name() const;
  // Throws "cannot write 'PATH': <cause>".
  [[noreturn]] void Fail(const std::string& cause) const;
  // Flushes and puts the file in place (replacing an earlier one).
  void Commit();

 private:
  std::string path_;
  std::string tempPath_;  // the hidden file, when O_TMPFILE was refused
  int fd_ = -1;
  std::FILE* file_ = nullptr;
  bool isStdout_ = false;
  bool committed_ = false;
};

}  // namespace noctavel::tools
