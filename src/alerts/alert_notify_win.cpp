/*
 * Drives one notification-area icon and the alert sound through the Windows shell and winmm.
 * Record fills in what the shell calls have in common, and each method adds the fields that its
 * flags announce. Changes of tip and picture, for a new icon or an existing one, go through
 * ChangeTipAndIcon. ShellNotifier keeps nothing but its setup, so only the shell's answers tell
 * whether the icon is there.
 */
#include "alerts/alert_notify_win.h"

#include <mmsystem.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

#include "common/system_library_win.h"
#include "common/unique_handle_win.h"

namespace quenmarl {
namespace {

// 976 bytes is the size with 8-byte handles and pointers; a 32-bit build stops here.
static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full-size icon record");
static_assert(sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) == kTipFieldChars);
static_assert(sizeof(NOTIFYICONDATAW::szInfoTitle) / sizeof(wchar_t) == kBalloonTitleFieldChars);
static_assert(sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) == kBalloonTextFieldChars);

// Copies text into a fixed field, cut to leave room for the terminating NUL.
template <std::size_t N>
void CopyField(wchar_t (&field)[N], std::wstring_view text) {
    const std::size_t count = std::min(text.size(), N - 1);
    std::copy_n(text.data(), count, field);
    field[count] = L'\0';
}

}  // namespace

// The window and the id together name the icon, so each call must send the same pair. The shell
// reads uCallbackMessage only when the flags hold NIF_MESSAGE.
NOTIFYICONDATAW ShellNotifier::Record(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = setup_.window;
    data.uID = kTrayIconId;
    data.uFlags = flags;
    data.uCallbackMessage = setup_.callbackMessage;
    return data;
}

// Fails while no icon has been added, because a balloon modifies an existing one. NIF_INFO alone
// leaves the tip and the picture as they are.
bool ShellNotifier::ShowBalloon(std::wstring_view title, std::wstring_view text) {
    NOTIFYICONDATAW data = Record(NIF_INFO);
    CopyField(data.szInfoTitle, title);
    CopyField(data.szInfo, text);
    data.uTimeout = kBalloonTimeoutMs;
    data.dwInfoFlags = NIIF_NONE;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

bool ShellNotifier::ChangeTipAndIcon(DWORD message, UINT flags, std::wstring_view tip, TrayIcon icon) {
    const WORD id = icon == TrayIcon::Alert    ? setup_.alertIconId
                    : icon == TrayIcon::Paused ? setup_.pausedIconId
                                               : setup_.normalIconId;
    UniqueIcon picture(static_cast<HICON>(LoadImageW(setup_.resources, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                     LR_DEFAULTCOLOR)));
    NOTIFYICONDATAW data = Record(flags);
    data.hIcon = picture.get();  // the shell keeps its own copy
    CopyField(data.szTip, tip);
    return Shell_NotifyIconW(message, &data) != FALSE;
}

bool ShellNotifier::SetTipAndIcon(std::wstring_view tip, TrayIcon icon) {
    return ChangeTipAndIcon(NIM_MODIFY, NIF_ICON | NIF_TIP, tip, icon);
}

bool ShellNotifier::AddIcon(std::wstring_view tip, TrayIcon icon) {
    const UINT flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    // Adding an icon that already exists fails, so a change is tried first. When that is refused,
    // any leftover is deleted before the add.
    if (ChangeTipAndIcon(NIM_MODIFY, flags, tip, icon)) return true;
    DeleteIcon();
    return ChangeTipAndIcon(NIM_ADD, flags, tip, icon);
}

void ShellNotifier::DeleteIcon() {
    NOTIFYICONDATAW data = Record(NIF_MESSAGE);
    Shell_NotifyIconW(NIM_DELETE, &data);
}

void ShellNotifier::PlaySoundFile(std::wstring_view path) {
    // Without SND_NODEFAULT: a file that cannot be played gives the system's default sound.
    // The sound library (and the audio stack behind it) loads with the first sound, not at start.
    static const auto playSound = SystemFunction<decltype(&PlaySoundW)>(L"winmm.dll", "PlaySoundW");
    // The lookup runs once and its result is kept, a failure too: every later sound is then
    // skipped.
    if (!playSound) return;
    // A view need not end in a NUL, which PlaySoundW requires.
    const std::wstring file(path);
    playSound(file.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
}

}  // namespace quenmarl
