// qz-threshold validate: the validator's battery against a module, as lines or as JSON.
#pragma once

#include <ostream>

#include "../validator/Validator.h"

// Runs the battery, printing each check as it ends ("PASS name: what it saw"), or one JSON
// document at the end. Returns the exit status: 0 when every check passed, 1 otherwise.
int RunValidate(const validator::Options& options, bool json, std::ostream& out);
