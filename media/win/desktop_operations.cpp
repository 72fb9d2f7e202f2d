// The desktop operations through the Windows shell. Each but drag_file runs on a shell-call
// thread of its own and sets up a single-threaded COM apartment there first; everything it
// makes is released before it returns.
#include "media/win/desktop_operations.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cstring>
#include <string>

#include "core/os/file.h"
#include "media/desktop/desktop_texts.h"
#include "media/desktop/file_drop.h"
#include "media/desktop/recycle_check.h"
#include "media/hresult_format.h"
#include "media/win/hresult_text.h"

// Defined in libuuid, but no header of the toolchain declares it.
EXTERN_C const GUID BHID_DataObject;

namespace nurvo::desktop {
namespace {

using Microsoft::WRL::ComPtr;

// These fix the flag combinations used below to known values, so the build fails if a header
// defines any of the flags differently.
static_assert((FOF_SILENT | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING) == 0x4444);
static_assert((FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST) == 0x860);
static_assert((FOS_FORCEFILESYSTEM | FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST |
               FOS_FILEMUSTEXIST) == 0x1A40);
static_assert((FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST) == 0x842);

// COM in a single-threaded apartment for the life of one operation; uninitialised on every
// path when the initialisation succeeded (S_FALSE included).
class SingleThreadedApartment {
  public:
    // The result is kept so the destructor knows whether to uninitialise; a thread already in
    // another apartment model gets a failing code and is left as it was.
    SingleThreadedApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    SingleThreadedApartment(const SingleThreadedApartment&) = delete;
    SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;
    ~SingleThreadedApartment() {
        if (SUCCEEDED(result_)) {
            ::CoUninitialize();
        }
    }

  private:
    HRESULT result_;
};

// A creating call that succeeded without giving an object: code 0, no error-info object.
std::string no_object(std::string_view context) {
    // Wording for a creating call that reported success but gave no object; there is no code or
    // error-info object to quote.
    return win::format_hresult_text(context, 0, std::nullopt);
}

HWND window_of(std::optional<media::WindowHandle> owner) {
    // The stored handle is an integer; it is turned back into an HWND, and no owner means the
    // dialog or drag has no parent window.
    return owner ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*owner)) : nullptr;
}

// A movable global block, freed unless the clipboard took it.
class GlobalBlock {
  public:
    explicit GlobalBlock(HGLOBAL block) : block_(block) {}
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    ~GlobalBlock() {
        if (block_ != nullptr) {
            ::GlobalFree(block_);
        }
    }
    HGLOBAL get() const noexcept { return block_; }
    // Called once SetClipboardData has succeeded, because the clipboard then owns the block;
    // clearing the handle stops the destructor from freeing it.
    void given_away() noexcept { block_ = nullptr; }

  private:
    HGLOBAL block_;
};

// The caller must allocate the block at least size bytes long; both callers allocate exactly that
// size.
bool fill(HGLOBAL block, const void* bytes, std::size_t size) {
    void* memory = ::GlobalLock(block);
    if (memory == nullptr) {
        return false;
    }
    std::memcpy(memory, bytes, size);
    ::GlobalUnlock(block);
    return true;
}

// "Preferred DropEffect" = copy, so that a paste copies rather than moves. Best effort.
void prefer_copy() {
    // Registering an existing name returns the same id; 0 means registration failed, and the
    // clipboard is left with the file list alone.
    const UINT format = ::RegisterClipboardFormatW(L"Preferred DropEffect");
    if (format == 0) {
        return;
    }
    GlobalBlock effect(::GlobalAlloc(GMEM_MOVEABLE, sizeof(DWORD)));
    const DWORD copy = DROPEFFECT_COPY;
    if (effect.get() == nullptr || !fill(effect.get(), &copy, sizeof copy)) {
        return;
    }
    // Only called from copy_files while the clipboard is open; if SetClipboardData fails, the
    // block is freed as usual.
    if (::SetClipboardData(format, effect.get()) != nullptr) {
        effect.given_away();
    }
}

}  // namespace

