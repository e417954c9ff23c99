// The preview's HTTP server, on 127.0.0.1 only: the page and its files, the pictures it shows and
// the command line, each behind the access token. No request path reaches the file system.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "PreviewRoutes.h"

namespace httplib {
class Server;
}

class PreviewServer {
 public:
  // Serves `session` to requests carrying `token` (as ?token=); every other request gets 403.
  PreviewServer(PreviewSession& session, std::string token);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Listens on 127.0.0.1:port, any free port for 0, and returns the port. Throws ToolError
  // naming --port when the port is in use or not allowed.
  int Bind(int port);
  // The page's address, token included. After Bind.
  std::string Address() const;
  // Answers requests until Stop is called; from one thread, after Bind.
  void Serve();
  // Makes Serve return once the requests in flight are answered, or return at once if it has not
  // started. From any thread, once or more.
  void Stop();

 private:
  std::string token_;
  PreviewRoutes routes_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> serving_{false}, stopped_{false};
};
