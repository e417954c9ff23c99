#include "PreviewServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "../ToolError.h"
#include "AccessToken.h"
#include "WebAssets.h"

namespace {

constexpr char kHost[] = "127.0.0.1";
// Where the page's links carry the token.
constexpr std::string_view kTokenMark = "__TOKEN__";

const char* ContentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

const WebAsset* FindAsset(std::string_view name) {
  for (const WebAsset& asset : WebAssets())
    if (name == asset.name) return &asset;
  return nullptr;
}

const char* DepthLabel(PF_PixelFormat format) {
  switch (format) {
    case PF_PixelFormat_ARGB32: return "8-bit";
    case PF_PixelFormat_ARGB64: return "16-bit";
    default: return "32-bit float";
  }
}

void Refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(message + "\n", "text/plain; charset=utf-8");
}

// Answers with what `answer` sets, a refused value as 400 and a failed render as 500, each with
// its message for the page to show.
void Answer(httplib::Response& response, const std::function<void()>& answer) {
  try {
    answer();
  } catch (const UsageError& e) {
    Refuse(response, 400, e.what());
  } catch (const ToolError& e) {
    Refuse(response, 500, e.what());
  } catch (const std::bad_alloc&) {
    Refuse(response, 500, "out of memory");
  } catch (const std::exception& e) {
    Refuse(response, 500, std::string("the preview failed: ") + e.what());
  }
}

std::function<std::optional<std::string>(const char*)> ValuesOf(const httplib::Request& request) {
  return [&request](const char* name) -> std::optional<std::string> {
    if (!request.has_param(name)) return std::nullopt;
    return request.get_param_value(name);
  };
}

}  // namespace

PreviewServer::PreviewServer(PreviewSession& session, std::string token)
    : session_(session), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
  httplib::Server& server = *server_;
  // The library's default adds SO_REUSEPORT, with which a second server would share a port in
  // use instead of being refused it.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
       "connect-src 'self' blob:; frame-ancestors 'none'"},
  });
  server.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
    if (TokenMatches(request.get_param_value("token"), token_))
      return httplib::Server::HandlerResponse::Unhandled;
    Refuse(response, 403, "403 forbidden: open the address with the token that qz-threshold "
                          "preview printed");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) Refuse(response, response.status, "not found");
  });

  server.Get("/info", [this](const httplib::Request&, httplib::Response& response) {
    const nlohmann::json info = {
        {"input", session_.files().input},
        {"width", session_.width()},
        {"height", session_.height()},
        {"depth", DepthLabel(session_.format())},
        {"sequence", session_.files().frames.has_value()},
        {"first", session_.frames().first},
        {"last", session_.frames().last},
    };
    // Replacement characters for bytes of a file name that are not UTF-8.
    response.set_content(info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
  });
  server.Get("/render", [this](const httplib::Request& request, httplib::Response& response) {
    Answer(response, [&] {
      auto png = session_.RenderPng(ParseSettings(ValuesOf(request), session_.frames()));
      if (!png) return Refuse(response, 409, "superseded by a newer render");
      response.body = std::move(*png);  // moved, not copied: a picture may be megabytes
      response.set_header("Content-Type", "image/png");
    });
  });
  server.Get("/source", [this](const httplib::Request& request, httplib::Response& response) {
    Answer(response, [&] {
      const PreviewSettings settings = ParseSettings(ValuesOf(request), session_.frames());
      response.set_content(session_.SourcePng(settings.frame), "image/png");
    });
  });
  server.Get("/histogram", [this](const httplib::Request& request, httplib::Response& response) {
    Answer(response, [&] {
      response.set_content(
          session_.HistogramJson(ParseSettings(ValuesOf(request), session_.frames())),
          "application/json");
    });
  });
  server.Get("/command", [this](const httplib::Request& request, httplib::Response& response) {
    Answer(response, [&] {
      response.set_content(
          RenderCommandLine(session_.files(), ParseSettings(ValuesOf(request), session_.frames())),
          "text/plain; charset=utf-8");
    });
  });
  // The page's own files, by exact name; the page itself at "/", with the token in its links.
  server.Get(R"(/([^/]*))", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string asked = request.matches[1].str();
    const std::string name = asked.empty() ? "index.html" : asked;
    const WebAsset* asset = FindAsset(name);
    if (!asset) return Refuse(response, 404, "not found");
    std::string content(asset->Text());
    if (name == "index.html")
      for (size_t at; (at = content.find(kTokenMark)) != std::string::npos;)
        content.replace(at, kTokenMark.size(), token_);
    response.set_content(content, ContentTypeOf(name));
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