Result<void> recycle(const std::filesystem::path& file) {
    SingleThreadedApartment apartment;
    // The check runs before any shell call, so a path it rejects is never passed to
    // SHFileOperationW.
    if (auto checked = recycle_precheck(file); !checked) {
        return checked;
    }
    // The source list: the path and two zero units (one ends the path, one ends the list).
    std::wstring from = file.native();
    // file.native() holds no zero of its own, so two appended zeros give the path's end and the
    // list's end, with c_str's own zero after them.
    from.append(2, L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // ALLOWUNDO sends the file to the Recycle Bin, WANTNUKEWARNING asks before a permanent delete,
    // and SILENT with NOERRORUI keeps other progress and error windows away.
    operation.fFlags = FOF_SILENT | FOF_ALLOWUNDO | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
    const int result = ::SHFileOperationW(&operation);
    if (result != 0) {
        return fail(texts::cannot_recycle(file, static_cast<std::uint32_t>(result)));
    }
    // Set when the operation was stopped before completion, for example when the user declines the
    // permanent-delete warning.
    if (operation.fAnyOperationsAborted) {
        return fail(std::string(texts::deleting_cancelled));
    }
    // A zero result alone is not taken as proof, so the path is checked again and an error is
    // reported if it still exists.
    if (::GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return fail(texts::still_there(file));
    }
    return {};
}

Result<void> open(const std::filesystem::path& file) {
    SingleThreadedApartment apartment;
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success and an error code of 32 or below
    // otherwise.
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code > 32) {
        return {};
    }
    return fail(texts::windows_could_not_open(file, static_cast<std::int64_t>(code)));
}

Result<void> reveal(const std::filesystem::path& file) {
    SingleThreadedApartment apartment;
    // Null when the path cannot be turned into an item list, which is reported as not found.
    PIDLIST_ABSOLUTE items = ::ILCreateFromPathW(file.c_str());
    if (items == nullptr) {
        return fail(texts::not_found(file));
    }
    // With zero child items the shell opens the parent folder and selects the item that the list
    // itself names.
    const HRESULT shown = ::SHOpenFolderAndSelectItems(items, 0, nullptr, 0);
    ::ILFree(items);
    if (FAILED(shown)) {
        return fail(win::hresult_text("SHOpenFolderAndSelectItems", shown));
    }
    return {};
}

Result<void> copy_files(const std::vector<std::filesystem::path>& files) {
    SingleThreadedApartment apartment;
    std::vector<std::u16string> paths;
    paths.reserve(files.size());
    for (const std::filesystem::path& file : files) {
        const std::wstring& wide = file.native();
        // wchar_t is 16 bits on Windows, so each unit copies into char16_t unchanged.
        paths.emplace_back(wide.begin(), wide.end());
    }
    // file_drop_block builds the CF_HDROP byte block; the bytes are then copied into global
    // memory, which the clipboard requires.
    const std::vector<std::uint8_t> bytes = file_drop_block(paths);
    GlobalBlock block(::GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
    if (block.get() == nullptr) {
        return fail(win::last_error_text("GlobalAlloc"));
    }
    if (!fill(block.get(), bytes.data(), bytes.size())) {
        return fail("GlobalLock failed");
    }
    // A message-only window gives OpenClipboard an owner and is destroyed on every path after the
    // clipboard is closed.
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"Nurvo clipboard", 0, 0, 0, 0, 0,
                                          HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        return fail(win::last_error_text("CreateWindowExW"));
    }
    // A default Result<void> is success; it stays so unless one of the clipboard steps fails.
    Result<void> outcome;
    if (!::OpenClipboard(window)) {
        outcome = fail(win::last_error_text("OpenClipboard"));
    } else {
        // EmptyClipboard also makes the window the owner; a failure of either call is reported
        // under SetClipboardData.
        if (!::EmptyClipboard() || ::SetClipboardData(CF_HDROP, block.get()) == nullptr) {
            outcome = fail(win::last_error_text("SetClipboardData"));
        } else {
            // Once placed on the clipboard the block is no longer freed here, and the copy hint is
            // added while the clipboard is still open.
            block.given_away();
            prefer_copy();
        }
        ::CloseClipboard();
    }
    ::DestroyWindow(window);
    // Failures after CreateWindowExW are returned only once the clipboard is closed and the window
    // destroyed.
    return outcome;
}

