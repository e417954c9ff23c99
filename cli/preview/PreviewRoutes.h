// SPDX-License-Identifier: GPL-2.0-or-later
// What the preview answers, apart from how requests arrive: the access token's check and a table
// of routes, each a handler from a request's path, query and headers to a status, a content type
// and a body. The HTTP transport (PreviewServer) only reads requests and writes these answers.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PreviewSession.h"
#include "RenderJob.h"

namespace qz::cli {

// A request as the transport read it, percent-decoding done.
struct PreviewRequest {
  std::string method = "GET";
  std::string path;                            // "/render", without the query
  std::map<std::string, std::string> query;    // the first value of each name
  std::map<std::string, std::string> headers;  // names in lower case; "host" the address asked

  // The query's value of `name`, nothing when it is not given.
  std::optional<std::string> Param(const char* name) const;
};

struct PreviewResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond PreviewHeaders()
};

// A plain-text answer of `status` with `message` as its body, as every refusal is given.
PreviewResponse Refusal(int status, const std::string& message);

// The headers every response carries: no caching, no sniffing, no referrer, and a content policy
// that lets the page load only its own files.
const std::vector<std::pair<std::string, std::string>>& PreviewHeaders();

class PreviewRoutes {
 public:
  // Answers for `session` the requests carrying `token` (as ?token=). The Render button runs
  // `tool`: this program itself unless a test names the tool.
  PreviewRoutes(PreviewSession& session, std::string token,
                std::string tool = "/proc/self/exe");

  // Whether `request` carries the token.
  bool Admits(const PreviewRequest& request) const;
  // The answer to `request`: 403 without the token, the route's answer for a path in the table,
  // the page's file of that name, or 404. A route is refused (403) to a request that another
  // page made: Sec-Fetch-Site cross-site or same-site, or an Origin other than "http://" and the
  // request's "host". A refused value is a 400, a failed render a 500, each
  // with its message as the body. Safe from any thread; never throws but for lack of memory.
  PreviewResponse Answer(const PreviewRequest& request) const;

 private:
  using Handler = void (PreviewRoutes::*)(const PreviewRequest&, PreviewResponse&) const;
  void Info(const PreviewRequest& request, PreviewResponse& response) const;
  void Render(const PreviewRequest& request, PreviewResponse& response) const;
  void Source(const PreviewRequest& request, PreviewResponse& response) const;
  void Histogram(const PreviewRequest& request, PreviewResponse& response) const;
  void Command(const PreviewRequest& request, PreviewResponse& response) const;
  // Each frame's threshold as a slider value, as JSON: [first frame's, ...].
  void Levels(const PreviewRequest& request, PreviewResponse& response) const;
  // POST: starts the render of the command for the settings given (409 while one runs); GET:
  // its progress as JSON {"running", "done", "total", "output", "exit_status", "messages"}.
  void RenderFiles(const PreviewRequest& request, PreviewResponse& response) const;
  // The page's own files, by exact name, the token in the page's links and the modules' imports;
  // the page itself at "/".
  void Asset(const PreviewRequest& request, PreviewResponse& response) const;

  PreviewSettings SettingsOf(const PreviewRequest& request) const;
  // The size the picture is rendered to fit in, from "fit=WxH"; nothing for the frame's own.
  std::optional<PreviewSession::Size> FitOf(const PreviewRequest& request) const;

  PreviewSession& session_;
  std::string token_;
  std::map<std::string, Handler, std::less<>> routes_;
  std::unique_ptr<RenderJob> job_;
};

}  // namespace qz::cli
