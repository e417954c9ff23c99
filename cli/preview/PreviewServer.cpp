// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's HTTP transport: one thread reading and writing every connection, workers answering.
#include "PreviewServer.h"

#include <fcntl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>
#include <optional>

#include "../../support/ToolError.h"
#include "RequestHead.h"
#include "RequestWorkers.h"

namespace qz::cli {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long a connection being closed has its unread input read and dropped: closing a socket
// with input unread resets the connection, and the client could lose the answer sent before.
constexpr std::chrono::seconds kDrainTime{1};
// How long accepting pauses when the system refuses a connection (no descriptor left), so that
// the loop does not spin while the deadlines free some.
constexpr std::chrono::milliseconds kAcceptPause{50};

// So that no program the preview starts holds its port or its connections.
void CloseOnExec(int descriptor) { fcntl(descriptor, F_SETFD, FD_CLOEXEC); }

class Connection;

}  // namespace

// The listening socket, the connections and the loop that serves them, all on the serving thread
// but for Stop.
class PreviewTransport {
 public:
  PreviewTransport(PreviewSession& session, std::string access_token, PreviewLimits bounds)
      : token(std::move(access_token)), routes(session, token), limits(bounds) {}

  void Accept();
  // Opens a connection, first closing the oldest stranger when there are as many as allowed.
  void Admit(tcp::socket socket);
  void CloseAll();

  const std::string token;
  const PreviewRoutes routes;
  const PreviewLimits limits;
  int port = 0;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  std::list<std::weak_ptr<Connection>> connections;  // oldest first
  RequestWorkers* workers = nullptr;                 // while serving
  std::atomic<bool> stopped{false};
};

namespace {

// One client's connection: its requests read one after another, each answered before the next is
// read, each head within the limits and the deadline. Lives as long as an operation on it is
// pending; every member function runs on the serving thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(PreviewTransport& transport, tcp::socket socket)
      : transport_(transport),
        stream_(std::move(socket)),
        buffer_(transport.limits.head_bytes + 4096) {}

  void Start() { ReadRequest(); }
  // Open and not yet sent a request with the token.
  bool stranger() const { return !trusted_ && !closed_; }
  void Close() {
    closed_ = true;
    stream_.close();
  }

 private:
  void ReadRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(transport_.limits.head_bytes));
    stream_.expires_after(transport_.limits.head_deadline);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](error_code error, size_t) {
                       if (!self->closed_) self->OnRequest(error);
                     });
  }

  void OnRequest(error_code error) {
    head_only_ = parser_->is_header_done() && parser_->get().method() == http::verb::head;
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
      return Refuse(431, "431 request head too large: at most " +
                             std::to_string(transport_.limits.head_bytes) + " bytes");
    if (error == http::error::unexpected_body)
      return Refuse(413, "413 the preview takes no request bodies");
    if (error && error.category() == make_error_code(http::error::bad_target).category() &&
        error != http::error::end_of_stream && error != http::error::partial_message)
      return Refuse(400, "400 bad request");
    if (error) return Close();  // closed by the client, out of time, or failed
    const HttpRequestHead& request = parser_->get();
    if (static_cast<size_t>(std::distance(request.begin(), request.end())) >
        transport_.limits.head_fields)
      return Refuse(431, "431 request head too large: at most " +
                             std::to_string(transport_.limits.head_fields) + " headers");
    auto read_or_refusal = ReadRequestHead(request, transport_.port);
    if (auto* refusal = std::get_if<PreviewResponse>(&read_or_refusal))
      return Respond(std::move(*refusal), false);
    PreviewRequest read = std::get<PreviewRequest>(std::move(read_or_refusal));
    if (!transport_.routes.Admits(read))
      return Respond(transport_.routes.Answer(read), false);
    trusted_ = true;
    stream_.expires_never();  // a render takes what it takes
    transport_.workers->Post([self = shared_from_this(), read = std::move(read),
                              keep_alive = request.keep_alive()] {
      PreviewResponse answer;
      try {
        answer = self->transport_.routes.Answer(read);
      } catch (const std::exception& e) {
        answer = Refusal(500, std::string("the preview failed: ") + e.what());
      }
      asio::post(self->transport_.io, [self, answer = std::move(answer), keep_alive]() mutable {
        if (!self->closed_) self->Respond(std::move(answer), keep_alive);
      });
    });
  }

  void Refuse(int status, const std::string& message) { Respond(Refusal(status, message), false); }

  void Respond(PreviewResponse answer, bool keep_alive) {
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    for (const auto& [name, value] : PreviewHeaders()) response_.set(name, value);
    for (const auto& [name, value] : answer.headers) response_.set(name, value);
    response_.set(http::field::content_type, answer.content_type);
    response_.body() = std::move(answer.body);
    response_.keep_alive(keep_alive);
    response_.prepare_payload();
    // HEAD gets the head that GET would, Content-Length included, and no body.
    if (head_only_) response_.body().clear();
    stream_.expires_after(transport_.limits.write_deadline);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive](error_code error, size_t) {
                        if (self->closed_) return;
                        if (error) return self->Close();
                        if (keep_alive) return self->ReadRequest();
                        self->Finish();
                      });
  }

  // Ends the connection once the client has had the answer: no more output, the input read and
  // dropped until the client closes or the drain time is up.
  void Finish() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kDrainTime);
    Drain();
  }

  void Drain() {
    stream_.async_read_some(asio::buffer(drained_),
                            [self = shared_from_this()](error_code error, size_t) {
                              if (self->closed_) return;
                              if (error) return self->Close();
                              self->Drain();
                            });
  }

  PreviewTransport& transport_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;  // at most a head and a little more
  std::optional<http::request_parser<http::empty_body>> parser_;  // of HttpRequestHead
  http::response<http::string_body> response_;
  char drained_[4096];
  bool trusted_ = false, closed_ = false;
  bool head_only_ = false;  // the request being answered is a HEAD
};

}  // namespace

