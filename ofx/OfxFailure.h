// The exception that carries an OpenFX status and the message for the user out of an action;
// the main entry posts the message and returns the status.
#pragma once

#include <string>

#include "api/OfxCore.h"

namespace qz::ofx {

struct OfxFailure {
  OfxStatus status;
  std::string message;
};

}  // namespace qz::ofx
