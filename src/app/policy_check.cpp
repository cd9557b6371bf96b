#include "app/policy_check.h"

#include <windows.h>

#include "common/trace.h"
#include "common/unique_handle_win.h"

namespace quenmarl {
namespace {

DWORD WINAPI PolicyCheckThread(void* parameter) {
    static_cast<PolicyWatch*>(parameter)->Check();
    return 0;
}

}  // namespace

void StartPolicyCheck(PolicyWatch& policy) {
    // The watch belongs to the Application, which outlives every thread of the process.
    const UniqueKernelHandle thread(CreateThread(nullptr, 0, PolicyCheckThread, &policy, 0, nullptr));
    if (!thread) DebugTrace(L"StartPolicyCheck - No thread for the policy check; the next one tries again");
}

}  // namespace quenmarl
