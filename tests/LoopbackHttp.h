// SPDX-License-Identifier: GPL-2.0-or-later
// An HTTP client of a server on 127.0.0.1 for the preview's tests: whole requests as a browser
// sends them, and raw connections that send what a hostile local process would, each with a
// timeout so that a test never waits forever on a server that does not answer.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A connection to 127.0.0.1:port; not connected when the port refused it.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool connected() const { return connected_; }
  // Sends all of `bytes`; false when the server closed the connection or the time ran out.
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }
  // What arrives until the server closes the connection or the time runs out.
  std::string ReadToEnd() {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = recv(fd_, buffer, sizeof buffer, 0)) > 0;)
      text.append(buffer, static_cast<size_t>(got));
    return text;
  }
  // What arrives first, waiting up to the timeout; empty when nothing did.
  std::string ReadSome() {
    char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  // Whether the server has closed the connection (an end or a reset), waiting up to the timeout.
  bool ClosedByServer() {
    char byte;
    const ssize_t got = recv(fd_, &byte, 1, 0);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // Whether something has arrived to be read, without waiting.
  bool Readable() {
    pollfd poll_fd{fd_, POLLIN, 0};
    return poll(&poll_fd, 1, 0) > 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(std::string name) const {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
  }
};

// The answer in `text`, nothing when it is not a whole HTTP response.
inline std::optional<HttpAnswer> ParseAnswer(std::string_view text) {
  namespace http = boost::beast::http;
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(std::numeric_limits<uint64_t>::max());
  boost::system::error_code error;
  parser.put(boost::asio::buffer(text.data(), text.size()), error);
  if (!error && !parser.is_done()) parser.put_eof(error);
  if (error || !parser.is_done()) return std::nullopt;
  HttpAnswer answer;
  answer.status = static_cast<int>(parser.get().result_int());
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    answer.headers.emplace(std::move(name), std::string(field.value()));
  }
  answer.body = std::move(parser.get().body());
  return answer;
}

// The request head a browser sends for `target`, with Host naming 127.0.0.1:port unless `fields`
// gives a Host (an empty value leaves it out), and the connection closed after the answer unless
// `keep_alive`.
inline std::string RequestHead(int port, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& fields = {},
                               bool keep_alive = false) {
  std::string head = "GET " + target + " HTTP/1.1\r\n";
  bool host_given = false;
  for (const auto& [name, value] : fields) {
    host_given |= name == "Host";
    if (!value.empty()) head += name + ": " + value + "\r\n";
  }
  if (!host_given) head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (!keep_alive) head += "Connection: close\r\n";
  return head + "\r\n";
}

// GET `target` on a connection of its own; nothing when the server does not answer in time.
inline std::optional<HttpAnswer> Fetch(
    int port, const std::string& target,
    const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  LoopbackSocket connection(port);
  if (!connection.connected() || !connection.Send(RequestHead(port, target, fields)))
    return std::nullopt;
  return ParseAnswer(connection.ReadToEnd());
}
