// SPDX-License-Identifier: GPL-2.0-or-later
// How the preview reads a request head that Beast has parsed: what RFC 9112 has a server refuse
// (a transfer coding other than chunked alone, more than one Host), the address asked for (Host,
// or the authority of an absolute-form target), and the request as PreviewRoutes takes it.
#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <variant>

#include "PreviewRoutes.h"

namespace qz::cli {

using HttpRequestHead = boost::beast::http::request<boost::beast::http::empty_body>;

// Where the preview listens, and the host of the address it prints.
inline constexpr char kPreviewHost[] = "127.0.0.1";

// `head` as PreviewRoutes takes it, percent-decoding done and its "host" the address asked for in
// lower case; or the refusal to send before closing the connection: 400 for more than one Host,
// 501 for a Transfer-Encoding other than chunked alone, 403 for an address other than 127.0.0.1
// or localhost with `port`.
std::variant<PreviewRequest, PreviewResponse> ReadRequestHead(const HttpRequestHead& head,
                                                              int port);

}  // namespace qz::cli
