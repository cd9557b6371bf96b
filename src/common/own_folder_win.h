// A folder of the program's own: created when missing, and opened only when it is a real folder,
// not a link to somewhere else.
#pragma once

#include <string>

#include "common/unique_handle_win.h"

namespace quenmarl {

// Creates the folder when it is missing (its parent must exist), then opens it without following a
// link: the handle is empty when the path is not a folder or is a reparse point (a junction or a
// symbolic link). While the handle is open the folder cannot be renamed, deleted or replaced, so
// what is written into it stays in it.
UniqueFileHandle OpenOwnFolder(const std::wstring& folder);

}  // namespace quenmarl
