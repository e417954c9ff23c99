#include "PreviewCommand.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

#include "AccessToken.h"
#include "PreviewServer.h"

int Preview(const PreviewFiles& files, int port) {
  // Ctrl-C, SIGTERM and SIGHUP are taken by the watcher below alone: blocked here, before any
  // thread starts, they stay blocked in every thread the preview starts.
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  PreviewSession session(files);
  PreviewServer server(session, NewAccessToken());
  server.Bind(port);
  std::printf("qz-threshold preview of %s\nOpen %s\nCtrl-C stops it.\n", files.input.c_str(),
              server.Address().c_str());
  std::fflush(stdout);
  std::atomic<bool> served{false};
  std::jthread watcher([&] {
    const timespec tick{0, 50'000'000};
    while (!served)
      if (sigtimedwait(&stops, nullptr, &tick) > 0) return server.Stop();
  });
  server.Serve();
  served = true;
  watcher.join();
  std::fprintf(stderr, "qz-threshold: preview stopped\n");
  return 0;
}
