// The clipboard as the program and another application use it: nested opens, ownership,
// delayed rendering on request and before the owner goes, and registered formats.
#include "platform/clipboard.h"
#include "platform/memory.h"
#include "global_text.h"
#include "wm_support.h"

#include <cstring>

namespace {

using namespace wmtest;

using velmora::test::text_block;
using velmora::test::text_of;

// Runs the clipboard with two windows that belong to different module instances: main, which the
// tests copy from and write handlers for, and foreign, which plays the other application. Data is
// either put on as a block or offered with a zero handle, in which case a read makes the clipboard
// send the owner a message to render it. Handlers placed in g_handlers answer those messages, and
// g_log keeps what was sent, so a test can check both the data and how often the owner was asked.
// SetUp notes the number of live memory blocks and TearDown compares it, so a block the clipboard
// fails to free makes the test fail.
class ClipboardTest : public WmTest {
protected:
    void SetUp() override
    {
        WmTest::SetUp();
        platform::test::ResetClipboard();
        // Counted after the reset, so blocks left on the clipboard by an earlier test do not enter
        // the baseline.
        blocks_before = platform::test::LiveBlockCount();
        native = RegisterClipboardFormat("Native");
        main = top("Main");
        foreign_instance = GetModuleHandle("clipboard-foreign");
        // An earlier test in the same process may have registered the module already, so it is
        // looked up first.
        if (!foreign_instance)
            foreign_instance = platform::RegisterModule("clipboard-foreign", "/opt/other/app", {});
        WNDCLASS wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = foreign_instance;
        wc.lpszClassName = "ForeignApp";
        RegisterClass(&wc);
        foreign = CreateWindow("ForeignApp", "Other", WS_OVERLAPPED, 300, 10, 100, 100, 0, 0, foreign_instance,
                               nullptr);
        ASSERT_NE(foreign, 0);
    }
    void TearDown() override
    {
        // Blocks still on the clipboard at the end of a test belong to it; without this reset they
        // would be counted as leaks.
        platform::test::ResetClipboard();
        EXPECT_EQ(platform::test::LiveBlockCount(), blocks_before) << "clipboard data leaked";
        WmTest::TearDown();
    }

    // The main window copies: "Native" offered, CF_WAVE rendered now, a picture offered.
    void copy_with_offers()
    {
        // A failed ASSERT in this helper returns from the helper only, and the calling test
        // carries on.
        ASSERT_TRUE(OpenClipboard(main));
        // Emptying makes main the owner. Without an owner the zero-handle offers below would be
        // refused.
        ASSERT_TRUE(EmptyClipboard());
        // A zero handle offers the format without data. The order native, wave, picture is the one
        // the enumeration test expects back.
        SetClipboardData(native, 0);
        SetClipboardData(CF_WAVE, text_block("wave"));
        SetClipboardData(CF_METAFILEPICT, 0);
        ASSERT_TRUE(CloseClipboard());
    }
    // The main window renders what it is asked for, as its WM_RENDERFORMAT handler does.
    void render_on_request()
    {
        // The reader already has the clipboard open when this runs, so the handler sets the data
        // without opening or emptying. Any format other than native gets the text "picture".
        g_handlers[WM_RENDERFORMAT] = [this](HWND, WPARAM format, LPARAM) -> LRESULT {
            SetClipboardData(format, text_block(format == native ? "native" : "picture"));
            return 0;
        };
    }

    std::size_t blocks_before = 0;
    UINT native = 0;
    HWND main = 0;
    HINSTANCE foreign_instance = 0;
    HWND foreign = 0;
};

// Follows the open count of one holder: foreign goes to 1, 2, back to 1 and then 0, and main gets
// in only at 0.
TEST_F(ClipboardTest, OpensNestForTheHolderAndShutOthersOut)
{
    EXPECT_FALSE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(foreign));
    EXPECT_FALSE(OpenClipboard(main)) << "another application is using the clipboard";
    EXPECT_TRUE(OpenClipboard(foreign));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(OpenClipboard(main)) << "one close of two leaves it held";
    EXPECT_EQ(GetOpenClipboardWindow(), foreign);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(OpenClipboard(main));
    EXPECT_TRUE(CloseClipboard());
    // The clipboard is free again here, so the refusal comes from the handle and not from another
    // holder.
    EXPECT_FALSE(OpenClipboard(0x7777)) << "not a window";
}

