// SPDX-License-Identifier: GPL-2.0-or-later
// The work folder's checks, as OpenSSH's StrictModes makes them, on descriptors opened once.
#include "WorkFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "../../support/QuotedName.h"
#include "../../support/RetryInterrupted.h"
#include "../../support/ToolError.h"

namespace qz::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolders[] = {"logs", "histograms", "status"};
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
  throw ToolError(QuotedName(path) + ": " + what +
                  "; a farm's work folder, and each folder in it, must be a folder of yours that "
                  "no one else can write in");
}

// Throws naming `path` unless the open folder `fd` is the user's and no one else can write in it.
void CheckOwn(int fd, const std::string& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) Refuse(path, std::string("cannot be read: ") + std::strerror(errno));
  if (st.st_uid != geteuid())
    Refuse(path, "is owned by uid " + std::to_string(st.st_uid) + ", not by you (uid " +
                     std::to_string(geteuid()) + ")");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Refuse(path, std::string("can be written by ") +
                     ((st.st_mode & S_IWOTH) != 0 ? "others" : "its group") + " (mode " + mode +
                     "; chmod go-w makes it yours alone)");
  }
}

// The open folder `name` in `parent` (a path's folder when `parent` is AT_FDCWD), not following a
// link at `name`; -1 when it is missing. Throws naming `path` when it is anything but a folder.
int OpenFolder(int parent, const std::string& name, const std::string& path) {
  const int fd = RetryInterrupted([&] { return openat(parent, name.c_str(), kFolderFlags); });
  if (fd >= 0 || errno == ENOENT) return fd;
  const int error = errno;
  struct stat st {};
  if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    Refuse(path, "is a symbolic link");
  if (error == ENOTDIR) Refuse(path, "is not a folder");
  Refuse(path, std::string("cannot be opened: ") + std::strerror(error));
}

// Makes the folder `name` in `parent` (0700), opens it and checks it.
int MakeFolder(int parent, const std::string& name, const std::string& path) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
    throw ToolError(QuotedName(path) + ": cannot make the folder: " + std::strerror(errno));
  const int fd = OpenFolder(parent, name, path);
  if (fd < 0) throw ToolError(QuotedName(path) + ": the folder went as it was made");
  CheckOwn(fd, path);
  return fd;
}

// The open folder `path`, made with every missing folder above it (each 0700) below the nearest
// that exists, which is opened as the path names it.
int MakeFolders(const fs::path& path) {
  std::vector<std::string> missing;
  fs::path existing = path;
  struct stat st {};
  while (lstat(existing.c_str(), &st) != 0 && errno == ENOENT && existing.has_relative_path()) {
    missing.push_back(existing.filename().string());
    existing = existing.parent_path();
  }
  int fd = RetryInterrupted(
      [&] { return open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // Each folder made below it is opened from its parent's descriptor, not by its path again.
  if (fd < 0)
    throw ToolError(QuotedName(existing.string()) + ": cannot open the folder: " +
                    std::strerror(errno));
  for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
    existing /= *name;
    const Descriptor parent(fd);
    fd = MakeFolder(parent.fd, *name, existing.string());
  }
  return fd;
}

}  // namespace

WorkFolder::WorkFolder(const std::string& path) {
  // Every folder that is there checked first, so that nothing is made beside a bad one.
  fds_[0].fd = OpenFolder(AT_FDCWD, path, path);
  if (fds_[0].fd >= 0) {
    CheckOwn(fds_[0].fd, path);
    for (int i = 1; i < 4; ++i) {
      const std::string inner = path + "/" + kFolders[i - 1];
      fds_[i].fd = OpenFolder(fds_[0].fd, kFolders[i - 1], inner);
      if (fds_[i].fd >= 0) CheckOwn(fds_[i].fd, inner);
    }
  } else {
    fds_[0].fd = MakeFolders(path);
  }
  for (int i = 1; i < 4; ++i)
    if (fds_[i].fd < 0)
      fds_[i].fd = MakeFolder(fds_[0].fd, kFolders[i - 1], path + "/" + kFolders[i - 1]);
}

std::optional<std::string> ReadFileIn(int folder_fd, const std::string& name) {
  const Descriptor file(RetryInterrupted(
      [&] { return openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }));
  if (file.fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = RetryInterrupted([&] { return read(file.fd, buffer, sizeof buffer); })) > 0)
    text.append(buffer, static_cast<size_t>(n));
  if (n < 0) return std::nullopt;
  return text;
}

}  // namespace qz::cli
