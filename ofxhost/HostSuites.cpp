// SPDX-License-Identifier: GPL-2.0-or-later
// The suites of the test host. Every call counts as a host call for fault injection; the image
// effect and parameter calls the plug-in does not need answer kOfxStatErrUnsupported.
#include "HostSuites.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "FaultPoint.h"

namespace qz::ofxhost {

namespace {

// Answers the plug-in's suite calls from the test host's own objects. A handle is the address of a
// HostEffect, HostClip or HostParam; clips and parameters sit behind unique pointers, so their
// handles stay valid as the maps grow. Calls that can be made to fail pass FaultHere before their
// arguments are checked, so a call with a bad argument takes a number too. Images, messages and
// threads go to OfxTestHost::Current(), so a host must exist during those calls. SuiteNamed gives
// out the constant tables below as bytes.
HostEffect* Effect(OfxImageEffectHandle h) { return reinterpret_cast<HostEffect*>(h); }
HostEffect* Effect(OfxParamSetHandle h) { return reinterpret_cast<HostEffect*>(h); }
HostClip* Clip(OfxImageClipHandle h) { return reinterpret_cast<HostClip*>(h); }
HostParam* Param(OfxParamHandle h) { return reinterpret_cast<HostParam*>(h); }

// Image effect suite.

OfxStatus GetPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* properties) {
  if (FaultHere("getPropertySet")) return kOfxStatFailed;
  if (!effect || !properties) return kOfxStatErrBadHandle;
  *properties = Effect(effect)->properties.handle();
  return kOfxStatOK;
}

// The parameter set has no object of its own: its handle is the effect's address, which the Effect
// overload for OfxParamSetHandle casts back.
OfxStatus GetParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* params) {
  if (FaultHere("getParamSet")) return kOfxStatFailed;
  if (!effect || !params) return kOfxStatErrBadHandle;
  *params = reinterpret_cast<OfxParamSetHandle>(effect);
  return kOfxStatOK;
}

OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name,
                     OfxPropertySetHandle* properties) {
  if (FaultHere("clipDefine")) return kOfxStatFailed;
  if (!effect || !name || !properties) return kOfxStatErrBadHandle;
  // A new name gets an empty slot here, filled below. A slot already filled means a second
  // definition: it is refused and the first clip, with the handles given out for it, stays.
  auto& clip = Effect(effect)->clips[name];
  if (clip) return kOfxStatErrExists;
  clip = std::make_unique<HostClip>();
  clip->name = name;
  *properties = clip->properties.handle();
  return kOfxStatOK;
}

// The clip or parameter `name` of `items` as a handle, with its properties when asked for.
template <typename Handle, typename Items>
OfxStatus FindByName(const Items& items, const char* name, Handle* handle,
                     OfxPropertySetHandle* properties) {
  // An unknown name leaves both the handle and the properties unwritten.
  const auto it = items.find(name);
  if (it == items.end()) return kOfxStatErrUnknown;
  *handle = reinterpret_cast<Handle>(it->second.get());
  if (properties) *properties = it->second->properties.handle();
  return kOfxStatOK;
}

OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* properties) {
  if (FaultHere("clipGetHandle")) return kOfxStatFailed;
  if (!effect || !name || !clip) return kOfxStatErrBadHandle;
  return FindByName(Effect(effect)->clips, name, clip, properties);
}

OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* properties) {
  if (FaultHere("clipGetPropertySet")) return kOfxStatFailed;
  if (!clip || !properties) return kOfxStatErrBadHandle;
  *properties = Clip(clip)->properties.handle();
  return kOfxStatOK;
}

OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*,
                       OfxPropertySetHandle* image) {
  // An injected fault answers kOfxStatErrMemory, while a clip without an image gets kOfxStatFailed
  // from GetImage, so a test can tell the two apart.
  if (FaultHere("clipGetImage")) return kOfxStatErrMemory;
  if (!clip || !image) return kOfxStatErrBadHandle;
  return OfxTestHost::Current().GetImage(*Clip(clip), image);
}

OfxStatus ClipReleaseImage(OfxPropertySetHandle image) {
  // Counted, but a release always happens: the plug-in cannot do anything about a failed one.
  FaultHere("clipReleaseImage");
  return OfxTestHost::Current().ReleaseImage(image);
}

