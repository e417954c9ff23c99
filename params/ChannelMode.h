// The values of the "Channel" popup, counted from 1: which measure of a pixel is thresholded.
#pragma once

#include "../host/api/PF_Basic.h"

enum ChannelMode : A_long {
  CHANNEL_LUMINANCE = 1,
  CHANNEL_RGB = 2,
  CHANNEL_SATURATION = 3,
  CHANNEL_ALPHA = 4,
};
