// Edit controls: one line that scrolls sideways, or several lines (broken at "\r\n" and
// wrapped at word boundaries) that scroll up and down, with an own vertical scroll bar
// when the style asks for one. Caret, selection by mouse and keyboard, the usual keys,
// cut, copy and paste of text through the clipboard, one level of undo.
#include "dialog/controls_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace platform::dialog::detail {

namespace {

struct Line {
    int start = 0;
    int end = 0; // the line's text is [start, end); what follows (a break or a blank) is skipped
};

// State of one edit control. anchor and caret are byte offsets into text, from 0 to its size, and
// equal offsets mean no selection. lines is derived from text, font and width, so layout() has to
// run after any of them changes.
struct EditState {
    std::string text;
    int anchor = 0; // the fixed end of the selection
    int caret = 0;  // the moving end, where the caret is
    // Pixels by which the text is shifted to the left.
    int scroll_x = 0;
    // Index into lines of the topmost line shown; single-line controls leave it at 0.
    int first_line = 0;
    bool modified = false;
    // Greatest length that typing, pasting and EM_REPLACESEL may bring the text to. WM_SETTEXT
    // does not apply it.
    int limit = 30000;
    bool selecting = false;
    bool read_only = false;
    // Snapshot of text and selection from before the last user edit. Undoing swaps it with the
    // current state.
    std::string undo_text;
    int undo_anchor = 0, undo_caret = 0;
    bool can_undo = false;
    std::vector<Line> lines;
    // The control's own scroll bar child, or 0 when there is none. text_area leaves room for it.
    HWND bar = 0;
};

StateTable<EditState>& edits()
{
    static StateTable<EditState> table;
    return table;
}

DWORD style_of(HWND window) { return static_cast<DWORD>(GetWindowLong(window, GWL_STYLE)); }
bool multiline(HWND window) { return style_of(window) & ES_MULTILINE; }

// Measures text in the control's font outside of painting, using a memory DC that lives as long as
// the object. Copying is forbidden because two objects would then delete the same DC.
struct Measure {
    HDC dc = 0;
    HGDIOBJ old = 0;
    explicit Measure(HWND window)
    {
        dc = CreateCompatibleDC(0);
        old = SelectObject(dc, font_of(window));
    }
    ~Measure()
    {
        // The original font goes back first, so that the control's font is no longer selected when
        // the DC is deleted.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    Measure(Measure const&) = delete;
    Measure& operator=(Measure const&) = delete;
    int width(std::string const& s, int from, int to) const
    {
        if (to <= from)
            return 0;
        SIZE size{};
        GetTextExtentPoint(dc, s.c_str() + from, to - from, &size);
        return size.cx;
    }
    int height() const
    {
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        return tm.tmHeight;
    }
};

// The text as drawn. A password becomes exactly as many stars as it has bytes, so offsets into
// text also fit the returned string.
std::string shown(HWND window, EditState const& st)
{
    if (style_of(window) & ES_PASSWORD)
        return std::string(st.text.size(), '*');
    return st.text;
}

// The part of the client area that holds text: without the scroll bar, 2 pixels in from each side
// and, for several lines, 1 pixel in from top and bottom. Measuring, painting and hit testing all
// use it, which keeps them in agreement.
RECT text_area(HWND window, EditState const& st)
{
    RECT r{};
    GetClientRect(window, &r);
    if (st.bar)
        r.right -= GetSystemMetrics(SM_CXVSCROLL);
    InflateRect(&r, -2, multiline(window) ? -1 : 0);
    // A very narrow control would otherwise yield a right edge left of the left one.
    if (r.right < r.left)
        r.right = r.left;
    return r;
}

// Rebuilds st.lines from the text. There is at least one line afterwards, even for empty text, and
// line_of and its callers depend on that. For "ab\r\ncd" the result is [0, 2) and [4, 6), with the
// break belonging to neither line.
void layout(HWND window, EditState& st)
{
    st.lines.clear();
    if (!multiline(window)) {
        st.lines.push_back(Line{0, static_cast<int>(st.text.size())});
        return;
    }
    Measure m(window);
    RECT const area = text_area(window, st);
    int const width = std::max(1, static_cast<int>(area.right - area.left));
    // With sideways scrolling asked for, lines end only at real breaks.
    bool const wrap = !(style_of(window) & (WS_HSCROLL | ES_AUTOHSCROLL));
    std::string const& s = st.text;
    int const n = static_cast<int>(s.size());
    int start = 0;
    while (true) {
        int brk = start;
        while (brk < n && s[static_cast<std::size_t>(brk)] != '\n' && s[static_cast<std::size_t>(brk)] != '\r')
            ++brk;
        // Wrap [start, brk) into lines.
        int line_start = start;
        while (wrap && m.width(s, line_start, brk) > width) {
            // At least one character is taken even if it is wider than the control. Without that
            // the loop would never advance.
            int fit = line_start + 1;
            while (fit < brk && m.width(s, line_start, fit + 1) <= width)
                ++fit;
            int cut = fit;
            // Looks back for the last blank that fits and cuts just behind it, so the blank stays
            // on the upper line. If 9 characters of "one two three" fit, the blank at offset 7
            // gives cut = 8 and the lines [0, 8) and [8, 13). A word with no blank before it is
            // split at fit.
            for (int i = fit; i > line_start; --i)
                if (s[static_cast<std::size_t>(i - 1)] == ' ') {
                    cut = i;
                    break;
                }
            st.lines.push_back(Line{line_start, cut});
            line_start = cut;
        }
        st.lines.push_back(Line{line_start, brk});
        // The test comes after the push, so text that ends in a break still gets an empty last
        // line for the caret to stand on.
        if (brk >= n)
            break;
        int next = brk + 1;
        if (s[static_cast<std::size_t>(brk)] == '\r' && next < n && s[static_cast<std::size_t>(next)] == '\n')
            ++next;
        start = next;
    }
}

int line_of(EditState const& st, int offset)
{
    for (std::size_t i = 0; i + 1 < st.lines.size(); ++i)
        if (offset < st.lines[i + 1].start)
            return static_cast<int>(i);
    return static_cast<int>(st.lines.size()) - 1;
}

// Counts whole lines only, so 50 pixels at a line height of 16 give 3. The result is at least 1,
// so paging and scrolling always move in a control too low for a line.
int visible_lines(HWND window, EditState const& st)
{
    Measure m(window);
    RECT const area = text_area(window, st);
    return std::max(1, static_cast<int>((area.bottom - area.top) / std::max(1, m.height())));
}

// Brings the scroll bar in line with lines and first_line. The greatest position is the one that
// puts the last line at the bottom: 10 lines with 4 visible give a range of 0 to 6. Range and
// position are set without drawing, and the bar is redrawn once at the end.
void update_bar(HWND window, EditState& st)
{
    if (!st.bar)
        return;
    int const max_first = std::max(0, static_cast<int>(st.lines.size()) - visible_lines(window, st));
    SetScrollRange(st.bar, SB_CTL, 0, max_first, FALSE);
    SetScrollPos(st.bar, SB_CTL, st.first_line, FALSE);
    EnableScrollBar(st.bar, SB_CTL, max_first > 0 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
    redraw_scroll_bar(st.bar);
}

POINT caret_point(HWND window, EditState const& st)
{
    Measure m(window);
    RECT const area = text_area(window, st);
    std::string const s = shown(window, st);
    int const line = line_of(st, st.caret);
    Line const& l = st.lines[static_cast<std::size_t>(line)];
    // The caret may stand between "\r" and "\n", past the end of the line's text; min() then
    // places it at the line's end.
    int const x = area.left + m.width(s, l.start, std::min(st.caret, l.end)) - st.scroll_x;
    int y;
    if (multiline(window))
        y = area.top + (line - st.first_line) * m.height();
    else
        y = area.top + (area.bottom - area.top - m.height()) / 2;
    return {x, y};
}

// Changes scroll_x and first_line only as far as needed to show the caret. It uses st.lines, so
// layout() has to have run for the current text.
void scroll_to_caret(HWND window, EditState& st)
{
    Measure m(window);
    RECT const area = text_area(window, st);
    int const width = area.right - area.left;
    std::string const s = shown(window, st);
    int const line = line_of(st, st.caret);
    Line const& l = st.lines[static_cast<std::size_t>(line)];
    int const x = m.width(s, l.start, std::min(st.caret, l.end));
    // Scrolling jumps by more than a character, so that typing does not shift the view at every
    // key. With a width of 90 and the caret at x = 120, scroll_x becomes 120 - 60 = 60 and the
    // caret shows at 60. Moving back to x = 50 gives 50 - 30 = 20, and it shows at 30.
    if (x - st.scroll_x > width - 1)
        st.scroll_x = x - width * 2 / 3;
    if (x < st.scroll_x)
        st.scroll_x = std::max(0, x - width / 3);
    if (multiline(window)) {
        int const visible = visible_lines(window, st);
        if (line < st.first_line)
            st.first_line = line;
        if (line >= st.first_line + visible)
            st.first_line = line - visible + 1;
    }
}

void place_caret(HWND window, EditState& st)
{
    // The caret is shared by the windows of a thread, so moving it without the focus would disturb
    // the control that is using it.
    if (GetFocus() != window)
        return;
    POINT const p = caret_point(window, st);
    SetCaretPos(p.x, p.y);
}

// Has to follow each change of text, anchor or caret. The order matters: the lines are rebuilt
// first, the offsets are clamped before they are used as positions, and scrolling is settled
// before the bar, the painting and the caret read it.
void refresh(HWND window, EditState& st)
{
    layout(window, st);
    st.caret = std::clamp(st.caret, 0, static_cast<int>(st.text.size()));
    st.anchor = std::clamp(st.anchor, 0, static_cast<int>(st.text.size()));
    scroll_to_caret(window, st);
    update_bar(window, st);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    place_caret(window, st);
}

void paint(HWND window, HDC dc, EditState& st)
{
    RECT client{};
    GetClientRect(window, &client);
    if (st.bar)
        client.right -= GetSystemMetrics(SM_CXVSCROLL);
    HBRUSH const background = control_colors(window, dc, CTLCOLOR_EDIT);
    FillRect(dc, &client, background);
    // Read after control_colors, so colours set by that call are honoured. They are kept because
    // drawing a selection overwrites both in the DC.
    COLORREF const text_color = GetTextColor(dc);
    COLORREF const back_color = GetBkColor(dc);
    RECT const area = text_area(window, st);
    HGDIOBJ const old = SelectObject(dc, font_of(window));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    // Clipping starts only after the whole client area is filled, so the margins get their
    // background while scrolled text cannot run into them.
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    std::string const s = shown(window, st);
    int const lo = std::min(st.anchor, st.caret);
    int const hi = std::max(st.anchor, st.caret);
    // The selection is hidden without the focus unless ES_NOHIDESEL is set, which is why the focus
    // handlers repaint the control.
    bool const show_selection = lo != hi && (GetFocus() == window || (style_of(window) & ES_NOHIDESEL));
    bool const enabled = IsWindowEnabled(window);
    int const count = static_cast<int>(st.lines.size());
    int const first = multiline(window) ? st.first_line : 0;
    // One line more than the whole visible ones is drawn, to show the part of a line that still
    // fits at the bottom.
    int const last = multiline(window) ? std::min(count, first + visible_lines(window, st) + 1) : 1;
    for (int i = first; i < last; ++i) {
        Line const& l = st.lines[static_cast<std::size_t>(i)];
        int const y = multiline(window) ? area.top + (i - first) * tm.tmHeight
                                        : area.top + (area.bottom - area.top - tm.tmHeight) / 2;
        int const x = area.left - st.scroll_x;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, enabled ? text_color : GetSysColor(COLOR_GRAYTEXT));
        TextOut(dc, x, y, s.c_str() + l.start, l.end - l.start);
        if (!show_selection)
            continue;
        // Cuts the selection to this line's text. On a line it does not touch, a >= b and nothing
        // more is drawn.
        int const a = std::max(lo, l.start);
        int const b = std::min(hi, l.end);
        if (a >= b)
            continue;
        // The selected part is drawn a second time over the plain line, with an opaque highlight
        // background. The width of the text before it gives its x position.
        SIZE pre{};
        GetTextExtentPoint(dc, s.c_str() + l.start, a - l.start, &pre);
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        TextOut(dc, x + pre.cx, y, s.c_str() + a, b - a);
        SetBkColor(dc, back_color);
    }
    SelectObject(dc, old);
}

// Turns a client point into the nearest text offset, by comparing widths from the start of the
// line. With characters 10 pixels wide, target 14 lies 4 from offset 1 and 6 from offset 2 and
// gives 1, while 16 gives 2. Points beyond either end give the line's start or end.
int offset_at(HWND window, EditState const& st, int x, int y)
{
    Measure m(window);
    RECT const area = text_area(window, st);
    std::string const s = shown(window, st);
    int line = 0;
    if (multiline(window)) {
        // Above the text the row is -1, so dragging upwards reaches the line before the first
        // visible one. Plain division would round a small negative distance to row 0.
        int const row = y < area.top ? -1 : (y - area.top) / std::max(1, m.height());
        line = std::clamp(st.first_line + row, 0, static_cast<int>(st.lines.size()) - 1);
    }
    Line const& l = st.lines[static_cast<std::size_t>(line)];
    int const target = x - area.left + st.scroll_x;
    int best = l.start;
    for (int i = l.start; i <= l.end; ++i) {
        int const w = m.width(s, l.start, i);
        if (w > target) {
            int const prev = m.width(s, l.start, i - 1 < l.start ? l.start : i - 1);
            best = (target - prev < w - target) ? std::max(l.start, i - 1) : i;
            return best;
        }
        best = i;
    }
    return best;
}

// Must run before the text is changed. It overwrites the previous snapshot, so there is only one
// level.
void remember_undo(EditState& st)
{
    st.undo_text = st.text;
    st.undo_anchor = st.anchor;
    st.undo_caret = st.caret;
    st.can_undo = true;
}

// Replaces the selection; false when nothing could be put in (the limit).
bool replace_selection(HWND window, EditState& st, std::string insert, bool user)
{
    // A single-line control takes the insertion only up to its first line break, so a pasted
    // paragraph leaves just its first line.
    if (!multiline(window)) {
        auto const cut = insert.find_first_of("\r\n");
        if (cut != std::string::npos)
            insert.resize(cut);
    }
    DWORD const style = style_of(window);
    if (style & ES_UPPERCASE)
        for (char& c : insert)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (style & ES_LOWERCASE)
        for (char& c : insert)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int const lo = std::min(st.anchor, st.caret);
    int const hi = std::max(st.anchor, st.caret);
    // The selected text is about to go, so its length counts as free. With a limit of 10, 8
    // characters of text and 3 of them selected, room is 10 - (8 - 3) = 5.
    int const room = st.limit - (static_cast<int>(st.text.size()) - (hi - lo));
    if (static_cast<int>(insert.size()) > room) {
        // What does not fit is cut off, and the part that fits still goes in. room is negative
        // when the text is already longer than the limit, hence the max().
        insert.resize(static_cast<std::size_t>(std::max(0, room)));
        if (user)
            MessageBeep(0);
        // Gives up only if nothing would change. With a selection the edit goes on and still
        // deletes it, even when no character fits.
        if (insert.empty() && lo == hi) {
            notify(window, EN_MAXTEXT);
            return false;
        }
    }
    // user is false for EM_REPLACESEL, which therefore makes no undo snapshot, does not beep and
    // sends neither EN_UPDATE nor EN_CHANGE.
    if (user)
        remember_undo(st);
    st.text.replace(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo), insert);
    st.caret = st.anchor = lo + static_cast<int>(insert.size());
    st.modified = true;
    refresh(window, st);
    if (user) {
        // Sent only after refresh(), so a parent that reads the text or the selection in its
        // handler finds them up to date.
        notify(window, EN_UPDATE);
        notify(window, EN_CHANGE);
    }
    return true;
}

std::string selected(EditState const& st)
{
    int const lo = std::min(st.anchor, st.caret);
    int const hi = std::max(st.anchor, st.caret);
    return st.text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
}

// selected() returns the real text and not the stars, so a password control must refuse here and
// in cut().
void copy(HWND window, EditState const& st)
{
    if (st.anchor == st.caret || (style_of(window) & ES_PASSWORD))
        return;
    put_clipboard_text(window, selected(st));
}

void cut(HWND window, EditState& st)
{
    if (st.anchor == st.caret || st.read_only || (style_of(window) & ES_PASSWORD))
        return;
    // The text is removed only once the clipboard has taken it, so a failed copy loses nothing.
    if (put_clipboard_text(window, selected(st)))
        replace_selection(window, st, "", true);
}

void paste(HWND window, EditState& st)
{
    if (st.read_only)
        return;
    std::optional<std::string> const text = clipboard_text(window);
    if (!text) {
        MessageBeep(0);
        return;
    }
    // Pasted text passes through replace_selection like typed text, so line breaks, letter case
    // and the limit are treated the same way.
    replace_selection(window, st, *text, true);
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Moves the caret to a clamped offset. With extend the anchor stays behind and the selection grows
// or shrinks; otherwise both ends meet and the selection is gone.
void move_caret(HWND window, EditState& st, int to, bool extend)
{
    st.caret = std::clamp(to, 0, static_cast<int>(st.text.size()));
    if (!extend)
        st.anchor = st.caret;
    refresh(window, st);
}

// The offset a step left or right lands on, keeping "\r\n" whole.
int step(EditState const& st, int from, int direction)
{
    // In "a\r\nb" a step right from 1 first gives 2, between the two break characters, and goes on
    // to 3. A step left from 3 first gives 2 and goes back to 1. At either end of the text the
    // offset stays where it is.
    int const n = static_cast<int>(st.text.size());
    int to = std::clamp(from + direction, 0, n);
    if (direction < 0 && to > 0 && st.text[static_cast<std::size_t>(to)] == '\n' &&
        st.text[static_cast<std::size_t>(to - 1)] == '\r')
        --to;
    if (direction > 0 && to < n && to > 0 && st.text[static_cast<std::size_t>(to - 1)] == '\r' &&
        st.text[static_cast<std::size_t>(to)] == '\n')
        ++to;
    return to;
}

void on_keydown(HWND window, EditState& st, UINT key)
{
    bool const shift = GetKeyState(VK_SHIFT) < 0;
    bool const control = GetKeyState(VK_CONTROL) < 0;
    int const line = line_of(st, st.caret);
    // l refers into st.lines, which refresh() rebuilds. It may be read for the arguments of
    // move_caret, but not after that call.
    Line const& l = st.lines[static_cast<std::size_t>(line)];
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
        int const dir = key == VK_LEFT ? -1 : 1;
        // A plain arrow key with a selection drops the selection and puts the caret at its left or
        // right edge, without a further step.
        if (!shift && st.anchor != st.caret && !control) {
            move_caret(window, st, dir < 0 ? std::min(st.anchor, st.caret) : std::max(st.anchor, st.caret), false);
            return;
        }
        int to = step(st, st.caret, dir);
        if (control) {
            int const n = static_cast<int>(st.text.size());
            to = st.caret;
            // Moving left passes blanks and punctuation first and then a word, so it stops at the
            // start of a word. Moving right passes the word first and then what follows it: in
            // "foo, bar" it goes from 0 over offset 3 to 5, and left from 8 goes back to 5.
            if (dir < 0) {
                while (to > 0 && !is_word_char(st.text[static_cast<std::size_t>(to - 1)]))
                    --to;
                while (to > 0 && is_word_char(st.text[static_cast<std::size_t>(to - 1)]))
                    --to;
            } else {
                while (to < n && is_word_char(st.text[static_cast<std::size_t>(to)]))
                    ++to;
                while (to < n && !is_word_char(st.text[static_cast<std::size_t>(to)]))
                    ++to;
            }
        }
        move_caret(window, st, to, shift);
        return;
    }
    case VK_HOME:
        move_caret(window, st, control ? 0 : l.start, shift);
        return;
    case VK_END:
        move_caret(window, st, control ? static_cast<int>(st.text.size()) : l.end, shift);
        return;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
        if (!multiline(window))
            return;
        int const page = visible_lines(window, st);
        int const delta = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -page : page;
        int const target_line = std::clamp(line + delta, 0, static_cast<int>(st.lines.size()) - 1);
        // Taken before first_line changes, because the point depends on it. Only x is used, as the
        // column to keep; no column is remembered between keys, so passing through a short line
        // moves the caret left for good.
        POINT const p = caret_point(window, st);
        Measure m(window);
        RECT const area = text_area(window, st);
        // The target line is scrolled into view first, so that y lies inside the text area and
        // offset_at turns it back into the same line.
        if (target_line < st.first_line)
            st.first_line = target_line;
        if (target_line >= st.first_line + page)
            st.first_line = target_line - page + 1;
        int const y = area.top + (target_line - st.first_line) * m.height();
        move_caret(window, st, offset_at(window, st, p.x, y), shift);
        return;
    }
    case VK_DELETE:
        if (st.read_only)
            return;
        if (shift) {
            cut(window, st);
            return;
        }
        if (st.anchor == st.caret) {
            if (st.caret >= static_cast<int>(st.text.size()))
                return;
            // With no selection, the next character or the whole "\r\n" is selected first.
            // Deleting is then the same replacement by nothing as for a selection.
            st.anchor = step(st, st.caret, 1);
        }
        replace_selection(window, st, "", true);
        return;
    case VK_INSERT:
        if (control)
            copy(window, st);
        else if (shift)
            paste(window, st);
        return;
    default:
        return;
    }
}

