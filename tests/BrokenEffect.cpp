// SPDX-License-Identifier: GPL-2.0-or-later
// Effects that break the host's rules on purpose, so that the validator can be seen to catch
// them. Each forwards to the real module beside it, through host callbacks of its own that pass
// everything on, and does one thing wrong, chosen at build time:
//   QZ_BROKEN_LEAKS_A_SUITE      acquires the world suite after every render, never releasing it
//   QZ_BROKEN_WRITES_OUTSIDE     writes a byte just before the output's first row
//   QZ_BROKEN_KEEPS_STATE        counts renders in a global and spoils every seventh frame
//   QZ_BROKEN_PIPL_API_VERSION   is the real module; the build gives it a PiPL naming API 13.27
//   QZ_BROKEN_PIPL_VERSION       is the real module; the build gives it a PiPL of version 2.1
//   QZ_BROKEN_RESERVED_INFO      registers with a reserved info of 9
//   QZ_BROKEN_NO_MULTI_FRAME     clears the multi-frame rendering flag in its global setup
//   QZ_BROKEN_ABOUT_VERSION      names version 1.9 in its about text
//   QZ_BROKEN_KEEPS_HOST_FLAG    passes the host's preserve_rgb_of_zero_alpha on as it came
//   QZ_BROKEN_MERGES_WRONG       merges the result rectangles keeping the larger top
//   QZ_BROKEN_SKIPS_CHECKIN      never checks a parameter in
//   QZ_BROKEN_SWAPS_TIME         checks its layer out with time_step and time_scale swapped
//   QZ_BROKEN_NEXT_FRAME         checks its layer out one frame late
//   QZ_BROKEN_WORLD_PROGRESS     iterates with the world's height as the progress total
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "../hostapi/aex/PF_EffectAPI.h"

namespace {

void* RealSymbol(const char* name) {
  static void* const library = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&RealSymbol), &info);
    const std::string self = info.dli_fname ? info.dli_fname : "";
    return dlopen((self.substr(0, self.rfind('/') + 1) + "QZThreshold.so").c_str(), RTLD_NOW);
  }();
  return library ? dlsym(library, name) : nullptr;
}

[[maybe_unused]] PF_EffectWorld* OutputOf(PF_Cmd cmd, PF_InData* in_data, PF_LayerDef* output,
                                          void* extra) {
  if (cmd == PF_Cmd_RENDER) return output;
  PF_EffectWorld* world = nullptr;
  static_cast<PF_SmartRenderExtra*>(extra)->cb->checkout_output(in_data->effect_ref, &world);
  return world;
}

// The host's records of the command in flight on this thread, for the callbacks below.
thread_local const PF_PreRenderExtra* t_host_pre_render = nullptr;
thread_local const SPBasicSuite* t_host_basic_suite = nullptr;
thread_local PF_CheckoutResult t_checkout_result{};

[[maybe_unused]] bool Empty(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

PF_Err PF_CALL CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_id,
                             const PF_RenderRequest* req, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_CheckoutResult* result) {
  PF_RenderRequest request = *req;
#if defined(QZ_BROKEN_KEEPS_HOST_FLAG)
  request.preserve_rgb_of_zero_alpha =
      t_host_pre_render->input->output_request.preserve_rgb_of_zero_alpha;
#elif defined(QZ_BROKEN_SWAPS_TIME)
  const A_long step = time_step;
  time_step = static_cast<A_long>(time_scale);
  time_scale = static_cast<A_u_long>(step);
#elif defined(QZ_BROKEN_NEXT_FRAME)
  what_time += time_step;
#endif
  const PF_Err err = t_host_pre_render->cb->checkout_layer(
      effect_ref, index, checkout_id, &request, what_time, time_step, time_scale, result);
  t_checkout_result = *result;
  return err;
}

[[maybe_unused]] PF_Err PF_CALL CheckinNothing(PF_ProgPtr, PF_ParamDef*) { return PF_Err_NONE; }

// An iterate suite that passes everything on to the host's, but for the progress total.
template <typename Suite, typename PixelFunc>
struct WorldProgress {
  static inline thread_local const Suite* host = nullptr;
  static PF_Err PF_CALL Iterate(PF_InData* in_data, A_long base, A_long, PF_EffectWorld* src,
                                const PF_Rect* area, void* refcon, PixelFunc pix_fn,
                                PF_EffectWorld* dst) {
    return host->iterate(in_data, base, dst->height, src, area, refcon, pix_fn, dst);
  }
  static inline const Suite suite = {Iterate};

  static void Wrap(const char* name, const char* suite_name, const void** handed_out) {
    if (std::strcmp(name, suite_name) != 0) return;
    host = static_cast<const Suite*>(*handed_out);
    *handed_out = &suite;
  }
};

