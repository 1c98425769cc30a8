// The window commands from outside, the way a user reaches them: the folder-browse dialog, the
// file list's context menu with "移除" and "全部移除", the About box, and a drag from another process.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "texts/window.h"
#include "tests/e2e/desktop.h"
#include "tests/e2e/driver.h"
#include "ui/layout.h"

namespace {

using e2e::Program;
using e2e::TempFolder;
using e2e::clickAt;
using e2e::movePointer;
using e2e::onScreen;
using e2e::DragData;
using e2e::DragSource;

std::vector<std::string> expectedEntries(const TempFolder& folder) {
    std::vector<std::string> paths;
    for (const std::string& name : e2e::searchOrder(folder.path(), "*.flv")) paths.push_back(folder / name);
    return paths;
}

// A program started with a folder of three segments listed in it.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        for (const char* name : {"a.flv", "b.flv", "c.flv"}) ASSERT_TRUE(folder_.addFile(name, name));
        ASSERT_TRUE(program_.start());
    }

    void listFolder() {
        ASSERT_TRUE(program_.typeIntoPathBox(folder_.path()));
        ASSERT_TRUE(e2e::waitUntil([&] { return program_.entries() == expectedEntries(folder_); }))
            << program_.entryCount() << " entries";
    }

    HWND list() const { return program_.control(ui::列表框1); }

    // A point inside entry i of the file list, in the list's client area.
    POINT entryPoint(int index) const {
        LRESULT height = SendMessageW(list(), LB_GETITEMHEIGHT, 0, 0);
        return POINT{20, static_cast<LONG>(height * index + height / 2)};
    }

    void selectEntry(int index) {
        clickAt(onScreen(list(), entryPoint(index)), MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        ASSERT_TRUE(e2e::waitUntil([&] { return program_.selectedIndex() == index; }));
    }

    // Opens the file list's context menu with a right press at the point and gives the menu's
    // window and the pointer's position at the press.
    HWND openContextMenu(POINT inList, POINT& pointer) {
        pointer = movePointer(onScreen(list(), inList));
        clickAt(pointer, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        return e2e::waitForWindowOfClass(program_, "#32768");
    }

    // Chooses the n-th item (1-based) of the open menu with the keyboard.
    void chooseMenuItem(HWND menu, int n) {
        for (int i = 0; i < n; ++i) e2e::pressKey(VK_DOWN);
        e2e::pressKey(VK_RETURN);
        ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindowVisible(menu); })) << "the menu stayed open";
        ASSERT_TRUE(program_.waitForPosted());
    }

    TempFolder folder_{"commands"};
    Program program_;
};

// --- Context menu, remove, remove all ---------------------------------------------------------

TEST_F(CommandsTest, TheContextMenuOpensThreePixelsRightOfAndBelowThePointer) {
    // Over an empty list too: the menu does not need an entry under the pointer.
    POINT pointer{};
    HWND menu = openContextMenu(POINT{150, 100}, pointer);
    ASSERT_NE(menu, nullptr) << "no popup menu opened";
    RECT rect{};
    GetWindowRect(menu, &rect);
    EXPECT_EQ(rect.left, pointer.x + 3);
    EXPECT_EQ(rect.top, pointer.y + 3);

    // Closing it without a choice does nothing.
    e2e::pressKey(VK_ESCAPE);
    ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindowVisible(menu); }));
    EXPECT_TRUE(IsWindow(program_.mainWindow()));
}

TEST_F(CommandsTest, RemoveTakesTheSelectedEntryNotTheOneUnderThePointer) {
    listFolder();
    const std::vector<std::string> before = program_.entries();
    const std::string path = program_.text(ui::编辑框1), status = program_.statusText();
    selectEntry(1);

    POINT pointer{};
    HWND menu = openContextMenu(entryPoint(0), pointer);
    ASSERT_NE(menu, nullptr);
    chooseMenuItem(menu, 1);

    std::vector<std::string> expected = before;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(program_.entries(), expected);
    EXPECT_EQ(program_.text(ui::编辑框1), path);
    EXPECT_EQ(program_.statusText(), status);
}

TEST_F(CommandsTest, RemoveWithNothingSelectedChangesNothing) {
    listFolder();
    ASSERT_EQ(program_.selectedIndex(), -1);
    const std::vector<std::string> before = program_.entries();

    POINT pointer{};
    HWND menu = openContextMenu(entryPoint(0), pointer);
    ASSERT_NE(menu, nullptr);
    chooseMenuItem(menu, 1);

    EXPECT_EQ(program_.entries(), before);
}

TEST_F(CommandsTest, RemoveAllEmptiesTheListAndLeavesThePathAndTheStatus) {
    listFolder();
    const std::string path = program_.text(ui::编辑框1), status = program_.statusText();
    ASSERT_EQ(status, texts::kStatusListed);

    POINT pointer{};
    HWND menu = openContextMenu(entryPoint(2), pointer);
    ASSERT_NE(menu, nullptr);
    chooseMenuItem(menu, 2);

    EXPECT_EQ(program_.entryCount(), 0);
    EXPECT_EQ(program_.text(ui::编辑框1), path);
    EXPECT_EQ(program_.statusText(), status);
}

