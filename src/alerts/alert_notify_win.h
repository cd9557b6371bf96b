// The notification-area icon and the alert sound on Windows: Shell_NotifyIconW with the full-size
// icon record, PlaySoundW for the sound.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include "alerts/alert_notifier.h"

namespace quenmarl {

// The id of the program's one icon in the notification area.
inline constexpr UINT kTrayIconId = 0x514D;
inline constexpr UINT kBalloonTimeoutMs = 10000;

struct ShellIconSetup {
    HWND window = nullptr;        // the tray window, which owns the icon
    UINT callbackMessage = 0;     // sent to the window for mouse and balloon events
    HINSTANCE resources = nullptr;
    WORD normalIconId = 0;        // icon resources, loaded at the system's small-icon size
    WORD alertIconId = 0;
    WORD pausedIconId = 0;
};

class ShellNotifier final : public INotifier {
public:
    explicit ShellNotifier(const ShellIconSetup& setup) : setup_(setup) {}

    bool ShowBalloon(std::wstring_view title, std::wstring_view text) override;
    bool SetTipAndIcon(std::wstring_view tip, TrayIcon icon) override;
    bool AddIcon(std::wstring_view tip, TrayIcon icon) override;
    void DeleteIcon() override;
    void PlaySoundFile(std::wstring_view path) override;

private:
    bool ChangeTipAndIcon(DWORD message, UINT flags, std::wstring_view tip, TrayIcon icon);
    NOTIFYICONDATAW Record(UINT flags) const;

    ShellIconSetup setup_;
};

}  // namespace quenmarl
