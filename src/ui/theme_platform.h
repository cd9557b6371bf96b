// The system's dark-mode entry points: the theme library's ordinals, the composition setter, the
// high-contrast query and the common controls' delayed-import slot.
#pragma once

#include "common/dark_mode.h"

namespace quenmarl {

DarkModePlatform& SystemDarkModePlatform();

}  // namespace quenmarl