OfxStatus Unsupported() { return kOfxStatErrUnsupported; }

// The entries go by position and must keep the order of OfxImageEffectSuiteV1. The one that
// returns 0 is the abort query: a render is never told to stop.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    GetPropertySet,
    GetParamSet,
    ClipDefine,
    ClipGetHandle,
    ClipGetPropertySet,
    ClipGetImage,
    ClipReleaseImage,
    [](OfxImageClipHandle, OfxTime, OfxRectD*) { return Unsupported(); },
    [](OfxImageEffectHandle) { return 0; },
    [](OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) { return Unsupported(); },
    [](OfxImageMemoryHandle) { return Unsupported(); },
    [](OfxImageMemoryHandle, void**) { return Unsupported(); },
    [](OfxImageMemoryHandle) { return Unsupported(); },
};

// Parameter suite.

OfxStatus ParamDefine(OfxParamSetHandle params, const char* type, const char* name,
                      OfxPropertySetHandle* properties) {
  if (FaultHere("paramDefine")) return kOfxStatFailed;
  if (!params || !type || !name) return kOfxStatErrBadHandle;
  HostEffect& effect = *Effect(params);
  auto& param = effect.params[name];
  if (param) return kOfxStatErrExists;
  param = std::make_unique<HostParam>();
  param->type = type;
  param->properties.Set(kOfxPropName, 0, std::string(name));
  // The map does not keep the order of definition; CreateInstance follows this list to build the
  // instance's parameters in that order.
  effect.param_order.push_back(name);
  if (properties) *properties = param->properties.handle();
  return kOfxStatOK;
}

OfxStatus ParamGetHandle(OfxParamSetHandle params, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* properties) {
  if (FaultHere("paramGetHandle")) return kOfxStatFailed;
  if (!params || !name || !param) return kOfxStatErrBadHandle;
  return FindByName(Effect(params)->params, name, param, properties);
}

// Writes the value at `time` through the pointer the parameter's type takes.
OfxStatus WriteValue(const HostParam& param, OfxTime time, va_list args) {
  const double value = param.ValueAt(time);
  if (param.type == kOfxParamTypeDouble) {
    *va_arg(args, double*) = value;
  } else if (param.type == kOfxParamTypeBoolean || param.type == kOfxParamTypeChoice) {
    *va_arg(args, int*) = static_cast<int>(value);
  } else {
    return kOfxStatErrUnsupported;
  }
  return kOfxStatOK;
}

OfxStatus ParamGetValue(OfxParamHandle param, ...) {
  if (FaultHere("paramGetValue")) return kOfxStatFailed;
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  // With no time given, the value is the one at time 0; if all keys come later, that is the first
  // key's.
  const OfxStatus status = WriteValue(*Param(param), 0.0, args);
  va_end(args);
  return status;
}

OfxStatus ParamGetValueAtTime(OfxParamHandle param, OfxTime time, ...) {
  if (FaultHere("paramGetValueAtTime")) return kOfxStatFailed;
  if (!param) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, time);
  const OfxStatus status = WriteValue(*Param(param), time, args);
  va_end(args);
  return status;
}

