// List boxes (single selection, optionally sorted without regard to case, scrolling
// with an own vertical bar, double clicks) and drop-down list combo boxes, whose closed
// window is the selection field alone and whose list opens in a pop-up list box below.
#include "dialog/controls_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform::dialog::detail {

namespace {

// One row, used by both list boxes and combo boxes. A new row starts with data 0, and only the two
// SETITEMDATA messages change it.
struct Entry {
    std::string text;
    LPARAM data = 0;
};

// State of one list box window. A selection of -1 means no row is selected, top is the index of
// the first visible row, and bar is 0 unless the window was created with WS_VSCROLL.
struct ListState {
    std::vector<Entry> items;
    int selection = -1;
    int top = 0;
    // True while a mouse press is being followed, so that moves change the selection and the
    // release ends it.
    bool tracking = false;
    HWND bar = 0;
    HWND combo = 0; // the combo box a drop-down list belongs to
};

// One table for the whole process, built on first use and keyed by window. get gives null once a
// window's entry has been dropped, so code that triggers other messages has to look its entry up
// again.
StateTable<ListState>& lists()
{
    static StateTable<ListState> table;
    return table;
}

DWORD style_of(HWND window) { return static_cast<DWORD>(GetWindowLong(window, GWL_STYLE)); }

int font_height(HWND window)
{
    // A memory DC is enough for measuring text, so this also works for a window that is not yet
    // visible.
    HDC const dc = CreateCompatibleDC(0);
    HGDIOBJ const old = SelectObject(dc, font_of(window));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // The font must be deselected before the DC is deleted, because it belongs to the window and
    // goes on being used.
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

// Rows are one pixel taller than the font, so a font 16 high gives rows of 17. Painting, hit
// testing and paging all take the row height from here and must agree.
int item_height(HWND window) { return font_height(window) + 1; }

// The part of the client area that holds rows. The bar is a child lying inside the client area, so
// its width is taken off the right side when there is one.
RECT list_area(HWND window, ListState const& st)
{
    RECT r{};
    GetClientRect(window, &r);
    if (st.bar)
        r.right -= GetSystemMetrics(SM_CXVSCROLL);
    return r;
}

// Counts whole rows only: 100 pixels with rows of 17 give 5, and the remaining 15 pixels do not
// count. The result is at least 1, even for a window lower than one row.
int page_size(HWND window, ListState const& st)
{
    RECT const r = list_area(window, st);
    return std::max(1, static_cast<int>(r.bottom - r.top) / std::max(1, item_height(window)));
}

// Needs items already sorted by the same comparison that ignores case. upper_bound puts an equal
// text behind those present: adding "b" to "A", "B", "c" gives index 2. Callers use the returned
// index to shift the selection.
int insert_sorted(std::vector<Entry>& items, Entry entry)
{
    auto it = std::upper_bound(items.begin(), items.end(), entry, [](Entry const& a, Entry const& b) {
        return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
    });
    // Taken before the insertion, which invalidates the iterator.
    int const index = static_cast<int>(it - items.begin());
    items.insert(it, std::move(entry));
    return index;
}

// Searches without regard to case from the row behind after, wraps round, and tries after itself
// last. With 3 rows and after = 1 the order is 2, 0, 1, and with -1 it is 0, 1, 2. Returns -1 for
// null text or no match. An empty prefix matches the first row tried.
int find_prefix(std::vector<Entry> const& items, int after, char const* text, bool exact)
{
    if (!text)
        return -1;
    int const n = static_cast<int>(items.size());
    std::size_t const len = std::strlen(text);
    // With no rows the loop body never runs, so the remainder is never taken by zero.
    for (int k = 1; k <= n; ++k) {
        int const i = ((after < -1 ? -1 : after) + k) % n;
        if (i < 0)
            continue;
        std::string const& s = items[static_cast<std::size_t>(i)].text;
        bool const hit = exact ? strcasecmp(s.c_str(), text) == 0 : strncasecmp(s.c_str(), text, len) == 0;
        if (hit)
            return i;
    }
    return -1;
}

void update_bar(HWND window, ListState& st)
{
    if (!st.bar)
        return;
    // The last useful top row is the one that fills the final page: 20 rows with a page of 5 give
    // a range of 0 to 15. When everything fits the range is empty and the bar is disabled.
    int const max_top = std::max(0, static_cast<int>(st.items.size()) - page_size(window, st));
    SetScrollRange(st.bar, SB_CTL, 0, max_top, FALSE);
    SetScrollPos(st.bar, SB_CTL, st.top, FALSE);
    EnableScrollBar(st.bar, SB_CTL, max_top > 0 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
    redraw_scroll_bar(st.bar);
}

// Brings the bar up to date even under LBS_NOREDRAW, which holds back only the painting of the
// rows. Otherwise the rows are painted at once instead of waiting for the next paint message.
void redraw(HWND window, ListState& st)
{
    update_bar(window, st);
    if (!(style_of(window) & LBS_NOREDRAW)) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }
}

// Limits the request so that no blank space is left below the last row: with 20 rows and a page of
// 5, asking for 18 gives 15. It does not repaint, so callers follow it with redraw.
void set_top(HWND window, ListState& st, int top)
{
    int const max_top = std::max(0, static_cast<int>(st.items.size()) - page_size(window, st));
    st.top = std::clamp(top, 0, max_top);
}

// Scrolls by the least amount that makes the row fully visible. With top 0 and a page of 5, index
// 7 gives top 3 and becomes the lowest row, while a row already visible moves nothing.
void show_item(HWND window, ListState& st, int index)
{
    if (index < 0)
        return;
    int const page = page_size(window, st);
    if (index < st.top)
        set_top(window, st, index);
    else if (index >= st.top + page)
        set_top(window, st, index - page + 1);
}

void paint(HWND window, HDC dc, ListState& st)
{
    RECT client{};
    GetClientRect(window, &client);
    RECT const area = list_area(window, st);
    // A drop-down list passes its combo box here instead of itself. The text colour is read back
    // from the DC afterwards, so this call has to come first.
    HBRUSH const background = control_colors(st.combo ? st.combo : window, dc, CTLCOLOR_LISTBOX);
    FillRect(dc, &area, background);
    COLORREF const text_color = GetTextColor(dc);
    HGDIOBJ const old = SelectObject(dc, font_of(window));
    SetBkMode(dc, TRANSPARENT);
    int const h = item_height(window);
    bool const enabled = IsWindowEnabled(window);
    bool const focused = GetFocus() == window;
    // Stops at the first row starting at or beyond the bottom edge, so a row that fits only partly
    // is still drawn and gets cut off.
    for (int i = st.top, y = area.top; i < static_cast<int>(st.items.size()) && y < area.bottom; ++i, y += h) {
        RECT r{area.left, y, area.right, y + h};
        bool const selected = i == st.selection;
        if (selected)
            fill_color(dc, r, COLOR_HIGHLIGHT);
        SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                         : selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                    : text_color);
        RECT t = r;
        t.left += 2;
        DrawText(dc, st.items[static_cast<std::size_t>(i)].text.c_str(), -1, &t,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (selected && focused)
            dotted_frame(dc, r);
    }
    SelectObject(dc, old);
}

// Turns a height into a row index: with top 3 and rows of 17, y = 40 gives 3 + 2 = 5. Above the
// area it gives the row before top, which lets an upward drag scroll. Below the last row it gives
// the last row, so callers check for an empty list first.
int index_at(HWND window, ListState const& st, int y)
{
    RECT const area = list_area(window, st);
    if (y < area.top)
        return std::max(0, st.top - 1);
    int const i = st.top + (y - area.top) / std::max(1, item_height(window));
    return std::min(i, static_cast<int>(st.items.size()) - 1);
}

// Declared ahead because the list box must be able to close its combo box, whose state type is
// defined only further down.
void combo_list_done(HWND combo, bool commit);

bool notify_on(HWND window) { return (style_of(window) & LBS_NOTIFY) != 0; }

// A selection change made by the user.
void user_select(HWND window, ListState& st, int index)
{
    index = std::clamp(index, -1, static_cast<int>(st.items.size()) - 1);
    // Without this check, dragging within one row would send the owner a notification for each
    // mouse move.
    if (index == st.selection)
        return;
    st.selection = index;
    show_item(window, st, index);
    redraw(window, st);
    // A drop-down list stays silent here. Its combo box reports the change in close_up, once the
    // choice is final.
    if (!st.combo && notify_on(window))
        notify(window, LBN_SELCHANGE);
}

} // namespace

// Handles the messages of ordinary list boxes and of the pop-up lists of combo boxes. The two
// differ by st->combo, which is 0 for an ordinary one. Selection changes made through LB_ messages
// send no notification, only those made by mouse or keyboard do.
LRESULT listbox_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListState* st = lists().get(window);
    switch (message) {
    case WM_NCCREATE: {
        lists().make(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    case WM_CREATE: {
        if (!st)
            return -1;
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        // The list made by drop is a popup, and the window given as its parent is the combo box. A
        // child list box gets 0 here.
        st->combo = cs && !(cs->style & WS_CHILD) ? cs->hwndParent : 0;
        // The bar is created only here, so WS_VSCROLL has to be among the styles at creation.
        if (style_of(window) & WS_VSCROLL) {
            RECT client{};
            GetClientRect(window, &client);
            int const w = GetSystemMetrics(SM_CXVSCROLL);
            st->bar = CreateWindow("scrollbar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, client.right - w, 0, w,
                                   client.bottom, window, 0, GetWindowInstance(window), nullptr);
            set_own_vertical_bar(window, st->bar);
            update_bar(window, *st);
        }
        return 0;
    }
    // This is the last message a window receives, so everything kept under its handle is released
    // here.
    case WM_NCDESTROY:
        set_own_vertical_bar(window, 0);
        lists().drop(window);
        forget_font(window);
        return 0;
    case WM_SIZE:
        if (st && st->bar) {
            int const w = GetSystemMetrics(SM_CXVSCROLL);
            MoveWindow(st->bar, LOWORD(lParam) - w, 0, w, HIWORD(lParam), TRUE);
            // A new height changes the page size and with it the scroll range.
            update_bar(window, *st);
        }
        return 0;
    case WM_GETDLGCODE:
        // Tells the dialog to leave arrow keys and characters to the list instead of using them to
        // move between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        set_font(window, wParam);
        if (lParam)
            InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return font_of(window);
    case WM_ERASEBKGND:
        // Claims the background as erased. paint fills the area itself, and erasing it beforehand
        // would only cause flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        if (st)
            paint(window, dc, *st);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(window, nullptr, FALSE);
        if (st && !st->combo && notify_on(window))
            notify(window, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!st)
            return 0;
        // The coordinates are signed, since a captured mouse can be left of or above the window:
        // the word 0xFFFB means -5.
        POINT p{static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
        RECT client{};
        GetClientRect(window, &client);
        // An open drop-down list holds the mouse capture, so it also receives presses meant for
        // other windows and has to sort them out itself.
        if (st->combo) {
            if (!PtInRect(&client, p)) {
                // A press outside closes the list without taking its row. That destroys this
                // window and its state, so the handler must return without touching st again.
                combo_list_done(st->combo, false);
                return 0;
            }
            if (st->bar) {
                RECT bar{};
                GetWindowRect(st->bar, &bar);
                POINT screen = p;
                ClientToScreen(window, &screen);
                // The capture also takes presses aimed at the bar, so they are passed on in the
                // bar's own coordinates.
                if (PtInRect(&bar, screen)) {
                    ScreenToClient(st->bar, &screen);
                    SendMessage(st->bar, WM_LBUTTONDOWN, wParam,
                                MAKELONG(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
                    return 0;
                }
            }
        } else {
            SetFocus(window);
            // SetFocus sends messages at once, and a handler may destroy this window, so the state
            // is looked up anew.
            st = lists().get(window);
            if (!st)
                return 0;
            SetCapture(window);
        }
        st->tracking = true;
        if (!st->items.empty() && p.y < list_area(window, *st).bottom)
            user_select(window, *st, index_at(window, *st, p.y));
        // Comes after the selection, so the owner finds the double-clicked row already selected.
        if (message == WM_LBUTTONDBLCLK && !st->combo && notify_on(window))
            notify(window, LBN_DBLCLK);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st && st->tracking && !st->items.empty()) {
            int const y = static_cast<std::int16_t>(HIWORD(lParam));
            RECT const area = list_area(window, *st);
            // Below the area each mouse move advances by one row at most. With five visible rows,
            // top 0 and selection 4, the target is row 5 and user_select scrolls top to 1. At the
            // last row its clamp ends the movement.
            if (y >= area.bottom)
                user_select(window, *st, std::min(st->selection + 1, index_at(window, *st, area.bottom - 1) + 1));
            else
                user_select(window, *st, index_at(window, *st, y));
        }
        return 0;
    case WM_LBUTTONUP:
        if (st && st->tracking) {
            // Cleared first, because combo_list_done destroys the drop-down list together with
            // this state.
            st->tracking = false;
            if (st->combo) {
                POINT p{static_cast<std::int16_t>(LOWORD(lParam)), static_cast<std::int16_t>(HIWORD(lParam))};
                RECT const area = list_area(window, *st);
                // Releasing over a row takes it and closes the list. A release elsewhere leaves
                // the list open with its capture.
                if (PtInRect(&area, p))
                    combo_list_done(st->combo, true);
            } else if (GetCapture() == window) {
                ReleaseCapture();
            }
        }
        return 0;
    // Also reached by keys that an open combo box passes on. With nothing selected, Up and Down
    // both go to row 0.
    case WM_KEYDOWN: {
        if (!st || st->items.empty())
            return 0;
        int const page = page_size(window, *st);
        int const n = static_cast<int>(st->items.size());
        int to = st->selection;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            to = std::max(0, to - 1);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            to = std::min(n - 1, to + 1);
            break;
        case VK_PRIOR:
            // Moves one row less than a page so that one row stays as an overlap: with a page of
            // 5, row 10 goes to 6.
            to = std::max(0, to - page + 1);
            break;
        case VK_NEXT:
            to = std::min(n - 1, std::max(0, to) + page - 1);
            break;
        case VK_HOME:
            to = 0;
            break;
        case VK_END:
            to = n - 1;
            break;
        default:
            return 0;
        }
        user_select(window, *st, to);
        return 0;
    }
    case WM_CHAR: {
        // Ignores control characters. The cast to unsigned keeps characters above 127 from looking
        // negative and being dropped too.
        if (!st || st->items.empty() || static_cast<unsigned char>(wParam) < 32)
            return 0;
        char const text[2] = {static_cast<char>(wParam), 0};
        // The search starts behind the selected row, so typing the same letter repeatedly steps
        // through all rows that begin with it.
        int const i = find_prefix(st->items, st->selection, text, false);
        if (i >= 0)
            user_select(window, *st, i);
        return 0;
    }
    case WM_VSCROLL:
        if (st) {
            int const page = page_size(window, *st);
            if (auto target =
                    vertical_scroll_target(wParam, lParam, st->top, page, static_cast<int>(st->items.size())))
                set_top(window, *st, *target);
            // After scrolling with the bar, a drop-down list takes the capture back, since it
            // needs it to notice presses outside.
            if (wParam == SB_ENDSCROLL && st->combo)
                SetCapture(window);
            redraw(window, *st);
        }
        return 0;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        if (!st)
            return LB_ERR;
        Entry e;
        e.text = lParam ? reinterpret_cast<char const*>(lParam) : "";
        int index;
        // Only LB_ADDSTRING follows the sort order. LB_INSERTSTRING uses the given place even in a
        // sorted list.
        if (message == LB_ADDSTRING && (style_of(window) & LBS_SORT)) {
            index = insert_sorted(st->items, std::move(e));
        } else {
            int const at = static_cast<std::int16_t>(wParam);
            int const n = static_cast<int>(st->items.size());
            // A negative index or one past the end appends: with 3 rows, 7 becomes 3.
            index = message == LB_ADDSTRING || at < 0 || at > n ? n : at;
            st->items.insert(st->items.begin() + index, std::move(e));
        }
        // Keeps the same row selected: with selection 2, an insertion at 1 makes it 3. No
        // selection stays -1, because index is never negative.
        if (st->selection >= index)
            ++st->selection;
        redraw(window, *st);
        return index;
    }
    case LB_DELETESTRING: {
        // wParam is unsigned, so a negative index arrives as a huge number and fails this test as
        // well.
        if (!st || wParam >= st->items.size())
            return LB_ERR;
        st->items.erase(st->items.begin() + wParam);
        if (st->selection == static_cast<int>(wParam))
            st->selection = -1;
        else if (st->selection > static_cast<int>(wParam))
            --st->selection;
        // With fewer rows the old top may lie beyond the last full page, so it is limited again.
        set_top(window, *st, st->top);
        redraw(window, *st);
        return static_cast<LRESULT>(st->items.size());
    }
    case LB_RESETCONTENT:
        if (st) {
            st->items.clear();
            st->selection = -1;
            st->top = 0;
            redraw(window, *st);
        }
        return 0;
    case LB_SETCURSEL: {
        if (!st)
            return LB_ERR;
        int const i = static_cast<std::int16_t>(wParam);
        // An index outside the list, -1 included, clears the selection and returns LB_ERR even
        // when clearing was what the caller wanted.
        if (i < 0 || i >= static_cast<int>(st->items.size())) {
            st->selection = -1;
            redraw(window, *st);
            return LB_ERR;
        }
        st->selection = i;
        show_item(window, *st, i);
        redraw(window, *st);
        return i;
    }
    case LB_GETCURSEL:
        return st ? st->selection : LB_ERR;
    case LB_SETSEL: {
        if (!st)
            return LB_ERR;
        int const i = static_cast<std::int16_t>(LOWORD(lParam));
        if (i >= static_cast<int>(st->items.size()))
            return LB_ERR;
        // Selecting replaces the current row. Deselecting acts only if the given row is the
        // selected one, or on -1, which clears any selection: with row 2 selected, deselecting row
        // 4 changes nothing.
        st->selection = wParam ? i : (st->selection == i || i < 0 ? -1 : st->selection);
        redraw(window, *st);
        return 0;
    }
    case LB_GETSEL:
        if (!st || wParam >= st->items.size())
            return LB_ERR;
        return st->selection == static_cast<int>(wParam) ? 1 : 0;
    case LB_GETTEXT: {
        if (!st || wParam >= st->items.size() || !lParam)
            return LB_ERR;
        std::string const& s = st->items[wParam].text;
        // Copies the closing zero as well, so the buffer must hold one byte more than
        // LB_GETTEXTLEN reports.
        std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
        return static_cast<LRESULT>(s.size());
    }
    case LB_GETTEXTLEN:
        if (!st || wParam >= st->items.size())
            return LB_ERR;
        return static_cast<LRESULT>(st->items[wParam].text.size());
    case LB_GETCOUNT:
        return st ? static_cast<LRESULT>(st->items.size()) : 0;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
        if (!st)
            return LB_ERR;
        // wParam names the row before the first one searched, so -1 starts at the top of the list.
        int const i = find_prefix(st->items, static_cast<std::int16_t>(wParam), reinterpret_cast<char const*>(lParam),
                                  message == LB_FINDSTRINGEXACT);
        if (i >= 0 && message == LB_SELECTSTRING) {
            st->selection = i;
            show_item(window, *st, i);
            redraw(window, *st);
        }
        return i >= 0 ? i : LB_ERR;
    }
    case LB_GETTOPINDEX:
        return st ? st->top : 0;
    case LB_SETTOPINDEX:
        if (!st)
            return LB_ERR;
        set_top(window, *st, static_cast<std::int16_t>(wParam));
        redraw(window, *st);
        return 0;
    case LB_GETITEMRECT: {
        // An empty list still answers for row 0, so a caller can measure a row before adding any.
        if (!st || !lParam || wParam >= std::max<std::size_t>(st->items.size(), 1))
            return LB_ERR;
        RECT const area = list_area(window, *st);
        int const h = item_height(window);
        // Relative to the scroll position, so rows above top get negative values: row 1 with top 3
        // and rows of 17 gives -34.
        int const y = area.top + (static_cast<int>(wParam) - st->top) * h;
        *reinterpret_cast<RECT*>(lParam) = RECT{area.left, y, area.right, y + h};
        return 0;
    }
    case LB_GETITEMDATA:
        if (!st || wParam >= st->items.size())
            return LB_ERR;
        return st->items[wParam].data;
    case LB_SETITEMDATA:
        if (!st || wParam >= st->items.size())
            return LB_ERR;
        st->items[wParam].data = lParam;
        return 0;
    case LB_GETITEMHEIGHT:
        return item_height(window);
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------
// Combo boxes

namespace {

// State of one combo box. The rows live here permanently, and the pop-up list holds copies of
// their texts only while it is open. list is 0 whenever the combo box is closed.
struct ComboState {
    std::vector<Entry> items;
    int selection = -1;
    // Height of the field and the opened list together, as given when the window was created.
    int dropped_height = 100;
    HWND list = 0;
    // Row selected when the list opened. close_up returns to it on cancelling and compares against
    // it on accepting.
    int selection_before_drop = -1;
};

StateTable<ComboState>& combos()
{
    static StateTable<ComboState> table;
    return table;
}

// A font 16 high gives a field of 24. paint_combo insets the field by 2 at top and bottom, which
// leaves 20 for the text.
int field_height(HWND window) { return font_height(window) + 8; }

void repaint(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

// Changes the selection and keeps an open list in step. Only a change by the user notifies the
// owner, and setting the current row again does nothing. An index of -1 clears the selection in
// both windows.
void select_in_combo(HWND window, ComboState& st, int index, bool user)
{
    index = std::clamp(index, -1, static_cast<int>(st.items.size()) - 1);
    if (index == st.selection)
        return;
    st.selection = index;
    if (st.list)
        SendMessage(st.list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    repaint(window);
    if (user)
        notify(window, CBN_SELCHANGE);
}

void drop(HWND window, ComboState& st)
{
    if (st.list || st.items.empty())
        return;
    // Sent before the rows are counted, so rows the owner changes while handling it are reflected
    // in the size and content of the list.
    notify(window, CBN_DROPDOWN);
    RECT r{};
    GetWindowRect(window, &r);
    // The list is a popup of its own, over the dialog and past its edges: it shows the
    // rows its template height gives, and short lists whole (up to kDroppedRows), within
    // the screen below the field or, when that is too small, above it.
    constexpr int kDroppedRows = 8;
    // Measured with the combo box's font, which the list receives below, so the rows of both have
    // the same height.
    int const row = std::max(1, item_height(window));
    int const count = static_cast<int>(st.items.size());
    // With a dropped height of 100, a field of 24 and rows of 17 this gives 4 rows. kDroppedRows
    // raises that to 8, so 20 entries show 8 rows if the screen has room, in a window of 8 * 17 +
    // 2 = 138 pixels including its border.
    int const given = (st.dropped_height - (r.bottom - r.top)) / row;
    int const screen = GetSystemMetrics(SM_CYSCREEN);
    int const below = (screen - r.bottom - 2) / row;
    int const above = (r.top - 2) / row;
    int const room = std::max(below, above);
    int const rows = std::max(1, std::min({count, std::max(given, kDroppedRows), room}));
    int const height = rows * row + 2;
    // Opens below the field if the rows fit there. Otherwise the list goes above, with its bottom
    // edge on the top of the field.
    int const top = rows <= below ? r.bottom : r.top - height;
    DWORD style = WS_POPUP | WS_BORDER;
    // Must be decided before creation, since the list box makes its bar in WM_CREATE.
    if (count > rows)
        style |= WS_VSCROLL;
    st.selection_before_drop = st.selection;
    // The combo box is passed as parent, which is how listbox_proc finds it. WS_EX_NOACTIVATE
    // leaves the activation with the dialog, so the keyboard focus stays on the combo box.
    HWND const list = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kComboListClass, "", style, r.left, top,
                                     r.right - r.left, height, window, 0, GetWindowInstance(window), nullptr);
    // Sending the notification and creating the window can run other code that destroys the combo
    // box, so st is not used from here on. If the combo box is gone, the new list is removed
    // again.
    ComboState* again = combos().get(window);
    if (!list || !again) {
        if (list)
            DestroyWindow(list);
        return;
    }
    again->list = list;
    SendMessage(list, WM_SETFONT, font_of(window), 0);
    // The list has no LBS_SORT style, so the rows are appended in this order and their indexes
    // match those of the combo box.
    for (Entry const& e : again->items)
        SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(again->selection), 0);
    ShowWindow(list, SW_SHOWNOACTIVATE);
    UpdateWindow(list);
    // With the capture, presses anywhere else reach the list and close it.
    SetCapture(list);
    if (ListState* ls = lists().get(list))
        ls->tracking = GetKeyState(VK_LBUTTON) < 0;
}

// Closes the list and takes over its row if commit is set, or else returns to the row selected
// before it opened. Does nothing if no list is open.
void close_up(HWND window, ComboState& st, bool commit)
{
    HWND const list = st.list;
    if (!list)
        return;
    // Must be read while the list window still exists.
    int const chosen = commit ? static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0)) : st.selection_before_drop;
    // Cleared before the capture is released and the window destroyed, so that a nested call
    // caused by either finds no open list and returns.
    st.list = 0;
    if (GetCapture() == list)
        ReleaseCapture();
    DestroyWindow(list);
    // Destroying the list sends messages, so the combo box's state is looked up again.
    ComboState* again = combos().get(window);
    if (!again)
        return;
    // Copied before the owner is notified, because its handler may open the list again or destroy
    // the combo box.
    int const before = again->selection_before_drop;
    again->selection = chosen;
    repaint(window);
    notify(window, CBN_CLOSEUP);
    // Accepting the row that was selected before reports only the closing, not a change.
    if (commit && chosen != before)
        notify(window, CBN_SELCHANGE);
}

void paint_combo(HWND window, HDC dc, ComboState const& st)
{
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH const background = control_colors(window, dc, CTLCOLOR_EDIT);
    COLORREF const text_color = GetTextColor(dc);
    FillRect(dc, &client, background);
    // Windows accepts a system colour index plus one in place of a brush handle, and such a brush
    // needs no deletion.
    FrameRect(dc, &client, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
    int const arrow = GetSystemMetrics(SM_CXVSCROLL);
    RECT button{client.right - arrow, client.top, client.right, client.bottom};
    fill_color(dc, button, COLOR_BTNFACE);
    FrameRect(dc, &button, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
    RECT inner = button;
    InflateRect(&inner, -1, -1);
    // An open list makes the button look pressed.
    if (st.list)
        edge(dc, inner, COLOR_BTNSHADOW, COLOR_BTNFACE);
    else
        edge(dc, inner, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    bool const enabled = IsWindowEnabled(window);
    HBRUSH const mark = static_cast<HBRUSH>((enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT) + 1);
    int const cx = (button.left + button.right) / 2;
    int const cy = (button.top + button.bottom) / 2;
    // Draws the arrow as four lines, each one pixel shorter on both sides than the one above:
    // widths 7, 5, 3 and 1.
    for (int i = 0; i < 4; ++i) {
        RECT line{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};
        FillRect(dc, &line, mark);
    }
    RECT field{client.left + 2, client.top + 2, button.left - 1, client.bottom - 2};
    // While the list is open the highlight appears there, so the field is drawn without it.
    bool const focused = GetFocus() == window && !st.list;
    if (focused)
        fill_color(dc, field, COLOR_HIGHLIGHT);
    if (st.selection >= 0 && st.selection < static_cast<int>(st.items.size())) {
        HGDIOBJ const old = SelectObject(dc, font_of(window));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                         : focused ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                   : text_color);
        RECT t = field;
        t.left += 2;
        DrawText(dc, st.items[static_cast<std::size_t>(st.selection)].text.c_str(), -1, &t,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }
    if (focused)
        dotted_frame(dc, field);
}

// Entry point for the list box, which knows only the window handle. If the combo box no longer
// exists, nothing happens.
void combo_list_done(HWND combo, bool commit)
{
    if (ComboState* st = combos().get(combo))
        close_up(combo, *st, commit);
}

} // namespace

LRESULT combobox_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState* st = combos().get(window);
    switch (message) {
    case WM_NCCREATE:
        combos().make(window);
        return DefWindowProc(window, message, wParam, lParam);
    case WM_CREATE: {
        if (!st)
            return -1;
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        // The height in the template means the opened state. The window itself shrinks to the
        // field: a height of 100 is remembered here while the window becomes 24 high with a font
        // of 16.
        st->dropped_height = cs ? cs->cy : 100;
        RECT r{};
        GetClientRect(window, &r);
        SetWindowPos(window, 0, 0, 0, cs ? cs->cx : r.right, field_height(window),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        return 0;
    }
    case WM_NCDESTROY:
        // The list is owned by this window, so the system may already have destroyed it along with
        // its owner.
        if (st && st->list && IsWindow(st->list))
            DestroyWindow(st->list);
        combos().drop(window);
        forget_font(window);
        return 0;
    case WM_GETDLGCODE:
        // While the list is open, Enter and Escape must come here too instead of pressing the
        // dialog's default or cancel button.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (st && st->list ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT: {
        set_font(window, wParam);
        RECT r{};
        GetWindowRect(window, &r);
        // The field height depends on the font, so the window is resized while its width stays the
        // same.
        SetWindowPos(window, 0, 0, 0, r.right - r.left, field_height(window),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (lParam ? 0 : SWP_NOREDRAW));
        return 0;
    }
    case WM_GETFONT:
        return font_of(window);
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(window, &ps);
        if (st)
            paint_combo(window, dc, *st);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
        repaint(window);
        notify(window, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (st)
            close_up(window, *st, false);
        repaint(window);
        notify(window, CBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!st)
            return 0;
        if (GetFocus() != window)
            SetFocus(window);
        // Setting the focus runs handlers that may destroy the window, so the state is fetched
        // again.
        st = combos().get(window);
        if (!st)
            return 0;
        if (st->list)
            close_up(window, *st, false);
        else
            drop(window, *st);
        return 0;
    case WM_KEYDOWN: {
        if (!st)
            return 0;
        bool const alt = GetKeyState(VK_MENU) < 0;
        // F4 and Alt with an arrow key toggle the list. Closing it this way accepts the
        // highlighted row, unlike a click on the field, which cancels.
        if (wParam == VK_F4 || (alt && (wParam == VK_DOWN || wParam == VK_UP))) {
            if (st->list)
                close_up(window, *st, true);
            else
                drop(window, *st);
            return 0;
        }
        if (st->list) {
            if (wParam == VK_RETURN) {
                close_up(window, *st, true);
                return 0;
            }
            if (wParam == VK_ESCAPE) {
                close_up(window, *st, false);
                return 0;
            }
            // The focus never moves to the list, so its keys are passed on. They move only the
            // highlight there, and the owner hears of a change when the list closes.
            SendMessage(st->list, WM_KEYDOWN, wParam, lParam);
            return 0;
        }
        int const n = static_cast<int>(st->items.size());
        if (n == 0)
            return 0;
        int to = st->selection;
        switch (wParam) {
        case VK_UP:
        case VK_LEFT:
            to = std::max(0, to - 1);
            break;
        case VK_DOWN:
        case VK_RIGHT:
            to = std::min(n - 1, to + 1);
            break;
        case VK_HOME:
        // The closed field shows a single row and has no page, so the page keys go to the first
        // and last row like Home and End.
        case VK_PRIOR:
            to = 0;
            break;
        case VK_END:
        case VK_NEXT:
            to = n - 1;
            break;
        default:
            return 0;
        }
        select_in_combo(window, *st, to, true);
        return 0;
    }
    // Keys pressed with Alt arrive as system keys. Those not used here go to the default handling,
    // which serves menus among other things.
    case WM_SYSKEYDOWN:
        if (st && (wParam == VK_DOWN || wParam == VK_UP)) {
            if (st->list)
                close_up(window, *st, true);
            else
                drop(window, *st);
            return 0;
        }
        return DefWindowProc(window, message, wParam, lParam);
    case WM_CHAR: {
        if (!st || st->items.empty() || static_cast<unsigned char>(wParam) < 32)
            return 0;
        char const text[2] = {static_cast<char>(wParam), 0};
        int const i = find_prefix(st->items, st->selection, text, false);
        if (i >= 0) {
            // With the list open only its highlight moves, and the combo box's own selection waits
            // for close_up.
            if (st->list)
                SendMessage(st->list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            else
                select_in_combo(window, *st, i, true);
        }
        return 0;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        if (!st)
            return CB_ERR;
        Entry e;
        e.text = lParam ? reinterpret_cast<char const*>(lParam) : "";
        int index;
        if (message == CB_ADDSTRING && (GetWindowLong(window, GWL_STYLE) & CBS_SORT)) {
            index = insert_sorted(st->items, std::move(e));
        } else {
            int const at = static_cast<std::int16_t>(wParam);
            int const n = static_cast<int>(st->items.size());
            index = message == CB_ADDSTRING || at < 0 || at > n ? n : at;
            st->items.insert(st->items.begin() + index, std::move(e));
        }
        // Keeps the same row selected. The field shows only that row's text, so nothing needs
        // repainting.
        if (st->selection >= index)
            ++st->selection;
        return index;
    }
    case CB_DELETESTRING:
        if (!st || wParam >= st->items.size())
            return CB_ERR;
        st->items.erase(st->items.begin() + wParam);
        if (st->selection == static_cast<int>(wParam))
            st->selection = -1;
        else if (st->selection > static_cast<int>(wParam))
            --st->selection;
        // The deleted row may have been the one shown in the field.
        repaint(window);
        return static_cast<LRESULT>(st->items.size());
    case CB_RESETCONTENT:
        if (st) {
            // Has to come before the clearing, because cancelling restores the old selection,
            // which would then point into an empty list.
            close_up(window, *st, false);
            st->items.clear();
            st->selection = -1;
            repaint(window);
        }
        return CB_OKAY;
    case CB_GETCOUNT:
        return st ? static_cast<LRESULT>(st->items.size()) : 0;
    case CB_SETCURSEL: {
        if (!st)
            return CB_ERR;
        int const i = static_cast<std::int16_t>(wParam);
        bool const valid = i >= 0 && i < static_cast<int>(st->items.size());
        // An invalid index clears the selection and CB_ERR is returned, also for a deliberate -1.
        // The owner is not notified.
        select_in_combo(window, *st, valid ? i : -1, false);
        return valid ? i : CB_ERR;
    }
    case CB_GETCURSEL:
        return st ? st->selection : CB_ERR;
    case CB_GETLBTEXT: {
        if (!st || wParam >= st->items.size() || !lParam)
            return CB_ERR;
        std::string const& s = st->items[wParam].text;
        // As with LB_GETTEXT, the buffer needs room for the text and its closing zero.
        std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
        return static_cast<LRESULT>(s.size());
    }
    case CB_GETLBTEXTLEN:
        if (!st || wParam >= st->items.size())
            return CB_ERR;
        return static_cast<LRESULT>(st->items[wParam].text.size());
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        if (!st)
            return CB_ERR;
        // A null text finds nothing and gives CB_ERR, and an index past the end simply wraps
        // round.
        int const i = find_prefix(st->items, static_cast<std::int16_t>(wParam), reinterpret_cast<char const*>(lParam),
                                  message == CB_FINDSTRINGEXACT);
        if (i >= 0 && message == CB_SELECTSTRING)
            select_in_combo(window, *st, i, false);
        return i >= 0 ? i : CB_ERR;
    }
    case CB_GETITEMDATA:
        if (!st || wParam >= st->items.size())
            return CB_ERR;
        return st->items[wParam].data;
    case CB_SETITEMDATA:
        if (!st || wParam >= st->items.size())
            return CB_ERR;
        st->items[wParam].data = lParam;
        return CB_OKAY;
    case CB_SHOWDROPDOWN:
        if (st) {
            if (wParam)
                drop(window, *st);
            else
                close_up(window, *st, false);
        }
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return st && st->list ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT:
        if (st && lParam) {
            RECT r{};
            GetWindowRect(window, &r);
            // Reports the height from creation, measured from the top of the field. The list that
            // drop opens may be taller or shorter, or lie above the field.
            r.bottom = r.top + st->dropped_height;
            *reinterpret_cast<RECT*>(lParam) = r;
        }
        return CB_OKAY;
    case WM_SETTEXT:
        // There is no edit part: the text is always that of the selected row and cannot be set
        // separately.
        return CB_ERR;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        // A size of 0 must be caught here, since subtracting 1 from the unsigned wParam below
        // would wrap round.
        if (!st || !buffer || wParam == 0)
            return 0;
        std::string const s = st->selection >= 0 ? st->items[static_cast<std::size_t>(st->selection)].text : "";
        // wParam counts the closing zero: with a size of 5, "Monday" is cut to "Mond" and 4 is
        // returned.
        int const n = std::min<int>(wParam - 1, static_cast<int>(s.size()));
        std::memcpy(buffer, s.data(), static_cast<std::size_t>(n));
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return st && st->selection >= 0 ? static_cast<LRESULT>(st->items[static_cast<std::size_t>(st->selection)].text.size())
                                        : 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace platform::dialog::detail
