// The shell's folder window for a file, with the file selected.
#pragma once

#include <string>

namespace quenmarl {

// Opens the file's folder in the shell with the file selected; false when the shell could not.
// The path is handed over as an item, never as a command line, so no character of it can change
// what runs. The COM library is loaded at the first call, from the system folder.
bool ShowInFolder(const std::wstring& path);

}  // namespace quenmarl
