// SPDX-License-Identifier: GPL-2.0-or-later
// The check of every file a command reads and writes against the others: single files by
// identity through hash maps, sequences frame by frame, parsed back as frames of each pattern.
#include "FileRoles.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include "../../support/ToolError.h"
#include "../../support/QuotedName.h"
#include "../../image/ImageFiles.h"

namespace qz::cli {

namespace {

namespace fs = std::filesystem;

struct Identity {
  bool exists = false;
  struct stat st {};
  std::string resolved;  // absolute, with every symlink followed
};

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// Resolves paths, remembering the last folder resolved: the frames of a pattern share theirs, so
// that a frame costs one lstat.
class Resolver {
 public:
  Identity Of(const std::string& path) {
    Identity id;
    const bool found = lstat(path.c_str(), &id.st) == 0;
    if (found && S_ISLNK(id.st.st_mode)) {
      const fs::path target = io::FinalTarget(path);
      id.resolved = Joined(Folder(target.parent_path()), target.filename().string());
      id.exists = stat(path.c_str(), &id.st) == 0;
    } else {
      const fs::path plain(path);
      id.resolved = Joined(Folder(plain.parent_path()), plain.filename().string());
      id.exists = found;
    }
    return id;
  }

  // The folder made absolute and canonical as far as it exists.
  const std::string& Folder(const fs::path& folder) {
    if (!cached_ || folder != last_) {
      std::error_code error;
      const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, error);
      fs::path canonical = fs::weakly_canonical(absolute, error);
      if (error) canonical = absolute.lexically_normal();
      std::string text = canonical.string();
      while (text.size() > 1 && text.ends_with('/')) text.pop_back();
      last_ = folder;
      resolved_ = std::move(text);
      cached_ = true;
    }
    return resolved_;
  }

 private:
  bool cached_ = false;
  fs::path last_;
  std::string resolved_;
};

// The pattern with its folder resolved, where the placeholder lies in the file name; a
// placeholder in a folder's name leaves the pattern as given, made absolute.
FramePattern Resolved(const FramePattern& pattern, Resolver& resolver) {
  const std::string& prefix = pattern.prefix();
  if (pattern.suffix().find('/') != std::string::npos)
    return pattern.WithPrefix(fs::absolute(prefix).lexically_normal().string());
  const size_t slash = prefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
  return pattern.WithPrefix(Joined(resolver.Folder(folder), prefix.substr(folder.size())));
}

struct InodeHash {
  size_t operator()(const std::pair<dev_t, ino_t>& key) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(key.first) * 0x9e3779b97f4a7c15u ^
                                 static_cast<uint64_t>(key.second));
  }
};

// Where single files are found by identity: existing ones by inode, others by resolved path.
template <typename Value>
class IdentityMap {
 public:
  const Value* Find(const Identity& id) const {
    if (id.exists) {
      const auto it = by_inode_.find({id.st.st_dev, id.st.st_ino});
      return it == by_inode_.end() ? nullptr : &it->second;
    }
    const auto it = by_path_.find(id.resolved);
    return it == by_path_.end() ? nullptr : &it->second;
  }
  void Add(const Identity& id, Value value) {
    if (id.exists)
      by_inode_.emplace(std::pair{id.st.st_dev, id.st.st_ino}, std::move(value));
    else
      by_path_.emplace(id.resolved, std::move(value));
  }

 private:
  std::unordered_map<std::pair<dev_t, ino_t>, Value, InodeHash> by_inode_;
  std::unordered_map<std::string, Value> by_path_;
};

bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists != b.exists) return false;
  return a.exists ? a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino
                  : a.resolved == b.resolved;
}

// A file in a role, as messages name it.
struct Named {
  std::string role, path;
  bool write;
};

// `a` met first: when both are written, `b` is named as the one written.
[[noreturn]] void Clash(const Named& a, const Named& b) {
  const Named& written = b.write ? b : a;
  const Named& other = b.write ? a : b;
  if (written.path == other.path)
    throw UsageError(QuotedName(written.path) + ": is both " + other.role + " and " + written.role);
  throw UsageError(QuotedName(written.path) + " (" + written.role + ") is the same file as " +
                   QuotedName(other.path) + " (" + other.role + ")");
}

}  // namespace

void FileRoles::Reads(std::string role, std::string path) {
  files_.push_back({std::move(role), std::move(path), false});
}

void FileRoles::Writes(std::string role, std::string path) {
  files_.push_back({std::move(role), std::move(path), true});
}

