#include "store/legacy_csv.h"

#include <limits>

#include "common/text_file.h"
#include "common/trace.h"
#include "store/number_scan.h"
#include "store/rule_convert.h"

namespace quenmarl {
namespace {

constexpr std::size_t kPatternChars = 255;

// Reads the directives of the row pattern one after another, as swscanf does.
class RowScanner {
public:
    explicit RowScanner(std::wstring_view line) : line_(line) {}

    // Each returns false when reading stops: a character that does not fit, or the end of the line.
    bool Literal(wchar_t c) {
        if (pos_ >= line_.size() || line_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // %u and %d: strtoul / strtol over an optional sign and decimal digits, then the low 32 bits.
    bool Unsigned(std::uint32_t& out) {
        std::uint64_t value;
        if (!Integer(value, false)) return false;
        out = static_cast<std::uint32_t>(value);
        return Assigned();
    }
    bool Signed(int& out) {
        std::uint64_t value;
        if (!Integer(value, true)) return false;
        out = static_cast<int>(static_cast<std::uint32_t>(value));
        return Assigned();
    }

    // %255[^,]: one to 255 characters up to the next comma; no white space is skipped.
    bool Pattern(std::wstring& out) {
        if (pos_ >= line_.size()) return EndOfInput();
        std::size_t end = pos_;
        while (end < line_.size() && end - pos_ < kPatternChars && line_[end] != L',') ++end;
        if (end == pos_) return false;
        out.assign(line_.substr(pos_, end - pos_));
        pos_ = end;
        return Assigned();
    }

    // %lf: the characters that can continue a number, converted as wcstod does.
    bool Double(double& out) {
        SkipSpace();
        if (pos_ >= line_.size()) return EndOfInput();
        const ScannedDouble scanned = ScanCDouble(line_.substr(pos_));
        if (!scanned.ok) return false;
        out = scanned.value;
        pos_ += scanned.length;
        return Assigned();
    }

    // The count swscanf returns: fields assigned, or -1 when the input ended before the first one.
    int Result() const { return assigned_ == 0 && endOfInput_ ? -1 : assigned_; }

private:
    bool Integer(std::uint64_t& out, bool isSigned) {
        SkipSpace();
        if (pos_ >= line_.size()) return EndOfInput();
        std::size_t p = pos_;
        bool negative = false;
        if (line_[p] == L'+' || line_[p] == L'-') {
            negative = line_[p] == L'-';
            ++p;
        }
        const std::size_t digits = p;
        std::uint64_t magnitude = 0;
        bool overflow = false;
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
        for (; p < line_.size() && line_[p] >= L'0' && line_[p] <= L'9'; ++p) {
            const unsigned d = static_cast<unsigned>(line_[p] - L'0');
            if (magnitude > (kMax - d) / 10) overflow = true;
            else magnitude = magnitude * 10 + d;
        }
        if (p == digits) return false;
        pos_ = p;
        if (!isSigned) {
            // strtoul: saturates at its maximum (then the sign does not apply), else negates modulo 2^64.
            out = overflow ? kMax : (negative ? 0 - magnitude : magnitude);
            return true;
        }
        // strtol: saturates at the 64-bit limits.
        constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        if (negative) out = overflow || magnitude > kMaxPositive + 1 ? kMaxPositive + 1 : 0 - magnitude;
        else out = overflow || magnitude > kMaxPositive ? kMaxPositive : magnitude;
        return true;
    }

    void SkipSpace() {
        while (pos_ < line_.size() && IsCSpace(line_[pos_])) ++pos_;
    }
    bool EndOfInput() {
        endOfInput_ = true;
        return false;
    }
    bool Assigned() {
        ++assigned_;
        return true;
    }

    std::wstring_view line_;
    std::size_t pos_ = 0;
    int assigned_ = 0;
    bool endOfInput_ = false;
};

// Drops the line end the reader left on a piece: a LF or CR, and one more before it.
std::wstring_view WithoutLineEnd(std::wstring_view line) {
    auto isBreak = [](wchar_t c) { return c == L'\n' || c == L'\r'; };
    if (!line.empty() && isBreak(line.back())) {
        line.remove_suffix(1);
        if (!line.empty() && isBreak(line.back())) line.remove_suffix(1);
    }
    return line;
}

}  // namespace

LegacyCsvRow ReadLegacyCsvRow(std::wstring_view line) {
    LegacyCsvRow row;
    ThresholdRule& r = row.rule;
    RowScanner scan(line);
    int enabled = 1;
    double workingSetMb = 0.0;
    double privateMb = 0.0;
    // Each step runs only while the previous ones succeeded, as the format is consumed left to right.
    (void)(scan.Unsigned(r.id) && scan.Literal(L',') && scan.Pattern(r.processPattern) && scan.Literal(L',') &&
           scan.Signed(enabled) && scan.Literal(L',') && scan.Unsigned(r.maxHandles) && scan.Literal(L',') &&
           scan.Double(workingSetMb) && scan.Literal(L',') && scan.Double(privateMb) && scan.Literal(L',') &&
           scan.Double(r.maxCPUPercent) && scan.Literal(L',') && scan.Unsigned(r.maxThreads) &&
           scan.Literal(L',') && scan.Unsigned(r.maxGDIObjects) && scan.Literal(L',') &&
           scan.Unsigned(r.maxUSERObjects) && scan.Literal(L',') && scan.Unsigned(r.alertActions) &&
           scan.Literal(L',') && scan.Unsigned(r.cooldownSeconds));
    row.fields = scan.Result();
    r.enabled = enabled != 0;
    r.maxWorkingSetBytes = MegabytesFieldToBytes(workingSetMb);
    r.maxPrivateBytes = MegabytesFieldToBytes(privateMb);
    return row;
}

std::optional<LegacyCsv> ReadLegacyCsv(std::wstring_view text) {
    const std::vector<std::wstring_view> pieces = SplitLinePieces(text, kLinePieceChars);
    if (pieces.empty()) return std::nullopt;  // no header line
    LegacyCsv csv;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        std::wstring_view line = pieces[i];
        // The reader's lines are C strings: an embedded NUL ends what is seen of them.
        line = line.substr(0, line.find(L'\0'));
        line = WithoutLineEnd(line);
        LegacyCsvRow row = ReadLegacyCsvRow(line);
        if (row.fields < 3) {
            DebugTrace(L"RuleStore::LoadCsv - Skipped malformed row (%d fields): %s", row.fields, line);
            continue;
        }
        if (row.rule.id >= csv.nextRuleId) csv.nextRuleId = row.rule.id + 1;
        csv.rules.push_back(std::move(row.rule));
    }
    return csv;
}

}  // namespace quenmarl
