#include <windows.h>

#include "common/text_file.h"

namespace quenmarl {

bool ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace quenmarl
