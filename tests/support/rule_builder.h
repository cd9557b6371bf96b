// A rule with the defaults of a new rule, an id and a pattern: the start of most test rules.
#pragma once

#include <cstdint>
#include <string>

#include "engine/rule.h"

namespace quenmarl::test {

inline ThresholdRule MakeRule(std::uint32_t id, std::wstring pattern) {
    ThresholdRule rule;
    rule.id = id;
    rule.processPattern = std::move(pattern);
    return rule;
}

}  // namespace quenmarl::test
