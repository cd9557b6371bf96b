// The common file dialogs as the program opens them, answered from another thread: their titles
// and proposed names, and the folder they start in (Documents first, then the last chosen one's).
#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "ui/file_dialog.h"

namespace quenmarl {
namespace {

namespace fs = std::filesystem;

std::wstring Documents() {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The file name field: the edit control with id 1148 (the name box), inside the dialog.
HWND NameField(HWND dialog) {
    struct Search {
        HWND found = nullptr;
    } search;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) {
            wchar_t kind[32] = L"";
            GetClassNameW(child, kind, 32);
            if (GetDlgCtrlID(child) == 1148 && _wcsicmp(kind, L"Edit") == 0) {
                reinterpret_cast<Search*>(data)->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct Seen {
    bool shown = false;
    std::wstring name;    // in the file name field when it opened
    std::wstring folder;  // the folder it opened in
};

// Waits on another thread for this process's dialog with the title, notes what it shows, then
// chooses `choose` (a full path) or, when empty, cancels. Gives up after 20 s.
std::thread Answer(const wchar_t* title, Seen& seen, std::wstring choose) {
    return std::thread([title, &seen, choose] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            const HWND dialog = FindWindowW(L"#32770", title);
            DWORD pid = 0;
            const HWND name = dialog ? NameField(dialog) : nullptr;
            if (name && GetWindowThreadProcessId(dialog, &pid) && pid == GetCurrentProcessId() && IsWindowVisible(dialog)) {
                seen.shown = true;
                wchar_t text[MAX_PATH] = L"";
                GetWindowTextW(name, text, MAX_PATH);
                seen.name = text;
                wchar_t folder[MAX_PATH] = L"";
                SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
                seen.folder = folder;
                if (choose.empty()) {
                    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                } else {
                    SetWindowTextW(name, choose.c_str());
                    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
                }
                return;
            }
            Sleep(20);
        }
    });
}

std::wstring Folded(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    CharLowerW(path.data());
    return path;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetFileDialogFolderForTesting();
        folder_ = fs::temp_directory_path() / (L"quenmarl-file-dialog-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / L"other");
    }
    void TearDown() override {
        ResetFileDialogFolderForTesting();
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(FileDialogTest, OpensInDocumentsThenWhereTheLastFileWasChosenWithItsTitleAndProposedName) {
    const std::wstring documents = Documents();
    ASSERT_FALSE(documents.empty());
    const FileDialogText exportText{L"Export Rules", L"JSON Files (*.json)|*.json|All Files (*.*)|*.*||", L"json",
                                    L"Quenmarl rules.json"};

    // Cancelled: the path is not taken and the next dialog still starts in Documents.
    Seen cancelled;
    std::thread answer = Answer(L"Export Rules", cancelled, L"");
    EXPECT_FALSE(AskSaveFilePath(nullptr, exportText).has_value());
    answer.join();
    ASSERT_TRUE(cancelled.shown);
    EXPECT_EQ(cancelled.name, L"Quenmarl rules.json");
    EXPECT_EQ(Folded(cancelled.folder), Folded(documents));

    // A file chosen in a folder: the next dialog of any kind starts there.
    const std::wstring chosen = (folder_ / L"other" / L"mine.json").wstring();
    Seen saved;
    answer = Answer(L"Export Rules", saved, chosen);
    EXPECT_EQ(AskSaveFilePath(nullptr, exportText), chosen);
    answer.join();
    EXPECT_EQ(Folded(saved.folder), Folded(documents));

    std::ofstream(folder_ / L"other" / L"mine.json") << "{}";
    Seen opened;
    answer = Answer(L"Import Rules", opened, L"");
    EXPECT_FALSE(AskOpenFilePath(nullptr, {L"Import Rules", L"JSON Files (*.json)|*.json||", nullptr, {}}).has_value());
    answer.join();
    ASSERT_TRUE(opened.shown);
    EXPECT_EQ(opened.name, L"");  // an open dialog proposes no name
    EXPECT_EQ(Folded(opened.folder), Folded((folder_ / L"other").wstring()));
    EXPECT_EQ(Folded(FileDialogFolder()), Folded((folder_ / L"other").wstring()));
}

}  // namespace
}  // namespace quenmarl
