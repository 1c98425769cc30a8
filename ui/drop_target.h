// The drop target 拖放对象1: an OLE drop target that takes dragged file lists only and hands each
// accepted drop on as one text.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <functional>
#include <string>

namespace ui {

class DropTarget final : public IDropTarget {
public:
    // The got-file event: raised once per accepted drop with the drop text.
    using GotFile = std::function<void(const std::string& dropText)>;

    // A new drop target holding one reference for the caller, or null when memory runs out.
    static DropTarget* create(GotFile gotFile);

    // Makes the window a drop target with this object. The object takes one registration only:
    // a further request is refused with DRAGDROP_E_ALREADYREGISTERED and changes nothing.
    HRESULT registerOn(HWND window);
    // Ends the registration, if any; the window must still exist.
    void revoke();
    // While held, every drag gets no effect and no drop is taken (a join holds the list).
    void hold(bool held) { held_ = held; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDropTarget
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL at, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL at, DWORD* effect) override;

private:
    explicit DropTarget(GotFile gotFile) : gotFile_(std::move(gotFile)) {}
    ~DropTarget() = default;
    // False while held or while the window it is registered on is disabled.
    bool takesDrops() const;

    LONG references_ = 1;
    GotFile gotFile_;
    HWND registeredOn_ = nullptr;
    bool held_ = false;
    // Whether the drag now over the window carries a file list; decided once, on entering.
    bool dragHasFileList_ = false;
};

}  // namespace ui