void FileRoles::ReadsFrames(std::string role, const FramePattern& pattern,
                            const FrameRange& frames, const FrameRange& read) {
  sequences_.push_back({std::move(role), pattern, frames, read, false});
}

void FileRoles::WritesFrames(std::string role, const FramePattern& pattern,
                             const FrameRange& frames) {
  sequences_.push_back({std::move(role), pattern, frames, frames, true});
}

void FileRoles::WritesIn(std::string role, std::string folder) {
  folders_.push_back({std::move(role), std::move(folder)});
}

bool FileRoles::Check(bool (*stop)()) const {
  Resolver resolver;
  std::unordered_map<std::string, const Folder*> folders;
  for (const Folder& folder : folders_) folders.emplace(resolver.Folder(folder.path), &folder);
  // A file in a folder written is one the command may write or remove.
  const auto CheckFolder = [&](const Identity& id, const Named& file) {
    const auto it = folders.find(fs::path(id.resolved).parent_path().string());
    if (it != folders.end())
      throw UsageError(QuotedName(file.path) + " (" + file.role + ") lies in " +
                       QuotedName(it->second->path) + " (" + it->second->role +
                       "), whose files this command writes and removes");
  };
  const auto CheckReplaceable = [](const Identity& id, const Named& file) {
    if (file.write && id.exists) io::CheckReplaceable(file.path, id.st);
  };

  IdentityMap<Named> singles;
  std::vector<Identity> single_ids;
  for (const File& file : files_) {
    const Named named{file.role, file.path, file.write};
    single_ids.push_back(resolver.Of(file.path));
    const Identity& id = single_ids.back();
    if (const Named* seen = singles.Find(id); seen && (seen->write || file.write))
      Clash(*seen, named);
    CheckFolder(id, named);
    singles.Add(id, named);
  }
  for (size_t i = 0; i < files_.size(); ++i)
    CheckReplaceable(single_ids[i], {files_[i].role, files_[i].path, files_[i].write});
  if (sequences_.empty()) return true;

  std::vector<Resolver> resolvers(sequences_.size());
  std::vector<FramePattern> patterns;
  for (size_t s = 0; s < sequences_.size(); ++s)
    patterns.push_back(Resolved(sequences_[s].pattern, resolvers[s]));
  const auto Holds = [&](size_t s, int64_t frame) {
    return frame >= sequences_[s].frames.first && frame <= sequences_[s].frames.last;
  };
  const auto Visits = [&](size_t s, int64_t frame) {
    return frame >= sequences_[s].visited.first && frame <= sequences_[s].visited.last;
  };
  const auto NamedAt = [&](size_t s, int64_t frame) {
    return Named{"frame " + std::to_string(frame) + "'s " + sequences_[s].role,
                 sequences_[s].pattern.PathOf(frame), sequences_[s].write};
  };
  int64_t first = sequences_.front().visited.first, last = sequences_.front().visited.last;
  for (const Sequence& sequence : sequences_) {
    first = std::min(first, sequence.visited.first);
    last = std::max(last, sequence.visited.last);
  }
  std::vector<Identity> ids(sequences_.size());
  for (int64_t frame = first;; ++frame) {
    if (stop && stop()) return false;
    for (size_t s = 0; s < sequences_.size(); ++s) {
      if (!Visits(s, frame)) continue;
      ids[s] = resolvers[s].Of(sequences_[s].pattern.PathOf(frame));
      const Named file = NamedAt(s, frame);
      if (const Named* seen = singles.Find(ids[s]); seen && (seen->write || file.write))
        Clash(*seen, file);
      CheckFolder(ids[s], file);
      for (size_t t = 0; t < s; ++t)
        if (Visits(t, frame) && (sequences_[s].write || sequences_[t].write) &&
            SameFile(ids[s], ids[t]))
          Clash(NamedAt(t, frame), file);
      // Another frame's file of any sequence, by its path parsed back as that frame's number.
      for (size_t t = 0; t < sequences_.size(); ++t) {
        if (!sequences_[s].write && !sequences_[t].write) continue;
        const std::optional<int64_t> other = patterns[t].FrameOf(ids[s].resolved);
        if (other && Holds(t, *other) && !(t == s && *other == frame))
          Clash(NamedAt(t, *other), file);
      }
    }
    for (size_t s = 0; s < sequences_.size(); ++s)
      if (Visits(s, frame)) CheckReplaceable(ids[s], NamedAt(s, frame));
    if (frame == last) break;
  }
  return true;
}

}  // namespace qz::cli
