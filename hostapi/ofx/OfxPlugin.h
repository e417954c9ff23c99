// SPDX-License-Identifier: GPL-2.0-or-later
// How a host and a plug-in binary meet: the host's record with its suite fetcher, the plug-in's
// record with its two functions, and the two functions the binary exports.
#pragma once

#include "OfxCore.h"

typedef struct OfxHost {
  OfxPropertySetHandle host;  // the host's own properties, valid while the binary is loaded
  // The suite `name` at `version`, or null when the host has none; the same pointer on every
  // call. Any thread.
  const void* (*fetchSuite)(OfxPropertySetHandle host, const char* name, int version);
} OfxHost;

// The plug-in's action handler: `handle` is the descriptor or instance the action is for;
// inArgs and outArgs hold the action's arguments and results (either may be null).
typedef OfxStatus(OfxPluginEntryPoint)(const char* action, const void* handle,
                                       OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);

typedef struct OfxPlugin {
  const char* pluginApi;        // kOfxImageEffectPluginApi for an image effect
  int apiVersion;               // kOfxImageEffectPluginApiVersion; 4 bytes of padding follow
  const char* pluginIdentifier; // stable, reverse-domain, no whitespace
  unsigned int pluginVersionMajor;
  unsigned int pluginVersionMinor;
  // Called first, before any action; the plug-in keeps the pointer and calls nothing in it.
  void (*setHost)(OfxHost* host);
  OfxPluginEntryPoint* mainEntry;
} OfxPlugin;

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

// The exported entry points, looked up by these names: how many plug-ins the binary holds, and
// the nth (0-based; null when out of range). Called on the host's main thread.
typedef int (*OfxGetNumberOfPluginsFunc)(void);
typedef OfxPlugin* (*OfxGetPluginFunc)(int nth);

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(OfxHost) == 16);
static_assert(sizeof(OfxPlugin) == 48);
static_assert(offsetof(OfxPlugin, pluginIdentifier) == 16);
static_assert(offsetof(OfxPlugin, setHost) == 32);
static_assert(offsetof(OfxPlugin, mainEntry) == 40);
#endif
