// The standard controls on their own: edits with the clipboard, list boxes, scroll bars.
#include "dialog_support.h"

#include "platform/clipboard.h"
#include "platform/memory.h"

#include <cstring>

namespace {

using uitest::UiTest;
using wmtest::g_handlers;
using wmtest::g_log;

// Puts a control into a shown parent window and drives it with simulated keys and mouse through
// host, much as a user would. The input takes effect when host is pumped, so the tests pump before
// they check. Results are read in two ways: from the control itself by messages, and from the
// notifications the parent received, which sent() picks out of g_log. The log keeps growing until
// it is cleared, so a test that checks an exact sequence clears it first.
class ControlTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The clipboard is shared by the whole process, so text cut in one test would otherwise be
        // there in the next.
        platform::test::ResetClipboard();
        parent = top("Parent", 30, 30, 400, 300);
        ShowWindow(parent, SW_SHOWNORMAL);
        host.pump();
    }
    void TearDown() override
    {
        platform::test::ResetClipboard();
        UiTest::TearDown();
    }
    // For a child window the menu argument of CreateWindow carries the control id, which comes
    // back as wParam in the parent's WM_COMMAND. The pump lets the messages of creation run before
    // the test sends input.
    HWND make(char const* cls, DWORD style, int x, int y, int w, int h, int id, char const* text = "")
    {
        HWND const c = CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                    static_cast<HMENU>(id), instance, nullptr);
        EXPECT_NE(c, 0);
        host.pump();
        return c;
    }
    // Gives the wParam and lParam of each logged message of this kind to the parent, oldest first.
    // It does not clear the log, so a second call returns the same entries again.
    std::vector<std::pair<WPARAM, LPARAM>> sent(UINT message)
    {
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (auto const& m : g_log)
            if (m.window == parent && m.message == message)
                out.push_back({m.wParam, m.lParam});
        return out;
    }
    // Holds up to 511 characters and the terminating null; longer text would come back cut off.
    static std::string text(HWND w)
    {
        char buffer[512];
        GetWindowText(w, buffer, sizeof buffer);
        return buffer;
    }
    HWND parent = 0;
};

TEST_F(ControlTest, EditTypesSelectsScrollsAndUsesTheClipboard)
{
    HWND const edit = make("edit", WS_BORDER | ES_AUTOHSCROLL, 10, 10, 80, 20, 5);
    SetFocus(edit);
    host.type("Door bell ringing at the gate");
    host.pump();
    EXPECT_EQ(text(edit), "Door bell ringing at the gate");
    // The caret stays inside the box while the text runs past its right edge.
    POINT caret{};
    GetCaretPos(&caret);
    RECT client{};
    GetClientRect(edit, &client);
    EXPECT_LT(caret.x, client.right);
    EXPECT_GT(caret.x, 0);

    // Shift+Home selects back to the start of the line; Ctrl+X cuts it to the clipboard.
    host.key(VK_LEFT, 3); // four steps left: before "gate"
    host.key_down(VK_SHIFT);
    host.key(VK_HOME);
    host.key_up(VK_SHIFT);
    host.pump();
    // The start is in the low word and the end in the high word. The text has 29 characters, so
    // four steps left from the end put the caret at 25, and Home extends the selection to 0.
    EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELONG(0, 25));
    host.key_down(VK_CONTROL);
    host.key('X');
    host.key_up(VK_CONTROL);
    host.pump();
    EXPECT_EQ(text(edit), "gate");
    // This also shows that the edit closed the clipboard after the cut, or the parent could not
    // open it.
    ASSERT_TRUE(OpenClipboard(parent));
    auto const* clip = static_cast<char const*>(GlobalLock(GetClipboardData(CF_TEXT)));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, "Door bell ringing at the ");
    // The handle is fetched again for the unlock, which needs the clipboard still open, so this
    // comes before the close.
    GlobalUnlock(GetClipboardData(CF_TEXT));
    CloseClipboard();

    // Shift+Insert pastes at the end; Ctrl+Z takes the paste back.
    host.key(VK_END);
    host.key_down(VK_SHIFT);
    host.key(VK_INSERT);
    host.key_up(VK_SHIFT);
    host.pump();
    EXPECT_EQ(text(edit), "gateDoor bell ringing at the ");
    // The undo is sent as a message here, not typed as a key.
    SendMessage(edit, EM_UNDO, 0, 0);
    EXPECT_EQ(text(edit), "gate");

    // While another window holds the clipboard open, paste changes nothing and beeps.
    HWND const holder = top("Holder", 500, 400, 100, 80);
    ASSERT_TRUE(OpenClipboard(holder));
    // Earlier steps may have beeped too, so the check is that the number grows.
    auto const beeps = host.beeps().size();
    // The clipboard still has the cut text on it, so the paste fails only because Holder has it
    // open.
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(text(edit), "gate");
    EXPECT_GT(host.beeps().size(), beeps);
    CloseClipboard();

    // A mouse drag selects.
    SetWindowText(edit, "abcdef");
    RECT r{};
    GetWindowRect(edit, &r);
    // Screen coordinates, from just inside the left edge to just inside the right. The six letters
    // end before that point, so the selection runs from 0 to 6.
    host.drag(POINT{r.left + 3, (r.top + r.bottom) / 2}, POINT{r.right - 2, (r.top + r.bottom) / 2});
    host.pump();
    EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELONG(0, 6));
    // The log has not been cleared in this test, so this only says that the parent heard from the
    // edit at some point.
    EXPECT_FALSE(sent(WM_COMMAND).empty());
}

