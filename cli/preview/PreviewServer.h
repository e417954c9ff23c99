// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's HTTP transport, on 127.0.0.1 only: reads requests, has PreviewRoutes answer them,
// and writes the answers, within limits that no local process can push it past. One thread reads
// and writes every connection without ever blocking on one; requests that carry the token are
// answered on worker threads, which nothing else can occupy.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "PreviewRoutes.h"

namespace qz::cli {

class PreviewTransport;

struct PreviewLimits {
  size_t head_bytes = 16 * 1024;  // a request head, request line and headers; beyond it 431
  size_t head_fields = 100;       // headers in a request head; beyond it 431
  // For a request head to arrive whole, from when the connection starts waiting for it (also
  // between requests on a connection kept open); then the connection is closed.
  std::chrono::milliseconds head_deadline{10'000};
  // For an answer to be taken by the client; then the connection is closed.
  std::chrono::milliseconds write_deadline{60'000};
  // Connections open that have not yet sent a request with the token: a new one beyond these
  // closes the oldest.
  size_t strangers = 32;
  int workers = 4;  // threads answering requests with the token, fewer if the system has fewer
};

class PreviewServer {
 public:
  // Serves `session` to requests carrying `token` (as ?token=) and asking for the printed address
  // (127.0.0.1 or localhost with the port, in Host or an absolute-form target); every other
  // request gets 403, and framing that RFC 9112 refuses 400 or 501 (RequestHead).
  PreviewServer(PreviewSession& session, std::string token, PreviewLimits limits = {});
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Listens on 127.0.0.1:port, any free port for 0, and returns the port. Throws ToolError
  // naming --port when the port is in use or not allowed.
  int Bind(int port);
  // The page's address, token included. After Bind.
  std::string Address() const;
  // Answers requests until Stop is called; from one thread, after Bind. Throws ToolError when
  // not one worker thread can be started.
  void Serve();
  // Closes every connection and makes Serve return, at once, or as soon as it starts if it has
  // not; Serve waits only for renders already running. From any thread, once or more.
  void Stop();

 private:
  std::unique_ptr<PreviewTransport> transport_;
};

}  // namespace qz::cli
