// The preview's HTTP server, on 127.0.0.1 only: the page and its files, the pictures it shows and
// the command line, each behind the access token. No request path reaches the file system.
#pragma once

#include <memory>
#include <string>

#include "PreviewSession.h"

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
  // Makes Serve return once the requests in flight are answered. From any thread.
  void Stop();

 private:
  PreviewSession& session_;
  std::string token_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
};