TEST_F(ControlTest, MultiLineEditWrapsAndScrollsWithItsBar)
{
    HWND const edit = make("edit", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, 10, 10, 160, 60, 6);
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    body += "a last line that is long enough to wrap around inside the box";
    SetWindowText(edit, body.c_str());
    // Wrapping is a matter of display: the text comes back without line breaks added at the wrap.
    EXPECT_EQ(text(edit), body);
    LRESULT const lines = SendMessage(edit, EM_GETLINECOUNT, 0, 0);
    // Twelve numbered lines and the last one make 13, so a larger count can only come from
    // wrapping.
    EXPECT_GT(lines, 13); // the long line wraps
    // The bar is a child window of the edit, which is why its range and position are read with
    // SB_CTL.
    HWND const bar = GetWindow(edit, GW_CHILD);
    ASSERT_NE(bar, 0);
    int lo = 0, hi = 0;
    GetScrollRange(bar, SB_CTL, &lo, &hi);
    EXPECT_GT(hi, 0);
    RECT r{};
    GetWindowRect(bar, &r);
    host.click(POINT{(r.left + r.right) / 2, r.bottom - 4}); // the down arrow
    host.pump();
    // One click moves the text by one line, and the edit has to move the thumb to match, since a
    // bar does not do that itself.
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 1);
    // The caret going to the end brings the last line into view.
    SetFocus(edit);
    host.key_down(VK_CONTROL);
    host.key(VK_END);
    host.key_up(VK_CONTROL);
    host.pump();
    // The top of the bar's range is the first visible line when the text is scrolled to its end,
    // so the two must agree.
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), hi);
}

