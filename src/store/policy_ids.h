// The ids of rules set by the machine policy: a range of their own, which the user's rules never
// reach, so that alerts, cooldowns and alert actions found by id never confuse the two.
#pragma once

#include <cstdint>

namespace quenmarl {

inline constexpr std::uint32_t kFirstPolicyRuleId = 0x80000000u;

inline constexpr bool IsPolicyRuleId(std::uint32_t id) { return id >= kFirstPolicyRuleId; }

}  // namespace quenmarl
