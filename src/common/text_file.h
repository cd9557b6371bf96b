// Text files as the program reads and writes them.
// Reading: UTF-8 with or without a byte-order mark, or UTF-16LE when the file starts with its mark;
// CR LF becomes LF (a lone CR stays). Writing: UTF-8, a byte-order mark at the start of a new (or
// empty) file, LF written as CR LF.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarl {

// The whole file as text, or nothing when it cannot be opened or read.
std::optional<std::wstring> ReadTextFile(const std::wstring& path);
// A file's bytes as ReadTextFile decodes them (byte-order marks, UTF-16LE, CR LF to LF).
std::wstring DecodeTextBytes(std::string_view bytes);

// The program's line reader holds 2048 characters: lines come in pieces of at most 2047.
inline constexpr std::size_t kLinePieceChars = 2047;

// Cuts text into the pieces a line reader with a buffer of maxChars + 1 characters delivers: each
// piece ends after a LF or after maxChars characters, whichever comes first, and keeps its LF.
std::vector<std::wstring_view> SplitLinePieces(std::wstring_view text, std::size_t maxChars = kLinePieceChars);

// Replaces the file with the text, never leaving a half-written file: the text goes to a temporary
// file beside the target, which then replaces it. False (and the old file untouched) on failure.
bool WriteTextFileAtomic(const std::wstring& path, std::wstring_view text);

// Appends text to the file, creating it if missing; a new or empty file gets the byte-order mark
// first. The file is opened and closed within the call.
bool AppendTextFile(const std::wstring& path, std::wstring_view text);

// The path of a name inside a folder, joined with the platform's separator.
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

// Platform half: removes the file; false when it could not be removed (a missing file included).
bool DeleteFileAt(const std::wstring& path);
// Platform half: whether anything exists at the path, and whether it is a folder.
bool PathExists(const std::wstring& path);
bool IsFolder(const std::wstring& path);
// Platform half: creates the folder; false when it exists already or cannot be made.
bool CreateFolder(const std::wstring& path);
// Platform half: copies the file over `to`, replacing what is there.
bool CopyFileOver(const std::wstring& from, const std::wstring& to);
// Platform half: opens a file with an fopen mode ("rb", "wb", "ab").
std::FILE* OpenFileAt(const std::wstring& path, const char* mode);

// For tests: make the next writes fail after this many bytes have gone out (nullopt: never).
void SetWriteFailureForTesting(std::optional<std::size_t> failAfterBytes);

// Platform half: forces written data to the disk, so a crash after the replace cannot leave an
// empty file where the old one was.
bool FlushFileToDisk(std::FILE* file);

// Platform half: moves `from` over `to` in one step (MoveFileExW with replace and write-through).
bool ReplaceFileWith(const std::wstring& from, const std::wstring& to);

}  // namespace quenmarl
