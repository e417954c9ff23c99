#include "PreviewCommand.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "../Interrupt.h"
#include "AccessToken.h"
#include "PreviewServer.h"

int Preview(const PreviewFiles& files, int port) {
  PreviewSession session(files);
  PreviewServer server(session, NewAccessToken());
  server.Bind(port);
  CatchInterrupts();
  std::printf("qz-threshold preview of %s\nOpen %s\nCtrl-C stops it.\n", files.input.c_str(),
              server.Address().c_str());
  std::fflush(stdout);
  // A signal handler may not stop the server itself; this watches for the flag it sets.
  std::atomic<bool> served{false};
  std::jthread watcher([&] {
    while (!served && !Interrupted()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Stop();
  });
  server.Serve();
  served = true;
  watcher.join();
  std::fprintf(stderr, "qz-threshold: preview stopped\n");
  return 0;
}
