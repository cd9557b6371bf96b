// The policy rules file on Windows: read-only access that lets others go on writing the file.
#pragma once

#include "store/policy_rules.h"

namespace quenmarl {

// One for the whole process.
IPolicyFileReader& WindowsPolicyFileReader();

}  // namespace quenmarl
