// SPDX-License-Identifier: GPL-2.0-or-later
// A library preloaded into the tool (LD_PRELOAD) that fails one call of the write path, as a
// failing disk, a full quota or a signal would: QZ_FAULT_CALL names the kind of call, QZ_FAULT_NTH
// which call of that kind fails (from 1), QZ_FAULT_ERRNO the error it fails with. Every other call
// goes through to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> calls{0};

// Whether this call, of kind `kind`, is the one to fail; errno is then set to the error to give.
bool Fails(const char* kind) {
  const char* wanted = std::getenv("QZ_FAULT_CALL");
  if (wanted == nullptr || std::strcmp(wanted, kind) != 0) return false;
  const char* nth = std::getenv("QZ_FAULT_NTH");
  if (++calls != (nth ? std::atol(nth) : 1)) return false;
  const char* error = std::getenv("QZ_FAULT_ERRNO");
  errno = error ? std::atoi(error) : EIO;
  return true;
}

// The mode argument of an open, which is there only when the file may be created.
mode_t ModeOf(int flags, va_list& args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  if (Fails("fsync")) return -1;
  return Next<int (*)(int)>("fsync")(fd);
}

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod")) return -1;
  return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  if (Fails("renameat")) return -1;
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from,
                                                                      to_folder, to);
}

ssize_t pwrite(int fd, const void* data, size_t bytes, off_t offset) {
  if (Fails("pwrite")) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, bytes, offset);
}

// "openat": every openat; "open-folder": an open of a folder (O_DIRECTORY), as the output's is.
int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (Fails("openat")) return -1;
  return Next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if ((flags & O_DIRECTORY) != 0 && Fails("open-folder")) return -1;
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

}  // extern "C"