void on_char(HWND window, EditState& st, char c)
{
    switch (c) {
    case 3: // Ctrl+C
        copy(window, st);
        return;
    case 24: // Ctrl+X
        cut(window, st);
        return;
    case 22: // Ctrl+V
        paste(window, st);
        return;
    case 26: // Ctrl+Z
        // Goes through the window procedure, so the key and the EM_UNDO message share one
        // implementation.
        SendMessage(window, EM_UNDO, 0, 0);
        return;
    case '\b':
        if (st.read_only)
            return;
        if (st.anchor == st.caret) {
            if (st.caret == 0)
                return;
            // Backspace selects the character before the caret, or a whole "\r\n", and then
            // removes it as a selection.
            st.anchor = step(st, st.caret, -1);
        }
        replace_selection(window, st, "", true);
        return;
    case '\r':
    case '\n':
        // Enter inserts the pair "\r\n", which layout() and step() treat as one break.
        if (multiline(window) && !st.read_only)
            replace_selection(window, st, "\r\n", true);
        return;
    case '\t':
        if (multiline(window) && !st.read_only)
            replace_selection(window, st, "\t", true);
        return;
    default:
        // Drops the remaining control characters. Through the unsigned cast, bytes from 128 up
        // count as large; as negative chars they would be dropped too.
        if (static_cast<unsigned char>(c) < 32 || st.read_only)
            return;
        replace_selection(window, st, std::string(1, c), true);
        return;
    }
}

