#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "video_format.h"

namespace noctavel::tools {
namespace {

std::string Errno() { return std::strerror(errno); }

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A fresh hidden name beside the target: its folder prefix `dir` ("" for the
// working folder) and base name.
std::string HiddenPattern(const std::string& dir, const std::string& base) {
  return dir + "." + base + ".noctavel-XXXXXX";
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    file_ = stdout;
    isStdout_ = true;
    return;
  }
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) Fail("no file name");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail("it is a directory");

  // The unnamed file is linked in through /proc, which must be there.
  fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0 && ::access(ProcPath(fd_).c_str(), F_OK) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    // EISDIR, EOPNOTSUPP or EINVAL: no O_TMPFILE here. Anything else (a
    // missing folder, no permission) fails the same way for a hidden file.
    std::string pattern = HiddenPattern(dir, base);
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) Fail(Errno());
    tempPath_ = pattern;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
}

OutputFile::~OutputFile() {
  if (isStdout_) return;
  if (file_) std::fclose(file_);  // closes fd_
  else if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

std::FILE* OutputFile::file() {
  if (!file_) {
    file_ = fdopen(fd_, "w+b");
    if (!file_) Fail(Errno());
  }
  return file_;
}

std::string OutputFile::IoPath() const {
  if (isStdout_) return "pipe:1";
  return tempPath_.empty() ? ProcPath(fd_) : tempPath_;
}

std::string OutputFile::Name() const { return isStdout_ ? "to standard output" : "'" + path_ + "'"; }

void OutputFile::Fail(const std::string& cause) const { throw ToolError("cannot write " + Name() + ": " + cause); }

void OutputFile::Commit() {
  if (file_) {
    const bool failed = std::ferror(file_) != 0;
    if (std::fflush(file_) != 0 || failed) Fail(failed ? "write error" : Errno());
  }
  if (isStdout_) return;
  if (!tempPath_.empty()) {
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail(Errno());
    committed_ = true;
    return;
  }
  // Linked straight to the target when it does not exist; otherwise under a
  // hidden name first, then renamed over the target in one step.
  if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    committed_ = true;
    return;
  }
  if (errno != EEXIST) Fail(Errno());
  const size_t slash = path_.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  for (int attempt = 0;; ++attempt) {
    std::string name = HiddenPattern(dir, base);
    const int probe = mkostemp(name.data(), O_CLOEXEC);  // a name nobody holds
    if (probe < 0) Fail(Errno());
    ::close(probe);
    ::unlink(name.c_str());
    if (::linkat(AT_FDCWD, ProcPath(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      if (std::rename(name.c_str(), path_.c_str()) != 0) {
        const std::string cause = Errno();
        ::unlink(name.c_str());
        Fail(cause);
      }
      committed_ = true;
      return;
    }
    if (errno != EEXIST || attempt == 8) Fail(Errno());
  }
}

}  // namespace noctavel::tools
