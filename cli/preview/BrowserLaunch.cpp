// SPDX-License-Identifier: GPL-2.0-or-later
// The page opened in the browser through a private redirect file.
#include "BrowserLaunch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "../../effect/Description.h"
#include "../../support/ToolError.h"
#include "../run/SpawnChild.h"

namespace qz::cli {

namespace {

constexpr char kRedirectName[] = "preview.html";

std::string BaseFolder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* value = std::getenv(name); value && *value) return value;
  return "/tmp";
}

// `path` as a file: URL, every byte but letters, digits and -._~/ percent-encoded.
std::string FileUrl(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("-._~/", c)) {
      url += c;
    } else {
      url += '%';
      url += kDigits[byte >> 4];
      url += kDigits[byte & 15];
    }
  }
  return url;
}

// The command that opens `url`: $BROWSER's words, %s replaced by it or it added, else xdg-open.
std::vector<std::string> BrowserCommand(const std::string& url) {
  const char* browser = std::getenv("BROWSER");
  std::istringstream split(browser ? browser : "");
  std::vector<std::string> words;
  bool placed = false;
  for (std::string word; split >> word;) {
    if (word == "%s") {
      word = url;
      placed = true;
    }
    words.push_back(std::move(word));
  }
  if (words.empty()) words.emplace_back("xdg-open");
  if (!placed) words.push_back(url);
  return words;
}

// A page that sends the browser on to `address` at once.
std::string RedirectPage(const std::string& address) {
  return "<!DOCTYPE html>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\">\n"
         "<title>" + std::string(effect::kName) + " preview</title>\n"
         "<p><a href=\"" + address + "\">Open the preview</a></p>\n";
}

// Writes `text` to a new file `name` of folder `folder`, readable by its owner alone.
void WritePrivateFile(const std::string& folder, const char* name, const std::string& text) {
  const std::string path = folder + "/" + name;
  // Opened without following a link, the folder stays the one made whatever is done to its name.
  const int dir = open(folder.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int file =
      dir < 0 ? -1 : openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const int open_error = errno;
  if (dir >= 0) close(dir);
  if (file < 0) throw ToolError(path + ": cannot make it: " + std::strerror(open_error));
  int error = 0;
  for (std::string_view left = text; !left.empty() && !error;) {
    const ssize_t written = write(file, left.data(), left.size());
    if (written >= 0) left.remove_prefix(static_cast<size_t>(written));
    else if (errno != EINTR) error = errno;
  }
  if (close(file) != 0 && !error) error = errno;
  if (error) throw ToolError(path + ": cannot write it: " + std::strerror(error));
}

}  // namespace

BrowserLaunch::BrowserLaunch(const std::string& address) {
  // mkdtemp makes a folder no one else has had a chance to make or fill, 0700 and the user's.
  std::string folder = BaseFolder() + "/qz-threshold-XXXXXX";
  if (!mkdtemp(folder.data()))
    throw ToolError("cannot make a folder in " + BaseFolder() + " for opening the browser: " +
                    std::strerror(errno));
  folder_ = std::move(folder);
  try {
    WritePrivateFile(folder_, kRedirectName, RedirectPage(address));
    const std::vector<std::string> command = BrowserCommand(FileUrl(RedirectPath()));
    // A browser it starts may outlive the preview, which only reaps it, and stays open on Ctrl-C.
    const pid_t browser = SpawnChild(command, {}, "the browser, " + command.front(), true);
    std::thread([browser] {
      while (waitpid(browser, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    Remove();
    throw;
  }
}

BrowserLaunch::~BrowserLaunch() { Remove(); }

std::string BrowserLaunch::RedirectPath() const { return folder_ + "/" + kRedirectName; }

void BrowserLaunch::Remove() const {
  unlink(RedirectPath().c_str());
  rmdir(folder_.c_str());
}

}  // namespace qz::cli
