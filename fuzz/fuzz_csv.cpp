// The legacy CSV reader on arbitrary text: no crash, and every row is read exactly as the C
// library's swscanf reads it (the fuzzer runs in the C locale).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "common/text_file.h"
#include "common/utf.h"
#include "store/legacy_csv.h"
#include "store/rule_convert.h"
#include "csv_reference.h"

using namespace quenmarl;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CompareWithSwscanf(std::wstring_view piece) {
    std::wstring line(piece.substr(0, piece.find(L'\0')));
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    Check(test::RowMatchesSwscanf(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto csv = ReadLegacyCsv(text);
    Check(csv.has_value() == !text.empty());

    const auto pieces = SplitLinePieces(text, 2047);
    std::size_t rows = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        CompareWithSwscanf(pieces[i]);
        std::wstring line(pieces[i].substr(0, pieces[i].find(L'\0')));
        if (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) {
            line.pop_back();
            if (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
        }
        rows += ReadLegacyCsvRow(line).fields >= 3 ? 1 : 0;
    }
    Check(!csv || csv->rules.size() == rows);
    return 0;
}
