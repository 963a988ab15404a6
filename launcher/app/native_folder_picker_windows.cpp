#include "app/native_folder_picker.h"

#include <windows.h>

#include <shobjidl.h>

#include <string>

namespace quenrith {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T> struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef()
    {
        if (p) {
            p->Release();
        }
    }
};

// The shell's folder dialog, shown modal to the window; it runs its own
// message loop, so the launcher's window keeps painting meanwhile.
NativeFolderAnswer showShellDialog(
    const std::filesystem::path& startFolder, const QString& title, const QString& acceptLabel, HWND owner)
{
    ComRef<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
        return {};
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const std::wstring titleText = title.toStdWString();
    const std::wstring acceptText = acceptLabel.toStdWString();
    dialog.p->SetTitle(titleText.c_str());
    dialog.p->SetOkButtonLabel(acceptText.c_str());
    ComRef<IShellItem> start;
    if (SUCCEEDED(SHCreateItemFromParsingName(startFolder.c_str(), nullptr, IID_PPV_ARGS(&start.p)))) {
        dialog.p->SetFolder(start.p);
    }

    const HRESULT shown = dialog.p->Show(owner);
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        return NativeFolderAnswer{.answered = true, .folder = std::nullopt};
    }
    if (FAILED(shown)) {
        return {};
    }
    ComRef<IShellItem> chosen;
    if (FAILED(dialog.p->GetResult(&chosen.p))) {
        return NativeFolderAnswer{.answered = true, .folder = std::nullopt};
    }
    PWSTR path = nullptr;
    if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
        return NativeFolderAnswer{.answered = true, .folder = std::nullopt};
    }
    NativeFolderAnswer answer{.answered = true, .folder = std::filesystem::path(path)};
    CoTaskMemFree(path);
    return answer;
}

} // namespace

QCoro::Task<NativeFolderAnswer> pickFolderNatively(
    std::filesystem::path startFolder, QString title, QString acceptLabel, quintptr window)
{
    // The UI thread is an apartment thread already (Qt makes it one); a
    // thread that is not gets one for the dialog's time.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    NativeFolderAnswer answer = showShellDialog(startFolder, title, acceptLabel, reinterpret_cast<HWND>(window));
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    co_return answer;
}

} // namespace quenrith
