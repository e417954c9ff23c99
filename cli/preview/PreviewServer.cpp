#include "PreviewServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "../ToolError.h"

namespace {

constexpr char kHost[] = "127.0.0.1";

PreviewRequest RequestOf(const httplib::Request& request) {
  PreviewRequest read;
  read.method = request.method;
  read.path = request.path;
  for (const auto& [name, value] : request.params) read.query.emplace(name, value);
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    read.headers.emplace(std::move(lower), value);
  }
  return read;
}

}  // namespace

PreviewServer::PreviewServer(PreviewSession& session, std::string token)
    : token_(std::move(token)),
      routes_(session, token_),
      server_(std::make_unique<httplib::Server>()) {
  httplib::Server& server = *server_;
  // The library's default adds SO_REUSEPORT, with which a second server would share a port in
  // use instead of being refused it.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  httplib::Headers headers;
  for (const auto& [name, value] : PreviewHeaders()) headers.emplace(name, value);
  server.set_default_headers(headers);
  server.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
    PreviewResponse answer = routes_.Answer(RequestOf(request));
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.body = std::move(answer.body);
    response.set_header("Content-Type", answer.content_type);
    return httplib::Server::HandlerResponse::Handled;
  });
}

PreviewServer::~PreviewServer() = default;

int PreviewServer::Bind(int port) {
  const bool bound = port == 0 ? (port = server_->bind_to_any_port(kHost)) > 0
                               : server_->bind_to_port(kHost, port);
  if (!bound)
    throw ToolError("--port " + std::to_string(port) + ": cannot listen on " + kHost + ":" +
                     std::to_string(port) + "; the port is in use or not allowed; give another");
  port_ = port;
  return port;
}

std::string PreviewServer::Address() const {
  return "http://" + std::string(kHost) + ":" + std::to_string(port_) + "/?token=" + token_;
}

void PreviewServer::Serve() {
  serving_ = true;
  if (!stopped_) server_->listen_after_bind();
  serving_ = false;
}

void PreviewServer::Stop() {
  if (stopped_.exchange(true)) return;
  // The library ignores a stop that comes before it is listening, and must be stopped only once.
  while (serving_ && !server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
}
