// A notification area that records what it was asked to show, and can be told to refuse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "alerts/alert_notifier.h"

namespace quenmarl::test {

// Calls are recorded before acceptChanges or acceptAdds decides the answer, so a refused request
// still shows up in the lists, which have no lock and must not be read while another thread calls
// in.
class FakeNotifier final : public INotifier {
public:
    struct Balloon {
        std::wstring title;
        std::wstring text;
    };
    struct Tip {
        std::wstring tip;
        TrayIcon icon;
    };

    bool ShowBalloon(std::wstring_view title, std::wstring_view text) override {
        balloons.push_back({std::wstring(title), std::wstring(text)});
        return acceptChanges;
    }
    bool SetTipAndIcon(std::wstring_view tip, TrayIcon icon) override {
        tips.push_back({std::wstring(tip), icon});
        return acceptChanges;
    }
    bool AddIcon(std::wstring_view tip, TrayIcon icon) override {
        adds.push_back({std::wstring(tip), icon});
        return acceptAdds;
    }
    void DeleteIcon() override { ++deletes; }
    void PlaySoundFile(std::wstring_view path) override { sounds.emplace_back(path); }

    bool acceptChanges = true;  // balloons and tip changes
    // Separate from acceptChanges, so a test can refuse changes while adds still succeed, or the
    // reverse.
    bool acceptAdds = true;
    std::vector<Balloon> balloons;
    std::vector<Tip> tips;
    // AddIcon's requests only; those of SetTipAndIcon go to tips.
    std::vector<Tip> adds;
    int deletes = 0;
    std::vector<std::wstring> sounds;
};

}  // namespace quenmarl::test
