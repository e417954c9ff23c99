// Input files opened without blocking and checked to be regular; outputs written beside their
// target and renamed into place only once whole and synced.
#include "ImageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace imageio {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

// The file a path finally names: symlinks followed, even to a target that does not exist yet.
fs::path FinalTarget(const std::string& path) {
  fs::path target(path);
  std::error_code error;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, error)); ++hops) {
    if (hops == 40) throw ToolError(path + ": cannot write: too many levels of symbolic links");
    const fs::path next = fs::read_symlink(target, error);
    if (error) throw ToolError(path + ": cannot write: " + error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// The rename of a file lasts once its folder is synced; a folder that cannot be synced is no
// failure of the file, which is whole in place.
void SyncFolderNow(const std::string& folder) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

// The folders whose sync a living FolderSyncs holds back, by the path the renames used.
std::mutex deferred_mutex;
std::optional<std::set<std::string>> deferred_folders;
int deferred_depth = 0;  // FolderSyncs alive, one inside another

void SyncFolder(const std::string& folder) {
  {
    const std::lock_guard lock(deferred_mutex);
    if (deferred_folders) {
      try {
        deferred_folders->insert(folder);
        return;
      } catch (...) {
      }  // no memory to remember it: sync it now
    }
  }
  SyncFolderNow(folder);
}

// Bytes read ahead by InputFile::Read, and gathered by OutputFile::Write before they are written.
constexpr size_t kReadAhead = size_t{256} << 10, kWriteBehind = size_t{256} << 10;

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; fstat then refuses it.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) Fail(errno == ENOENT ? "no such file" : "cannot read: " + Reason(errno));
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail("cannot read: " + Reason(errno));
  if (!S_ISREG(st.st_mode)) Fail("not a regular file");
  if (fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
    Fail("cannot read: " + Reason(errno));
  size_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

size_t InputFile::Read(void* data, size_t bytes) {
  auto* out = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < bytes) {
    if (ahead_used_ == ahead_.size()) {
      // Large reads go straight into the caller's memory; small ones through the buffer.
      if (bytes - done >= kReadAhead) return done + ReadFromFd(out + done, bytes - done);
      ahead_.resize(kReadAhead);
      ahead_.resize(ReadFromFd(ahead_.data(), kReadAhead));
      ahead_used_ = 0;
      if (ahead_.empty()) break;
    }
    const size_t n = std::min(bytes - done, ahead_.size() - ahead_used_);
    std::memcpy(out + done, ahead_.data() + ahead_used_, n);
    ahead_used_ += n;
    done += n;
  }
  return done;
}

void InputFile::Rewind() {
  if (lseek(fd_, 0, SEEK_SET) != 0) Fail("cannot read: it cannot be rewound");
  ahead_.clear();
  ahead_used_ = 0;
}

size_t InputFile::ReadFromFd(void* data, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = read(fd_, static_cast<uint8_t*>(data) + done, bytes - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read: " + Reason(errno));
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

bool InputFile::ReadAt(uint64_t offset, void* data, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(fd_, static_cast<uint8_t*>(data) + done, bytes - done,
                            static_cast<off_t>(offset + done));
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read: " + Reason(errno));
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  const fs::path target = FinalTarget(path);
  target_ = target.string();
  struct stat existing {};
  mode_t mode = 0;
  if (stat(target_.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) throw ToolError(path + ": not a regular file");
    if (existing.st_nlink > 1)
      throw ToolError(path + ": has " + std::to_string(existing.st_nlink) +
                      " hard links; replacing it would cut them, so it is left as it is");
    mode = existing.st_mode & 07777;
  }
  static std::atomic<int> counter{0};
  temp_path_ = (target.parent_path() /
                ("." + target.filename().string() + ".qz-" + std::to_string(getpid()) + "-" +
                 std::to_string(++counter) + target.extension().string()))
                   .string();
  fd_ = open(temp_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const fs::path folder = target.parent_path().empty() ? "." : target.parent_path();
    throw ToolError(path + ": cannot write in " + folder.string() + ": " + Reason(errno));
  }
  // An existing output keeps its permission bits, read-only ones included: rename replaces the
  // file, not its folder's entry rights.
  if (mode != 0 && fchmod(fd_, mode) != 0) SetFailure(Reason(errno));
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (fd_ >= 0) close(fd_);
  unlink(temp_path_.c_str());
}

bool OutputFile::Write(const void* data, size_t bytes) noexcept {
  if (failed()) return false;
  if (!gathered_.empty() && gathered_at_ + gathered_.size() != position_ && !Flush()) return false;
  if (gathered_.size() + bytes > kWriteBehind && !Flush()) return false;
  if (bytes >= kWriteBehind) return WriteAt(position_, data, bytes);
  try {
    if (gathered_.empty()) {
      gathered_.reserve(kWriteBehind);
      gathered_at_ = position_;
    }
    gathered_.insert(gathered_.end(), static_cast<const uint8_t*>(data),
                     static_cast<const uint8_t*>(data) + bytes);
  } catch (...) {
    return WriteAt(position_, data, bytes);  // no memory to gather in: write at once
  }
  position_ += bytes;
  if (position_ > size_) size_ = position_;
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t bytes) noexcept {
  if (!Flush() || !PutAt(offset, data, bytes)) return false;
  position_ = offset + bytes;
  if (position_ > size_) size_ = position_;
  return true;
}

bool OutputFile::Flush() noexcept {
  if (gathered_.empty()) return !failed();
  const bool ok = PutAt(gathered_at_, gathered_.data(), gathered_.size());
  gathered_.clear();
  return ok;
}

bool OutputFile::PutAt(uint64_t offset, const void* data, size_t bytes) noexcept {
  if (failed()) return false;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pwrite(fd_, static_cast<const uint8_t*>(data) + done, bytes - done,
                             static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetFailure(n < 0 ? Reason(errno) : "nothing was written");
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::ReadAt(uint64_t offset, void* data, size_t bytes) noexcept {
  if (!Flush()) return false;
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = pread(fd_, static_cast<uint8_t*>(data) + done, bytes - done,
                            static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // reading past the end is the codec's question, not a failure
    done += static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Seek(uint64_t offset) noexcept {
  position_ = offset;
  return !failed();
}

void OutputFile::SetFailure(const std::string& reason) noexcept {
  try {
    if (failure_.empty()) failure_ = reason.empty() ? "unknown error" : reason;
  } catch (...) {
  }
}

void OutputFile::Commit() {
  if (Flush() && fsync(fd_) != 0) SetFailure(Reason(errno));
  if (close(fd_) != 0 && !failed()) SetFailure(Reason(errno));
  fd_ = -1;
  if (!failed() && rename(temp_path_.c_str(), target_.c_str()) != 0) SetFailure(Reason(errno));
  if (failed()) throw ToolError(path_ + ": cannot write: " + failure_);
  committed_ = true;
  const std::string folder = fs::path(target_).parent_path().string();
  SyncFolder(folder.empty() ? "." : folder);
}

FolderSyncs::FolderSyncs() {
  const std::lock_guard lock(deferred_mutex);
  if (deferred_depth++ == 0) deferred_folders.emplace();
}

FolderSyncs::~FolderSyncs() {
  std::set<std::string> folders;
  {
    const std::lock_guard lock(deferred_mutex);
    if (--deferred_depth > 0) return;  // an outer one syncs them
    folders.swap(*deferred_folders);
    deferred_folders.reset();
  }
  for (const std::string& folder : folders) SyncFolderNow(folder);
}

}  // namespace imageio
