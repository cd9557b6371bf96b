// The one-time notice for users whose rules may have been disabled by a defect of versions up to
// 0.0.3.7, which could switch rules off when it reloaded them at start-up.
#pragma once

#include <cstdint>

#include "engine/rule.h"
#include "settings/settings_store.h"

namespace quenmarl {

class Application;

enum class RulesNotice : std::uint8_t {
    AlreadyDecided,  // RulesDisabledNoticeShown is set: nothing more happens
    Skip,            // not needed; only the decision is recorded
    Show,            // show the notice, then record the decision
};

// The last run's LastRunVersion tells whether the rules were switched off under a sound version (by
// the user) or possibly by the defect: the notice is for rules from disk, all of them disabled, last
// run by a version at or below 0.0.3.7 (or by one that left no readable version).
RulesNotice DecideRulesDisabledNotice(ISettingsStore& store, bool rulesFromDisk, const RuleList& rules);

// Decides, shows the notice (waiting until it is closed, while its message loop keeps dispatching
// the tray window's messages) and sets RulesDisabledNoticeShown. The rules are not changed.
void ShowRulesDisabledNotice(Application& app, bool rulesFromDisk);

}  // namespace quenmarl