void PreviewTransport::Accept() {
  acceptor.async_accept([this](error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      accept_pause.expires_after(kAcceptPause);
      return accept_pause.async_wait([this](error_code cancelled) {
        if (!cancelled) Accept();
      });
    }
    Admit(std::move(socket));
    Accept();
  });
}

void PreviewTransport::Admit(tcp::socket socket) {
  CloseOnExec(socket.native_handle());
  size_t strangers = 0;
  std::shared_ptr<Connection> oldest;
  for (auto at = connections.begin(); at != connections.end();) {
    const std::shared_ptr<Connection> connection = at->lock();
    if (!connection) {
      at = connections.erase(at);
      continue;
    }
    if (connection->stranger() && strangers++ == 0) oldest = connection;
    ++at;
  }
  if (strangers >= limits.strangers && oldest) oldest->Close();
  const auto connection = std::make_shared<Connection>(*this, std::move(socket));
  connections.push_back(connection);
  connection->Start();
}

void PreviewTransport::CloseAll() {
  error_code ignored;
  acceptor.close(ignored);
  accept_pause.cancel();
  for (const std::weak_ptr<Connection>& open : connections)
    if (const std::shared_ptr<Connection> connection = open.lock()) connection->Close();
  connections.clear();
}

PreviewServer::PreviewServer(PreviewSession& session, std::string token, PreviewLimits limits)
    : transport_(std::make_unique<PreviewTransport>(session, std::move(token), limits)) {}

PreviewServer::~PreviewServer() = default;

int PreviewServer::Bind(int port) {
  PreviewTransport& transport = *transport_;
  const tcp::endpoint endpoint(asio::ip::make_address_v4(kPreviewHost),
                               static_cast<uint16_t>(port));
  error_code error;
  transport.acceptor.open(endpoint.protocol(), error);
  if (!error) transport.acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) transport.acceptor.bind(endpoint, error);
  if (!error) transport.acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error || port < 0 || port > 65535) {
    error_code ignored;
    transport.acceptor.close(ignored);
    throw ToolError("--port " + std::to_string(port) + ": cannot listen on " + kPreviewHost + ":" +
                    std::to_string(port) + "; the port is in use or not allowed; give another");
  }
  CloseOnExec(transport.acceptor.native_handle());
  transport.port = transport.acceptor.local_endpoint().port();
  return transport.port;
}

std::string PreviewServer::Address() const {
  return "http://" + std::string(kPreviewHost) + ":" + std::to_string(transport_->port) +
         "/?token=" + transport_->token;
}

void PreviewServer::Serve() {
  PreviewTransport& transport = *transport_;
  RequestWorkers workers(transport.limits.workers);
  transport.workers = &workers;
  transport.Accept();
  transport.io.run();
  workers.Stop();
  transport.workers = nullptr;
}

void PreviewServer::Stop() {
  PreviewTransport& transport = *transport_;
  if (transport.stopped.exchange(true)) return;
  asio::post(transport.io, [&transport] {
    transport.CloseAll();
    transport.io.stop();
  });
}

}  // namespace qz::cli
