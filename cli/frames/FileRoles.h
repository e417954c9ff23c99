// SPDX-License-Identifier: GPL-2.0-or-later
// Every file a command reads and writes, each with its role, checked against each other before
// anything is written, so that no output of any kind replaces an input or another output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "FramePattern.h"

namespace qz::cli {

// The files of one command: single files, frame sequences (a pattern over a range), and folders
// whose every file the command may write or remove (a farm's logs). Two paths name one file when
// they have one device and inode, or, for a file that does not exist yet, one path with every
// symlink followed. A sequence is checked frame by frame in constant memory: a frame's path,
// resolved, is parsed back as a frame number of every other pattern.
class FileRoles {
 public:
  // `role` names the file in messages: "the input", "the --report file", ...; a sequence's role
  // is a noun that takes a frame: "input" gives "frame 7's input".
  void Reads(std::string role, std::string path);
  void Writes(std::string role, std::string path);
  // A sequence read: `frames` are the frames its paths name (those other commands read too, such
  // as the other chunks' tasks of a farm), `read` those this command reads, each checked.
  void ReadsFrames(std::string role, const FramePattern& pattern, const FrameRange& frames,
                   const FrameRange& read);
  void WritesFrames(std::string role, const FramePattern& pattern, const FrameRange& frames);
  void WritesIn(std::string role, std::string folder);

  // Throws UsageError naming both files and their roles when a file written is a file read or
  // another file written (or lies in a folder written); ToolError when an existing file to be
  // written has other hard links, which replacing it would cut (across frames, where the other
  // name is not known). `stop` is polled between frames; returns false when it said stop.
  bool Check(bool (*stop)() = nullptr) const;

 private:
  struct File {
    std::string role, path;
    bool write;
  };
  struct Sequence {
    std::string role;
    FramePattern pattern;
    FrameRange frames;   // whose paths are the pattern's
    FrameRange visited;  // checked file by file: within `frames`
    bool write;
  };
  struct Folder {
    std::string role, path;
  };
  std::vector<File> files_;
  std::vector<Sequence> sequences_;
  std::vector<Folder> folders_;
};

}  // namespace qz::cli