TEST_F(ControlTest, ListBoxSortsSelectsScrollsAndReportsDoubleClicks)
{
    HWND const list = make("listbox", LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER, 10, 10, 120, 80, 7);
    for (char const* s : {"door.wav", "Bell.wav", "alarm.wav", "zip.aud", "cat.wav", "gong.wav", "horn.wav", "echo.wav"})
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    char buffer[64];
    SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer));
    // Sorting ignores case: alarm, Bell, cat, door, echo, gong, horn, zip. With capitals first,
    // Bell would be at 0.
    EXPECT_STREQ(buffer, "alarm.wav");
    SendMessage(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(buffer));
    EXPECT_STREQ(buffer, "Bell.wav");
    // Starting from -1 searches from the first entry on. The match is by prefix and ignores case,
    // so "DO" finds door.wav at 3.
    EXPECT_EQ(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("DO")), 3);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);

    RECT item{};
    SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
    POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    // The item rectangle is in client coordinates of the list, while host takes screen positions.
    ClientToScreen(list, &p);
    // Drops what was logged before the double click, as the codes are compared as an exact list
    // below.
    g_log.clear();
    host.double_click(p);
    host.pump();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    auto const notes = sent(WM_COMMAND);
    std::vector<WORD> codes;
    for (auto const& [id, packed] : notes) {
        EXPECT_EQ(id, 7);
        // The control's handle is in the low word of lParam and the notification code in the high
        // word; the id has wParam to itself.
        EXPECT_EQ(LOWORD(packed), list);
        codes.push_back(HIWORD(packed));
    }
    // The first press brings the focus and the selection change. The second reports the double
    // click without another selection change, as the entry is already selected.
    EXPECT_EQ(codes, (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_DBLCLK}));

    // End goes to the last entry and scrolls it into view.
    host.key(VK_END);
    host.pump();
    // Eight entries, so the last index is 7. The box is too low to show them all, so the top index
    // must have moved.
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 7);
    EXPECT_GT(SendMessage(list, LB_GETTOPINDEX, 0, 0), 0);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlTest, ScrollBarReportsEveryCodeAndLeavesItsThumbAlone)
{
    HWND const bar = make("scrollbar", SBS_VERT, 200, 10, 17, 150, 0);
    SetScrollRange(bar, SB_CTL, 0, 10, TRUE);
    SetScrollPos(bar, SB_CTL, 5, TRUE);
    // The call returns the position before it, 5, and the 20 is cut to the top of the range, 10,
    // as the next line reads back.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, 20, TRUE), 5); // kept in range
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
    SetScrollPos(bar, SB_CTL, 5, TRUE);
    RECT r{};
    GetWindowRect(bar, &r);
    int const cx = (r.left + r.right) / 2;
    // Takes the codes reported since the log was last cleared and clears it, so each call covers
    // just the input before it.
    auto codes = [&] {
        std::vector<WPARAM> out;
        for (auto const& [code, packed] : sent(WM_VSCROLL)) {
            EXPECT_EQ(HIWORD(packed), bar);
            out.push_back(code);
        }
        g_log.clear();
        return out;
    };
    g_log.clear();
    host.click(POINT{cx, r.bottom - 3});
    host.pump();
    // A click reports its scroll code and then SB_ENDSCROLL when the button is released.
    EXPECT_EQ(codes(), (std::vector<WPARAM>{SB_LINEDOWN, SB_ENDSCROLL}));
    // The arrow takes the first 17 pixels and the thumb at position 5 starts about 66 down, so 20
    // lies in the shaft between them.
    host.click(POINT{cx, r.top + 20}); // the shaft above the thumb
    host.pump();
    EXPECT_EQ(codes(), (std::vector<WPARAM>{SB_PAGEUP, SB_ENDSCROLL}));
    // Held on the up arrow, it repeats.
    host.move(POINT{cx, r.top + 3});
    host.press();
    host.run_for(600);
    host.release();
    host.pump();
    auto const held = codes();
    EXPECT_GT(std::count(held.begin(), held.end(), SB_LINEUP), 3);
    // A thumb drag reports the tracking positions and the final one.
    int const thumb_y = r.top + 17 + (150 - 3 * 17) / 2 + 8;
    // The drag goes from 74 to 130, that is 56 pixels, with only 50 of travel left, so the thumb
    // ends at the bottom and the position at 10.
    host.drag(POINT{cx, thumb_y}, POINT{cx, r.bottom - 20}, 4);
    host.pump();
    std::vector<std::pair<WPARAM, LPARAM>> const drag = sent(WM_VSCROLL);
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag.front().first, SB_THUMBTRACK);
    // The final position comes just before SB_ENDSCROLL, so it is the last entry but one. Its low
    // word is the position and its high word the bar.
    EXPECT_EQ(drag[drag.size() - 2].first, SB_THUMBPOSITION);
    EXPECT_EQ(LOWORD(drag[drag.size() - 2].second), 10);
    EXPECT_EQ(drag.back().first, SB_ENDSCROLL);
    g_log.clear();
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 5); // the thumb went back: nobody set it

    // Both arrows off: nothing is reported.
    EXPECT_TRUE(EnableScrollBar(bar, SB_CTL, ESB_DISABLE_BOTH));
    // The same point gave SB_LINEDOWN earlier in the test, so the silence now comes from the
    // disabled arrows.
    host.click(POINT{cx, r.bottom - 3});
    host.pump();
    EXPECT_TRUE(codes().empty());
    EXPECT_TRUE(EnableScrollBar(bar, SB_CTL, ESB_ENABLE_BOTH));
}

} // namespace
