// A sink that hands everything the engine reports to two others in turn: the tray window's sink
// first, then a second receiver (the metrics file) on the same thread.
#pragma once

#include "engine/alert_sink.h"

namespace quenmarl {

class AlertFanOut final : public IAlertSink {
public:
    AlertFanOut(IAlertSink& first, IAlertSink& second) : first_(first), second_(second) {}

    void OnAlert(const AlertRecord& alert) override {
        first_.OnAlert(alert);
        second_.OnAlert(alert);
    }
    void OnActiveAlertsChanged(const ActiveAlertList& alerts) override {
        first_.OnActiveAlertsChanged(alerts);
        second_.OnActiveAlertsChanged(alerts);
    }
    void OnPausedChanged(bool paused) override {
        first_.OnPausedChanged(paused);
        second_.OnPausedChanged(paused);
    }
    void OnPollEnded(const PollSummary& poll) override {
        first_.OnPollEnded(poll);
        second_.OnPollEnded(poll);
    }

private:
    IAlertSink& first_;
    IAlertSink& second_;
};

}  // namespace quenmarl
