// SPDX-License-Identifier: GPL-2.0-or-later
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
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>

#include "../support/QuotedName.h"
#include "../support/RetryInterrupted.h"

namespace qz::io {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

std::atomic<SyncCall> sync_call{fsync};

// Bytes of the output's name and extension kept in the temporary name, and characters of its
// random part (about 71 bits): with ".", ".qz-" and the extension's dot, at most 65 bytes.
constexpr size_t kTempNameBytes = 32, kTempExtensionBytes = 16, kTempRandomChars = 12;
// Names drawn before giving up: each is taken only by a file someone made under it.
constexpr int kTempNameTries = 100;

// ".NAME.qz-RANDOM.EXT" for the output file name `name`, NAME and EXT cut short.
std::string TemporaryName(const std::string& name) {
  static constexpr std::string_view kDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  thread_local std::random_device random;  // the kernel's random bytes, as mkstemp's
  std::uniform_int_distribution<size_t> digit(0, kDigits.size() - 1);
  std::string part;
  for (size_t i = 0; i < kTempRandomChars; ++i) part += kDigits[digit(random)];
  const std::string extension = fs::path(name).extension().string();
  const std::string stem = name.substr(0, name.size() - extension.size());
  return "." + stem.substr(0, kTempNameBytes) + ".qz-" + part +
         extension.substr(0, kTempExtensionBytes);
}

// The process's umask, read without changing it (umask() sets it, which would race with threads
// creating files meanwhile); the set-and-restore only where /proc says nothing.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  const mode_t old = umask(022);
  umask(old);
  return old;
}

// Throws ToolError naming `path` unless the link `link` (its lstat), in the folder `folder`, may
// be followed: the kernel's protected_symlinks rule, which the kernel cannot apply to a link the
// tool reads itself.
void CheckLinkMayBeFollowed(const std::string& path, const fs::path& link,
                            const struct stat& link_st) {
  const fs::path folder = link.parent_path().empty() ? "." : link.parent_path();
  struct stat folder_st {};
  if (stat(folder.c_str(), &folder_st) != 0)
    throw ToolError(QuotedName(path) + ": cannot write: " + QuotedName(folder.string()) + ": " +
                    Reason(errno));
  const bool shared = (folder_st.st_mode & S_IWOTH) != 0 && (folder_st.st_mode & S_ISVTX) != 0;
  if (shared && link_st.st_uid != geteuid() && link_st.st_uid != folder_st.st_uid)
    throw ToolError(QuotedName(path) + ": cannot write: the symbolic link " +
                    QuotedName(link.string()) + " belongs to another user (uid " +
                    std::to_string(link_st.st_uid) + ") in the shared folder " +
                    QuotedName(folder.string()) + ", so it is not followed");
}

}  // namespace

