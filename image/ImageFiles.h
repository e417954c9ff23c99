// SPDX-License-Identifier: GPL-2.0-or-later
// The input and output files that codecs read and write: an input checked to be a regular file
// before anything reads it, and an output written to a temporary file beside its target.
#pragma once

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/QuotedName.h"
#include "../support/ToolError.h"

namespace qz::io {

// An open input file. Opening never blocks (a FIFO or a device is refused, not waited on); only
// a regular file is accepted.
class InputFile {
 public:
  // Opens `path`. Throws ToolError naming the path when it is missing, unreadable or not a
  // regular file.
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::string& path() const { return path_; }
  // For positional reads (pread) by libraries: Read reads ahead, so the descriptor's position is
  // not the position of Read.
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }  // bytes, as fstat saw them at open

  // Reads up to `bytes` at the current position; returns how many were read, fewer only at the
  // end of the file. Throws ToolError naming the file on an I/O error. Small reads are served
  // from a read-ahead buffer filled 256 KiB at a time, so a codec reading a chunk header at a
  // time costs few system calls.
  size_t Read(void* data, size_t bytes);
  // Goes back to the start for Read. Throws ToolError naming the file when it cannot.
  void Rewind();
  // Reads exactly `bytes` at `offset`; false when the file ends first. Throws on an I/O error.
  bool ReadAt(uint64_t offset, void* data, size_t bytes);

  // Throws ToolError "PATH: REASON". For codecs: the one way to report a bad file.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw ToolError(path_ + ": " + reason);
  }

 private:
  // Reads up to `bytes` from the descriptor's position, fewer only at the end of the file.
  size_t ReadFromFd(void* data, size_t bytes);

  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<uint8_t> ahead_;  // bytes read ahead of Read's position, from ahead_used_ on
  size_t ahead_used_ = 0;
};

// The file a path finally names: symlinks followed, even to a target that does not exist yet, as
// the kernel's protected_symlinks rule follows them: a link in a world-writable sticky folder
// (such as /tmp) only when its owner is the user or the folder's owner, since anyone may have
// planted it there. Throws ToolError naming `path` for a link that rule refuses, or a loop.
std::string FinalTarget(const std::string& path);

// Throws ToolError naming `path` unless the existing file `existing` (its lstat) can be replaced
// by an output: a regular file with no other hard link, which renaming over it would cut.
void CheckReplaceable(const std::string& path, const struct stat& existing);

// The call that makes a file's data durable before it is renamed into place (fsync). Tests replace
// it to see a failing disk; returns the call it replaces.
using SyncCall = int (*)(int fd);
SyncCall ReplaceSync(SyncCall sync);

// An output being written: a temporary file beside the target (the target of a symlink, as
// FinalTarget follows it), named `.NAME.qz-RANDOM.EXT` with NAME and EXT cut short, so that the
// temporary name stays short for any name the file system takes and keeps the output's extension;
// RANDOM is drawn again while the name is taken, so that no file left by a killed run, nor one
// planted by another user, blocks a write. The temporary file is created readable by its owner
// alone; nothing reaches the target until Commit, which gives it its final mode, syncs it and
// renames it into place. The final mode is the replaced file's permission bits (0777, never
// set-ID or sticky bits) when the user owns that file, else the new-file mode less the umask.
// Destroyed without Commit, it removes the temporary file. Errors name the output path the user
// gave, never the temporary name. Every call of the write path is retried when a signal
// interrupts it.
//
// The write calls do not throw: they return false and remember the first failure (for C library
// callbacks, which must not be unwound through); the image layer checks failed() after the codec
// returns, and Commit refuses a failed file. Appended bytes are gathered and written 256 KiB at a
// time, so a failure to write them may be seen only by a later call or by Commit.
class OutputFile {
 public:
  // Creates the temporary file for `path` (a new file's mode 0666). Throws ToolError naming
  // `path` when its folder is not writable, when `path` is a hard link (link count > 1: writing
  // it would cut the link), or when it is a link that FinalTarget refuses.
  explicit OutputFile(const std::string& path);
  // Creates the temporary file for `name` within the open folder `folder_fd` (kept open by the
  // caller), for folders that were opened and checked once and must not be looked up by name
  // again; `path` names the file in messages. A link at `name` is never followed: it is refused
  // as not a regular file. A new file gets `new_mode` less the umask.
  OutputFile(int folder_fd, const std::string& name, const std::string& path, mode_t new_mode);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::string& path() const { return path_; }            // as the user gave it
  const std::string& temp_path() const { return temp_path_; }  // for libraries that want a path
  int fd() const { return fd_; }  // for libraries that want a descriptor; never closed by them

