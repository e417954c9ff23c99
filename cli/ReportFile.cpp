/*
 * Replaces a file's contents in one step: WriteReportFile finds the real destination, creates a
 * temporary file in the same folder, passes its descriptor to WriteAll, and renames it over the
 * destination only when WriteAll returned 0. WriteAll owns the descriptor and closes it on every
 * path. Failures after the open travel as errno values to the one place that removes the temporary
 * file and throws.
 */
#include "ReportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ToolError.h"

namespace {

// Writes all of `text` to `fd`, gives it `mode` (unless 0), syncs and closes it; errno on failure.
int WriteAll(int fd, const std::string& text, mode_t mode) {
  for (size_t written = 0; written < text.size();) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close, which may change errno. A write of 0 bytes counts as EIO, so the loop
      // cannot spin without progress.
      const int failure = n < 0 ? errno : EIO;
      close(fd);
      return failure;
    }
    written += static_cast<size_t>(n);
  }
  if ((mode != 0 && fchmod(fd, mode) != 0) || fsync(fd) != 0) {
    const int failure = errno;
    close(fd);
    return failure;
  }
  return close(fd) == 0 ? 0 : errno;
}

}  // namespace

void WriteReportFile(const std::string& path, const std::string& text) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path target = path;
  // A rename replaces a link itself rather than its target, so the link is resolved first.
  if (fs::is_symlink(path, error)) {
    target = fs::weakly_canonical(path, error);
    if (error) throw ToolError(path + ": cannot write: " + error.message());
  }
  const fs::path temp = target.parent_path() / ("." + target.filename().string() + ".qz-" +
                                                std::to_string(getpid()) + ".tmp");
  struct stat existing {};
  const mode_t mode = stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : 0;
  // A new file takes the mode a plain create gives it under the user's umask.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw ToolError(path + ": cannot write: " + std::strerror(errno));
  int failure = WriteAll(fd, text, mode);
  if (failure == 0 && rename(temp.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    unlink(temp.c_str());
    throw ToolError(path + ": cannot write: " + std::strerror(failure));
  }
}
