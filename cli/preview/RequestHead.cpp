// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a parsed request head: framing refused as RFC 9112 says, the address asked for, the
// target's path and query decoded.
#include "RequestHead.h"

#include <string>
#include <string_view>

namespace qz::cli {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kHttp = "http://";

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with each %XX decoded, and in a query each + as a space; a % not followed by two
// hexadecimal digits is kept as it is.
std::string Decoded(std::string_view text, bool in_query) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += in_query && text[i] == '+' ? ' ' : text[i];
    }
  }
  return decoded;
}

// Whether `host` names the address printed: 127.0.0.1 or localhost with the port. A page of
// another site that a rebound name points here sends that site's name.
bool AsksForTheAddress(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  if (!host.ends_with(suffix)) return false;
  const std::string name = Lower(host.substr(0, host.size() - suffix.size()));
  return name == kPreviewHost || name == "localhost";
}

// Sets the path and the query of `read` from an origin-form `target`, percent-decoded.
void ReadTarget(std::string_view target, PreviewRequest& read) {
  const size_t mark = target.find('?');
  read.path = Decoded(target.substr(0, mark), false);
  for (std::string_view query = mark == target.npos ? "" : target.substr(mark + 1);
       !query.empty();) {
    const std::string_view pair = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    read.query.emplace(Decoded(pair.substr(0, equals), true),
                       equals == pair.npos ? "" : Decoded(pair.substr(equals + 1), true));
  }
}

// The Transfer-Encoding lines of `head` as one list, empty when there are none.
std::string TransferCodings(const HttpRequestHead& head) {
  std::string codings;
  for (auto [line, end] = head.equal_range(http::field::transfer_encoding); line != end; ++line)
    codings += (codings.empty() ? "" : ", ") + std::string(line->value());
  return codings;
}

}  // namespace

std::variant<PreviewRequest, PreviewResponse> ReadRequestHead(const HttpRequestHead& head,
                                                              int port) {
  if (const size_t hosts = head.count(http::field::host); hosts > 1)
    return Refusal(400, "400 bad request: " + std::to_string(hosts) + " Host lines; give one");
  // Any other coding would leave the request's end unknown, so the bytes after it could be read
  // as a request of their own.
  if (const std::string codings = TransferCodings(head);
      !codings.empty() && Lower(codings) != "chunked")
    return Refusal(501, "501 not implemented: Transfer-Encoding '" + codings +
                            "'; the preview takes chunked requests alone, and no bodies");
  // An absolute-form target names the address itself, and its Host is then ignored.
  std::string_view target = head.target(), host = head[http::field::host];
  const bool absolute = Lower(target.substr(0, kHttp.size())) == kHttp;
  if (absolute) {
    const std::string_view authority_and_path = target.substr(kHttp.size());
    const size_t path = std::min(authority_and_path.find_first_of("/?"), authority_and_path.size());
    host = authority_and_path.substr(0, path);
    target = authority_and_path.substr(path);
  }
  if (!AsksForTheAddress(host, port))
    return Refusal(403, "403 forbidden: ask for the address that qz-threshold preview printed, " +
                            std::string(kPreviewHost) + ":" + std::to_string(port));
  PreviewRequest read;
  read.method = head.method_string();
  ReadTarget(target, read);
  if (absolute && read.path.empty()) read.path = "/";  // an empty path is the root's
  for (const auto& field : head)
    read.headers.emplace(Lower(field.name_string()), std::string(field.value()));
  read.headers["host"] = Lower(host);
  return read;
}

}  // namespace qz::cli
