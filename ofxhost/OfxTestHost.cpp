// SPDX-License-Identifier: GPL-2.0-or-later
// The test host's actions, images and messages.
#include "OfxTestHost.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "../effect/Description.h"
#include "../support/DynamicLibrary.h"
#include "FaultPoint.h"
#include "HostSuites.h"

namespace qz::ofxhost {

namespace {
// Loads a plug-in binary and takes it through its actions as a host does, keeping the descriptor,
// the instance, the images handed out and the messages. There is one host at a time: the
// constructor makes it current, and the suite functions reach it through this pointer. Open comes
// first and gives the plug-in its host; Start then loads, describes and creates the instance, each
// step relying on the one before. Images and values are set on the instance, so only after that.
// The mutex guards images and messages, which several render threads may reach at once.
OfxTestHost* current = nullptr;

// OfxHost takes a plain function pointer, which cannot carry an object, so the host is found
// through Current().
const void* FetchSuiteOfHost(OfxPropertySetHandle, const char* name, int version) {
  return OfxTestHost::Current().FetchSuite(name, version);
}
}  // namespace

double HostParam::ValueAt(double time) const {
  if (keys.empty()) return 0;
  // The first key at or after `time`. With keys 1 at time 0 and 5 at time 10, time 4 gives 1 + 4 *
  // 0.4 = 2.6, time 12 gives 5 and time -3 gives 1.
  const auto after = keys.lower_bound(time);
  if (after == keys.end()) return std::prev(after)->second;
  if (after == keys.begin() || after->first == time) return after->second;
  const auto before = std::prev(after);
  const double t = (time - before->first) / (after->first - before->first);
  return before->second + (after->second - before->second) * t;
}

// pool_ is sized from options_, so options_ must be declared before it. Zero threads still make a
// pool of one.
OfxTestHost::OfxTestHost(HostOptions options)
    : options_(std::move(options)), pool_(static_cast<int>(std::max(1u, options_.threads))) {
  current = this;
  host_properties_.Set(kOfxPropName, 0, std::string("com.qzthreshold.TestHost"));
  host_properties_.Set(kOfxPropLabel, 0, std::string(qz::effect::kName) + "'s OpenFX test host");
  host_.host = host_properties_.handle();
  host_.fetchSuite = FetchSuiteOfHost;
  for (const auto& [suite, index] : options_.null_functions) {
    std::vector<std::byte>& copy = altered_suites_[suite];
    // Copied only once, so that several null functions of one suite add up. The shared table stays
    // as it is for other hosts.
    if (copy.empty()) {
      const std::span<const std::byte> original = SuiteNamed(suite.c_str(), 1);
      copy.assign(original.begin(), original.end());
    }
    constexpr void (*kNull)() = nullptr;
    // A suite is taken as a row of function pointers. With 8-byte pointers the message suite has 8
    // bytes: index 0 fits, and index 1 would need 16 and throws. An unknown suite has no bytes, so
    // any index throws.
    if ((index + 1) * sizeof kNull > copy.size())
      throw std::invalid_argument(suite + " has no function " + std::to_string(index));
    std::memcpy(copy.data() + index * sizeof kNull, &kNull, sizeof kNull);
  }
}

OfxTestHost::~OfxTestHost() {
  // Unload runs the plug-in's code, so the library must still be open, and its suite calls need
  // `current`, which is cleared last.
  if (plugin_) Unload();
  if (library_) support::CloseLibrary(library_);
  current = nullptr;
}

OfxTestHost& OfxTestHost::Current() { return *current; }

std::string OfxTestHost::DefaultBundleBinary() {
#if defined(_WIN32)
  constexpr const char* kArchitecture = "Win64";
#else
  constexpr const char* kArchitecture = "Linux-x86-64";
#endif
  return support::ExecutableDirectory() + "QZThreshold.ofx.bundle/Contents/" + kArchitecture +
         "/QZThreshold.ofx";
}

std::string OfxTestHost::Open(const std::string& path) {
  library_ = support::OpenLibrary(path);
  if (!library_) return path + ": " + support::LastLoadError();
  auto count = reinterpret_cast<OfxGetNumberOfPluginsFunc>(
      support::FindSymbol(library_, "OfxGetNumberOfPlugins"));
  auto get = reinterpret_cast<OfxGetPluginFunc>(support::FindSymbol(library_, "OfxGetPlugin"));
  if (!count || !get) return path + ": does not export OfxGetNumberOfPlugins and OfxGetPlugin";
  // The count is tested first, so get(0) is not called on an empty binary. Only the first plug-in
  // is used.
  if (count() < 1 || !(plugin_ = get(0))) return path + ": holds no plug-in";
  plugin_->setHost(&host_);
  return "";
}

const void* OfxTestHost::FetchSuite(const char* name, int version) const {
  if (FaultHere("fetchSuite") || !name || options_.missing_suites.count(name)) return nullptr;
  const auto altered = altered_suites_.find(name);
  // The altered copies are of version 1 only.
  if (altered != altered_suites_.end() && version == 1) return altered->second.data();
  const std::span<const std::byte> suite = SuiteNamed(name, version);
  return suite.empty() ? nullptr : suite.data();
}

OfxStatus OfxTestHost::Send(const char* action, const void* handle, OfxPropertySetHandle in,
                            OfxPropertySetHandle out) {
  return plugin_->mainEntry(action, handle, in, out);
}

OfxStatus OfxTestHost::Load() { return Send(kOfxActionLoad, nullptr, nullptr, nullptr); }

OfxStatus OfxTestHost::Describe() {
  return Send(kOfxActionDescribe, EffectHandle(descriptor_), nullptr, nullptr);
}

OfxStatus OfxTestHost::DescribeInContext(const char* context) {
  PropertySet in;
  in.Set(kOfxImageEffectPropContext, 0, std::string(context));
  return Send(kOfxImageEffectActionDescribeInContext, EffectHandle(descriptor_), in.handle(),
              nullptr);
}

OfxStatus OfxTestHost::CreateInstance() {
  for (const auto& [name, clip] : descriptor_.clips) {
    auto copy = std::make_unique<HostClip>(*clip);
    instance_.clips[name] = std::move(copy);
  }
  for (const std::string& name : descriptor_.param_order) {
    auto param = std::make_unique<HostParam>(*descriptor_.params[name]);
    double value = 0;
    int choice = 0;
    // The default may be stored as a double or as an int, so both are tried. It becomes a single
    // key, which holds at all times; a parameter without a default has no keys and reads as 0.
    if (param->properties.Get(kOfxParamPropDefault, 0, &value) == kOfxStatOK ||
        (param->properties.Get(kOfxParamPropDefault, 0, &choice) == kOfxStatOK &&
         ((value = choice), true)))
      param->keys = {{0.0, value}};
    instance_.params[name] = std::move(param);
    instance_.param_order.push_back(name);
  }
  const OfxStatus status = Send(kOfxActionCreateInstance, EffectHandle(instance_), nullptr, nullptr);
  // kOfxStatReplyDefault means the plug-in had nothing to do here, which is a success for the
  // callers.
  return status == kOfxStatReplyDefault ? kOfxStatOK : status;
}

OfxStatus OfxTestHost::RegionsOfInterest(const OfxRectD& window, OfxRectD* source_roi) {
  PropertySet in, out;
  const double corners[] = {window.x1, window.y1, window.x2, window.y2};
  for (int i = 0; i < 4; ++i) {
    in.Set(kOfxImageEffectPropRegionOfInterest, i, corners[i]);
    // Zeros beforehand, so a plug-in that sets no region yields an empty one.
    out.Set(kOfxImageClipPropRoIPrefix kOfxImageEffectSimpleSourceClipName, i, 0.0);
  }
  in.Set(kOfxPropTime, 0, 0.0);
  const OfxStatus status =
      Send(kOfxImageEffectActionGetRegionsOfInterest, EffectHandle(instance_), in.handle(),
           out.handle());
  double* roi[] = {&source_roi->x1, &source_roi->y1, &source_roi->x2, &source_roi->y2};
  for (int i = 0; i < 4; ++i)
    out.Get(kOfxImageClipPropRoIPrefix kOfxImageEffectSimpleSourceClipName, i, roi[i]);
  return status;
}

OfxStatus OfxTestHost::Render(double time, const OfxRectI& window) {
  PropertySet in;  // a render has no outArgs: hosts pass null
  in.Set(kOfxPropTime, 0, time);
  const int corners[] = {window.x1, window.y1, window.x2, window.y2};
  for (int i = 0; i < 4; ++i) in.Set(kOfxImageEffectPropRenderWindow, i, corners[i]);
  in.Set(kOfxImageEffectPropRenderScale, 0, 1.0);
  in.Set(kOfxImageEffectPropRenderScale, 1, 1.0);
  return Send(kOfxImageEffectActionRender, EffectHandle(instance_), in.handle(), nullptr);
}

OfxStatus OfxTestHost::OtherAction(const char* action) {
  PropertySet in, out;
  return Send(action, EffectHandle(instance_), in.handle(), out.handle());
}

OfxStatus OfxTestHost::Unload() {
  const OfxStatus status = Send(kOfxActionUnload, nullptr, nullptr, nullptr);
  plugin_ = nullptr;
  return status;
}

OfxStatus OfxTestHost::Start() {
  // kOfxStatOK is 0, so any other status, even kOfxStatReplyDefault, ends the start and is
  // returned.
  if (const OfxStatus s = Load()) return s;
  if (const OfxStatus s = Describe()) return s;
  if (const OfxStatus s = DescribeInContext(kOfxImageEffectContextFilter)) return s;
  return CreateInstance();
}

void OfxTestHost::SetImage(const std::string& clip, HostImage* image) {
  // The image is borrowed and must outlive its use; null leaves the clip without one. A name that
  // was not defined throws std::out_of_range.
  instance_.clips.at(clip)->image = image;
}

void OfxTestHost::SetValue(const std::string& param, double value) {
  instance_.params.at(param)->keys = {{0.0, value}};
}

void OfxTestHost::SetKeys(const std::string& param, const std::map<double, double>& keys) {
  instance_.params.at(param)->keys = keys;
}

OfxStatus OfxTestHost::GetImage(HostClip& clip, OfxPropertySetHandle* image) {
  if (!clip.image) return kOfxStatFailed;
  auto set = std::make_unique<PropertySet>();
  HostImage& i = *clip.image;
  set->Set(kOfxPropType, 0, std::string("OfxTypeImage"));
  // A depth set on the clip replaces the image's own, as do bounds further down: only what is
  // announced changes, not the memory.
  set->Set(kOfxImageEffectPropPixelDepth, 0,
           clip.depth.empty() ? std::string(DepthName(i.layout().depth)) : clip.depth);
  set->Set(kOfxImageEffectPropComponents, 0, clip.components);
  set->Set(kOfxImageEffectPropPreMultiplication, 0, clip.premultiplication);
  set->Set(kOfxImagePropPixelAspectRatio, 0, 1.0);
  set->Set(kOfxImagePropData, 0, i.data());
  const OfxRectI& bounds = clip.bounds ? *clip.bounds : i.layout().bounds;
  const int corners[] = {bounds.x1, bounds.y1, bounds.x2, bounds.y2};
  for (int c = 0; c < 4; ++c) set->Set(kOfxImagePropBounds, c, corners[c]);
  set->Set(kOfxImagePropRowBytes, 0, static_cast<int>(i.row_bytes()));
  *image = set->handle();
  std::lock_guard<std::mutex> lock(mutex_);
  // The map owns the set until its release. std::move is only a cast, so set.get() still gives the
  // key before the assignment empties `set`.
  images_[set.get()] = std::move(set);
  return kOfxStatOK;
}

OfxStatus OfxTestHost::ReleaseImage(OfxPropertySetHandle image) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second release of the same image finds nothing to erase and gets kOfxStatErrBadHandle.
  return images_.erase(PropertySet::Of(image)) ? kOfxStatOK : kOfxStatErrBadHandle;
}

void OfxTestHost::AddMessage(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.push_back(std::move(text));
}

std::vector<std::string> OfxTestHost::Messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

size_t OfxTestHost::ImagesOutstanding() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Above 0 after a render, an image was fetched and not released.
  return images_.size();
}

}  // namespace qz::ofxhost
