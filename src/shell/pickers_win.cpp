// The system's folder and file dialogs (IFileOpenDialog) for browser mode and
// the application window on Windows. Each dialog runs on a thread of its own
// with COM initialised for it, so a caller on any thread can wait for the
// answer.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <shobjidl.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/wide_win.h"
#include "shell/pickers.h"

namespace dorvane {
namespace {

using platform::win::narrow;
using platform::win::widen;

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

// Shows one dialog on the calling thread (COM initialised by the caller);
// the chosen path or the empty text. A saveName makes it a save dialog
// offering that name, which asks before replacing a file.
std::string showDialog(const std::wstring& title, bool folder, const std::vector<FileFilter>& filters,
                       const std::wstring& startFolder, const std::wstring& saveName = {}) {
  const bool save = !folder && !saveName.empty();
  ComPtr<IFileDialog> dialog;
  if (FAILED(::CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
    return "";
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (save) {
    options |= FOS_OVERWRITEPROMPT;
    dialog->SetFileName(saveName.c_str());
    const size_t dot = saveName.rfind(L'.');
    if (dot != std::wstring::npos) dialog->SetDefaultExtension(saveName.c_str() + dot + 1);
  } else {
    options |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  }
  dialog->SetOptions(options);
  dialog->SetTitle(title.c_str());
  std::vector<std::wstring> texts;
  std::vector<COMDLG_FILTERSPEC> specs;
  texts.reserve(filters.size() * 2);
  for (const auto& f : filters) {
    texts.push_back(widen(f.displayName));
    texts.push_back(widen(f.pattern));
  }
  for (size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  if (!folder && !specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (!startFolder.empty()) {
    ComPtr<IShellItem> start;
    if (SUCCEEDED(::SHCreateItemFromParsingName(startFolder.c_str(), nullptr, IID_PPV_ARGS(&start.p)))) {
      dialog->SetFolder(start.p);
    }
  }
  if (FAILED(dialog->Show(nullptr))) return "";  // cancelled
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(&item.p))) return "";
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return "";
  std::string out = narrow(path);
  ::CoTaskMemFree(path);
  return out;
}

class WindowsPickers final : public DesktopPickers {
 public:
  explicit WindowsPickers(StartFolder startFolder) : startFolder_(std::move(startFolder)) {}

  bool available() override { return !closed_; }

  // A dialog still open is left to the user; its answer is dropped.
  void close() override { closed_ = true; }

 private:
  std::string pick(std::string_view title, bool folder, const std::vector<FileFilter>& filters,
                   std::string_view saveName) override {
    if (closed_) return "";
    // One dialog at a time, as a desktop program shows them.
    std::lock_guard lock(mu_);
    std::string answer;
    const std::wstring wideTitle = widen(title);
    const std::wstring start = widen(startFolder_ ? startFolder_() : std::string());
    const std::wstring wideName = widen(saveName);
    std::thread([&] {
      if (SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
        answer = showDialog(wideTitle, folder, filters, start, wideName);
        ::CoUninitialize();
      }
    }).join();
    return closed_ ? std::string() : answer;
  }

  StartFolder startFolder_;
  std::mutex mu_;
  std::atomic<bool> closed_{false};
};

}  // namespace

std::unique_ptr<DesktopPickers> desktopPickers(StartFolder startFolder) {
  return std::make_unique<WindowsPickers>(std::move(startFolder));
}

bool displayNamed() { return true; }

std::string caseInsensitivePattern(std::string_view pattern) { return std::string(pattern); }

}  // namespace dorvane