TEST_F(ClipboardTest, EmptyingChangesOwnerAndFreesTheData)
{
    EXPECT_FALSE(EmptyClipboard()) << "not open";
    EXPECT_EQ(SetClipboardData(CF_TEXT, 0), 0) << "not open";
    ASSERT_TRUE(OpenClipboard(main));
    ASSERT_TRUE(EmptyClipboard());
    HGLOBAL block = text_block("hello");
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    // Allocated while the first block is still live, so the two handles differ and the size check
    // below cannot hit a reused handle.
    HGLOBAL replacement = text_block("replaced");
    EXPECT_EQ(SetClipboardData(CF_TEXT, replacement), replacement);
    EXPECT_EQ(GetClipboardData(CF_TEXT), replacement);
    EXPECT_EQ(GlobalSize(block), 0u) << "the replaced block is freed";
    CloseClipboard();
    EXPECT_EQ(GetClipboardOwner(), main);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    // Asking whether a format is available works with the clipboard closed; fetching its data does
    // not.
    EXPECT_EQ(GetClipboardData(CF_TEXT), 0) << "reading needs the clipboard open";

    ASSERT_TRUE(OpenClipboard(foreign));
    EXPECT_EQ(text_of(GetClipboardData(CF_TEXT)), "replaced");
    ASSERT_TRUE(EmptyClipboard());
    CloseClipboard();
    // Exactly one: main emptied an unowned clipboard earlier, which sent it nothing, and this one
    // comes from foreign taking over.
    EXPECT_EQ(messages(main, {WM_DESTROYCLIPBOARD}).size(), 1u);
    EXPECT_EQ(GetClipboardOwner(), foreign);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    // Emptying alone brings the count back to the baseline, before TearDown resets anything.
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks_before);
}

TEST_F(ClipboardTest, OfferedFormatIsRenderedByTheOwnerWhenAskedFor)
{
    render_on_request();
    copy_with_offers();
    EXPECT_TRUE(IsClipboardFormatAvailable(native));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_METAFILEPICT));

    ASSERT_TRUE(OpenClipboard(foreign));
    std::vector<UINT> formats;
    // Passing 0 starts the listing, passing the last format gives the next one, and a result of 0
    // ends it.
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
        formats.push_back(f);
    EXPECT_EQ(formats, (std::vector<UINT>{native, CF_WAVE, CF_METAFILEPICT})) << "in the order put on";
    EXPECT_TRUE(messages(main, {WM_RENDERFORMAT}).empty()) << "listing renders nothing";
    // The read sends WM_RENDERFORMAT to main and returns what the handler stored, although foreign
    // is the one holding the clipboard open.
    EXPECT_EQ(text_of(GetClipboardData(native)), "native");
    ASSERT_EQ(messages(main, {WM_RENDERFORMAT}).size(), 1u);
    EXPECT_EQ(g_log.back().wParam, native);
    // The block from the first read is now stored, so this read finds it without a second message.
    EXPECT_EQ(text_of(GetClipboardData(native)), "native");
    EXPECT_EQ(messages(main, {WM_RENDERFORMAT}).size(), 1u) << "rendered once";
    CloseClipboard();
}

TEST_F(ClipboardTest, OwnerThatDoesNotRenderGivesNothingAndDoesNotRecurse)
{
    g_handlers[WM_RENDERFORMAT] = [](HWND, WPARAM format, LPARAM) -> LRESULT {
        // Asking for the format being rendered must not ask the owner again.
        EXPECT_EQ(GetClipboardData(format), 0);
        return 0;
    };
    copy_with_offers();
    ASSERT_TRUE(OpenClipboard(main));
    // The owner returns without setting data, so the read gives 0. The nested read in the handler
    // must give 0 too, or the two would call each other without end.
    EXPECT_EQ(GetClipboardData(native), 0);
    EXPECT_EQ(messages(main, {WM_RENDERFORMAT}).size(), 1u);
    EXPECT_TRUE(IsClipboardFormatAvailable(native)) << "still offered";
    CloseClipboard();

    // Without an owner nothing can be offered.
    ASSERT_TRUE(OpenClipboard(0));
    // Opened for window 0, the clipboard has no owner after this, so there is nobody who could
    // render the offer that follows.
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(native, 0), 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(native));
    CloseClipboard();
}