  // Appends `bytes` at the current position.
  bool Write(const void* data, size_t bytes) noexcept;
  // Writes at `offset` and leaves the position after the written bytes (seek-and-write codecs).
  bool WriteAt(uint64_t offset, const void* data, size_t bytes) noexcept;
  // Reads back bytes already written (libtiff reads its own directories).
  bool ReadAt(uint64_t offset, void* data, size_t bytes) noexcept;
  bool Seek(uint64_t offset) noexcept;
  uint64_t Tell() const noexcept { return position_; }
  uint64_t Size() const noexcept { return size_; }

  // Records a failure met outside the calls above (a codec library's own error); the first one
  // recorded is the one reported.
  void SetFailure(const std::string& reason) noexcept;
  bool failed() const noexcept { return !failure_.empty(); }
  const std::string& failure() const noexcept { return failure_; }

  // Syncs, closes and renames into place, then syncs the folder so that the rename lasts (or,
  // while a FolderSyncs lives, leaves that to it). Throws ToolError "PATH: cannot write: REASON"
  // for any failure recorded before or met now; the temporary file is then removed. A folder
  // whose sync fails (EINVAL aside: a file system that cannot sync folders) throws ToolError
  // naming the file and the folder, with the file renamed into place but not yet lasting.
  void Commit();

 private:
  // Creates the temporary file in `folder_fd`, which it then owns, for `name` in it.
  void Create(int folder_fd, const std::string& name, mode_t new_mode);
  // Writes the gathered bytes; false (the failure recorded) when that fails.
  bool Flush() noexcept;
  // Writes `bytes` at `offset`, recording a failure.
  bool PutAt(uint64_t offset, const void* data, size_t bytes) noexcept;

  std::string path_, folder_, temp_path_;  // folder_: the target's, as messages name it
  std::string name_, temp_name_;            // within the target's folder
  int folder_fd_ = -1, fd_ = -1;
  mode_t mode_ = 0;  // given to the file before it is renamed into place
  uint64_t position_ = 0, size_ = 0;
  std::vector<uint8_t> gathered_;  // appended bytes not yet written, which belong at gathered_at_
  uint64_t gathered_at_ = 0;
  std::string failure_;
  bool committed_ = false;
};

// While one lives, OutputFile::Commit leaves the sync of the folder it renamed a file in to it,
// and it syncs each such folder once, in Sync or when it ends: one folder sync per run instead of
// one per file. Each file is still synced whole before its rename, so a crash leaves every output
// either as it was or whole, as before; only the renames of the run are made lasting together at
// its end, before the command reports its status. Thread-safe; one made while another lives
// leaves the syncs to the outer one.
class FolderSyncs {
 public:
  FolderSyncs();
  FolderSyncs(const FolderSyncs&) = delete;
  FolderSyncs& operator=(const FolderSyncs&) = delete;
  // Syncs the folders not yet synced, reporting nothing: the run has failed already, or Sync
  // reported.
  ~FolderSyncs();
  // Syncs every folder held so far (in the outer one; nothing in one inside another). Throws
  // ToolError naming the first folder whose sync failed (EINVAL aside), after trying them all.
  void Sync();
};

}  // namespace qz::io
