// SPDX-License-Identifier: GPL-2.0-or-later
// Smart pre-render: the request the effect passes on for every measure and invert setting,
// whatever flag the host asked with, and the result rectangles it merges from what the host
// returned into what the host gave it.
#include "Check.h"

namespace qz::validator {

namespace {

using minihost::RenderPath;
using minihost::World;

bool Empty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// The effect's merge of a checkout's rectangle into the host's: an empty destination becomes
// the source; a non-empty source widens the destination to hold both.
PF_LRect Merge(const PF_LRect& dst, const PF_LRect& src) {
  if (Empty(dst)) return src;
  if (Empty(src)) return dst;
  return {std::min(dst.left, src.left), std::min(dst.top, src.top), std::max(dst.right, src.right),
          std::max(dst.bottom, src.bottom)};
}

bool operator==(const PF_LRect& a, const PF_LRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const PF_LRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Renders one frame by the smart path; the pre-render's record, or null after a fault when it
// did not check out exactly one layer.
const minihost::CommandRecord* PreRenderOf(Check& check, minihost::Host& host, World& input,
                                           World& output, const std::string& where,
                                           std::vector<minihost::CommandRecord>& log) {
  const PF_Err err = host.RenderFrame(RenderPath::kSmart, {}, input, output, {}, &log);
  check.Expect(err == PF_Err_NONE, where + " returned " + std::to_string(err));
  check.ExpectNoViolations(host, where);
  check.Count("pre-renders");
  if (!check.Expect(!log.empty() && log[0].checkouts.size() == 1,
                    where + ": pre-render did not check out one layer"))
    return nullptr;
  return &log[0];
}

void RequestFlag(Check& check) {
  minihost::Host& host = check.NewHost();
  const PF_LRect extent{1, 1, 5, 3};
  for (bool host_flag : {false, true})
    for (A_long channel = 0; channel <= 5; ++channel)
      for (A_long invert : {0, 1}) {
        host.SetParam(2, channel);
        host.SetParam(3, invert);
        host.options().pre_render = {.preserve_rgb_of_zero_alpha = host_flag};
        World input(PF_PixelFormat_ARGB32, 6, 4), output(PF_PixelFormat_ARGB32, 6, 4,
                                                         {.extent = extent});
        const std::string where = "channel " + std::to_string(channel) + " invert " +
                                  std::to_string(invert) + ", host flag " +
                                  std::to_string(host_flag);
        std::vector<minihost::CommandRecord> log;
        const minihost::CommandRecord* pre = PreRenderOf(check, host, input, output, where, log);
        if (pre == nullptr) continue;
        const minihost::LayerCheckout& c = pre->checkouts[0];
        const bool expected = channel == 4 && invert;
        check.Expect(c.request.preserve_rgb_of_zero_alpha == expected,
                     where + ": preserve_rgb_of_zero_alpha " +
                         std::to_string(c.request.preserve_rgb_of_zero_alpha) + ", expected " +
                         std::to_string(expected));
        check.Expect(c.request.rect == extent, where + ": asked for " + Text(c.request.rect) +
                                                   ", the host for " + Text(extent));
        check.Expect(c.index == 0 && c.id == 0, where + ": checked out layer " +
                                                    std::to_string(c.index) + " id " +
                                                    std::to_string(c.id));
      }
  host.options().pre_render = {};
}

void ResultRectangles(Check& check) {
  minihost::Host& host = check.NewHost();
  const PF_LRect kStarts[] = {{0, 0, 0, 0}, {0, 0, 1, 1},   {5, 4, 9, 8},
                              {3, 2, 4, 3}, {-3, -2, -1, -1}, {6, 0, 6, 9}};
  struct Layer {
    A_long width, height;
    PF_LRect extent;  // of the 8x6 output
  };
  // The input as large as the output, smaller, and beside the output's extent.
  const Layer kLayers[] = {{8, 6, {2, 1, 6, 5}}, {4, 3, {2, 1, 6, 5}}, {4, 3, {5, 4, 8, 6}}};
  for (const Layer& layer : kLayers)
    for (const PF_LRect& start : kStarts) {
      host.options().pre_render = {.result_rect = start, .max_result_rect = start};
      World input(PF_PixelFormat_ARGB32, layer.width, layer.height);
      World output(PF_PixelFormat_ARGB32, 8, 6, {.extent = layer.extent});
      const std::string where = std::to_string(layer.width) + "x" +
                                std::to_string(layer.height) + " input, extent " +
                                Text(layer.extent) + ", host rectangles " + Text(start);
      std::vector<minihost::CommandRecord> log;
      const minihost::CommandRecord* pre = PreRenderOf(check, host, input, output, where, log);
      if (pre == nullptr) continue;
      const PF_CheckoutResult& returned = pre->checkouts[0].result;
      const PF_LRect result = Merge(start, returned.result_rect);
      const PF_LRect max = Merge(start, returned.max_result_rect);
      check.Expect(pre->result_rect == result, where + ": result_rect " +
                                                   Text(pre->result_rect) + ", expected " +
                                                   Text(result));
      check.Expect(pre->max_result_rect == max, where + ": max_result_rect " +
                                                    Text(pre->max_result_rect) + ", expected " +
                                                    Text(max));
    }
  host.options().pre_render = {};
}

}  // namespace

void PreRender(Check& check) {
  if (!check.Declares(PF_OutFlag2_SUPPORTS_SMART_RENDER, "smart rendering")) return;
  RequestFlag(check);
  ResultRectangles(check);
}

}  // namespace qz::validator
