// The dumps on Windows: the dumps folder below the local application-data folder, and the dump
// itself, MiniDumpWriteDump of dbghelp.dll (loaded from the system folder at the first dump) with
// the handles, the threads, the unloaded modules and the memory regions, but none of the memory.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dump_service.h"

namespace quenmarl {

// Rights a dump needs on its target: its memory and threads read, its handles duplicated to be
// described. Nothing more is asked for.
inline constexpr DWORD kDumpProcessRights = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE;

// "<local application data>\Quenmarl\Dumps", or nothing when the shell does not know the folder.
std::optional<std::wstring> ProgramDumpFolder();

// Dumps in root\subfolders[0]\subfolders[1]...: the root must exist; each subfolder is created when
// missing and must be a folder of its own (not a link), or nothing is written.
std::unique_ptr<IDumpPlatform> MakeWindowsDumpPlatform(std::wstring root, std::vector<std::wstring> subfolders);
// The program's dumps folder (ProgramDumpFolder), its root looked up at each dump.
std::unique_ptr<IDumpPlatform> MakeProgramDumpPlatform();

}  // namespace quenmarl