SPErr PF_CALL AcquireSuite(const char* name, A_long version, const void** suite) {
  const SPErr err = t_host_basic_suite->AcquireSuite(name, version, suite);
#if defined(QZ_BROKEN_WORLD_PROGRESS)
  if (err == 0 && *suite != nullptr) {
    WorldProgress<PF_Iterate8Suite1, PF_IteratePixel8Func>::Wrap(name, kPFIterate8Suite, suite);
    WorldProgress<PF_iterate16Suite1, PF_IteratePixel16Func>::Wrap(name, kPFIterate16Suite, suite);
    WorldProgress<PF_iterateFloatSuite1, PF_IteratePixelFloatFunc>::Wrap(
        name, kPFIterateFloatSuite, suite);
  }
#endif
  return err;
}

SPErr PF_CALL ReleaseSuite(const char* name, A_long version) {
  return t_host_basic_suite->ReleaseSuite(name, version);
}

SPBasicSuite g_basic_suite = {AcquireSuite, ReleaseSuite};

}  // namespace

PF_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback,
                                          SPBasicSuite* basic_suite, const A_char* host_name,
                                          const A_char* host_version) {
  const auto real =
      reinterpret_cast<PF_PluginDataEntryFunc2>(RealSymbol("PluginDataEntryFunction2"));
#if defined(QZ_BROKEN_RESERVED_INFO)
  static thread_local PF_PluginDataCB2 host_callback;
  host_callback = callback;
  callback = [](PF_PluginDataPtr in, const A_u_char* name, const A_u_char* match_name,
                const A_u_char* category, const A_u_char* entry_point, A_long kind, A_long major,
                A_long minor, A_long, const A_u_char* url) {
    return host_callback(in, name, match_name, category, entry_point, kind, major, minor, 9, url);
  };
#endif
  return real(inPtr, callback, basic_suite, host_name, host_version);
}

PF_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                           PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  const auto real = reinterpret_cast<PF_MainEntryFunc>(RealSymbol("MainEntry"));
  // The real effect sees our callbacks in copies of the host's records, which stay as they were.
  PF_InData in = *in_data;
  t_host_basic_suite = in.pica_basicP;
  if (in.pica_basicP != nullptr) in.pica_basicP = &g_basic_suite;
#if defined(QZ_BROKEN_SKIPS_CHECKIN)
  in.inter.checkin_param = CheckinNothing;
#endif
  PF_PreRenderExtra pre_render{};
  PF_PreRenderCallbacks pre_render_callbacks{CheckoutLayer};
  if (cmd == PF_Cmd_SMART_PRE_RENDER) {
    t_host_pre_render = static_cast<PF_PreRenderExtra*>(extra);
    pre_render = *t_host_pre_render;
    pre_render.cb = &pre_render_callbacks;
    extra = &pre_render;
  }
  [[maybe_unused]] const PF_PreRenderOutput output_on_entry =
      cmd == PF_Cmd_SMART_PRE_RENDER ? *pre_render.output : PF_PreRenderOutput{};

  const PF_Err err = real(cmd, &in, out_data, params, output, extra);
#if defined(QZ_BROKEN_NO_MULTI_FRAME)
  if (cmd == PF_Cmd_GLOBAL_SETUP) out_data->out_flags2 &= ~PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
#elif defined(QZ_BROKEN_ABOUT_VERSION)
  if (cmd == PF_Cmd_ABOUT)
    if (char* version = std::strstr(out_data->return_msg, ", v1.8")) version[5] = '9';
#elif defined(QZ_BROKEN_MERGES_WRONG)
  if (cmd == PF_Cmd_SMART_PRE_RENDER) {
    const auto merge = [](const PF_LRect& dst, const PF_LRect& src) {
      if (Empty(dst)) return src;
      if (Empty(src)) return dst;
      return PF_LRect{std::min(dst.left, src.left), std::max(dst.top, src.top),
                      std::max(dst.right, src.right), std::max(dst.bottom, src.bottom)};
    };
    pre_render.output->result_rect =
        merge(output_on_entry.result_rect, t_checkout_result.result_rect);
    pre_render.output->max_result_rect =
        merge(output_on_entry.max_result_rect, t_checkout_result.max_result_rect);
  }
#endif
  if (err != PF_Err_NONE || (cmd != PF_Cmd_RENDER && cmd != PF_Cmd_SMART_RENDER)) return err;
#if defined(QZ_BROKEN_LEAKS_A_SUITE)
  const void* suite = nullptr;
  if (in_data->pica_basicP) in_data->pica_basicP->AcquireSuite(kPFWorldSuite, 2, &suite);
#elif defined(QZ_BROKEN_WRITES_OUTSIDE)
  if (PF_EffectWorld* world = OutputOf(cmd, in_data, output, extra))
    static_cast<uint8_t*>(world->data)[-1] ^= 0xFF;
#elif defined(QZ_BROKEN_KEEPS_STATE)
  static int renders = 0;
  PF_EffectWorld* world = OutputOf(cmd, in_data, output, extra);
  if (++renders % 7 == 0 && world && world->extent_hint.right > world->extent_hint.left &&
      world->extent_hint.bottom > world->extent_hint.top)
    static_cast<uint8_t*>(world->data)[world->extent_hint.top * world->rowbytes +
                                       world->extent_hint.left * 4 + 1] ^= 0x10;
#endif
  return err;
}
