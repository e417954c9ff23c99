// The input and output files that codecs read and write: an input checked to be a regular file
// before anything reads it, and an output written to a temporary file beside its target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../ToolError.h"

namespace imageio {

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
  int fd() const { return fd_; }           // positioned by Read; libraries may use it directly
  uint64_t size() const { return size_; }  // bytes, as fstat saw them at open

  // Reads up to `bytes` at the current position; returns how many were read, fewer only at the
  // end of the file. Throws ToolError naming the file on an I/O error.
  size_t Read(void* data, size_t bytes);
  // Reads exactly `bytes` at `offset`; false when the file ends first. Throws on an I/O error.
  bool ReadAt(uint64_t offset, void* data, size_t bytes);

  // Throws ToolError "PATH: REASON". For codecs: the one way to report a bad file.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw ToolError(path_ + ": " + reason);
  }

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// An output being written: a temporary file beside the target (the target of a symlink), named
// `.NAME.qz-PID-N.EXT` so that it keeps the output's extension. Nothing reaches the target until
// Commit, which syncs the file, gives it the existing target's permission bits and renames it into
// place. Destroyed without Commit, it removes the temporary file. Errors name the output path the
// user gave, never the temporary name.
//
// The write calls do not throw: they return false and remember the first failure (for C library
// callbacks, which must not be unwound through); the image layer checks failed() after the codec
// returns, and Commit refuses a failed file.
class OutputFile {
 public:
  // Creates the temporary file for `path`. Throws ToolError naming `path` when its folder is not
  // writable, or when `path` is a hard link (link count > 1: writing it would cut the link).
  explicit OutputFile(const std::string& path);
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

  // Syncs, closes and renames into place. Throws ToolError "PATH: cannot write: REASON" for any
  // failure recorded before or met now; the temporary file is then removed.
  void Commit();

 private:
  std::string path_, target_, temp_path_;
  int fd_ = -1;
  uint64_t position_ = 0, size_ = 0;
  std::string failure_;
  bool committed_ = false;
};

}  // namespace imageio
