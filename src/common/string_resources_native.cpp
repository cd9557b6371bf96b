// The native build's string table: the texts of res/quenmarl.rc, generated at configure time.
#include "common/string_resources.h"

namespace quenmarl {
namespace {

struct Entry {
    unsigned int id;
    const wchar_t* text;
};

constexpr Entry kStringTable[] = {
#include "string_table.inc"
};

}  // namespace

std::wstring LoadStringResource(unsigned int id) {
    for (const Entry& entry : kStringTable) {
        if (entry.id != id) continue;
        std::wstring text(entry.text);
        if (text.size() >= kStringResourceChars) text.resize(kStringResourceChars - 1);
        return text;
    }
    return std::wstring();
}

}  // namespace quenmarl
