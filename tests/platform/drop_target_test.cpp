// The drop target 拖放对象1 in process, driven the way OLE drives it, with data objects of the
// test's own: what it accepts, the effects it shows, the text it hands on and its registration.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32_handles.h"
#include "ui/drop_target.h"

namespace {

using platform::ComRef;
using ui::DropTarget;

// A data object that offers one format: a file list (CF_HDROP, ANSI or wide) or text (CF_TEXT).
// The media it hands out name it as the object to release them, so its reference count shows
// whether every medium went back.
class TestData final : public IDataObject {
public:
    static TestData* fileList(const std::vector<std::string>& paths) { return new TestData(CF_HDROP, ansiList(paths)); }
    static TestData* wideFileList(const std::vector<std::wstring>& paths) {
        return new TestData(CF_HDROP, wideList(paths));
    }
    static TestData* text(const char* text) {
        std::vector<char> bytes(text, text + std::strlen(text) + 1);
        return new TestData(CF_TEXT, bytes);
    }

    int getDataCalls() const { return getDataCalls_; }
    LONG references() const { return references_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = --references_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        ++getDataCalls_;
        HRESULT offered = QueryGetData(format);
        if (offered != S_OK) return offered;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block_;
        medium->pUnkForRelease = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        if (format->cfFormat != format_) return DV_E_FORMATETC;
        if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
        if (format->lindex != -1) return DV_E_LINDEX;
        if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
        return S_OK;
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
    TestData(CLIPFORMAT format, const std::vector<char>& bytes) : format_(format) {
        block_ = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block_), bytes.data(), bytes.size());
        GlobalUnlock(block_);
    }
    ~TestData() { GlobalFree(block_); }

    // A DROPFILES header, then every name ended by a null, then one more null.
    static std::vector<char> ansiList(const std::vector<std::string>& paths) {
        std::vector<char> bytes(sizeof(DROPFILES));
        for (const std::string& path : paths) bytes.insert(bytes.end(), path.c_str(), path.c_str() + path.size() + 1);
        bytes.push_back('\0');
        if (paths.empty()) bytes.push_back('\0');
        DROPFILES header{};
        header.pFiles = sizeof(DROPFILES);
        header.fWide = FALSE;
        std::memcpy(bytes.data(), &header, sizeof header);
        return bytes;
    }
    static std::vector<char> wideList(const std::vector<std::wstring>& paths) {
        std::wstring names;
        for (const std::wstring& path : paths) names.append(path.c_str(), path.size() + 1);
        names.push_back(L'\0');
        std::vector<char> bytes(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
        DROPFILES header{};
        header.pFiles = sizeof(DROPFILES);
        header.fWide = TRUE;
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(bytes.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
        return bytes;
    }

    LONG references_ = 1;
    CLIPFORMAT format_;
    HGLOBAL block_;
    int getDataCalls_ = 0;
};

constexpr DWORD kAllEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

class DropTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        target_.reset(DropTarget::create([this](const std::string& text) { dropTexts_.push_back(text); }));
        ASSERT_TRUE(target_);
    }
    void TearDown() override {
        target_.reset();
        OleUninitialize();
    }

    // One drag over the window as OLE runs it: enter, a move, and a release with the same keys.
    // Returns the effects shown on entering and moving and the one reported after the drop.
    struct DragResult {
        DWORD onEnter, onMove, afterDrop;
    };
    DragResult drag(IDataObject* data, DWORD keys, DWORD allowed = kAllEffects) {
        DragResult result{allowed, allowed, allowed};
        POINTL at{10, 10};
        EXPECT_EQ(target_->DragEnter(data, keys, at, &result.onEnter), S_OK);
        EXPECT_EQ(target_->DragOver(keys, at, &result.onMove), S_OK);
        EXPECT_EQ(target_->Drop(data, keys, at, &result.afterDrop), S_OK);
        return result;
    }

    ComRef<DropTarget> target_;
    std::vector<std::string> dropTexts_;
};

TEST_F(DropTargetTest, AFileListDropRaisesTheEventOnceWithTheDropText) {
    struct Case {
        std::vector<std::string> paths;
        std::string expected;
    };
    const Case cases[] = {
        {{"C:\\videos"}, "C:\\videos"},
        {{"C:\\videos", "D:\\more"}, "C:\\videos\r\nD:\\more\r\n"},
        {{}, ""},
        // Paths come in the ANSI code page; this literal is compiled to it.
        {{"C:\\视频"}, "C:\\视频"},
    };
    for (const Case& c : cases) {
        dropTexts_.clear();
        ComRef<TestData> data(TestData::fileList(c.paths));
        DragResult result = drag(data.get(), 0);
        EXPECT_EQ(result.onEnter, static_cast<DWORD>(DROPEFFECT_COPY));
        EXPECT_EQ(result.afterDrop, static_cast<DWORD>(DROPEFFECT_COPY));
        ASSERT_EQ(dropTexts_.size(), 1u) << c.expected;
        EXPECT_EQ(dropTexts_[0], c.expected);
        EXPECT_EQ(data->references(), 1) << "the medium was not released";
    }
}

TEST_F(DropTargetTest, AWideFileListArrivesInTheAnsiCodePage) {
    // What the file manager drops: UTF-16 names, read back as GBK bytes.
    ComRef<TestData> data(TestData::wideFileList({L"C:\\视频", L"C:\\b"}));
    drag(data.get(), 0);
    ASSERT_EQ(dropTexts_.size(), 1u);
    EXPECT_EQ(dropTexts_[0], "C:\\视频\r\nC:\\b\r\n");
}

