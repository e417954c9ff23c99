// SPDX-License-Identifier: GPL-2.0-or-later
// The parts of the OpenFX API this project uses, in one include.
#pragma once

#include "OfxActions.h"
#include "OfxCore.h"
#include "OfxImageEffectSuite.h"
#include "OfxMessageSuite.h"
#include "OfxMultiThreadSuite.h"
#include "OfxParameterSuite.h"
#include "OfxPlugin.h"
#include "OfxPropertyNames.h"
#include "OfxPropertySuite.h"
#include "OfxStatus.h"
