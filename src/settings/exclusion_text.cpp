/*
 * Converts between the exclusion list and the text of one pattern a line that the user edits.
 */
#include "settings/exclusion_text.h"

#include <algorithm>

#include "common/c_chars.h"

namespace quenmarl {

std::wstring JoinExclusionLines(const ExclusionList& exclusions) {
    std::wstring text;
    for (std::size_t i = 0; i < exclusions.size(); ++i) {
        if (i > 0) text += L"\r\n";
        text += exclusions[i];
    }
    return text;
}

ExclusionList SplitExclusionLines(std::wstring_view text) {
    ExclusionList entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The last line ends at the text's end. CR LF gives an extra empty line, dropped below:
        // "a\r\nb" yields a and b.
        const std::size_t end = std::min(text.find_first_of(L"\r\n", pos), text.size());
        std::wstring_view line = text.substr(pos, end - pos);
        while (!line.empty() && IsCSpace(line.front())) line.remove_prefix(1);
        while (!line.empty() && IsCSpace(line.back())) line.remove_suffix(1);
        if (!line.empty()) entries.emplace_back(line);
        pos = end + 1;
    }
    return entries;
}

}  // namespace quenmarl
