/*
 * Turns file bytes into the program's text and back, on top of the platform's open, flush, replace
 * and delete functions. Reading takes in the whole file, picks the encoding from its first bytes
 * and then folds the line ends. Both writers send the byte-order mark and the encoded text through
 * WriteAll, whose test budget is the one piece of state shared between calls. They report success
 * only after the close has succeeded, because buffered bytes may reach the file as late as that.
 */
#include "common/text_file.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "common/utf.h"

namespace quenmarl {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// Bytes that may still go out before the simulated failure; a negative value means no limit.
std::atomic<long long> g_failAfterBytes{-1};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const std::wstring& path, const char* mode) { return File(OpenFileAt(path, mode)); }

// Writes all bytes, honouring the test hook that simulates a full disk part-way through.
bool WriteAll(std::FILE* f, std::string_view bytes) {
    long long budget = g_failAfterBytes.load();
    if (budget >= 0) {
        // With a budget of 5, the 3-byte mark passes and leaves 2; a 10-byte text then writes 2
        // bytes, leaves 0 and fails. From there each non-empty write fails until the hook is set
        // again.
        const std::size_t allowed = static_cast<std::size_t>(budget) < bytes.size() ? static_cast<std::size_t>(budget) : bytes.size();
        std::fwrite(bytes.data(), 1, allowed, f);
        g_failAfterBytes.store(budget - static_cast<long long>(allowed));
        if (allowed < bytes.size()) return false;
        return true;
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// UTF-8 with every LF written as CR LF: the runs between line feeds are copied whole.
std::string EncodeCrLf(std::wstring_view text) {
    const std::string utf8 = WideToUtf8(text);
    std::string out;
    // Each LF grows by one byte, so the result fits without another allocation.
    out.reserve(utf8.size() + static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n')));
    std::size_t start = 0;
    for (std::size_t lf = utf8.find('\n'); lf != std::string::npos; lf = utf8.find('\n', start)) {
        out.append(utf8, start, lf - start).append("\r\n");
        start = lf + 1;
    }
    out.append(utf8, start);
    return out;
}

}  // namespace

std::optional<std::wstring> ReadTextFile(const std::wstring& path) {
    File f = OpenFile(path, "rb");
    if (!f) return std::nullopt;
    std::string bytes;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        bytes.append(buf, n);
        // A short read means either end of file or an error; ferror below tells them apart.
        if (n < sizeof buf) break;
    }
    if (std::ferror(f.get())) return std::nullopt;
    return DecodeTextBytes(bytes);
}

std::wstring DecodeTextBytes(std::string_view bytes) {
    std::wstring text;
    if (bytes.starts_with(kUtf16LeBom)) {
        text = Utf16LeToWide(bytes.substr(kUtf16LeBom.size()));
    } else {
        std::string_view body(bytes);
        if (body.starts_with(kUtf8Bom)) body.remove_prefix(kUtf8Bom.size());
        text = Utf8ToWide(body);
    }
    // CR LF to LF, in place.
    std::size_t w = 0;
    // The write index w never passes the read index r, so no unread character is overwritten. Only
    // the CR is skipped here; its LF is copied on the next turn.
    for (std::size_t r = 0; r < text.size(); ++r) {
        if (text[r] == L'\r' && r + 1 < text.size() && text[r + 1] == L'\n') continue;
        text[w++] = text[r];
    }
    text.resize(w);
    return text;
}

std::vector<std::wstring_view> SplitLinePieces(std::wstring_view text, std::size_t maxChars) {
    std::vector<std::wstring_view> pieces;
    // A limit of zero would leave end equal to pos, and the loop would never advance.
    if (maxChars == 0) maxChars = 1;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find(L'\n', pos);
        std::size_t end = lf == std::wstring_view::npos ? text.size() : lf + 1;
        // With maxChars 4, "abcd\n" gives "abcd" and then "\n" as a piece of its own. The pieces
        // are views, so the caller must keep the text alive while using them.
        if (end - pos > maxChars) end = pos + maxChars;
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

bool WriteTextFileAtomic(const std::wstring& path, std::wstring_view text) {
    const std::wstring temp = path + L".tmp";
    {
        File f = OpenFile(temp, "wb");
        if (!f) return false;
        // The order matters: fflush hands the C library's buffer to the system, and only then can
        // FlushFileToDisk force it to the disk.
        const bool written = WriteAll(f.get(), kUtf8Bom) && WriteAll(f.get(), EncodeCrLf(text)) &&
                             std::fflush(f.get()) == 0 &&
                             FlushFileToDisk(f.get());
        // The file is closed by hand because FileCloser drops the result of fclose, and a failed
        // close must count as a failed write. It also has to be closed before it is moved or
        // deleted.
        std::FILE* raw = f.release();
        const bool closed = std::fclose(raw) == 0;
        if (!written || !closed) {
            DeleteFileAt(temp);
            return false;
        }
    }
    if (!ReplaceFileWith(temp, path)) {
        DeleteFileAt(temp);
        return false;
    }
    return true;
}

bool AppendTextFile(const std::wstring& path, std::wstring_view text) {
    File f = OpenFile(path, "ab");
    if (!f) return false;
    // The position right after opening in append mode depends on the C library, so ftell can tell
    // an empty file only after this seek.
    std::fseek(f.get(), 0, SEEK_END);
    const bool empty = std::ftell(f.get()) == 0;
    bool ok = (!empty || WriteAll(f.get(), kUtf8Bom)) && WriteAll(f.get(), EncodeCrLf(text));
    std::FILE* raw = f.release();
    return std::fclose(raw) == 0 && ok;
}

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
#ifdef _WIN32
    constexpr wchar_t kSeparator = L'\\';
#else
    constexpr wchar_t kSeparator = L'/';
#endif
    std::wstring path(folder);
    // An empty folder gives the bare name, not a path from the root. A trailing "/" is accepted on
    // Windows too.
    if (!path.empty() && path.back() != kSeparator && path.back() != L'/') path += kSeparator;
    return path.append(name);
}

void SetWriteFailureForTesting(std::optional<std::size_t> failAfterBytes) {
    g_failAfterBytes.store(failAfterBytes ? static_cast<long long>(*failAfterBytes) : -1);
}

}  // namespace quenmarl