std::optional<std::filesystem::path> shell_item_path(IShellItem& item) {
    PWSTR name = nullptr;
    // SIGDN_FILESYSPATH fails for items that have no file-system path, so such items give none.
    if (FAILED(item.GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path path(name);
    ::CoTaskMemFree(name);
    return path;
}

Result<std::vector<std::filesystem::path>> open_dialog(std::optional<media::WindowHandle> owner,
                                                       media::PickKind kind,
                                                       const std::wstring& title) {
    SingleThreadedApartment apartment;
    ComPtr<IFileOpenDialog> dialog;
    if (const HRESULT made = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_PPV_ARGS(&dialog));
        FAILED(made)) {
        return fail(win::hresult_text("FileOpenDialog", made));
    }
    if (!dialog) {
        return fail(no_object("FileOpenDialog"));
    }
    FILEOPENDIALOGOPTIONS options = 0;
    // The dialog's current options are read first, so the flags below are added to them.
    if (const HRESULT read = dialog->GetOptions(&options); FAILED(read)) {
        return fail(win::hresult_text("GetOptions", read));
    }
    const bool folders = kind == media::PickKind::folders;
    if (folders) {
        options |= FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    } else {
        // MP4 is listed first, so it is the filter that opens selected; "All files" lets other
        // types through.
        const COMDLG_FILTERSPEC filters[] = {{L"MP4 videos", L"*.mp4"}, {L"All files", L"*.*"}};
        if (const HRESULT set = dialog->SetFileTypes(2, filters); FAILED(set)) {
            return fail(win::hresult_text("SetFileTypes", set));
        }
        options |=
            FOS_FORCEFILESYSTEM | FOS_ALLOWMULTISELECT | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;
    }
    if (const HRESULT set = dialog->SetOptions(options); FAILED(set)) {
        return fail(win::hresult_text("SetOptions", set));
    }
    dialog->SetTitle(title.c_str());  // the default title will do
    // Show fails when the user cancels, and that is not told apart from a failure to show, so both
    // return an empty list.
    if (FAILED(dialog->Show(window_of(owner)))) {
        return std::vector<std::filesystem::path>{};  // cancelled, or it could not be shown
    }
    std::vector<std::filesystem::path> chosen;
    // A folder pick allows one selection only and reads it with GetResult; an item without a
    // file-system path gives an empty list.
    if (folders) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(dialog->GetResult(&item)) && item) {
            if (auto path = shell_item_path(*item.Get())) {
                chosen.push_back(std::move(*path));
            }
        }
        return chosen;
    }
    ComPtr<IShellItemArray> items;
    if (const HRESULT got = dialog->GetResults(&items); FAILED(got)) {
        return fail(win::hresult_text("GetResults", got));
    }
    DWORD count = 0;
    // No array or a failed count yields an empty list, not an error.
    if (!items || FAILED(items->GetCount(&count))) {
        return chosen;
    }
    // Items that cannot be read or have no file-system path are skipped, so the list can be
    // shorter than count.
    for (DWORD index = 0; index < count; ++index) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(items->GetItemAt(index, &item)) && item) {
            if (auto path = shell_item_path(*item.Get())) {
                chosen.push_back(std::move(*path));
            }
        }
    }
    return chosen;
}