// A paste holds the clipboard open while an edit makes the same window render everything:
// its handler opens the clipboard again, asks for each format and closes; the paste's own
// open must survive that.
TEST_F(ClipboardTest, RenderAllInsideAPasteKeepsThePasteOpen)
{
    // The render-all handler below only reads the formats; these reads in turn send
    // WM_RENDERFORMAT, which needs this handler.
    render_on_request();
    g_handlers[WM_RENDERALLFORMATS] = [this](HWND window, WPARAM, LPARAM) -> LRESULT {
        EXPECT_EQ(GetClipboardOwner(), window);
        // The second open by the same window, so the close at the end of the handler takes the
        // count from 2 to 1.
        EXPECT_TRUE(OpenClipboard(window));
        for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
            GetClipboardData(f);
        EXPECT_TRUE(CloseClipboard());
        return 0;
    };
    copy_with_offers();
    ASSERT_TRUE(OpenClipboard(main));
    HANDLE wave = GetClipboardData(CF_WAVE);
    SendMessage(main, WM_RENDERALLFORMATS, 0, 0);
    // Two requests, for native and the picture; the wave had its data from the start.
    EXPECT_EQ(messages(main, {WM_RENDERFORMAT}).size(), 2u);
    EXPECT_EQ(GetOpenClipboardWindow(), main);
    // The handle fetched before the render-all is still the current one, so a paste can go on
    // using it.
    EXPECT_EQ(GetClipboardData(CF_WAVE), wave);
    EXPECT_FALSE(OpenClipboard(foreign));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetOpenClipboardWindow(), 0);
}

TEST_F(ClipboardTest, OwnerAboutToBeDestroyedRendersWhatWaits)
{
    // Nobody has the clipboard open while main is being destroyed, so the handler opens it itself.
    // It must not empty it, as that would throw away the wave.
    g_handlers[WM_RENDERALLFORMATS] = [this](HWND window, WPARAM, LPARAM) -> LRESULT {
        // Renders the native data only; the picture it leaves is dropped.
        OpenClipboard(window);
        SetClipboardData(native, text_block("native at exit"));
        CloseClipboard();
        return 0;
    };
    copy_with_offers();
    DestroyWindow(main);
    auto const order = messages(main, {WM_RENDERALLFORMATS, WM_DESTROY});
    // The order matters: the window has to be asked while it can still open the clipboard, before
    // WM_DESTROY.
    EXPECT_EQ(order, (std::vector<UINT>{WM_RENDERALLFORMATS, WM_DESTROY}));
    EXPECT_EQ(GetClipboardOwner(), 0);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));
    ASSERT_TRUE(OpenClipboard(foreign));
    EXPECT_EQ(text_of(GetClipboardData(native)), "native at exit");
    // Data that was already rendered outlives its owner; only the unrendered offer goes.
    EXPECT_EQ(text_of(GetClipboardData(CF_WAVE)), "wave");
    CloseClipboard();

    // An owner with nothing waiting is not asked; a holder that goes releases the clipboard.
    g_log.clear();
    HWND second = top("Second");
    // Left open on purpose, so that destroying the window has to release it.
    ASSERT_TRUE(OpenClipboard(second));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, text_block("t"));
    DestroyWindow(second);
    EXPECT_TRUE(messages(second, {WM_RENDERALLFORMATS}).empty());
    EXPECT_EQ(GetOpenClipboardWindow(), 0);
    EXPECT_TRUE(OpenClipboard(foreign));
    CloseClipboard();
}

TEST_F(ClipboardTest, RegisteredNamesMatchWithoutRegardToCase)
{
    UINT const object_link = RegisterClipboardFormat("ObjectLink");
    // Registered numbers start at 0xC000, well clear of predefined formats such as CF_TEXT.
    EXPECT_GE(object_link, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("OBJECTLINK"), object_link);
    // Formats and window messages share one set of names, so the same name gives the same number
    // from either call.
    EXPECT_EQ(RegisterWindowMessage("objectlink"), object_link);
    EXPECT_NE(RegisterClipboardFormat("OwnerLink"), object_link);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    char name[32];
    // The length leaves out the terminating null: "ObjectLink" has 10 characters. The spelling of
    // the first registration is kept, although the name was registered again in capitals.
    EXPECT_EQ(GetClipboardFormatName(object_link, name, sizeof name), 10);
    EXPECT_STREQ(name, "ObjectLink");
    // A predefined format has no registered name, so the length is 0.
    EXPECT_EQ(GetClipboardFormatName(CF_TEXT, name, sizeof name), 0);
}

} // namespace
