// The program's private window messages and the tray window's timers.
//
// Every message goes to the tray window except UWM_UPDATE_AVAILABLE and UWM_END_CELL_EDIT, which
// the main window handles. A message whose lParam carries a heap object gives that object to the
// receiver, which takes it back into a std::unique_ptr and frees it. UWM_ALERT and
// UWM_ACTIVE_ALERTS are defined with the alert sink that posts them.
#pragma once

#include <windows.h>

#include "engine/gui_alert_sink_win.h"

namespace quenmarl {

// lParam: the notification-area event (WM_LBUTTONUP, WM_RBUTTONUP, NIN_BALLOON*). Also sent by a
// second instance and by the start sequence with WM_LBUTTONUP to open the main window.
inline constexpr UINT UWM_TRAY_CALLBACK = WM_USER + 1;
// Ends the program: the tray window is destroyed, which runs the exit sequence. Sent by
// "-terminate" (the sender waits until it ran), posted by "-restart", the main window and the
// installer launch. The earlier product understood the same number.
inline constexpr UINT UWM_TERMINATE = WM_USER + 2;
// Adds the tray icon, or refreshes it when it exists.
inline constexpr UINT UWM_ADD_ICON = WM_USER + 3;
inline constexpr UINT UWM_SHOW_POST_UPDATE_NOTIFICATION = WM_USER + 5;
inline constexpr UINT UWM_SHOW_UPDATE_AVAILABLE_NOTIFICATION = WM_USER + 6;
// wParam non-zero: the user asked for the check.
inline constexpr UINT UWM_CHECK_FOR_UPDATES = WM_USER + 7;
// To the main window: a newer version is known.
inline constexpr UINT UWM_UPDATE_AVAILABLE = WM_USER + 8;
// From the main window: the update check period changed; the tray window restarts its timer.
inline constexpr UINT UWM_RESTART_UPDATE_CHECK_TIMER = WM_USER + 10;
// WM_USER + 11 is UWM_PAUSED_CHANGED, posted by the alert sink (engine/gui_alert_sink_win.h).
// lParam: a DumpOutcome* (take it with TakePostedPayload): a dump an alert asked for has ended.
inline constexpr UINT UWM_DUMP_FINISHED = WM_USER + 12;
// The main window's own: wParam 1 keeps the in-place cell edit, 0 drops it.
inline constexpr UINT UWM_END_CELL_EDIT = WM_USER + 100;

static_assert(UWM_TRAY_CALLBACK == 1025 && UWM_TERMINATE == 1026 && UWM_ADD_ICON == 1027 && UWM_ALERT == 1028 &&
              UWM_SHOW_POST_UPDATE_NOTIFICATION == 1029 && UWM_SHOW_UPDATE_AVAILABLE_NOTIFICATION == 1030 &&
              UWM_CHECK_FOR_UPDATES == 1031 && UWM_UPDATE_AVAILABLE == 1032 && UWM_ACTIVE_ALERTS == 1033 &&
              UWM_DUMP_FINISHED == 1036 && UWM_END_CELL_EDIT == 1124);

// Timers of the tray window.
inline constexpr UINT_PTR IDT_UPDATE_POLL = 0x8444;     // 500 ms: has the running update check ended?
inline constexpr UINT_PTR IDT_UPDATE_CHECK = 0x8446;    // UpdateCheckIntervalHours: the scheduled check
inline constexpr UINT_PTR IDT_ADD_ICON_RETRY = 0x8447;  // 250 ms: try the icon add once more
inline constexpr UINT_PTR IDT_BALLOON = 0x8448;         // the pending balloon is due, or may be
inline constexpr UINT_PTR IDT_POLICY_CHECK = 0x8450;    // 60 s: the machine policy and its rules file

inline constexpr UINT kUpdatePollPeriodMs = 500;
inline constexpr UINT kAddIconRetryPeriodMs = 250;

}  // namespace quenmarl