Result<std::optional<std::filesystem::path>> save_dialog(std::optional<media::WindowHandle> owner,
                                                         const std::wstring& title,
                                                         const std::wstring& suggested_file_name,
                                                         const std::filesystem::path& folder) {
    SingleThreadedApartment apartment;
    ComPtr<IFileSaveDialog> dialog;
    if (const HRESULT made = ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_PPV_ARGS(&dialog));
        FAILED(made)) {
        return fail(win::hresult_text("FileSaveDialog", made));
    }
    if (!dialog) {
        return fail(no_object("FileSaveDialog"));
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (const HRESULT read = dialog->GetOptions(&options); FAILED(read)) {
        return fail(win::hresult_text("GetOptions", read));
    }
    // OVERWRITEPROMPT makes the dialog ask before the user picks an existing file, so the returned
    // path may name one.
    if (const HRESULT set = dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM |
                                               FOS_PATHMUSTEXIST);
        FAILED(set)) {
        return fail(win::hresult_text("SetOptions", set));
    }
    // The single MP4 filter, together with the default extension below, steers names toward .mp4.
    const COMDLG_FILTERSPEC filter[] = {{L"MP4 video", L"*.mp4"}};
    if (const HRESULT set = dialog->SetFileTypes(1, filter); FAILED(set)) {
        return fail(win::hresult_text("SetFileTypes", set));
    }
    // The folder the dialog remembers from the user's last save wins: SetDefaultFolder gives
    // `folder` only to a dialog that remembers none (SetFolder would override the user's choice).
    if (!folder.empty()) {
        ComPtr<IShellItem> start;
        if (SUCCEEDED(
                ::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(&start))) &&
            start) {
            dialog->SetDefaultFolder(start.Get());
        }
    }
    // Failures of these three leave the dialog usable as it is.
    dialog->SetDefaultExtension(L"mp4");
    dialog->SetFileName(suggested_file_name.c_str());
    dialog->SetTitle(title.c_str());
    // A cancel or a failure to show comes back as success with no path.
    if (FAILED(dialog->Show(window_of(owner)))) {
        return std::optional<std::filesystem::path>{};  // cancelled, or it could not be shown
    }
    ComPtr<IShellItem> item;
    if (const HRESULT got = dialog->GetResult(&item); FAILED(got)) {
        return fail(win::hresult_text("GetResult", got));
    }
    // A successful GetResult without an item is treated like a cancel.
    if (!item) {
        return std::optional<std::filesystem::path>{};
    }
    // A result without a file-system path becomes success with no path, not an error.
    return shell_item_path(*item.Get());
}

Result<void> drag_file(std::optional<media::WindowHandle> owner,
                       const std::filesystem::path& file) {
    // No apartment is set up here; the shell calls run in whatever COM apartment the calling
    // thread already has.
    ComPtr<IShellItem> item;
    if (const HRESULT made =
            ::SHCreateItemFromParsingName(file.c_str(), nullptr, IID_PPV_ARGS(&item));
        FAILED(made)) {
        return fail(win::hresult_text("SHCreateItemFromParsingName", made));
    }
    if (!item) {
        return fail(no_object("SHCreateItemFromParsingName"));
    }
    ComPtr<IDataObject> data;
    // Binding to the data-object handler gives the shell's own IDataObject for the file, which
    // SHDoDragDrop can carry.
    if (const HRESULT bound = item->BindToHandler(nullptr, BHID_DataObject, IID_PPV_ARGS(&data));
        FAILED(bound)) {
        return fail(win::hresult_text("BindToHandler(DataObject)", bound));
    }
    if (!data) {
        return fail(no_object("BindToHandler(DataObject)"));
    }
    DWORD effect = DROPEFFECT_NONE;
    // Only copy and link are offered, so a drop cannot move the file away; the effect chosen is
    // not examined, and a drag dropped nowhere still returns success.
    if (const HRESULT dragged = ::SHDoDragDrop(window_of(owner), data.Get(), nullptr,
                                               DROPEFFECT_COPY | DROPEFFECT_LINK, &effect);
        FAILED(dragged)) {
        return fail(win::hresult_text("SHDoDragDrop", dragged));
    }
    return {};
}

}  // namespace nurvo::desktop

namespace nurvo::desktop::texts {

// The name the shared recycle texts use for the Windows bin.
std::string_view recycle_bin_name() noexcept {
    return "Recycle Bin";
}

}  // namespace nurvo::desktop::texts