// Moves the view and leaves the caret's offset alone. It does not call refresh(), because
// scroll_to_caret would pull the view straight back to the caret.
void scroll_lines(HWND window, EditState& st, int first)
{
    int const max_first = std::max(0, static_cast<int>(st.lines.size()) - visible_lines(window, st));
    first = std::clamp(first, 0, max_first);
    if (first == st.first_line)
        return;
    st.first_line = first;
    update_bar(window, st);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    place_caret(window, st);
}

} // namespace

LRESULT edit_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_NCCREATE has made the entry and again after WM_NCDESTROY, so each handler
    // tests it before use.
    EditState* st = edits().get(window);
    switch (message) {
    case WM_NCCREATE: {
        EditState& s = edits().make(window);
        auto const* cs = reinterpret_cast<CREATESTRUCT const*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            s.text = cs->lpszName;
        s.read_only = cs && (cs->style & ES_READONLY);
        // Without a break, find_first_of returns npos and substr keeps the whole text.
        if (cs && !(cs->style & ES_MULTILINE))
            s.text = s.text.substr(0, s.text.find_first_of("\r\n"));
        return TRUE;
    }
    case WM_CREATE: {
        // Returning -1 from WM_CREATE makes the creation of the window fail.
        if (!st)
            return -1;
        if ((style_of(window) & ES_MULTILINE) && (style_of(window) & WS_VSCROLL)) {
            RECT client{};
            GetClientRect(window, &client);
            int const w = GetSystemMetrics(SM_CXVSCROLL);
            st->bar = CreateWindow("scrollbar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, client.right - w, 0, w,
                                   client.bottom, window, 0, GetWindowInstance(window), nullptr);
            set_own_vertical_bar(window, st->bar);
        }
        // The bar has to exist by now, because text_area subtracts its width and lines would
        // otherwise be wrapped too wide.
        layout(window, *st);
        update_bar(window, *st);
        return 0;
    }
    case WM_NCDESTROY:
        set_own_vertical_bar(window, 0);
        edits().drop(window);
        forget_font(window);
        return 0;
    case WM_SIZE:
        if (st) {
            // The bar is moved to the new right edge, and then the lines are wrapped anew for the
            // new width.
            if (st->bar) {
                int const w = GetSystemMetrics(SM_CXVSCROLL);
                MoveWindow(st->bar, LOWORD(lParam) - w, 0, w, HIWORD(lParam), TRUE);
            }
            layout(window, *st);
            update_bar(window, *st);
        }
        return 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        // Only then does Enter reach the control. Otherwise the dialog manager keeps it for the
        // default button.
        if (multiline(window) && (style_of(window) & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFONT:
        set_font(window, wParam);
        if (st) {
            // Wrapping depends on character widths, so a new font can move every line break.
            layout(window, *st);
            if (lParam)
                InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_GETFONT:
        return font_of(window);
    case WM_SETTEXT:
        if (!st)
            return FALSE;
        st->text = lParam ? reinterpret_cast<char const*>(lParam) : "";
        if (!multiline(window))
            st->text = st->text.substr(0, st->text.find_first_of("\r\n"));
        // New text starts afresh: no selection, scrolled to the beginning, unmodified and with
        // nothing to undo.
        st->anchor = st->caret = 0;
        st->scroll_x = 0;
        st->first_line = 0;
        st->modified = false;
        st->can_undo = false;
        refresh(window, *st);
        notify(window, EN_CHANGE);
        return TRUE;
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!st || !buffer || wParam == 0)
            return 0;
        // The buffer size in wParam counts the closing zero. With wParam 5 and a text of 7
        // characters, 4 are copied and buffer[4] gets the zero. Size 0 is turned away above, since
        // wParam - 1 would wrap round.
        int const n = std::min<int>(wParam - 1, static_cast<int>(st->text.size()));
        std::memcpy(buffer, st->text.data(), static_cast<std::size_t>(n));
        buffer[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH:
        return st ? static_cast<LRESULT>(st->text.size()) : 0;
    case WM_ERASEBKGND:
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
        if (st) {
            Measure m(window);
            // The caret is made as tall as the current font and placed before it is shown, so it
            // does not flash at an old position. It is destroyed when the focus goes, because
            // other windows share it.
            CreateCaret(window, 0, 1, m.height());
            place_caret(window, *st);
            ShowCaret(window);
            InvalidateRect(window, nullptr, FALSE);
            notify(window, EN_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        if (st) {
            st->selecting = false;
            DestroyCaret();
            InvalidateRect(window, nullptr, FALSE);
            notify(window, EN_KILLFOCUS);
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (!st)
            return 0;
        if (GetFocus() != window)
            SetFocus(window);
        // SetFocus runs the handlers of this and other windows, which may destroy the control, so
        // the state is looked up again.
        st = edits().get(window);
        if (!st)
            return 0;
        // Signed, because while the mouse is captured the pointer may be left of or above the
        // control.
        int const x = static_cast<std::int16_t>(LOWORD(lParam));
        int const y = static_cast<std::int16_t>(HIWORD(lParam));
        int const at = offset_at(window, *st, x, y);
        if (message == WM_LBUTTONDBLCLK) {
            // Widens from the clicked offset in both directions over word characters. If there are
            // none on either side, a and b stay equal and nothing is selected.
            int a = at, b = at;
            while (a > 0 && is_word_char(st->text[static_cast<std::size_t>(a - 1)]))
                --a;
            while (b < static_cast<int>(st->text.size()) && is_word_char(st->text[static_cast<std::size_t>(b)]))
                ++b;
            st->anchor = a;
            st->caret = b;
            refresh(window, *st);
            return 0;
        }
        move_caret(window, *st, at, (wParam & MK_SHIFT) != 0);
        st->selecting = true;
        // Capture keeps the moves coming while the pointer is dragged outside the control.
        SetCapture(window);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (st && st->selecting) {
            int const x = static_cast<std::int16_t>(LOWORD(lParam));
            int const y = static_cast<std::int16_t>(HIWORD(lParam));
            int const at = offset_at(window, *st, x, y);
            // Each move of the caret lays out and repaints the control, so mouse moves within the
            // same offset are skipped.
            if (at != st->caret)
                move_caret(window, *st, at, true);
        }
        return 0;
    case WM_LBUTTONUP:
        if (st && st->selecting) {
            st->selecting = false;
            if (GetCapture() == window)
                ReleaseCapture();
        }
        return 0;
    case WM_KEYDOWN:
        if (st)
            on_keydown(window, *st, wParam);
        return 0;
    case WM_CHAR:
        if (st)
            on_char(window, *st, static_cast<char>(wParam));
        return 0;
    case WM_VSCROLL:
        if (st) {
            int const page = visible_lines(window, *st);
            // An empty result means there is no position to go to; scroll_lines clamps any other
            // to the valid range.
            if (auto target = vertical_scroll_target(wParam, lParam, st->first_line, page,
                                                     static_cast<int>(st->lines.size())))
                scroll_lines(window, *st, *target);
        }
        return 0;
    case EM_GETSEL:
        if (!st)
            return 0;
        return MAKELONG(static_cast<WORD>(std::min(st->anchor, st->caret)),
                        static_cast<WORD>(std::max(st->anchor, st->caret)));
    case EM_SETSEL: {
        if (!st)
            return 0;
        int const n = static_cast<int>(st->text.size());
        int a = static_cast<std::int16_t>(LOWORD(lParam));
        int b = static_cast<std::int16_t>(HIWORD(lParam));
        // A negative or too large offset stands for the end of the text, so the pair 0 and -1
        // selects everything, with the caret at the end.
        if (a < 0 || a > n)
            a = n;
        if (b < 0 || b > n)
            b = n;
        st->anchor = a;
        st->caret = b;
        refresh(window, *st);
        return TRUE;
    }
    case EM_REPLACESEL:
        if (st)
            replace_selection(window, *st, lParam ? reinterpret_cast<char const*>(lParam) : "", false);
        return 0;
    case EM_LIMITTEXT:
        // Zero brings back the default limit. Text that is already longer is not shortened.
        if (st)
            st->limit = wParam ? static_cast<int>(wParam) : 30000;
        return 0;
    case EM_GETMODIFY:
        return st && st->modified;
    case EM_SETMODIFY:
        if (st)
            st->modified = wParam != 0;
        return 0;
    case EM_GETLINECOUNT:
        return st ? static_cast<LRESULT>(st->lines.size()) : 0;
    case EM_LINEINDEX: {
        if (!st)
            return -1;
        // A negative index means the line with the caret. The result is the offset where the line
        // starts, or -1 if there is no such line.
        int const line = static_cast<std::int16_t>(wParam) < 0 ? line_of(*st, st->caret)
                                                                : static_cast<std::int16_t>(wParam);
        if (line >= static_cast<int>(st->lines.size()))
            return -1;
        return st->lines[static_cast<std::size_t>(line)].start;
    }
    case EM_LINEFROMCHAR: {
        if (!st)
            return 0;
        int const at = static_cast<std::int16_t>(wParam) < 0 ? st->caret : static_cast<std::int16_t>(wParam);
        return line_of(*st, at);
    }
    case EM_LINELENGTH: {
        if (!st)
            return 0;
        // wParam is an offset into the text, not a line number; the line that contains it is
        // measured, without its break.
        int const at = static_cast<std::int16_t>(wParam) < 0 ? st->caret : static_cast<std::int16_t>(wParam);
        Line const& l = st->lines[static_cast<std::size_t>(line_of(*st, at))];
        return l.end - l.start;
    }
    case EM_GETLINE: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!st || !buffer || wParam >= st->lines.size())
            return 0;
        // The caller puts the buffer's size into its first WORD, which has to be read before the
        // text overwrites it. memcpy is used because the buffer need not be aligned. No closing
        // zero is written, so the caller must go by the returned length.
        WORD size = 0;
        std::memcpy(&size, buffer, sizeof size);
        Line const& l = st->lines[wParam];
        int const n = std::min<int>(size, l.end - l.start);
        std::memcpy(buffer, st->text.data() + l.start, static_cast<std::size_t>(n));
        return n;
    }
    case EM_GETFIRSTVISIBLELINE:
        return st ? st->first_line : 0;
    case EM_LINESCROLL:
        // The low word is a signed number of lines, and a negative one scrolls up.
        if (st && multiline(window))
            scroll_lines(window, *st, st->first_line + static_cast<std::int16_t>(LOWORD(lParam)));
        return TRUE;
    case EM_CANUNDO:
        return st && st->can_undo;
    case EM_UNDO:
    case WM_UNDO:
        if (st && st->can_undo) {
            // The current state becomes the new snapshot, so a second undo restores what the first
            // one took back. After typing "c" behind "ab", undo gives "ab" and undoing again gives
            // "abc".
            std::string const text = st->text;
            int const a = st->anchor, c = st->caret;
            st->text = st->undo_text;
            st->anchor = st->undo_anchor;
            st->caret = st->undo_caret;
            st->undo_text = text;
            st->undo_anchor = a;
            st->undo_caret = c;
            st->modified = true;
            refresh(window, *st);
            notify(window, EN_CHANGE);
            return TRUE;
        }
        return FALSE;
    case EM_SETREADONLY:
        if (st) {
            // The editing code tests the read_only field, while others may read the window style,
            // so both are changed together.
            st->read_only = wParam != 0;
            DWORD const style = style_of(window);
            SetWindowLong(window, GWL_STYLE, static_cast<LONG>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
        }
        return TRUE;
    case EM_GETRECT:
        if (st && lParam)
            *reinterpret_cast<RECT*>(lParam) = text_area(window, *st);
        return 0;
    case WM_CUT:
        if (st)
            cut(window, *st);
        return 0;
    case WM_COPY:
        if (st)
            copy(window, *st);
        return 0;
    case WM_PASTE:
        if (st)
            paste(window, *st);
        return 0;
    case WM_CLEAR:
        // Without a selection nothing may happen here: replace_selection would still mark the text
        // as modified and overwrite the undo snapshot.
        if (st && !st->read_only && st->anchor != st->caret)
            replace_selection(window, *st, "", true);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

} // namespace platform::dialog::detail
