// ThresholdSettings: what a render pass hands to every kernel call of one frame. Filled once per
// frame, then only read.
#pragma once

#include <cstdint>

struct ThresholdSettings {
  int32_t threshold;  // integer threshold on the depth's scale, times 385 for luminance
  uint32_t mask8;     // 0xFFFFFFFF normally, 0 inverted
  uint16_t high16;    // 32768 normally, 0 inverted
  uint16_t low16;     // 0 normally, 32768 inverted
  float thresholdF;   // threshold on the float scale, times 385 for luminance
  float highF;        // 1.0 normally, 0.0 inverted
  float lowF;         // 0.0 normally, 1.0 inverted
};

// The settings for threshold t (the parameter's value, 0 to 1) on the integer scale `scale`
// (256 for 8-bit, 32769 for 16-bit, 0 for float, which has no integer threshold).
ThresholdSettings MakeThresholdSettings(double t, int32_t scale, bool invert, bool luminance);