TEST_F(DropTargetTest, TheKeysAndTheAllowedEffectsDecideTheEffectThroughout) {
    struct Case {
        DWORD keys;
        DWORD allowed;
        DWORD shown;
        DWORD reported;  // a move is reported as none: the source keeps its items
    };
    const Case cases[] = {
        {0, kAllEffects, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {0, DROPEFFECT_MOVE, DROPEFFECT_MOVE, DROPEFFECT_NONE},
        {MK_CONTROL, kAllEffects, DROPEFFECT_COPY, DROPEFFECT_COPY},
        {MK_SHIFT, kAllEffects, DROPEFFECT_MOVE, DROPEFFECT_NONE},
        {MK_SHIFT, DROPEFFECT_COPY, DROPEFFECT_NONE, DROPEFFECT_NONE},
        {MK_CONTROL | MK_SHIFT, kAllEffects, DROPEFFECT_NONE, DROPEFFECT_NONE},
        // The mouse buttons are no keys.
        {MK_LBUTTON | MK_RBUTTON, kAllEffects, DROPEFFECT_COPY, DROPEFFECT_COPY},
    };
    for (const Case& c : cases) {
        dropTexts_.clear();
        ComRef<TestData> data(TestData::fileList({"C:\\videos"}));
        DragResult result = drag(data.get(), c.keys, c.allowed);
        EXPECT_EQ(result.onEnter, c.shown) << "keys " << c.keys << " allowed " << c.allowed;
        EXPECT_EQ(result.onMove, c.shown) << "keys " << c.keys << " allowed " << c.allowed;
        EXPECT_EQ(result.afterDrop, c.reported) << "keys " << c.keys << " allowed " << c.allowed;
        // A drop with an effect raises the event, one without does nothing.
        EXPECT_EQ(dropTexts_.size(), c.shown == DROPEFFECT_NONE ? 0u : 1u) << "keys " << c.keys;
    }
}

TEST_F(DropTargetTest, TextIsRefusedUntilTheDragLeavesAndItsReleaseDoesNothing) {
    // A file list that entered and left first must not leave the target willing.
    ComRef<TestData> files(TestData::fileList({"C:\\videos"}));
    DWORD effect = kAllEffects;
    target_->DragEnter(files.get(), 0, POINTL{1, 1}, &effect);
    target_->DragLeave();

    ComRef<TestData> text(TestData::text("C:\\videos"));
    DragResult result = drag(text.get(), 0);
    EXPECT_EQ(result.onEnter, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(result.onMove, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(result.afterDrop, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(dropTexts_.empty());
    EXPECT_EQ(text->getDataCalls(), 0);
}

class Window {
public:
    Window() : window_(CreateWindowExA(0, "Static", "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr)) {}
    ~Window() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Whether OLE lets another drop target onto the window; it refuses while one is registered.
HRESULT registerAnother(HWND window) {
    ComRef<DropTarget> other(DropTarget::create(nullptr));
    HRESULT result = RegisterDragDrop(window, other.get());
    if (SUCCEEDED(result)) RevokeDragDrop(window);
    return result;
}

TEST_F(DropTargetTest, ADragOverTheDisabledWindowGetsNoEffectAndItsDropDoesNothing) {
    // A message box or the folder-browse dialog keeps the window disabled: no command may run.
    Window window;
    ASSERT_TRUE(window.get());
    ASSERT_EQ(target_->registerOn(window.get()), S_OK);
    EnableWindow(window.get(), FALSE);
    ComRef<TestData> data(TestData::fileList({"C:\\videos"}));
    DragResult result = drag(data.get(), 0);
    EXPECT_EQ(result.onEnter, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(result.onMove, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(result.afterDrop, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_TRUE(dropTexts_.empty());

    // Once the box has gone, the window takes drops again.
    EnableWindow(window.get(), TRUE);
    result = drag(data.get(), 0);
    EXPECT_EQ(result.afterDrop, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(dropTexts_, std::vector<std::string>{"C:\\videos"});

    // A join holds the list of an enabled window: the same as a disabled one, until released.
    target_->hold(true);
    result = drag(data.get(), 0);
    EXPECT_EQ(result.onEnter, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(result.afterDrop, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(dropTexts_.size(), 1u);
    target_->hold(false);
    result = drag(data.get(), 0);
    EXPECT_EQ(result.afterDrop, static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(dropTexts_.size(), 2u);
    target_->revoke();
}

TEST_F(DropTargetTest, ASecondRegistrationIsRefusedAndTheFirstStaysInForce) {
    Window first, second;
    ASSERT_TRUE(first.get() && second.get());
    ASSERT_EQ(target_->registerOn(first.get()), S_OK);
    EXPECT_EQ(target_->registerOn(first.get()), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(target_->registerOn(second.get()), DRAGDROP_E_ALREADYREGISTERED);

    EXPECT_EQ(registerAnother(first.get()), DRAGDROP_E_ALREADYREGISTERED) << "the first registration went";
    EXPECT_EQ(registerAnother(second.get()), S_OK) << "the refused request registered the second window";

    target_->revoke();
    EXPECT_EQ(registerAnother(first.get()), S_OK) << "revoke left the window registered";
    // OLE gave back every reference it took: only the test's own is left.
    target_->AddRef();
    EXPECT_EQ(target_->Release(), 1u);
}

}  // namespace
