// The Windows process source: Toolhelp32 snapshots, OpenProcess and the counter queries.
#pragma once

#include "engine/process_source.h"

namespace quenmarl {

// The one instance for the program; it holds no state, so any thread may use it.
IProcessSource& WindowsProcessSource();

}  // namespace quenmarl
