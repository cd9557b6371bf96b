// Linked into quenmarl.exe by a build with QUENMARL_HOT_CODE_RECORDER (bench/hot-code), whose code is
// compiled with -finstrument-functions: the compiler calls __cyg_profile_func_enter at the entry of
// every function, inlined ones included. This records each function's address once, in a fixed
// table that allocates nothing, and every half second writes their offsets from the image base,
// one hex number a line, to the file that QUENMARL_HOT_CODE_FILE names (a new file moved over the
// old one, so that a reader never sees half a record). The record a running program leaves thus
// holds what start-up and the polls ran, without the exit sequence. This file itself is compiled
// without the instrumentation (CMakeLists.txt), so that nothing here calls back into the recorder.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

constexpr std::size_t kSlots = 1 << 16;  // several times the functions of the program
void* g_entered[kSlots];

#define NOT_RECORDED __attribute__((no_instrument_function))

NOT_RECORDED void Record(void* function) {
  std::size_t slot = (reinterpret_cast<std::uintptr_t>(function) >> 4) & (kSlots - 1);
  for (std::size_t probes = 0; probes < kSlots; ++probes) {
    void* seen = g_entered[slot];
    if (seen == function) return;
    if (seen == nullptr) {
      seen = InterlockedCompareExchangePointer(&g_entered[slot], function, nullptr);
      if (seen == nullptr || seen == function) return;
    }
    slot = (slot + 1) & (kSlots - 1);
  }
}

// "<hex>\n" for one offset, at `line`; returns its length.
NOT_RECORDED std::size_t HexLine(unsigned long long value, char* line) {
  char digits[16];
  std::size_t count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) line[i] = digits[count - 1 - i];
  line[count] = '\n';
  return count + 1;
}

NOT_RECORDED void WriteRecord(const std::wstring& path) {
  const std::wstring temporary = path + L".new";
  FILE* file = _wfopen(temporary.c_str(), L"wb");
  if (file == nullptr) return;
  const auto base = reinterpret_cast<std::uintptr_t>(&__ImageBase);
  char line[17];
  for (void* function : g_entered) {
    if (function != nullptr)
      std::fwrite(line, 1, HexLine(reinterpret_cast<std::uintptr_t>(function) - base, line), file);
  }
  if (std::fclose(file) == 0) MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

NOT_RECORDED DWORD WINAPI WriteEveryHalfSecond(void*) {
  wchar_t path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"QUENMARL_HOT_CODE_FILE", path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  const std::wstring record(path, length);
  for (;;) {
    Sleep(500);
    WriteRecord(record);
  }
}

NOT_RECORDED __attribute__((constructor)) void StartWriting() {
  HANDLE thread = CreateThread(nullptr, 0, WriteEveryHalfSecond, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

extern "C" NOT_RECORDED void __cyg_profile_func_enter(void* function, void*) { Record(function); }
extern "C" NOT_RECORDED void __cyg_profile_func_exit(void*, void*) {}