OfxStatus ParamUnsupported(OfxParamHandle, ...) { return kOfxStatErrUnsupported; }
OfxStatus ParamAtTimeUnsupported(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus ParamIntegralUnsupported(OfxParamHandle, OfxTime, OfxTime, ...) {
  return kOfxStatErrUnsupported;
}

// By position, in the order of OfxParameterSuiteV1. ParamAtTimeUnsupported stands twice because
// the derivative and the setter at a time have the same signature.
const OfxParameterSuiteV1 kParameterSuite = {
    ParamDefine,
    ParamGetHandle,
    [](OfxParamSetHandle, OfxPropertySetHandle*) { return Unsupported(); },
    [](OfxParamHandle, OfxPropertySetHandle*) { return Unsupported(); },
    ParamGetValue,
    ParamGetValueAtTime,
    ParamAtTimeUnsupported,
    ParamIntegralUnsupported,
    ParamUnsupported,
    ParamAtTimeUnsupported,
    [](OfxParamHandle, unsigned int*) { return Unsupported(); },
    [](OfxParamHandle, unsigned int, OfxTime*) { return Unsupported(); },
    [](OfxParamHandle, OfxTime, int, int*) { return Unsupported(); },
    [](OfxParamHandle, OfxTime) { return Unsupported(); },
    [](OfxParamHandle) { return Unsupported(); },
    [](OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return Unsupported(); },
    [](OfxParamSetHandle, const char*) { return Unsupported(); },
    [](OfxParamSetHandle) { return Unsupported(); },
};

// Multi-thread suite: the indices spread over the host's persistent pool (the caller works
// too), as a host with fewer processors than asked-for threads runs them.

thread_local bool spawned = false;
// One per thread, as with the flag above, because pool threads run different indices at the same
// time.
thread_local unsigned thread_index = 0;

OfxStatus MultiThread(OfxThreadFunctionV1 function, unsigned int count, void* argument) {
  if (FaultHere("multiThread")) return kOfxStatFailed;
  if (!function) return kOfxStatErrBadHandle;
  // A function already running under multiThread may not start another round; its thread's flag
  // shows that it is inside one.
  if (spawned) return kOfxStatErrExists;
  // The lambda refers to this call's own variables, so ParallelFor must not return before the last
  // index is done.
  OfxTestHost::Current().pool().ParallelFor(static_cast<int>(count), [&](int i) {
    spawned = true;
    thread_index = static_cast<unsigned>(i);
    // The function gets the count asked for, not the size of the pool: 8 asked of 2 threads still
    // run as 0 to 7 of 8.
    function(thread_index, count, argument);
    // Reset after each index, because the threads live on and the caller is one of them: with the
    // flag left set, its next multiThread would answer kOfxStatErrExists.
    spawned = false;
    thread_index = 0;
  });
  return kOfxStatOK;
}

OfxStatus NumCpus(unsigned int* count) {
  if (FaultHere("multiThreadNumCPUs")) return kOfxStatFailed;
  if (!count) return kOfxStatErrBadHandle;
  *count = OfxTestHost::Current().threads();
  return kOfxStatOK;
}

const OfxMultiThreadSuiteV1 kMultiThreadSuite = {
    MultiThread,
    NumCpus,
    [](unsigned int* index) {
      *index = thread_index;
      return kOfxStatOK;
    },
    [] { return spawned ? 1 : 0; },
    [](OfxMutexHandle*, int) { return Unsupported(); },
    [](const OfxMutexHandle) { return Unsupported(); },
    [](const OfxMutexHandle) { return Unsupported(); },
    [](const OfxMutexHandle) { return Unsupported(); },
    [](const OfxMutexHandle) { return Unsupported(); },
};

// Message suite: the text as the format makes it, kept for the test.

OfxStatus Message(void*, const char* type, const char*, const char* format, ...) {
  if (FaultHere("message")) return kOfxStatFailed;
  if (!type || !format) return kOfxStatErrBadHandle;
  char text[1024];
  va_list args;
  va_start(args, format);
  // Formatting turns the doubled '%' of PostError back into one: "50%" arrives as "50%%" and is
  // kept as "50%". Text over 1023 bytes is cut, still with its terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  OfxTestHost::Current().AddMessage(std::string(type) + ": " + text);
  return kOfxStatOK;
}

const OfxMessageSuiteV1 kMessageSuite = {Message};

template <typename Suite>
std::span<const std::byte> BytesOf(const Suite* suite) {
  // A view of the static table, not a copy, so the address FetchSuite takes from it stays valid
  // for as long as the program runs.
  return {reinterpret_cast<const std::byte*>(suite), sizeof(Suite)};
}

}  // namespace

std::span<const std::byte> SuiteNamed(const char* name, int version) {
  if (version != 1) return {};
  // Compared by content, since the plug-in is another binary with its own copies of these strings.
  // The name must not be null; FetchSuite sees to that.
  if (!std::strcmp(name, kOfxPropertySuite)) return BytesOf(PropertySuite());
  if (!std::strcmp(name, kOfxImageEffectSuite)) return BytesOf(&kImageEffectSuite);
  if (!std::strcmp(name, kOfxParameterSuite)) return BytesOf(&kParameterSuite);
  if (!std::strcmp(name, kOfxMultiThreadSuite)) return BytesOf(&kMultiThreadSuite);
  if (!std::strcmp(name, kOfxMessageSuite)) return BytesOf(&kMessageSuite);
  return {};
}

}  // namespace qz::ofxhost
