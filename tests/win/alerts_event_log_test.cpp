// The event texts as the built quenmarl.exe carries them: the message table read the way Event
// Viewer reads an event source's EventMessageFile, with the ids the event writer reports.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "alerts/event_log_win.h"

namespace quenmarl {
namespace {

// The program beside the tests, by the path the build gives; a Unix path (the build under Wine)
// is reached through Wine's drive Z:.
std::wstring ProgramPath() {
    const std::string built = QUENMARL_EXE_PATH;
    std::wstring path = built.starts_with('/') ? L"Z:" : L"";
    for (const char c : built) path.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    return path;
}

struct ModuleTraits {
    using Type = HMODULE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { FreeLibrary(h); }
};

// The message's text with the insertion strings, or the error of FormatMessageW.
std::wstring Message(HMODULE module, DWORD id, const wchar_t* const (&strings)[4], DWORD* error) {
    wchar_t text[512];
    const DWORD chars = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id,
                                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, ARRAYSIZE(text),
                                       reinterpret_cast<va_list*>(const_cast<wchar_t**>(strings)));
    *error = chars == 0 ? GetLastError() : 0;
    return std::wstring(text, chars);
}

TEST(EventMessages, TheProgramReadsBothAlertEventsWithTheirFourStrings) {
    const std::wstring path = ProgramPath();
    UniqueHandle<ModuleTraits> program(
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(program) << "cannot load " << testing::PrintToString(path) << " (" << GetLastError() << ")";

    // A violation with percent signs: insertion strings are put in as they are.
    const wchar_t* const strings[4] = {L"chrome.exe", L"4242", L"CPU: 99.0% > 50.0%", L"7"};
    for (const std::uint16_t id : {kEventThresholdAlert, kEventGrowthAlert}) {
        SCOPED_TRACE(id);
        DWORD error = 0;
        EXPECT_EQ(Message(program.get(), EventMessageId(id), strings, &error),
                  L"Quenmarl alert: chrome.exe (PID 4242): CPU: 99.0% > 50.0% (rule 7)");
        EXPECT_EQ(error, 0u);
        // The table holds the ids with their warning severity: the bare shown id finds nothing.
        Message(program.get(), id, strings, &error);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    }
    DWORD error = 0;
    Message(program.get(), EventMessageId(1002), strings, &error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

}  // namespace
}  // namespace quenmarl
