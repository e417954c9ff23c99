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

namespace qz::io {

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

std::atomic<SyncCall> sync_call{fsync};

// Bytes of the output's name and extension kept in the temporary name: with the process id and a
// counter, at most 71 bytes.
constexpr size_t kTempNameBytes = 32, kTempExtensionBytes = 16;

// ".NAME.qz-PID-N.EXT" for the output file name `name`, NAME and EXT cut short.
std::string TemporaryName(const std::string& name) {
  static std::atomic<int> counter{0};
  const std::string extension = fs::path(name).extension().string();
  const std::string stem = name.substr(0, name.size() - extension.size());
  return "." + stem.substr(0, kTempNameBytes) + ".qz-" + std::to_string(getpid()) + "-" +
         std::to_string(++counter) + extension.substr(0, kTempExtensionBytes);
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

}  // namespace

std::string FinalTarget(const std::string& path) {
  fs::path target(path);
  std::error_code error;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, error)); ++hops) {
    if (hops == 40) throw ToolError(path + ": cannot write: too many levels of symbolic links");
    const fs::path next = fs::read_symlink(target, error);
    if (error) throw ToolError(path + ": cannot write: " + error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.string();
}

void CheckReplaceable(const std::string& path, const struct stat& existing) {
  if (!S_ISREG(existing.st_mode)) throw ToolError(path + ": not a regular file");
  if (existing.st_nlink > 1)
    throw ToolError(path + ": has " + std::to_string(existing.st_nlink) +
                    " hard links; replacing it would cut them, so it is left as it is");
}

SyncCall ReplaceSync(SyncCall sync) { return sync_call.exchange(sync); }

namespace {

// The folders whose sync a living FolderSyncs holds back: a descriptor of each, by its device
// and inode, so that each is synced once however many outputs it holds.
std::mutex deferred_mutex;
std::optional<std::map<std::pair<dev_t, ino_t>, int>> deferred_folders;
int deferred_depth = 0;  // FolderSyncs alive, one inside another

// The rename of a file lasts once its folder is synced; a folder that cannot be synced is no
// failure of the file, which is whole in place.
void SyncFolder(int folder_fd) {
  {
    const std::lock_guard lock(deferred_mutex);
    struct stat folder {};
    if (deferred_folders && fstat(folder_fd, &folder) == 0) {
      try {
        const auto key = std::make_pair(folder.st_dev, folder.st_ino);
        if (deferred_folders->count(key) != 0) return;
        if (const int kept = dup(folder_fd); kept >= 0) {
          deferred_folders->emplace(key, kept);
          return;
        }
      } catch (...) {
      }  // no memory or descriptor to remember it by: sync it now
    }
  }
  fsync(folder_fd);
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
  if (stat(target_.c_str(), &existing) == 0) {
    CheckReplaceable(path, existing);
    // An existing output keeps its permission bits, read-only ones included: rename replaces the
    // file, not its folder's entry rights.
    mode_ = existing.st_mode & 07777;
  } else {
    mode_ = 0666 & ~ProcessUmask();
  }
  // Named within the folder, so that the temporary name is as short as it is however long the
  // folder's path.
  const fs::path folder = target.parent_path().empty() ? "." : target.parent_path();
  name_ = target.filename().string();
  temp_name_ = TemporaryName(name_);
  temp_path_ = (target.parent_path() / temp_name_).string();
  folder_fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ >= 0)
    fd_ = openat(folder_fd_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    const int error = errno;
    if (folder_fd_ >= 0) close(folder_fd_);
    throw ToolError(path + ": cannot write in " + folder.string() + ": " + Reason(error));
  }
}

OutputFile::~OutputFile() {
  if (!committed_) {
    if (fd_ >= 0) close(fd_);
    unlinkat(folder_fd_, temp_name_.c_str(), 0);
  }
  close(folder_fd_);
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
  // The final mode only now, so that no one else can open the file while it is being written.
  if (Flush() && fchmod(fd_, mode_) != 0) SetFailure(Reason(errno));
  if (!failed() && sync_call.load()(fd_) != 0) SetFailure(Reason(errno));
  if (close(fd_) != 0 && !failed()) SetFailure(Reason(errno));
  fd_ = -1;
  if (!failed() && renameat(folder_fd_, temp_name_.c_str(), folder_fd_, name_.c_str()) != 0)
    SetFailure(Reason(errno));
  if (failed()) throw ToolError(path_ + ": cannot write: " + failure_);
  committed_ = true;
  SyncFolder(folder_fd_);
}

FolderSyncs::FolderSyncs() {
  const std::lock_guard lock(deferred_mutex);
  if (deferred_depth++ == 0) deferred_folders.emplace();
}

FolderSyncs::~FolderSyncs() {
  std::map<std::pair<dev_t, ino_t>, int> folders;
  {
    const std::lock_guard lock(deferred_mutex);
    if (--deferred_depth > 0) return;  // an outer one syncs them
    folders.swap(*deferred_folders);
    deferred_folders.reset();
  }
  for (const auto& [key, folder] : folders) {
    fsync(folder);
    close(folder);
  }
}

}  // namespace qz::io