// --- About ------------------------------------------------------------------------------------

TEST_F(CommandsTest, AboutShowsTheCaptionAndTheContactInformationBox) {
    // The menu bar by keyboard: "帮助" is its only menu and "关于" its only item.
    PostMessageA(program_.mainWindow(), WM_SYSCOMMAND, SC_KEYMENU, 0);
    ASSERT_TRUE(program_.waitForPosted());
    e2e::pressKey(VK_DOWN);
    e2e::pressKey(VK_RETURN);

    e2e::MessageBoxView box = program_.waitForMessageBox();
    ASSERT_TRUE(box) << "no About box";
    EXPECT_EQ(box.title, texts::kAboutTitle);
    EXPECT_EQ(box.text, texts::kAboutText);
    // Two lines: the caption, then "QQ:" and a number, with no line break at the end.
    const std::string firstLine = std::string(texts::kCaption) + "\r\nQQ:";
    ASSERT_EQ(box.text.compare(0, firstLine.size(), firstLine), 0) << box.text;
    const std::string number = box.text.substr(firstLine.size());
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_FALSE(IsWindowEnabled(program_.mainWindow())) << "the box is task-modal";

    const HWND iconStatic = e2e::iconOf(box.window);
    ASSERT_NE(iconStatic, nullptr) << "the box has no icon";
    e2e::waitUntil([&] { return e2e::showsIcon(iconStatic, IDI_INFORMATION); }, std::chrono::milliseconds(3000));
    EXPECT_TRUE(e2e::showsIcon(iconStatic, IDI_INFORMATION));
    EXPECT_FALSE(e2e::showsIcon(iconStatic, IDI_WARNING));

    program_.pressOk(box);
    EXPECT_TRUE(e2e::waitUntil([&] { return !IsWindow(box.window); }));
    EXPECT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program_.mainWindow()) != FALSE; }));
}

// --- The folder-browse dialog -----------------------------------------------------------------

class BrowseDialogTest : public CommandsTest {
protected:
    // Clicks "选择" and waits for the dialog, checking what it shows and that the main window
    // takes no input while it is open.
    HWND openDialog() {
        program_.clickButton(ui::按钮1);
        e2e::MessageBoxView dialog = program_.waitForMessageBox();
        EXPECT_TRUE(dialog) << "no folder-browse dialog";
        if (!dialog) return nullptr;
        EXPECT_NE(e2e::childShowing(dialog.window, texts::kBrowseTitle), nullptr) << "the dialog's title text is missing";
        EXPECT_NE(e2e::childOfClass(dialog.window, "SysTreeView32"), nullptr);
        EXPECT_FALSE(IsWindowEnabled(program_.mainWindow()));
        return dialog.window;
    }

    // Chooses a first-level item of the tree and confirms.
    void choose(HWND dialog, const std::string& name) {
        e2e::selectInBrowseDialog(dialog, name);
        close(dialog, IDOK);
    }

    void close(HWND dialog, int button) {
        PostMessageA(GetDlgItem(dialog, button), BM_CLICK, 0, 0);
        ASSERT_TRUE(e2e::waitUntil([&] { return !IsWindow(dialog); })) << "the dialog stayed open";
        ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program_.mainWindow()) != FALSE; }));
    }
};

TEST_F(BrowseDialogTest, ChoosingAFolderClearsTheListAndListsItAgainWithoutDuplicates) {
    const std::string name = "qorvela-browse-" + std::to_string(GetCurrentProcessId());
    TempFolder chosen = e2e::desktopFolder(name);
    ASSERT_TRUE(chosen.ok());
    for (const char* file : {"x1.flv", "x2.flv"}) ASSERT_TRUE(chosen.addFile(file, file));
    listFolder();  // entries of another folder, which the choice must clear

    for (int round = 0; round < 2; ++round) {
        HWND dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        choose(dialog, name);
        ASSERT_TRUE(e2e::waitUntil([&] { return program_.entries() == expectedEntries(chosen); }))
            << "round " << round << ": " << program_.entryCount() << " entries, path box "
            << program_.text(ui::编辑框1);
        EXPECT_EQ(program_.text(ui::编辑框1), chosen.path());
        EXPECT_EQ(program_.statusText(), texts::kStatusListed);
    }
}

TEST_F(BrowseDialogTest, CancellingLeavesAnEmptyListAnEmptyPathAndReady) {
    listFolder();
    HWND dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    close(dialog, IDCANCEL);

    EXPECT_TRUE(e2e::waitUntil([&] { return program_.statusText() == texts::kStatusReady; })) << program_.statusText();
    EXPECT_EQ(program_.entryCount(), 0);
    EXPECT_EQ(program_.text(ui::编辑框1), "");
}

// --- A drag from another process --------------------------------------------------------------

