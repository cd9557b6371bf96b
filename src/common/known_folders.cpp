/*
 * Finds the roaming application data folder by asking the platform, unless a test has set an
 * answer. That answer is one process-wide record, read and changed under its mutex.
 */
#include "common/known_folders.h"

#include <mutex>

namespace quenmarl {
namespace {

struct Override {
    std::mutex mutex;
    // Separate from folder so that a test can also force the answer that there is none.
    bool active = false;
    std::optional<std::wstring> folder;
};

// Never destroyed: threads still running when the process ends may ask for the folder.
Override& TestOverride() {
    static Override* const o = new Override;
    return *o;
}

}  // namespace

std::optional<std::wstring> RoamingAppDataFolder() {
    {
        // The inner block releases the lock before the platform is asked.
        Override& o = TestOverride();
        std::lock_guard lock(o.mutex);
        if (o.active) return o.folder;
    }
    return PlatformRoamingAppDataFolder();
}

void SetRoamingAppDataFolderForTesting(std::optional<std::wstring> folder) {
    Override& o = TestOverride();
    std::lock_guard lock(o.mutex);
    o.active = true;
    o.folder = std::move(folder);
}

void ResetRoamingAppDataFolderForTesting() {
    Override& o = TestOverride();
    std::lock_guard lock(o.mutex);
    o.active = false;
    o.folder.reset();
}

}  // namespace quenmarl
