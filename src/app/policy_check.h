// The machine policy's checks while the program runs: each on a worker thread of its own, so that a
// rules file on a share that does not answer holds neither the tray window nor its messages.
#pragma once

#include "store/policy_rules.h"

namespace quenmarl {

// Starts PolicyWatch::Check on a new thread, whose handle is released at once. A check still
// running makes this one return without checking (PolicyWatch allows one at a time).
void StartPolicyCheck(PolicyWatch& policy);

}  // namespace quenmarl
