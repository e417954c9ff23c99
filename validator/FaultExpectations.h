// SPDX-License-Identifier: GPL-2.0-or-later
// What a command of this effect returns when one host call it makes fails with `injected`.
#pragma once

#include <string>

#include "../hostapi/aex/PF_Basic.h"

namespace qz::validator {

// `call` is the call as the minihost records it ("AcquireSuite PF World Suite v2"). The effect
// passes the error on where it examines the call's result; a refused iterate suite, and an
// unanswered pixel format (which leaves the format invalid), give 516; every other call's
// failure leaves the command successful.
PF_Err ExpectedResultOfFailedCall(const std::string& call, PF_Err injected);

}  // namespace qz::validator
