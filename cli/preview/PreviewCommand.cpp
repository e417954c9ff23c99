// SPDX-License-Identifier: GPL-2.0-or-later
// qz-threshold preview run: the session prepared, the server bound and served until Ctrl-C.
#include "PreviewCommand.h"

#include <signal.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <system_error>
#include <thread>

#include "../../support/ToolError.h"
#include "AccessToken.h"
#include "BrowserLaunch.h"
#include "PreviewServer.h"
#include "../run/ExitCode.h"

namespace qz::cli {

namespace {

// A thread that stops `server` when one of `stops` arrives, until asked to stop itself. Throws
// ToolError when the system starts no thread.
std::jthread WatchForStops(const sigset_t& stops, PreviewServer& server) {
  try {
    return std::jthread([&stops, &server](std::stop_token done) {
      const timespec tick{0, 50'000'000};
      while (!done.stop_requested())
        if (sigtimedwait(&stops, nullptr, &tick) > 0) return server.Stop();
    });
  } catch (const std::system_error& e) {
    throw ToolError(std::string("cannot start the thread that waits for Ctrl-C: ") + e.what());
  }
}

}  // namespace

int Preview(const PreviewFiles& files, int port, bool open_browser) {
  // Ctrl-C, SIGTERM and SIGHUP are taken by the watcher below alone: blocked here, before any
  // thread starts, they stay blocked in every thread the preview starts.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  PreviewSession session(files);
  session.Prepare();
  PreviewServer server(session, NewAccessToken());
  server.Bind(port);
  std::printf("qz-threshold preview of %s\nOpen %s\nCtrl-C stops it.\n", files.input.c_str(),
              server.Address().c_str());
  std::fflush(stdout);
  std::optional<BrowserLaunch> browser;
  try {
    if (open_browser) browser.emplace(server.Address());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qz-threshold: %s; open the address above\n", e.what());
  }
  std::jthread watcher = WatchForStops(stops, server);
  server.Serve();
  watcher.request_stop();
  watcher.join();
  std::fprintf(stderr, "qz-threshold: preview stopped\n");
  return Status(ExitCode::kSuccess);
}

}  // namespace qz::cli