class DragTest : public CommandsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        CommandsTest::SetUp();
    }
    void TearDown() override { OleUninitialize(); }

    // Drags the data from outside onto the middle of the file list and lets it go there.
    HRESULT dragOntoList(IDataObject* data, DragSource*& source, DWORD& effect) {
        source_ = std::make_unique<DragSource>(e2e::middleOf(list()));
        source = source_.get();
        return e2e::dragOnto(data, *source, effect);
    }

    std::unique_ptr<DragSource> source_;
};

TEST_F(DragTest, AFolderDraggedFromAnotherProgramIsListed) {
    TempFolder dropped("dropped");
    ASSERT_TRUE(dropped.ok());
    for (const char* file : {"d1.flv", "d2.flv"}) ASSERT_TRUE(dropped.addFile(file, file));
    listFolder();

    DragData data(CF_HDROP, DragData::fileList({dropped.path()}));
    DragSource* source = nullptr;
    DWORD effect = DROPEFFECT_NONE;
    HRESULT result = dragOntoList(&data, source, effect);
    ASSERT_EQ(result, DRAGDROP_S_DROP) << "Wine did not complete the drag";
    ASSERT_FALSE(source->feedback().empty());
    EXPECT_EQ(source->feedback().back(), static_cast<DWORD>(DROPEFFECT_COPY));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

    EXPECT_TRUE(e2e::waitUntil([&] { return program_.entries() == expectedEntries(dropped); }))
        << program_.entryCount() << " entries";
    EXPECT_EQ(program_.text(ui::编辑框1), dropped.path());
    // The program only read the path: the dragged folder is where it was.
    EXPECT_NE(GetFileAttributesA((dropped / "d1.flv").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DragTest, TwoFoldersDroppedAtOnceGiveBothPathsAndNoEntries) {
    TempFolder first("first"), second("second");
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(first.addFile("f.flv", "f"));
    ASSERT_TRUE(second.addFile("s.flv", "s"));
    listFolder();

    DragData data(CF_HDROP, DragData::fileList({first.path(), second.path()}));
    DragSource* source = nullptr;
    DWORD effect = DROPEFFECT_NONE;
    ASSERT_EQ(dragOntoList(&data, source, effect), DRAGDROP_S_DROP);

    const std::string both = first.path() + "\r\n" + second.path() + "\r\n";
    EXPECT_TRUE(e2e::waitUntil([&] { return program_.text(ui::编辑框1) == both; })) << program_.text(ui::编辑框1);
    // No folder has that name: the scan finds nothing.
    EXPECT_TRUE(e2e::waitUntil([&] { return program_.statusText() == texts::kStatusReady; })) << program_.statusText();
    EXPECT_EQ(program_.entryCount(), 0);
}

// While a box is up the window is disabled and no command may run: a folder dragged onto it then
// gets no effect, and its release changes nothing, during the box or after it.
TEST_F(DragTest, AFolderDraggedWhileABoxIsUpIsRefused) {
    TempFolder dropped("dropped");
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(dropped.addFile("d1.flv", "d1"));
    listFolder();
    const std::vector<std::string> before = program_.entries();

    PostMessageA(program_.mainWindow(), WM_COMMAND, ui::kMenuAbout, 0);
    e2e::MessageBoxView box = program_.waitForMessageBox();
    ASSERT_TRUE(box) << "no About box";
    // The box goes aside, so the drag meets the window itself.
    SetWindowPos(box.window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(e2e::waitUntil([&] {
        return GetAncestor(WindowFromPoint(e2e::middleOf(list())), GA_ROOT) == program_.mainWindow();
    })) << "the box still covers the file list";

    DragData data(CF_HDROP, DragData::fileList({dropped.path()}));
    DragSource* source = nullptr;
    DWORD effect = DROPEFFECT_COPY;
    dragOntoList(&data, source, effect);
    ASSERT_FALSE(source->feedback().empty()) << "the pointer never reached the window";
    for (DWORD shown : source->feedback()) EXPECT_EQ(shown, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(program_.entries(), before);
    EXPECT_EQ(program_.text(ui::编辑框1), folder_.path());

    program_.pressOk(box);
    ASSERT_TRUE(e2e::waitUntil([&] { return IsWindowEnabled(program_.mainWindow()) != FALSE; }));
    ASSERT_TRUE(program_.waitForPosted());
    EXPECT_EQ(program_.entries(), before);
    EXPECT_EQ(program_.text(ui::编辑框1), folder_.path());
}

TEST_F(DragTest, DraggedTextIsRefusedAndItsReleaseChangesNothing) {
    listFolder();
    const std::vector<std::string> before = program_.entries();
    const std::string text = "C:\\windows";
    DragData data(CF_TEXT, std::vector<char>(text.c_str(), text.c_str() + text.size() + 1));
    DragSource* source = nullptr;
    DWORD effect = DROPEFFECT_COPY;
    dragOntoList(&data, source, effect);

    ASSERT_FALSE(source->feedback().empty()) << "the pointer never reached the window";
    for (DWORD shown : source->feedback()) EXPECT_EQ(shown, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    ASSERT_TRUE(program_.waitForPosted());
    EXPECT_EQ(program_.entries(), before);
    EXPECT_EQ(program_.text(ui::编辑框1), folder_.path());
}

}  // namespace
