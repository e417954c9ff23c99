// SPDX-License-Identifier: GPL-2.0-or-later
// A small OpenFX host for tests and benchmarks: loads a plug-in binary by path, sends it the
// actions a host sends (load, describe, describe in context, create instance, regions of
// interest, render), supplies the property, image effect, parameter, multi-thread and message
// suites, owns the clips' images and the parameters' values (constant or keyed, linear between
// keys), and lets any suite be missing, any of its functions be null, any property be refused
// and any host call fail (FaultPoint.h). One host at a time in a process.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../support/ThreadPool.h"
#include "../hostapi/ofx/OfxApi.h"
#include "HostImage.h"
#include "PropertySet.h"

namespace qz::ofxhost {

struct HostOptions {
  std::set<std::string> missing_suites;  // names the host does not hand out
  // Functions the host leaves null: a suite's name and the function's place in it (0 for the
  // first), every suite being a record of functions.
  std::set<std::pair<std::string, size_t>> null_functions;
  // Properties the host does not know: setting one answers kOfxStatErrUnknown.
  std::set<std::string> refused_properties;
  unsigned threads = 4;  // what multiThreadNumCPUs reports, and the threads the suite runs on
};

// A parameter of the descriptor or the instance: its type, its properties, and, in an instance,
// its value: keys by time (one key: constant), linear between keys and held outside them.
struct HostParam {
  std::string type;
  PropertySet properties;
  std::map<double, double> keys;
  double ValueAt(double time) const;
};

struct HostClip {
  std::string name;
  PropertySet properties;
  HostImage* image = nullptr;  // the test's; null: clipGetImage has none
  std::string premultiplication = kOfxImageUnPreMultiplied;
  std::string components = kOfxImageComponentRGBA;
  std::string depth;  // what images say they hold; "" for their real depth
  std::optional<OfxRectI> bounds;  // what images say they cover; unset for their real bounds
};

// The descriptor or an instance: its properties, clips and parameters, by name.
struct HostEffect {
  PropertySet properties;
  std::map<std::string, std::unique_ptr<HostClip>> clips;
  std::map<std::string, std::unique_ptr<HostParam>> params;
  std::vector<std::string> param_order;
};

class OfxTestHost {
 public:
  explicit OfxTestHost(HostOptions options = {});
  ~OfxTestHost();
  OfxTestHost(const OfxTestHost&) = delete;
  OfxTestHost& operator=(const OfxTestHost&) = delete;

  // The plug-in binary inside the bundle built beside the running program, for this platform.
  static std::string DefaultBundleBinary();
  // Opens the binary at `path` and takes its first plug-in; "" or what went wrong.
  std::string Open(const std::string& path);
  const OfxPlugin* plugin() const { return plugin_; }

  // The actions; each returns the plug-in's status.
  OfxStatus Load();
  OfxStatus Describe();
  OfxStatus DescribeInContext(const char* context);
  // Copies the descriptor's clips and parameters (at their defaults) into the instance.
  OfxStatus CreateInstance();
  OfxStatus RegionsOfInterest(const OfxRectD& window, OfxRectD* source_roi);
  OfxStatus Render(double time, const OfxRectI& window);
  // Any other action (or null) on the instance, with empty arguments.
  OfxStatus OtherAction(const char* action);
  OfxStatus Unload();
  // Load, describe, describe in the filter context and create the instance; the first failure.
  OfxStatus Start();

  HostEffect& descriptor() { return descriptor_; }
  HostEffect& instance() { return instance_; }
  void SetImage(const std::string& clip, HostImage* image);
  void SetValue(const std::string& param, double value);
  void SetKeys(const std::string& param, const std::map<double, double>& keys);

  // What the plug-in posted through the message suite, in order.
  std::vector<std::string> Messages();
  // Images handed out by clipGetImage and not yet released.
  size_t ImagesOutstanding();

  // For the suites.
  static OfxTestHost& Current();
  const void* FetchSuite(const char* name, int version) const;
  bool Refuses(const char* property) const { return options_.refused_properties.count(property); }
  OfxStatus GetImage(HostClip& clip, OfxPropertySetHandle* image);
  OfxStatus ReleaseImage(OfxPropertySetHandle image);
  void AddMessage(std::string text);
  unsigned threads() const { return options_.threads; }
  support::ThreadPool& pool() { return pool_; }

 private:
  OfxStatus Send(const char* action, const void* handle, OfxPropertySetHandle in,
                 OfxPropertySetHandle out);

  HostOptions options_;
  support::ThreadPool pool_;  // the multi-thread suite's, of options_.threads
  PropertySet host_properties_;
  OfxHost host_{};
  void* library_ = nullptr;
  OfxPlugin* plugin_ = nullptr;
  HostEffect descriptor_, instance_;
  std::map<std::string, std::vector<std::byte>> altered_suites_;  // with functions left null
  std::mutex mutex_;
  std::map<PropertySet*, std::unique_ptr<PropertySet>> images_;  // handed out, not released
  std::vector<std::string> messages_;
};

}  // namespace qz::ofxhost
