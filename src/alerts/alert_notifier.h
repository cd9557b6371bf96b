// INotifier: the notification-area icon and the alert sound, as alert notification and the tray
// window use them. The Windows implementation (alert_notify_win.h) speaks to the shell; tests use a
// fake that records the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quenmarl {

// The pictures of the tray icon.
enum class TrayIcon : std::uint8_t {
    Normal,  // no alert active
    Alert,   // one or more alerts active
    Paused,  // monitoring is paused: the normal picture greyed
};

// Field sizes of the platform's icon record, each with its terminating NUL.
inline constexpr std::size_t kTipFieldChars = 128;
inline constexpr std::size_t kBalloonTitleFieldChars = 64;
inline constexpr std::size_t kBalloonTextFieldChars = 256;

class INotifier {
public:
    virtual ~INotifier() = default;

    // A balloon from the existing icon; its tip and picture stay. Texts longer than their fields are
    // cut by the caller. True when the shell took it.
    virtual bool ShowBalloon(std::wstring_view title, std::wstring_view text) = 0;
    // Changes the existing icon's tip and picture. True when the shell took it.
    virtual bool SetTipAndIcon(std::wstring_view tip, TrayIcon icon) = 0;
    // Makes sure the icon exists with this tip and picture and with its callback message: refreshes
    // it, or (when that fails) removes what may be left of it and adds it anew. True when it exists.
    virtual bool AddIcon(std::wstring_view tip, TrayIcon icon) = 0;
    // Removes the icon; nothing is reported.
    virtual void DeleteIcon() = 0;
    // Starts playing a sound file and returns at once. When the file cannot be played the platform
    // plays its default sound.
    virtual void PlaySoundFile(std::wstring_view path) = 0;
};

}  // namespace quenmarl
