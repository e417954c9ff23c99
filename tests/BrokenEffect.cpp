// Effects that break the host's rules on purpose, so that the validator can be seen to catch
// them. Each forwards to the real module beside it and then does one thing wrong after every
// render, chosen at build time:
//   QZ_BROKEN_LEAKS_A_SUITE      acquires the world suite and never releases it
//   QZ_BROKEN_WRITES_OUTSIDE     writes a byte just before the output's first row
//   QZ_BROKEN_KEEPS_STATE        counts renders in a global and spoils every seventh frame
#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "../host/api/PF_EffectAPI.h"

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

}  // namespace

PF_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr, PF_PluginDataCB2 callback,
                                          SPBasicSuite* basic_suite, const A_char* host_name,
                                          const A_char* host_version) {
  const auto real =
      reinterpret_cast<PF_PluginDataEntryFunc2>(RealSymbol("PluginDataEntryFunction2"));
  return real(inPtr, callback, basic_suite, host_name, host_version);
}

PF_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                           PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  const auto real = reinterpret_cast<PF_MainEntryFunc>(RealSymbol("MainEntry"));
  const PF_Err err = real(cmd, in_data, out_data, params, output, extra);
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
