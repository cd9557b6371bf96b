// ImportJsonString on arbitrary text: no crash, and the scanner, the merge and the writer agree.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf.h"
#include "store/rule_json.h"
#include "store/rule_store.h"

using namespace quenmarl;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The text as a rules file would give it: UTF-16LE after its mark, UTF-8 otherwise.
    const std::wstring text = bytes.starts_with("\xFF\xFE") ? Utf16LeToWide(bytes.substr(2)) : Utf8ToWide(bytes);

    RuleStore store;
    const JsonRuleScan scan = ScanJsonRules(text);
    Check(store.ImportJsonString(text) == !scan.rules.empty());
    const auto first = store.Rules();
    Check(first->size() <= scan.rules.size());
    for (std::size_t i = 0; i < first->size(); ++i) {
        Check(!(*first)[i].processPattern.empty());
        Check((*first)[i].id == i + 1);
    }

    // A second import of the same text finds every rule again, except those that equal nothing.
    std::size_t unequal = 0;
    for (const ThresholdRule& r : *first) {
        unequal += std::isnan(r.maxCPUPercent) || std::isnan(r.maxPrivateBytesGrowthMBPerHour) ? 1 : 0;
    }
    store.ImportJsonString(text);
    Check(store.Rules()->size() == first->size() + unequal);

    // What the writer prints reads back to the same patterns (a pattern with a closing brace cannot
    // survive: its object ends there). Limits need not: a pattern that is itself a key name in
    // quotes is found by the key search first.
    const JsonRuleScan again = ScanJsonRules(FormatRulesJson(*first));
    std::size_t k = 0;
    for (const ThresholdRule& r : *first) {
        if (r.processPattern.find(L'}') != std::wstring::npos) continue;
        Check(k < again.rules.size());
        Check(again.rules[k].processPattern == r.processPattern);
        ++k;
    }
    return 0;
}
