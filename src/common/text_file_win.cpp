#include <windows.h>
#include <io.h>

#include "common/text_file.h"

namespace quenmarl {

bool FlushFileToDisk(std::FILE* file) {
    return _commit(_fileno(file)) == 0;
}

bool ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace quenmarl
