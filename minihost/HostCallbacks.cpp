// SPDX-License-Identifier: GPL-2.0-or-later
// Every callback and suite the minihost hands to a plug-in. Each counts as one host call, so any
// of them can be made to fail, and each checks what the plug-in passed.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "Call.h"

namespace qz::minihost::detail {

namespace {

// Answers the calls a plug-in makes back into the host while a command runs. Callbacks given an
// effect_ref turn it into a Call through CallOf; sprintf, the pixel format query and the acquiring
// and releasing of suites take the calling thread's current one. Enter then counts and records the
// call and may strike it with the injected fault. Worlds handed out are listed in the Call, and
// copy, blend and iterate accept no others. CurrentCallScope sets both the thread's call and the
// set of live ones, so it must be alive while the plug-in runs.
thread_local Call* t_current_call = nullptr;

// Every command in flight, of every host: what an effect_ref may stand for.
std::mutex g_live_mutex;
// Holds addresses that CallOf compares without reading through them, so an effect_ref that is
// garbage or has outlived its command can still be tested.
std::set<const Call*> g_live_calls;

// The version is part of the ledger's key, so two versions of one suite are balanced separately.
std::string SuiteKey(const char* name, A_long version) {
  return std::string(name) + " v" + std::to_string(version);
}

// Inputs that do not meet give an inverted rectangle and not a normalised empty one: columns 0 to
// 10 and 20 to 30 become 20 to 10. Code using the result has to compare the edges before
// subtracting them.
PF_LRect Intersect(const PF_LRect& a, const PF_LRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

PF_LRect BoundsOf(const PF_EffectWorld& world) { return {0, 0, world.width, world.height}; }

std::string TimeText(A_long time, A_u_long scale) {
  return std::to_string(time) + "/" + std::to_string(scale);
}

// Matches by pixel address and not by record, so another record over the frame's output pixels
// counts as well. A command sent without a frame notes nothing.
void NoteHostWrite(Call& call, const PF_EffectWorld* dst) {
  if (call.frame != nullptr && call.frame->output != nullptr &&
      dst->data == call.frame->output->get()->data)
    call.frame->host_wrote_output = true;
}

// --- interaction callbacks --------------------------------------------------------------------

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  if (const PF_Err err = call.Enter("add_param " + std::to_string(index))) return err;
  // -1 asks to append, the one form answered here, so a parameter's number is its place in the
  // order of the calls.
  if (index != -1 || def == nullptr) {
    call.Violate("add_param with index " + std::to_string(index) + " (expected -1)");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (call.command != PF_Cmd_PARAMS_SETUP) {
    call.Violate("add_param outside PARAMS_SETUP");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // defs and values grow by one entry each, since ParamAt reads both with the same index.
  call.state.defs.push_back(*def);
  // The starting value is the one in the definition. Any type but these three still gets an entry,
  // 0, which keeps the two lists level.
  const A_long value = def->param_type == PF_Param_FIX_SLIDER ? def->u.fd.value
                       : def->param_type == PF_Param_POPUP    ? def->u.pd.value
                       : def->param_type == PF_Param_CHECKBOX ? def->u.bd.value
                                                              : 0;
  call.state.values.emplace_back(value);
  return PF_Err_NONE;
}

// Every call is to be matched by a checkin_param of the same definition, a failed one too: the
// effect checks in whatever checkout_param answered.
PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                     A_long time_step, A_u_long time_scale, PF_ParamDef* param) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  const std::string what = "checkout_param of parameter " + std::to_string(index);
  // Entered first, so that a call that throws checks nothing out; one that fails does.
  const PF_Err injected = call.Enter("checkout_param " + std::to_string(index));
  // The key is the address of the plug-in's own definition. When it is used again before a
  // checkin, the new index replaces the old one, so a single checkin then settles both.
  if (param != nullptr) {
    if (const auto out = call.params_out.find(param); out != call.params_out.end())
      call.Violate(what + " into the definition of parameter " + std::to_string(out->second) +
                   ", which was never checked in");
    call.params_out[param] = index;
  }
  if (injected) return injected;
  const auto& defs = call.state.defs;
  // Parameter 0, the input layer, is refused like an index past the end: with two parameters
  // added, 1 and 2 pass.
  if (param == nullptr || index < 1 || index > static_cast<A_long>(defs.size())) {
    call.Violate(what + ", which does not exist");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  A_long time;
  // CommandTime has already reported the violation when it returns false.
  if (!call.CommandTime(what, what_time, time_step, time_scale, time))
    return PF_Err_BAD_CALLBACK_PARAM;
  *param = ParamAt(call.state, static_cast<size_t>(index - 1), time);
  return PF_Err_NONE;
}

// A failed checkin_param still checks in, so that the ledger can balance.
PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  Call* const call = CallOf(effect_ref);
  if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Done before Enter can return or throw. erase gives 0 for a definition that is not in the map,
  // and null is never in it, as CheckoutParam does not note a null one.
  const bool checked_out = call->params_out.erase(param) > 0;
  if (const PF_Err err = call->Enter("checkin_param")) return err;
  if (!checked_out) {
    call->Violate("checkin_param of a definition that is not checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_NONE;
}

// --- utility callbacks ------------------------------------------------------------------------

// The rows and bytes a whole-world operation over these worlds covers.
bool CommonSize(Call& call, const char* what, const PF_EffectWorld* a, const PF_EffectWorld* b,
                A_long& width, A_long& height) {
  if (a == nullptr || b == nullptr || a->data == nullptr || b->data == nullptr) {
    call.Violate(std::string(what) + " with a null world");
    return false;
  }
  // HandedOut files the violation itself, and the || stops at the first world that fails, so one
  // call gives one report.
  if (!call.HandedOut(a, what) || !call.HandedOut(b, what)) return false;
  // A pixel size of 0 stands for an unknown format. Testing one world is enough, since both
  // formats are equal by then.
  if (FormatOf(*a) != FormatOf(*b) || PixelBytes(FormatOf(*b)) == 0) {
    call.Violate(std::string(what) + " of worlds of different or unknown formats");
    return false;
  }
  // The overlap from the top left corner, with the width in pixels: 100 by 80 and 90 by 120 give
  // 90 by 80. What a larger destination has beyond that is left as it was.
  width = std::min(a->width, b->width);
  height = std::min(a->height, b->height);
  return true;
}

PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_rect,
            PF_Rect* dst_rect) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  if (const PF_Err err = call.Enter("copy")) return err;
  if (src_rect != nullptr || dst_rect != nullptr) {
    call.Violate("copy with rectangles; this host copies whole worlds only");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  A_long width, height;
  if (!CommonSize(call, "copy", src, dst, width, height)) return PF_Err_BAD_CALLBACK_PARAM;
  // Covers the pixels and not any padding after them. The copy goes row by row because the two
  // worlds may have different strides, and uses memmove because they may be the same world.
  const size_t row = static_cast<size_t>(width) * PixelBytes(FormatOf(*dst));
  for (A_long y = 0; y < height; ++y) std::memmove(RowOf(*dst, y), RowOf(*src, y), row);
  NoteHostWrite(call, dst);
  return PF_Err_NONE;
}

// Weighs b by r / 65536. For integers 0 gives exactly a and 65536 exactly b. The products are
// formed in 64 bits, because 32768 times 65536 is already 2^31. Adding 32768 before the shift
// rounds to nearest, halves upward: 10 and 11 at r 32768 make 688128, then 720896, which shifts
// down to 11. Floats are neither rounded nor clamped.
template <typename Channel>
Channel BlendChannel(Channel a, Channel b, PF_Fixed r) {
  if constexpr (std::is_floating_point_v<Channel>) {
    return a + (b - a) * (static_cast<float>(r) / 65536.0f);
  } else {
    const int64_t mixed = (int64_t{a} * (65536 - int64_t{r}) + int64_t{b} * r + 32768) >> 16;
    return static_cast<Channel>(mixed);
  }
}

// In row bands over the host's pool, as iterate runs: each pixel depends on its own alone.
template <typename Pixel>
void BlendRows(support::ThreadPool& pool, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
               PF_Fixed ratio, PF_EffectWorld* dst, A_long width, A_long height) {
  support::ParallelRows(pool, 0, height, [&](int top, int bottom) {
    for (A_long y = top; y < bottom; ++y) {
      const auto* a = reinterpret_cast<const Pixel*>(RowOf(*src1, y));
      const auto* b = reinterpret_cast<const Pixel*>(RowOf(*src2, y));
      auto* d = reinterpret_cast<Pixel*>(RowOf(*dst, y));
      // All four channels are computed before the pixel is stored, so dst may be one of the
      // sources.
      for (A_long x = 0; x < width; ++x)
        d[x] = {BlendChannel(a[x].alpha, b[x].alpha, ratio),
                BlendChannel(a[x].red, b[x].red, ratio),
                BlendChannel(a[x].green, b[x].green, ratio),
                BlendChannel(a[x].blue, b[x].blue, ratio)};
    }
  });
}

PF_Err Blend(PF_ProgPtr effect_ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
             PF_Fixed ratio, PF_EffectWorld* dst) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  if (const PF_Err err = call.Enter("blend " + std::to_string(ratio))) return err;
  if (ratio < 0 || ratio > 0x10000) {
    call.Violate("blend with ratio " + std::to_string(ratio) + ", outside 0 to 0x10000");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  A_long width, height, width2, height2;
  // Measuring each source against dst makes all three formats agree, and the smaller of the two
  // results fits every world: sources 100 and 80 wide over a dst of 90 give 90 and 80, so 80 is
  // used.
  if (!CommonSize(call, "blend", src1, dst, width, height) ||
      !CommonSize(call, "blend", src2, dst, width2, height2))
    return PF_Err_BAD_CALLBACK_PARAM;
  width = std::min(width, width2);
  height = std::min(height, height2);
  support::ThreadPool& pool = call.state.pool;
  // CommonSize has turned unknown formats away, which leaves the default for float pixels.
  switch (FormatOf(*dst)) {
    case PF_PixelFormat_ARGB32:
      BlendRows<PF_Pixel8>(pool, src1, src2, ratio, dst, width, height);
      break;
    case PF_PixelFormat_ARGB64:
      BlendRows<PF_Pixel16>(pool, src1, src2, ratio, dst, width, height);
      break;
    default: BlendRows<PF_PixelFloat>(pool, src1, src2, ratio, dst, width, height); break;
  }
  NoteHostWrite(call, dst);
  return PF_Err_NONE;
}

// Like the host's: given no buffer size, it trusts the caller's buffer.
A_long Sprintf(A_char* buffer, const A_char* format, ...) {
  // An injected error comes back in place of the length, with the buffer untouched. On a thread
  // with no current call the text is still formatted, but the call is not counted.
  if (t_current_call != nullptr)
    if (const PF_Err err = t_current_call->Enter("sprintf")) return err;
  va_list args;
  va_start(args, format);
  const int length = std::vsprintf(buffer, format, args);
  va_end(args);
  return length;
}

// --- suites -----------------------------------------------------------------------------------

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  // A thread without a current call, such as a pool worker inside a pixel function, gets its
  // answer uncounted and without the check against the handed-out worlds.
  if (t_current_call != nullptr)
    if (const PF_Err err = t_current_call->Enter("PF_GetPixelFormat")) return err;
  if (world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (t_current_call != nullptr && !t_current_call->HandedOut(world, "PF_GetPixelFormat"))
    return PF_Err_BAD_CALLBACK_PARAM;
  *format = FormatOf(*world);
  return PF_Err_NONE;
}

// Calls `function` for every pixel of rows [top, bottom) from column left to right, stopping at the
// first pixel that fails: returns its error and sets `row` to its row. A function of its own,
// aligned to a cache line, so that the loop lies in the same place of its lines whatever code is
// built around it: its timing, and the kernels' beside the copy floor in bench/, would move with
// that place otherwise.
template <typename Pixel, typename PixelFunc>
[[gnu::noinline, gnu::aligned(64)]] PF_Err CallOnRows(PixelFunc function, void* settings,
                                                      const PF_EffectWorld& src,
                                                      const PF_EffectWorld& dst, A_long left,
                                                      A_long right, A_long top, A_long bottom,
                                                      A_long& row) {
  // An empty span, with left at or past right after clipping, calls nothing and succeeds; row is
  // written on failure only.
  for (A_long y = top; y < bottom; ++y) {
    Pixel* in = reinterpret_cast<Pixel*>(RowOf(src, y));
    Pixel* out = reinterpret_cast<Pixel*>(RowOf(dst, y));
    for (A_long x = left; x < right; ++x)
      if (const PF_Err err = function(settings, x, y, in + x, out + x)) {
        row = y;
        return err;
      }
  }
  return PF_Err_NONE;
}

// Calls pix_fn for every pixel of area (clipped to both worlds), in row bands over the host's
// pool; returns the error of the first failing pixel in row order.
// Progress counts the area's rows, as the effect is to pass them: base 0, final bottom - top.
template <typename Pixel, typename PixelFunc>
PF_Err Iterate(PF_InData* in_data, A_long progress_base, A_long progress_final,
               PF_EffectWorld* src, const PF_Rect* area, void* refcon, PixelFunc pix_fn,
               PF_EffectWorld* dst) {
  Call* const found = in_data != nullptr ? CallOf(in_data->effect_ref) : nullptr;
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  if (const PF_Err err = call.Enter("iterate")) return err;
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr ||
      pix_fn == nullptr) {
    call.Violate("iterate with a null world or pixel function");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (!call.HandedOut(src, "iterate") || !call.HandedOut(dst, "iterate"))
    return PF_Err_BAD_CALLBACK_PARAM;
  // Without an area all of dst is meant. The effect's progress figures are judged against this
  // unclipped area, while the pixels visited and the host's own progress follow the clipped rect.
  const PF_LRect whole = area != nullptr ? *area : BoundsOf(*dst);
  // In wrapping 32-bit arithmetic, as the effect forms it, for extents of any span.
  const auto rows = static_cast<A_long>(static_cast<uint32_t>(whole.bottom) -
                                        static_cast<uint32_t>(whole.top));
  // Unlike the checks above, this one reports and lets the iteration run. For an area from row 10
  // to row 40 the expected figures are 0 and 30.
  if (progress_base != 0 || progress_final != rows)
    call.Violate("iterate with progress " + std::to_string(progress_base) + " to " +
                 std::to_string(progress_final) + " over an area of " + std::to_string(rows) +
                 " rows");
  const PF_LRect rect = Intersect(whole, Intersect(BoundsOf(*src), BoundsOf(*dst)));
  std::mutex first_mutex;
  // Lies past every row visited, so the first failure to arrive is always taken.
  A_long first_row = rect.bottom;
  PF_Err first_err = PF_Err_NONE;
  const auto& progress = call.state.options.progress;
  // Compared first: the bounds of an empty area clipped from far outside may lie 2^32 apart.
  const A_long total = rect.bottom > rect.top ? rect.bottom - rect.top : 0;
  std::atomic<A_long> rows_done{0};
  // With more than one thread, pix_fn runs in several bands at once on the same refcon, so
  // whatever it changes through refcon needs its own guard.
  support::ParallelRows(call.state.pool, rect.top, rect.bottom, [&](int top, int bottom) {
    A_long row = 0;
    if (const PF_Err err = CallOnRows<Pixel>(pix_fn, refcon, *src, *dst, rect.left, rect.right,
                                             top, bottom, row)) {
      // Each band stops at its own first failure, and bands may finish in any order, so the lowest
      // row decides: failures in rows 40 and 12 return the error of row 12 whichever arrives
      // first. Nothing here stops the other bands, and they share no rows, so there are no ties.
      std::lock_guard lock(first_mutex);
      if (row < first_row) first_row = row, first_err = err;
      return;
    }
    // The atomic += gives each band the sum it brought the count to, yet the calls may arrive out
    // of order, 20 of 30 before 10 of 30. A band that fails returns above and adds nothing, so
    // after an error the total is not reached.
    if (progress) progress(rows_done += bottom - top, total);
  });
  return first_err;
}

// The tables are constant and last as long as the program, so a suite pointer never dangles. One
// set serves all hosts and threads, because the functions find their state through the Call.
const PF_WorldSuite2 kWorldSuite = {GetPixelFormat};
const PF_Iterate8Suite1 kIterate8Suite = {Iterate<PF_Pixel8, PF_IteratePixel8Func>};
const PF_iterate16Suite1 kIterate16Suite = {Iterate<PF_Pixel16, PF_IteratePixel16Func>};
const PF_iterateFloatSuite1 kIterateFloatSuite = {Iterate<PF_PixelFloat, PF_IteratePixelFloatFunc>};
// Each suite's layout with every function null, for options().suites_without_functions.
const PF_WorldSuite2 kWorldSuiteWithoutFunctions{};
const PF_Iterate8Suite1 kIterate8SuiteWithoutFunctions{};
const PF_iterate16Suite1 kIterate16SuiteWithoutFunctions{};
const PF_iterateFloatSuite1 kIterateFloatSuiteWithoutFunctions{};

// Name and version must both match for an entry to be handed out. The two pointers share one
// layout, so the plug-in's use of the suite as that type holds for either.
struct SuiteEntry {
  const char* name;
  A_long version;
  const void* suite;
  const void* without_functions;
};
const SuiteEntry kSuites[] = {
    {kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite, &kWorldSuiteWithoutFunctions},
    {kPFIterate8Suite, kPFIterateSuiteVersion1, &kIterate8Suite, &kIterate8SuiteWithoutFunctions},
    {kPFIterate16Suite, kPFIterateSuiteVersion1, &kIterate16Suite,
     &kIterate16SuiteWithoutFunctions},
    {kPFIterateFloatSuite, kPFIterateSuiteVersion1, &kIterateFloatSuite,
     &kIterateFloatSuiteWithoutFunctions},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
  Call* call = t_current_call;
  if (call == nullptr || name == nullptr || suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const std::string key = SuiteKey(name, version);
  *suite = nullptr;
  // The caller's pointer is already null by now, so an injected error, a throw or a refusal below
  // leaves no stale suite in it.
  if (const PF_Err err = call->Enter("AcquireSuite " + key)) return err;
  // A null suite is not entered in the ledger, so no release is owed for it. One made anyway is
  // reported, unless another acquire of the same key is still open.
  if (call->hand_out_null) return PF_Err_NONE;
  const HostOptions& options = call->state.options;
  // Looked up by name alone, so every version of the suite is refused.
  if (options.unavailable_suites.count(name)) return kSuiteUnavailable;
  for (const SuiteEntry& entry : kSuites) {
    if (entry.version == version && std::strcmp(entry.name, name) == 0) {
      // Counted for a suite without functions too: it has to be released like any other.
      ++call->ledger[key].acquired;
      *suite = options.suites_without_functions.count(name) ? entry.without_functions
                                                            : entry.suite;
      return PF_Err_NONE;
    }
  }
  return kSuiteUnavailable;
}

// Released before the fault strikes, so that a release that throws is still a release.
SPErr ReleaseSuite(const char* name, A_long version) {
  Call* call = t_current_call;
  if (call == nullptr || name == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  const std::string key = SuiteKey(name, version);
  // For a suite never acquired this creates an entry of 0 and 0. held is then false and the
  // violation below is the only report, since equal counts pass Invoke's check.
  SuiteCount& count = call->ledger[key];
  const bool held = count.released < count.acquired;
  if (held) ++count.released;
  const PF_Err injected = call->Enter("ReleaseSuite " + key);
  if (!held) {
    call->Violate("released " + key + ", which it did not hold");
    // The injected error wins over the host's own, so a test sees the error it asked for even when
    // the release was also a violation.
    return injected ? injected : PF_Err_BAD_CALLBACK_PARAM;
  }
  return injected;
}

SPBasicSuite kBasicSuite = {AcquireSuite, ReleaseSuite};

// --- smart-render callbacks ----------------------------------------------------------------------

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                     const PF_RenderRequest* req, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_CheckoutResult* result) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  const std::string what = "checkout_layer " + std::to_string(index) + " id " +
                           std::to_string(checkout_id);
  // req is tested for null only further down, after the call has been counted, so the text has to
  // allow for a null one.
  if (const PF_Err err = call.Enter(what + " preserve_rgb_of_zero_alpha " +
                                    std::to_string(req ? req->preserve_rgb_of_zero_alpha : 0)))
    return err;
  if (call.frame == nullptr || call.command != PF_Cmd_SMART_PRE_RENDER) {
    call.Violate("checkout_layer outside SMART_PRE_RENDER");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (index != 0 || req == nullptr || result == nullptr) {
    call.Violate(what + (index != 0 ? ": the effect has only layer 0" : " with null arguments"));
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // Ids must be unique within the frame, because the smart render asks for pixels by id alone and
  // a second entry would replace the first.
  if (call.frame->checkouts.count(checkout_id)) {
    call.Violate(what + ", an id already checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  const std::string at = what + " at " + TimeText(what_time, time_scale);
  A_long time;
  if (!call.CommandTime(what, what_time, time_step, time_scale, time))
    return PF_Err_BAD_CALLBACK_PARAM;
  // time is in the command's units by now, the units in which the source's frames are keyed.
  World* const world = call.frame->source->At(time);
  if (world == nullptr) {
    call.Violate(at + ", where the layer has no frame");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // Kept in the Frame because this Call ends with pre-render, while CheckoutLayerPixels looks the
  // id up during SMART_RENDER. Stored only after every check has passed, so a refused id stays
  // free for another try.
  call.frame->checkouts[checkout_id] = {*req, world};
  const PF_LRect bounds = world->bounds();
  *result = {};
  // The request clipped to the layer: asking for 0, 0, 200, 100 of a layer with bounds 0, 0, 120,
  // 100 gives 0, 0, 120, 100. The maximum is the whole layer whatever was asked.
  result->result_rect = Intersect(req->rect, bounds);
  result->max_result_rect = bounds;
  // The record keeps the time, step and scale as the effect gave them, not the converted time.
  if (call.record != nullptr)
    call.record->checkouts.push_back(
        {index, checkout_id, *req, what_time, time_step, time_scale, *result});
  return PF_Err_NONE;
}

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id, PF_EffectWorld** pixels) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  if (const PF_Err err = call.Enter("checkout_layer_pixels id " + std::to_string(checkout_id)))
    return err;
  if (call.frame == nullptr || call.command != PF_Cmd_SMART_RENDER || pixels == nullptr) {
    call.Violate("checkout_layer_pixels outside SMART_RENDER");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  // Comes before the lookup, so the struck call succeeds with null even for an unknown id, and
  // nothing is added to the handed-out worlds.
  if (call.hand_out_null) return *pixels = nullptr, PF_Err_NONE;
  const auto checkout = call.frame->checkouts.find(checkout_id);
  if (checkout == call.frame->checkouts.end()) {
    call.Violate("checkout_layer_pixels under id " + std::to_string(checkout_id) +
                 ", which pre-render never checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  *pixels = checkout->second.world->get();
  // Listed so that HandedOut accepts this pointer for the rest of the command. Checking out the
  // same id again lists it twice, which does not affect the search.
  call.worlds.push_back(*pixels);
  return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_id) {
  Call* const call = CallOf(effect_ref);
  if (call == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  if (const PF_Err err = call->Enter("checkin_layer_pixels id " + std::to_string(checkout_id)))
    return err;
  // The entry stays in checkouts after a checkin, so the same id can be checked out again within
  // the frame.
  if (call->frame == nullptr || !call->frame->checkouts.count(checkout_id)) {
    call->Violate("checkin_layer_pixels under id " + std::to_string(checkout_id) +
                  ", which pre-render never checked out");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  Call* const found = CallOf(effect_ref);
  if (found == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Call& call = *found;
  if (const PF_Err err = call.Enter("checkout_output")) return err;
  if (call.frame == nullptr || call.command != PF_Cmd_SMART_RENDER || output == nullptr) {
    call.Violate("checkout_output outside SMART_RENDER");
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  if (call.hand_out_null) return *output = nullptr, PF_Err_NONE;
  *output = call.frame->output->get();
  // From here on copy, blend and iterate accept the output. In a classic render it is Invoke that
  // lists it, as the world passed to the entry point.
  call.worlds.push_back(*output);
  return PF_Err_NONE;
}

}  // namespace

PF_PreRenderCallbacks kPreRenderCallbacks = {CheckoutLayer};
PF_SmartRenderCallbacks kSmartRenderCallbacks = {CheckoutLayerPixels, CheckinLayerPixels,
                                                 CheckoutOutput};

PF_Err Call::Enter(const std::string& what) {
  // Counted and recorded before the fault is considered, so fault.call 3 is the third entry of the
  // record, and a struck call appears there too.
  ++calls_made;
  if (record != nullptr) record->calls.push_back(what);
  hand_out_null = false;
  // The first call counts as 1, so a default Fault, with call 0, never strikes.
  if (fault.command != command || fault.call != calls_made) return PF_Err_NONE;
  switch (fault.kind) {
    case FaultKind::kThrow: throw std::runtime_error(what + " threw, as the host was told to");
    case FaultKind::kNullResult: hand_out_null = true; return PF_Err_NONE;
    case FaultKind::kError: break;
  }
  // Callers go on when this is 0, so a kError fault whose error is 0 lets the struck call run as
  // usual.
  return fault.error;
}

PF_ParamDef ParamAt(const HostState& state, size_t i, A_long time) {
  // A copy, so the definition stays as it was added and frames rendered at once can read it side
  // by side.
  PF_ParamDef def = state.defs[i];
  const A_long value = state.values[i].At(time, def.param_type == PF_Param_FIX_SLIDER);
  switch (def.param_type) {
    case PF_Param_FIX_SLIDER: def.u.fd.value = value; break;
    case PF_Param_POPUP: def.u.pd.value = value; break;
    case PF_Param_CHECKBOX: def.u.bd.value = value; break;
    // Other types go out just as they were added, and their entry in values has no effect on them.
    default: break;
  }
  return def;
}

bool Call::HandedOut(const PF_EffectWorld* world, const std::string& what) {
  // Compared by address, so a plug-in's own copy of a world record is refused even over the same
  // pixels. The list belongs to one Call, so a world from an earlier command has to be handed out
  // again.
  if (std::find(worlds.begin(), worlds.end(), world) != worlds.end()) return true;
  Violate(what + " with a world this host did not hand out in this command");
  return false;
}

bool Call::CommandTime(const std::string& what, A_long at_time, A_long step, A_u_long scale,
                       A_long& command_time) {
  const std::string at =
      what + " at " + TimeText(at_time, scale) + " for " + TimeText(step, scale);
  // In 64 bits, exactly: at_time / scale = command_time / this->time.scale.
  const int64_t units = int64_t{at_time} * this->time.scale;
  // scale is tested first, as the remainder would divide by it. For a command at 24 units a
  // second, time 10 at scale 48 gives 240, which divides by 48 to 5; time 11 gives 264, leaves 24
  // and is refused. The steps are cross-multiplied to avoid rounding: 2 at 48 equals 1 at 24,
  // since 2 * 24 = 1 * 48.
  if (scale == 0 || units % int64_t{scale} != 0 ||
      int64_t{step} * this->time.scale != int64_t{this->time.step} * scale) {
    Violate(at + " s; the command is at " + TimeText(this->time.time, this->time.scale) +
            " for " + TimeText(this->time.step, this->time.scale) + " s");
    return false;
  }
  command_time = static_cast<A_long>(units / int64_t{scale});
  return true;
}

Call* CallOf(PF_ProgPtr effect_ref) {
  const auto* call = reinterpret_cast<const Call*>(effect_ref);
  bool live;
  {
    std::lock_guard lock(g_live_mutex);
    live = g_live_calls.count(call) > 0;
  }
  // A thread with no current call, such as a pool worker, may use any live effect_ref; a thread
  // inside a command may use its own alone.
  if (live && (t_current_call == nullptr || t_current_call == call)) return const_cast<Call*>(call);
  if (t_current_call != nullptr)
    t_current_call->Violate(live ? "a callback with the effect_ref of another command"
                                 : "a callback with an effect_ref this host never gave");
  return nullptr;
}

void BindInData(Call& call, PF_InData& in_data, PF_UtilCallbacks& utils) {
  utils = {Copy, Blend, {Sprintf}};
  // Invoke declares in_data without initialising it, so this clears the fields that are not set
  // below.
  in_data = {};
  in_data.inter = {CheckoutParam, CheckinParam, AddParam};
  in_data.utils = &utils;
  // The reference is the Call's own address. CallOf turns it back, and accepts it only while a
  // CurrentCallScope keeps it in the live set.
  in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(&call);
  in_data.current_time = call.time.time;
  in_data.time_step = call.time.step;
  in_data.time_scale = call.time.scale;
  in_data.pica_basicP = call.state.options.null_basic_suite ? nullptr : &kBasicSuite;
}

// Remembers the call it replaces, so a command sent from within another on the same thread gives
// the outer one back when it ends.
CurrentCallScope::CurrentCallScope(Call* call) : call_(call), previous_(t_current_call) {
  t_current_call = call;
  std::lock_guard lock(g_live_mutex);
  g_live_calls.insert(call);
}

CurrentCallScope::~CurrentCallScope() {
  // Scopes on one thread have to end in the reverse order of their making, or a call that is
  // already over would become current again.
  t_current_call = previous_;
  std::lock_guard lock(g_live_mutex);
  g_live_calls.erase(call_);
}

}  // namespace qz::minihost::detail
