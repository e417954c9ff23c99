// SPDX-License-Identifier: GPL-2.0-or-later
// Fault injection for the OpenFX test host: while armed, every host call counts itself, and the
// call whose number is armed fails. The count is shared by the threads of one test; disarmed
// (the default) a call costs one atomic load.
#pragma once

#include <string>
#include <vector>

namespace qz::ofxhost {

// Counts one call named `call`, logged as "call detail" when there is a detail (the property a
// property call is about); true when it is the armed call, which must then fail.
bool FaultHere(const char* call, const char* detail = nullptr);
// Arms call number `n` (1-based) to fail; 0 only counts. Resets the count and the call log.
void ArmFault(long n);
// Stops counting and clears the log.
void Disarm();
// The calls counted since ArmFault, in order, and the name of the one that failed (or "").
std::vector<std::string> CallsCounted();
std::string FailedCall();

}  // namespace qz::ofxhost
