// SPDX-License-Identifier: GPL-2.0-or-later
// The preview's routes: the token's check, where a request may come from, and each answer.
#include "PreviewRoutes.h"

#include <charconv>
#include <functional>
#include <nlohmann/json.hpp>

#include "../../support/ToolError.h"
#include "AccessToken.h"
#include "WebAssets.h"

namespace qz::cli {

namespace {

// Where the page's links and its modules' imports carry the token.
constexpr std::string_view kTokenMark = "__TOKEN__";

// The ending is matched with case counted. PreviewHeaders sends nosniff, so a browser takes the
// type given here at its word and refuses a script or style sheet sent under the fallback type; a
// new kind of asset needs its own line.
const char* ContentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Whole names are compared, case included; a null result becomes the 404 in Asset.
const WebAsset* FindAsset(std::string_view name) {
  for (const WebAsset& asset : WebAssets())
    if (name == asset.name) return &asset;
  return nullptr;
}

const char* DepthLabel(io::SampleType type) {
  switch (type) {
    case io::SampleType::kU8: return "8-bit";
    case io::SampleType::kU16: return "16-bit";
    case io::SampleType::kHalf: return "16-bit half";
    case io::SampleType::kFloat: return "32-bit float";
  }
  // Reached by a value that none of the cases names; the label is then empty.
  return "";
}

// The positive whole number `text` is, or nothing.
std::optional<A_long> Dimension(std::string_view text) {
  A_long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // All the text must be used up: "12px" stops at the p and is refused, as are empty text and a
  // number too large for the type. A minus sign does parse, so "-5" is turned away by the last
  // test, as 0 is.
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// Replaces the whole response, so a body or content type that a handler had already set does not
// leak into the refusal. Being void, it can be returned directly from the void handlers and
// lambdas.
void Refuse(PreviewResponse& response, int status, const std::string& message) {
  response = Refusal(status, message);
}

// Why `request` is one that another page made, when it is: one that names a site (Sec-Fetch-Site)
// other than the preview's own origin, or an origin other than the address it asks for. A page on
// another port of 127.0.0.1 is of the same site but not the same origin. Requests without either
// are the preview's own page's GETs, an address typed in, or a program that is not a browser.
std::optional<std::string> ForeignPage(const PreviewRequest& request) {
  // The lookup is by exact name, so names are asked for in lower case, as PreviewRequest stores
  // them.
  const auto header = [&request](const char* name) -> std::optional<std::string> {
    const auto found = request.headers.find(name);
    if (found == request.headers.end()) return std::nullopt;
    return found->second;
  };
  const auto refusal = [](const char* name, const std::string& value) {
    return "403 forbidden: a request made by another page (" + std::string(name) + ": " + value +
           "); only the preview's own page may use it";
  };
  if (const auto site = header("sec-fetch-site"); site == "cross-site" || site == "same-site")
    return refusal("Sec-Fetch-Site", *site);
  const std::string own = "http://" + header("host").value_or("");
  if (const auto origin = header("origin"); origin && *origin != own)
    return refusal("Origin", *origin);
  return std::nullopt;
}

// Answers with what `answer` sets, a refused value as 400 and a failed render as 500, each with
// its message for the page to show.
void Guarded(PreviewResponse& response, const std::function<void()>& answer) {
  // The first catch that fits is taken, so std::bad_alloc has to stand before std::exception, its
  // base.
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

}  // namespace

PreviewResponse Refusal(int status, const std::string& message) {
  // The values follow the order of PreviewResponse's fields. Content type and body are both
  // strings, so swapping those fields would still compile and send the wrong text as each.
  return {status, "text/plain; charset=utf-8", message + "\n", {}};
}

// A name given without a value is present and empty, not absent: "?fit=" reaches FitOf as empty
// text and is refused there, while leaving fit out means the frame's own size.
std::optional<std::string> PreviewRequest::Param(const char* name) const {
  const auto found = query.find(name);
  if (found == query.end()) return std::nullopt;
  return found->second;
}

const std::vector<std::pair<std::string, std::string>>& PreviewHeaders() {
  // Built once, on the first call, and shared by reference afterwards. As default-src is 'none',
  // each kind of content the page loads needs a directive of its own; blob: admits pictures the
  // page holds in memory. The no-referrer policy keeps the token in the page's address from being
  // passed on in a Referer header.
  static const std::vector<std::pair<std::string, std::string>> headers{
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
       "connect-src 'self' blob:; frame-ancestors 'none'"},
  };
  return headers;
}

// A path listed here is also subject to the ForeignPage check in Answer; a path left out is looked
// up as one of the page's files.
PreviewRoutes::PreviewRoutes(PreviewSession& session, std::string token, std::string tool)
    : session_(session),
      token_(std::move(token)),
      routes_{
          {"/info", &PreviewRoutes::Info},
          {"/render", &PreviewRoutes::Render},
          {"/source", &PreviewRoutes::Source},
          {"/histogram", &PreviewRoutes::Histogram},
          {"/command", &PreviewRoutes::Command},
          {"/levels", &PreviewRoutes::Levels},
          {"/render-files", &PreviewRoutes::RenderFiles},
      },
      job_(std::make_unique<RenderJob>(std::move(tool))) {}

// The transport asks this before handing a request to a worker, and Answer asks it again, so
// Answer holds the rule by itself whoever calls it.
bool PreviewRoutes::Admits(const PreviewRequest& request) const {
  return TokenMatches(request.Param("token").value_or(""), token_);
}

PreviewResponse PreviewRoutes::Answer(const PreviewRequest& request) const {
  PreviewResponse response;
  // The token comes before the table, so a request without it gets the same 403 whether or not its
  // path exists.
  if (!Admits(request)) {
    Refuse(response, 403,
           "403 forbidden: open the address with the token that qz-threshold preview printed");
    return response;
  }
  // The page and its files may be opened from anywhere, as any link is; what renders, writes or
  // reads the session is for the page alone.
  const auto route = routes_.find(request.path);
  if (route == routes_.end()) Asset(request, response);
  else if (const auto foreign = ForeignPage(request)) Refuse(response, 403, *foreign);
  else (this->*route->second)(request, response);
  return response;
}

// The handlers call this inside Guarded, so that an exception from the parsing becomes an answer
// with its message.
PreviewSettings PreviewRoutes::SettingsOf(const PreviewRequest& request) const {
  return ParseSettings([&request](const char* name) { return request.Param(name); },
                       session_.frames(), session_.files().frames.has_value());
}

std::optional<PreviewSession::Size> PreviewRoutes::FitOf(const PreviewRequest& request) const {
  const auto text = request.Param("fit");
  if (!text) return std::nullopt;
  // "800x600" splits at index 3 into 800 and 600. In "800x600x2" the height's text is "600x2",
  // which Dimension refuses.
  const size_t by = text->find('x');
  const auto width = Dimension(std::string_view(*text).substr(0, by));
  // Without an x, npos + 1 would wrap to 0 and the whole text would be read again as the height,
  // making "800" pass as 800 by 800.
  const auto height =
      by == std::string::npos ? std::nullopt : Dimension(std::string_view(*text).substr(by + 1));
  if (!width || !height)
    throw UsageError("fit: '" + *text + "' is not a size; give WIDTHxHEIGHT in pixels");
  return PreviewSession::Size{*width, *height};
}

void PreviewRoutes::Info(const PreviewRequest&, PreviewResponse& response) const {
  const nlohmann::json info = {
      {"input", session_.files().input},
      {"width", session_.width()},
      {"height", session_.height()},
      {"depth", DepthLabel(session_.sample_type())},
      {"sequence", session_.files().frames.has_value()},
      {"first", session_.frames().first},
      {"last", session_.frames().last},
  };
  // Replacement characters for bytes of a file name that are not UTF-8.
  response.body = info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.content_type = "application/json";
}

void PreviewRoutes::Render(const PreviewRequest& request, PreviewResponse& response) const {
  Guarded(response, [&] {
    auto png = session_.RenderPng(SettingsOf(request), FitOf(request));
    // No picture here means that a newer request overtook this one, not that rendering failed,
    // hence 409 and not 500.
    if (!png) return Refuse(response, 409, "superseded by a newer render");
    response.body = std::move(*png);  // moved, not copied: a picture may be megabytes
    response.content_type = "image/png";
  });
}

void PreviewRoutes::Source(const PreviewRequest& request, PreviewResponse& response) const {
  Guarded(response, [&] {
    // Only the frame is used, yet all the settings are parsed, so the request must carry a set
    // that ParseSettings accepts.
    response.body = session_.SourcePng(SettingsOf(request).frame, FitOf(request));
    response.content_type = "image/png";
  });
}

void PreviewRoutes::Histogram(const PreviewRequest& request, PreviewResponse& response) const {
  Guarded(response, [&] {
    response.body = session_.HistogramJson(SettingsOf(request));
    response.content_type = "application/json";
  });
}

void PreviewRoutes::Command(const PreviewRequest& request, PreviewResponse& response) const {
  Guarded(response, [&] {
    response.body = RenderCommandLine(session_.files(), SettingsOf(request));
    response.content_type = "text/plain; charset=utf-8";
  });
}

void PreviewRoutes::Levels(const PreviewRequest& request, PreviewResponse& response) const {
  Guarded(response, [&] {
    response.body = nlohmann::json(session_.SliderValues(SettingsOf(request))).dump();
    response.content_type = "application/json";
  });
}

void PreviewRoutes::RenderFiles(const PreviewRequest& request, PreviewResponse& response) const {
  Guarded(response, [&] {
    // A POST that starts a job goes on to the status below, so its answer has the same form as a
    // GET's.
    if (request.method == "POST") {
      const PreviewFiles& files = session_.files();
      const std::string output = RenderOutput(files);
      std::vector<std::string> outputs;
      const auto pattern = FramePattern::Find(output);
      // One path per frame: frames 10 to 12 with a pattern give three. Without a pattern, each
      // turn adds the output's name as it is.
      for (int64_t frame = session_.frames().first; frame <= session_.frames().last; ++frame)
        outputs.push_back(pattern ? pattern->PathOf(frame) : output);
      // The settings are parsed before Start is entered, so refused ones start no job. The handler
      // is const, but the job is held by pointer and can still change.
      if (!job_->Start(RenderCommandWords(files, SettingsOf(request)), outputs, output))
        return Refuse(response, 409, "a render is running; wait for it to finish");
    }
    const RenderJob::Status status = job_->Current();
    // exit_status is null as long as the job reports none, which keeps it distinct from a status
    // of 0.
    const nlohmann::json json = {
        {"running", status.running},
        {"done", status.done},
        {"total", status.total},
        {"output", status.output},
        {"exit_status", status.exit_status ? nlohmann::json(*status.exit_status) : nullptr},
        {"messages", status.messages},
    };
    response.body = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.content_type = "application/json";
  });
}

void PreviewRoutes::Asset(const PreviewRequest& request, PreviewResponse& response) const {
  const std::string_view path = request.path;
  // The test for an empty path matters because substr(1) on empty text throws, and this handler
  // does not run inside Guarded.
  const std::string_view name = path == "/" ? "index.html" : path.substr(path.empty() ? 0 : 1);
  // A second slash rules a path out: "/app.js" is looked up as "app.js", while "/js/app.js" is a
  // 404.
  const WebAsset* asset =
      path.starts_with('/') && path.find('/', 1) == path.npos ? FindAsset(name) : nullptr;
  if (!asset) return Refuse(response, 404, "not found");
  std::string content(asset->Text());
  // Each search starts again from the beginning, so the loop ends only if the token does not
  // itself contain the mark. The token goes in as it is, without escaping, in files of every type.
  for (size_t at; (at = content.find(kTokenMark)) != std::string::npos;)
    content.replace(at, kTokenMark.size(), token_);
  response.body = std::move(content);
  // Taken from the name and not the path, so that "/" is typed as index.html.
  response.content_type = ContentTypeOf(name);
}

}  // namespace qz::cli
