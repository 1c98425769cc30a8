// What else a user has on the desktop besides the program: a mouse, a drag from another program,
// the windows the program opens (menus, dialogs), and the file manager a merge starts. Like the
// driver, all of it works from outside, by input, messages and window queries.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/driver.h"

namespace e2e {

// --- Real mouse input

// Moves the pointer to a point of the screen and gives the point where it landed.
POINT movePointer(POINT to);
// Moves the pointer there and sends the button's down and up (MOUSEEVENTF_* flags).
void clickAt(POINT at, DWORD down, DWORD up);
// A left click in the middle of the control, as a user's, once the control is what shows there:
// until then another window on top (one a join opened, one closing) would take the click, so the
// control's window is brought forward meanwhile. False, nothing clicked, when the control stayed
// covered; `covering` then tells what covers it.
bool clickUncovered(HWND control, std::string& covering, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// The window at the point, for a test's message: its class, its text and its process.
std::string windowAt(POINT at);
POINT onScreen(HWND window, POINT client);

// --- The program's other windows

// A visible top-level window of the program's process with the class, waited for.
HWND waitForWindowOfClass(const Program& program, const char* className);
HWND childShowing(HWND parent, const std::string& text);
HWND childOfClass(HWND parent, const char* className);
// Selects a first-level item of the folder-browse dialog's tree by typing its name into the tree,
// as a user may. Wine's classic dialog has no edit field (and its OK ignores one), so the name
// also goes into the edit field only where there is one. The dialog's OK is left to the caller.
void selectInBrowseDialog(HWND dialog, const std::string& name);
// A folder on the desktop, so that it is a first-level item of the folder-browse dialog's tree.
TempFolder desktopFolder(const std::string& name);

// --- A drag from another process

// A data object that offers one format in global memory: a file list (CF_HDROP) or text.
class DragData final : public IDataObject {
public:
    DragData(CLIPFORMAT format, std::vector<char> bytes) : format_(format), bytes_(std::move(bytes)) {}

    static std::vector<char> fileList(const std::vector<std::string>& paths) {
        std::vector<char> bytes(sizeof(DROPFILES));
        for (const std::string& path : paths) bytes.insert(bytes.end(), path.c_str(), path.c_str() + path.size() + 1);
        bytes.push_back('\0');
        DROPFILES header{};
        header.pFiles = sizeof(DROPFILES);
        std::memcpy(bytes.data(), &header, sizeof header);
        return bytes;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, longer than any drag.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        HRESULT offered = QueryGetData(format);
        if (offered != S_OK) return offered;
        // The receiver owns and frees what it gets.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(GlobalLock(block), bytes_.data(), bytes_.size());
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        bool match = format->cfFormat == format_ && format->dwAspect == DVASPECT_CONTENT && format->lindex == -1 &&
                     (format->tymed & TYMED_HGLOBAL);
        return match ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    CLIPFORMAT format_;
    std::vector<char> bytes_;
};

// A drag source that moves the pointer onto the target point itself and decides the drop itself,
// not from the mouse buttons: headless, nobody holds a button down.
class DragSource final : public IDropSource {
public:
    explicit DragSource(POINT target) : target_(target) {}

    // The effects the target showed while the pointer was over it.
    const std::vector<DWORD>& feedback() const { return feedback_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *object = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (escape || ++calls_ > kMaxCalls) return DRAGDROP_S_CANCEL;
        if (calls_ == 1) {
            target_ = movePointer(target_);
            return S_OK;
        }
        // Drop once the target has answered a few times over the window.
        return overTarget_ >= 3 ? DRAGDROP_S_DROP : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
        POINT at{};
        GetCursorPos(&at);
        if (calls_ >= 1 && at.x == target_.x && at.y == target_.y) {
            ++overTarget_;
            feedback_.push_back(effect);
        }
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }

private:
    static constexpr int kMaxCalls = 200;
    POINT target_;
    int calls_ = 0;
    int overTarget_ = 0;
    std::vector<DWORD> feedback_;
};

// The middle of the window's client area on the screen: where a drag source aims.
POINT middleOf(HWND window);
// Drags the data from outside onto the source's target point and lets it go there. OLE must be
// initialised on the calling thread. Gives DoDragDrop's result; the source's feedback tells what
// the target showed.
HRESULT dragOnto(IDataObject* data, DragSource& source, DWORD& effect);

// --- Message boxes

// The static a message box shows its icon in (the one drawn as an icon); null when it has none.
HWND iconOf(HWND box);
// Whether the icon shows in the window's client area, drawn the way a message box draws it.
bool showsIcon(HWND window, LPCSTR icon);

// --- The file manager

// The ids of the running processes whose program file is named explorer.exe.
std::set<DWORD> fileManagerProcesses();
// The command lines of the file manager processes started since `before`; each is ended, its
// windows with it.
std::vector<std::string> endFileManagersStartedSince(const std::set<DWORD>& before);

}  // namespace e2e
