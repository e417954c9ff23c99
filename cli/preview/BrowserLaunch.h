// SPDX-License-Identifier: GPL-2.0-or-later
// Opens the preview's page in the user's browser without putting the token on a command line,
// where `ps` shows it to every user: the browser is given a file of the user's alone (0600, in a
// folder made for it, 0700) that redirects to the tokened address, as notebook servers do.
#pragma once

#include <string>

namespace qz::cli {

class BrowserLaunch {
 public:
  // Writes the redirect to `address` into a new folder in $XDG_RUNTIME_DIR (else $TMPDIR, else
  // /tmp) and starts the browser on the file's URL: the command in $BROWSER (its words split at
  // spaces, a word %s standing for the URL, else the URL added at the end), else xdg-open. Does
  // not wait for the browser. Throws ToolError naming what failed, leaving no file behind.
  explicit BrowserLaunch(const std::string& address);
  // Removes the file and its folder.
  ~BrowserLaunch();
  BrowserLaunch(const BrowserLaunch&) = delete;
  BrowserLaunch& operator=(const BrowserLaunch&) = delete;

 private:
  std::string RedirectPath() const;
  void Remove() const;

  std::string folder_;
};

}  // namespace qz::cli