std::string FinalTarget(const std::string& path) {
  fs::path target(path);
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (hops == 40)
      throw ToolError(QuotedName(path) + ": cannot write: too many levels of symbolic links");
    CheckLinkMayBeFollowed(path, target, link);
    std::error_code error;
    const fs::path next = fs::read_symlink(target, error);
    if (error) throw ToolError(QuotedName(path) + ": cannot write: " + error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.string();
}

void CheckReplaceable(const std::string& path, const struct stat& existing) {
  if (!S_ISREG(existing.st_mode)) throw ToolError(QuotedName(path) + ": not a regular file");
  if (existing.st_nlink > 1)
    throw ToolError(QuotedName(path) + ": has " + std::to_string(existing.st_nlink) +
                    " hard links; replacing it would cut them, so it is left as it is");
}

SyncCall ReplaceSync(SyncCall sync) { return sync_call.exchange(sync); }

namespace {

// A folder whose sync a living FolderSyncs holds back: its descriptor, and its name for messages.
struct DeferredFolder {
  int fd;
  std::string name;
};

// The folders whose sync a living FolderSyncs holds back, by device and inode, so that each is
// synced once however many outputs it holds.
std::mutex deferred_mutex;
std::optional<std::map<std::pair<dev_t, ino_t>, DeferredFolder>> deferred_folders;
int deferred_depth = 0;  // FolderSyncs alive, one inside another

// Syncs the folder; 0, or the error of the sync. A file system that cannot sync folders (EINVAL)
// has nothing to make lasting.
int SyncNow(int folder_fd) {
  if (RetryInterrupted([&] { return fsync(folder_fd); }) == 0 || errno == EINVAL) return 0;
  return errno;
}

// Makes the rename of a file in the folder last: now, or, while a FolderSyncs lives, when it
// syncs; then it takes over `folder_fd` (set to -1). 0, or the error of a sync made now.
int SyncFolder(int& folder_fd, const std::string& name) {
  {
    const std::lock_guard lock(deferred_mutex);
    struct stat folder {};
    if (deferred_folders && fstat(folder_fd, &folder) == 0) {
      try {
        const auto key = std::make_pair(folder.st_dev, folder.st_ino);
        if (deferred_folders->count(key) == 0) {
          deferred_folders->emplace(key, DeferredFolder{folder_fd, name});
          folder_fd = -1;
        }
        return 0;
      } catch (...) {
      }  // no memory to remember it by: sync it now
    }
  }
  return SyncNow(folder_fd);
}

// The folders held back, taken from the outermost FolderSyncs: none for one inside another.
std::map<std::pair<dev_t, ino_t>, DeferredFolder> TakeDeferred() {
  std::map<std::pair<dev_t, ino_t>, DeferredFolder> folders;
  const std::lock_guard lock(deferred_mutex);
  if (deferred_depth == 1) folders.swap(*deferred_folders);
  return folders;
}

// Bytes read ahead by InputFile::Read, and gathered by OutputFile::Write before they are written.
constexpr size_t kReadAhead = size_t{256} << 10, kWriteBehind = size_t{256} << 10;

}  // namespace


InputFile::InputFile(const std::string& path) : path_(path) {
  // Non-blocking, so that opening a FIFO with no writer returns at once; fstat then refuses it.
  fd_ = RetryInterrupted([&] { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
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
  // Named within the folder, so that the temporary name is as short as it is however long the
  // folder's path.
  const fs::path folder = target.parent_path().empty() ? "." : target.parent_path();
  folder_ = folder.string();
  const int folder_fd = RetryInterrupted(
      [&] { return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (folder_fd < 0)
    throw ToolError(QuotedName(path) + ": cannot write in " + QuotedName(folder_) + ": " +
                    Reason(errno));
  Create(folder_fd, target.filename().string(), 0666);
}

OutputFile::OutputFile(int folder_fd, const std::string& name, const std::string& path,
                       mode_t new_mode)
    : path_(path) {
  const fs::path folder = fs::path(path).parent_path();
  folder_ = folder.empty() ? "." : folder.string();
  const int own = RetryInterrupted([&] { return fcntl(folder_fd, F_DUPFD_CLOEXEC, 0); });
  if (own < 0)
    throw ToolError(QuotedName(path) + ": cannot write in " + QuotedName(folder_) + ": " +
                    Reason(errno));
  Create(own, name, new_mode);
}

void OutputFile::Create(int folder_fd, const std::string& name, mode_t new_mode) {
  folder_fd_ = folder_fd;
  name_ = name;
  int error = 0;
  try {
    // Another user's file gives its bits to no file of ours; an owned file its permission bits
    // alone (read-only ones included: rename replaces the file, not its folder's entry rights).
    mode_ = new_mode & ~ProcessUmask();
    struct stat existing {};
    if (fstatat(folder_fd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      CheckReplaceable(path_, existing);
      if (existing.st_uid == geteuid()) mode_ = existing.st_mode & 0777;
    }
    for (int tries = 0; fd_ < 0 && tries < kTempNameTries; ++tries) {
      temp_name_ = TemporaryName(name_);
      fd_ = RetryInterrupted([&] {
        return openat(folder_fd_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      });
      if (fd_ < 0 && errno != EEXIST) break;
    }
    error = errno;
    temp_path_ = (fs::path(folder_) / temp_name_).string();
  } catch (...) {
    close(folder_fd_);
    throw;
  }
  if (fd_ < 0) {
    close(folder_fd_);
    throw ToolError(QuotedName(path_) + ": cannot write in " + QuotedName(folder_) + ": " +
                    Reason(error));
  }
}

OutputFile::~OutputFile() {
  if (!committed_) {
    if (fd_ >= 0) close(fd_);
    if (folder_fd_ >= 0) unlinkat(folder_fd_, temp_name_.c_str(), 0);
  }
  if (folder_fd_ >= 0) close(folder_fd_);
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
    const ssize_t n = RetryInterrupted([&] {
      return pwrite(fd_, static_cast<const uint8_t*>(data) + done, bytes - done,
                    static_cast<off_t>(offset + done));
    });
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
    const ssize_t n = RetryInterrupted([&] {
      return pread(fd_, static_cast<uint8_t*>(data) + done, bytes - done,
                   static_cast<off_t>(offset + done));
    });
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
  // The final mode only now, so that no one else can open the file while it is being written.
  if (Flush() && RetryInterrupted([&] { return fchmod(fd_, mode_); }) != 0)
    SetFailure(Reason(errno));
  if (!failed() && RetryInterrupted([&] { return sync_call.load()(fd_); }) != 0)
    SetFailure(Reason(errno));
  // Linux releases the descriptor even when close is interrupted: retrying could close another.
  if (close(fd_) != 0 && errno != EINTR && !failed()) SetFailure(Reason(errno));
  fd_ = -1;
  if (!failed() && RetryInterrupted([&] {
        return renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str());
      }) != 0)
    SetFailure(Reason(errno));
  if (failed()) throw ToolError(QuotedName(path_) + ": cannot write: " + failure_);
  committed_ = true;
  if (const int error = SyncFolder(folder_fd_, folder_); error != 0)
    throw ToolError(QuotedName(path_) + ": written, but its folder " + QuotedName(folder_) +
                    " cannot be synced, so the new file may not outlast a crash: " +
                    Reason(error));
}

FolderSyncs::FolderSyncs() {
  const std::lock_guard lock(deferred_mutex);
  if (deferred_depth++ == 0) deferred_folders.emplace();
}

FolderSyncs::~FolderSyncs() {
  for (const auto& [key, folder] : TakeDeferred()) {
    SyncNow(folder.fd);
    close(folder.fd);
  }
  const std::lock_guard lock(deferred_mutex);
  if (--deferred_depth == 0) deferred_folders.reset();
}

void FolderSyncs::Sync() {
  std::string failure;
  for (const auto& [key, folder] : TakeDeferred()) {
    if (const int error = SyncNow(folder.fd); error != 0 && failure.empty())
      failure = QuotedName(folder.name) + ": the folder cannot be synced, so the files written " +
                "in it may not outlast a crash: " + Reason(error);
    close(folder.fd);
  }
  if (!failure.empty()) throw ToolError(failure);
}

}  // namespace qz::io
