// The text of the Run value and the test for its tray switch (the platform-free half of the Run value).
#pragma once

#include <string>
#include <string_view>

namespace quenmarl {

// "\"<path>\" /tray": the program started quietly into the notification area at logon.
std::wstring FormatRunValue(std::wstring_view programPath);

// True when the text holds "/tray" or "-tray" in any letter case, wherever it stands.
bool HasTraySwitch(std::wstring_view runValue);

}  // namespace quenmarl
