#include <unistd.h>

#include <cstdio>

#include "common/text_file.h"

namespace quenmarl {

bool FlushFileToDisk(std::FILE* file) {
    return fsync(fileno(file)) == 0;
}

bool ReplaceFileWith(const std::filesystem::path& from, const std::filesystem::path& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace quenmarl
