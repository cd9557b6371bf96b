/*
 * Turns an alert into its log event, choosing the growth id only when violation bits are set and
 * none of them is a fixed limit.
 */
#include "alerts/event_log.h"

#include "common/format.h"

namespace quenmarl {

AlertEvent AlertEventFor(const AlertRecord& alert) {
    AlertEvent event;
    const bool onlyGrowthOrQuota = alert.violationBits != 0 && (alert.violationBits & kViolationFixedLimits) == 0;
    event.id = onlyGrowthOrQuota ? kEventGrowthAlert : kEventThresholdAlert;
    event.strings = {alert.processName, Format(L"%u", alert.pid), alert.violation, Format(L"%u", alert.ruleId)};
    return event;
}

}  // namespace quenmarl
