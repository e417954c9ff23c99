// SPDX-License-Identifier: GPL-2.0-or-later
// A farm's work folder and the folders in it that the farm writes, opened once and checked to be
// the user's alone, as ssh judges ~/.ssh: no one else may put a link or a script where the farm
// writes, runs and removes.
#pragma once

#include <optional>
#include <string>

#include "Descriptor.h"

namespace qz::cli {

class WorkFolder {
 public:
  // Opens the folder `path` (absolute) and its folders logs/, histograms/ and status/, making
  // those that are missing 0700, each relative to its parent's descriptor and without following a
  // link. Every one that exists is checked before any is made: a folder, not a link, owned by the
  // user, not writable by group or others. Throws ToolError naming the folder and what is wrong.
  explicit WorkFolder(const std::string& path);

  int folder() const { return fds_[0].fd; }
  int logs() const { return fds_[1].fd; }
  int status() const { return fds_[3].fd; }

 private:
  Descriptor fds_[4];  // the work folder, then its folders in the order above
};

// The contents of the file `name` in the open folder `folder_fd`; none when it is missing, is a
// link or cannot be read.
std::optional<std::string> ReadFileIn(int folder_fd, const std::string& name);

}  // namespace qz::cli
