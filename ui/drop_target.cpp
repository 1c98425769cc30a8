#include "ui/drop_target.h"

#include <shellapi.h>

#include <new>
#include <vector>

#include "platform/win32_handles.h"
#include "ui/drop_rules.h"

namespace ui {

static_assert(kEffectNone == DROPEFFECT_NONE && kEffectCopy == DROPEFFECT_COPY && kEffectMove == DROPEFFECT_MOVE &&
                  kEffectLink == DROPEFFECT_LINK,
              "the drop rules speak OLE's effect values");

namespace {

// The one kind of data the drop target takes: a file list in a global memory block.
FORMATETC fileListFormat() { return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

// A storage medium handed out by a data object, released on every way out.
class StorageMedium {
public:
    StorageMedium() = default;
    StorageMedium(const StorageMedium&) = delete;
    StorageMedium& operator=(const StorageMedium&) = delete;
    ~StorageMedium() {
        if (held_) ReleaseStgMedium(&medium_);
    }

    bool take(IDataObject* data) {
        FORMATETC format = fileListFormat();
        held_ = data && data->GetData(&format, &medium_) == S_OK;
        return held_ && medium_.tymed == TYMED_HGLOBAL && medium_.hGlobal;
    }
    HDROP fileList() const { return static_cast<HDROP>(medium_.hGlobal); }

private:
    STGMEDIUM medium_{};
    bool held_ = false;
};

// The dropped paths in the list's order; a data object that cannot give them gives none.
std::vector<std::string> droppedPaths(IDataObject* data) {
    std::vector<std::string> paths;
    StorageMedium medium;
    if (!medium.take(data)) return paths;
    UINT count = DragQueryFileA(medium.fileList(), 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileA(medium.fileList(), i, nullptr, 0);
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        UINT got = DragQueryFileA(medium.fileList(), i, buffer.data(), length + 1);
        paths.emplace_back(buffer.data(), got <= length ? got : length);
    }
    return paths;
}

DWORD effectFor(DWORD keys, DWORD allowed) {
    return dragEffect((keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0, allowed);
}

}  // namespace

DropTarget* DropTarget::create(GotFile gotFile) { return new (std::nothrow) DropTarget(std::move(gotFile)); }

HRESULT DropTarget::registerOn(HWND window) {
    if (registeredOn_) return DRAGDROP_E_ALREADYREGISTERED;
    HRESULT result = RegisterDragDrop(window, this);
    if (SUCCEEDED(result)) registeredOn_ = window;
    return result;
}

void DropTarget::revoke() {
    if (!registeredOn_) return;
    RevokeDragDrop(registeredOn_);
    registeredOn_ = nullptr;
}

HRESULT DropTarget::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG DropTarget::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG DropTarget::Release() {
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// OLE delivers a drag to a disabled window too. While a message box or the folder-browse dialog
// is up the main window is disabled, and no window command may run: such a drag gets no effect,
// nor does one while a join holds the list.
bool DropTarget::takesDrops() const { return !held_ && (!registeredOn_ || IsWindowEnabled(registeredOn_)); }

HRESULT DropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    FORMATETC format = fileListFormat();
    dragHasFileList_ = data && data->QueryGetData(&format) == S_OK;
    *effect = dragHasFileList_ && takesDrops() ? effectFor(keys, *effect) : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT DropTarget::DragOver(DWORD keys, POINTL, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    *effect = dragHasFileList_ && takesDrops() ? effectFor(keys, *effect) : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT DropTarget::DragLeave() {
    dragHasFileList_ = false;
    return S_OK;
}

HRESULT DropTarget::Drop(IDataObject* data, DWORD keys, POINTL, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    DropEffect taken = dragHasFileList_ && takesDrops()
                           ? dragEffect((keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0, *effect)
                           : kEffectNone;
    dragHasFileList_ = false;
    *effect = reportedDropEffect(taken);
    if (taken == kEffectNone) return S_OK;
    // The event's handler rescans a folder and pumps events; should the window be closed
    // meanwhile, the window's and OLE's references go, so this call keeps its own until it returns.
    AddRef();
    platform::ComRef<DropTarget> self(this);
    std::string text = dropText(droppedPaths(data));
    if (gotFile_) gotFile_(text);
    return S_OK;
}

}  // namespace ui
