// The resource compiler: readable text files become the module's strings, menus,
// accelerators, dialog templates and pictures.
#include "kernel/kernel_internal.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace platform::kernel::detail {

namespace {

// Turns the text of a resource file into strings and resources of a Module, in one pass from top
// to bottom. Parser fetches a line and tokenize cuts it into bare words and quoted texts;
// statement then picks a method by the first word. That method reads its own lines up to END,
// builds its result locally and hands it to add. Position, tokens and error text are members
// shared by these methods, so fetching a line replaces the tokens of the one before. A statement
// that fails ends the run, and what was added earlier stays in the module.
struct Token {
    // Tells "12" in quotes from a bare 12: a string entry needs a bare number first and a quoted
    // text second.
    bool quoted = false;
    std::string text;
};

std::string upper(std::string text)
{
    // toupper takes no negative value other than EOF, so a byte above 0x7F must go through
    // unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// For example, ITEM 101 "Open\tF3" gives two bare tokens and one quoted token with a real tab in
// it. A quote also ends a bare word, so a"b" is two tokens, and empty quotes give an empty quoted
// token.
bool tokenize(std::string const& line, std::vector<Token>& tokens, std::string& error)
{
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        char const c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            Token t{true, {}};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                // Escapes are resolved before the next closing quote is looked for, so \" does not
                // end the text. A backslash at the very end of the line stands for itself, and the
                // text is then reported as unterminated.
                if (ch == '\\' && i < line.size()) {
                    char const e = line[i++];
                    switch (e) {
                    case 'n':
                        ch = '\n';
                        break;
                    case 'r':
                        ch = '\r';
                        break;
                    case 't':
                        ch = '\t';
                        break;
                    case '\\':
                    case '"':
                        ch = e;
                        break;
                    default:
                        error = std::string("unknown escape \\") + e;
                        return false;
                    }
                }
                t.text += ch;
            }
            if (!closed) {
                error = "unterminated text";
                return false;
            }
            tokens.push_back(std::move(t));
            continue;
        }
        // The character here is neither blank nor quote, so the loop below takes at least one and
        // the scan always moves on.
        Token t;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"')
            t.text += line[i++];
        tokens.push_back(std::move(t));
    }
    return true;
}

bool number(std::string const& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 accepts the C notations: 0x10 is 16, 010 is 8, and a minus sign is allowed.
    value = std::strtol(text.c_str(), &end, 0);
    // The whole text has to be used up, so "12a" is no number. The value may have been written
    // even when this returns false.
    return end && *end == 0;
}

struct Flag {
    char const* name;
    DWORD value;
};

// Names of different control classes share values, since the low bits mean something else for each
// class: BS_RADIOBUTTON and ES_MULTILINE are both 0x4. The button kinds are numbers and not bits,
// so joining two of them gives a third: BS_DEFPUSHBUTTON with BS_CHECKBOX is 0x3, which is
// BS_AUTOCHECKBOX.
constexpr Flag kFlags[] = {
    {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD},
    {"WS_MINIMIZE", WS_MINIMIZE}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED},
    {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_MAXIMIZE", WS_MAXIMIZE},
    {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER}, {"WS_DLGFRAME", WS_DLGFRAME},
    {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL}, {"WS_SYSMENU", WS_SYSMENU},
    {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP}, {"WS_TABSTOP", WS_TABSTOP},
    {"WS_MINIMIZEBOX", WS_MINIMIZEBOX}, {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
    {"DS_ABSALIGN", DS_ABSALIGN}, {"DS_SYSMODAL", DS_SYSMODAL}, {"DS_LOCALEDIT", DS_LOCALEDIT},
    {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_NOIDLEMSG", DS_NOIDLEMSG},
    {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
    {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
    {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
    {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
    {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100}, {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800},
    {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
    {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
    {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_NOPREFIX", 0x80},
    {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_AUTOHSCROLL", 0x40},
    {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200}, {"CBS_DISABLENOSCROLL", 0x800},
    {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
    {"LBS_HASSTRINGS", 0x40}, {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100},
    {"LBS_MULTICOLUMN", 0x200}, {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800},
    {"LBS_DISABLENOSCROLL", 0x1000}, {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1}, {"SBS_TOPALIGN", 0x2},
    {"SBS_LEFTALIGN", 0x2},
};

// Reads the tokens from the given index to the end of the line as one style value. Names and plain
// numbers may be mixed.
bool flags(std::vector<Token> const& tokens, std::size_t from, DWORD& value, std::string& error)
{
    // Starting from zero means that no words give a style of 0, and that a second STYLE line
    // replaces the first instead of adding to it.
    value = 0;
    // The tokens are joined and split again because a bar may stand alone or inside a token:
    // WS_CHILD|WS_VISIBLE and WS_CHILD | WS_VISIBLE give the same two words.
    std::string joined;
    for (std::size_t i = from; i < tokens.size(); ++i)
        joined += tokens[i].text + " ";
    std::string word;
    std::vector<std::string> words;
    for (char c : joined) {
        if (c == '|' || c == ' ') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    for (auto const& w : words) {
        long n = 0;
        if (number(w, n)) {
            value |= static_cast<DWORD>(n);
            continue;
        }
        bool found = false;
        for (Flag const& f : kFlags)
            if (upper(w) == f.name) {
                value |= f.value;
                found = true;
            }
        if (!found) {
            error = "unknown style flag " + w;
            return false;
        }
    }
    return true;
}

struct KeyName {
    char const* name;
    WORD key;
};
constexpr KeyName kKeys[] = {
    {"BACK", VK_BACK},    {"TAB", VK_TAB},       {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE},
    {"SPACE", VK_SPACE},  {"PRIOR", VK_PRIOR},   {"PAGEUP", VK_PRIOR},  {"NEXT", VK_NEXT},
    {"PAGEDOWN", VK_NEXT}, {"END", VK_END},      {"HOME", VK_HOME},     {"LEFT", VK_LEFT},
    {"UP", VK_UP},        {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},     {"INSERT", VK_INSERT},
    {"DELETE", VK_DELETE}, {"HELP", VK_HELP},
};

// Takes a letter or digit, a function key or a name from the table, in any case. A single F is the
// letter, because the one-character test comes before the function keys.
bool key_of(std::string const& text, WORD& key)
{
    std::string const u = upper(text);
    if (u.size() == 1 && std::isalnum(static_cast<unsigned char>(u[0]))) {
        // Letters and digits are their own key codes, the letters in upper case: a and A both give
        // 0x41.
        key = static_cast<WORD>(u[0]);
        return true;
    }
    if (u.size() >= 2 && u[0] == 'F') {
        long n = 0;
        // F5 gives VK_F1 + 4. A number outside 1 to 24 falls through to the table, finds no name
        // there and is refused.
        if (number(u.substr(1), n) && n >= 1 && n <= 24) {
            key = static_cast<WORD>(VK_F1 + n - 1);
            return true;
        }
    }
    for (KeyName const& k : kKeys)
        if (u == k.name) {
            key = k.key;
            return true;
        }
    return false;
}

// One character is one pixel: a hexadecimal digit in either case is a color from 0 to 15, the dot
// and the tilde are the two special values, and -1 marks a character that is no pixel.
int picture_index(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c == '.')
        return res::Picture::kTransparent;
    if (c == '~')
        return res::Picture::kInverted;
    return -1;
}

// Serves one file and is used once. It copies the text but keeps a reference to the module, which
// has to outlive it.
class Parser {
public:
    Parser(Module& module, ResourceFile const& file) : m_module(module), m_text(file.text ? file.text : "") {}

    bool run(std::string& error)
    {
        // next_line counts lines as it goes, so the number put in the message is that of the line
        // last read. Inside a block this is the faulty line, not the header.
        while (next_line()) {
            if (m_tokens.empty())
                continue;
            if (!statement()) {
                error = "line " + std::to_string(m_line) + ": " + m_error;
                return false;
            }
        }
        return true;
    }

private:
    // Stores the reason and returns false, so that a caller can refuse a line in one return
    // statement.
    bool fail(std::string what)
    {
        m_error = std::move(what);
        return false;
    }

    bool next_line()
    {
        // The position may equal the size once: that is the empty line after a final newline. Past
        // the size, the text is used up.
        while (m_pos <= m_text.size()) {
            std::size_t end = m_text.find('\n', m_pos);
            // A last line without a newline ends with the text. For the text "END" the end is 3
            // and the position becomes 4, beyond the size of 3, so the next call returns false.
            if (end == std::string::npos)
                end = m_text.size();
            m_current = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
            ++m_line;
            // A # starts a comment just as the first character after blanks; later in a line it is
            // part of a word. Skipped lines have been counted already, so the numbers in messages
            // match the file.
            std::size_t first = m_current.find_first_not_of(" \t\r");
            if (first == std::string::npos || m_current[first] == '#') {
                m_tokens.clear();
                continue;
            }
            std::string error;
            if (!tokenize(m_current, m_tokens, error)) {
                m_tokens.clear();
                m_bad_line = error;
            } else {
                m_bad_line.clear();
            }
            return true;
        }
        return false;
    }

    // Fetches the next line inside a block, where running out of text is an error because END is
    // still due.
    bool need_line(char const* what)
    {
        for (;;) {
            if (!next_line())
                return fail(std::string("the file ends inside ") + what);
            // Tested before the tokens, since a line that could not be cut leaves none and would
            // be passed over as empty.
            if (!m_bad_line.empty())
                return fail(m_bad_line);
            if (!m_tokens.empty())
                return true;
        }
    }

    // Called once the block's END line has been read, so a block that fails leaves no half-built
    // resource behind. The caller fills in data through the returned reference.
    Resource& add(Kind kind, std::string const& name, std::size_t first_line_pos)
    {
        auto r = std::make_unique<Resource>();
        r->kind = kind;
        long n = 0;
        // A name that reads as a number from 0 to 65535 becomes the id, so 0x10 and 16 are the
        // same resource. Anything else, 70000 included, is kept as a name in upper case.
        if (number(name, n) && n >= 0 && n <= 0xFFFF)
            r->id = static_cast<WORD>(n);
        else
            r->name = upper(name);
        // The position is now just past END, so the definition holds the source text from the
        // header line to END. When END is the last line without a newline, the length is one too
        // many and substr cuts it.
        r->definition = m_text.substr(first_line_pos, m_pos - first_line_pos);
        // Each resource has its own allocation, so its address stays the same when the vector
        // grows.
        m_module.resources.push_back(std::move(r));
        return *m_module.resources.back();
    }

    // Handles a line outside any block: either a string entry, which begins with a bare number, or
    // the header of a resource.
    bool statement()
    {
        if (!m_bad_line.empty())
            return fail(m_bad_line);
        std::string const head = upper(m_tokens[0].text);
        long id = 0;
        if (!m_tokens[0].quoted && number(m_tokens[0].text, id)) {
            if (m_tokens.size() != 2 || !m_tokens[1].quoted || id < 0 || id > 0xFFFF)
                return fail("a string entry is a number and a quoted text");
            // emplace leaves an existing entry alone and reports it, so a repeated number is
            // refused. Strings the module already held before this file count too.
            if (!m_module.strings.emplace(static_cast<UINT>(id), m_tokens[1].text).second)
                return fail("string " + std::to_string(id) + " is defined twice");
            return true;
        }
        if (m_tokens.size() < 2)
            return fail("a resource needs a name");
        // Where the header line begins, worked out before the block's lines move the position. For
        // a line of 14 characters at 100 the position is 115, and 115 - 14 - 1 is 100.
        std::size_t const start = m_pos - m_current.size() - 1;
        // A copy and not a reference: the block's first need_line replaces the tokens, while add
        // uses the name after END.
        std::string const name = m_tokens[1].text;
        if (head == "MENU")
            return menu(name, start);
        if (head == "ACCELERATORS")
            return accelerators(name, start);
        if (head == "DIALOG")
            return dialog(name, start);
        if (head == "BITMAP")
            return picture(Kind::Bitmap, name, start);
        if (head == "ICON")
            return picture(Kind::Icon, name, start);
        if (head == "CURSOR")
            return picture(Kind::Cursor, name, start);
        return fail("unknown statement " + m_tokens[0].text);
    }

    // Adds to the flags already in f, so the MF_POPUP set for a popup is kept. A word that is no
    // flag fails the line.
    bool item_flags(std::size_t from, UINT& f)
    {
        for (std::size_t i = from; i < m_tokens.size(); ++i) {
            std::string const u = upper(m_tokens[i].text);
            if (u == "GRAYED")
                f |= MF_GRAYED;
            else if (u == "INACTIVE")
                f |= MF_DISABLED;
            else if (u == "CHECKED")
                f |= MF_CHECKED;
            else
                return fail("unknown menu flag " + m_tokens[i].text);
        }
        return true;
    }

    // Reads items until the END of its own level. A popup calls this again for its contents, so
    // every POPUP needs an END of its own besides the one that closes the menu.
    bool menu_items(std::vector<res::MenuItem>& items)
    {
        for (;;) {
            if (!need_line("a menu"))
                return false;
            std::string const head = upper(m_tokens[0].text);
            if (head == "END")
                return true;
            res::MenuItem item;
            if (head == "SEPARATOR") {
                item.flags = MF_SEPARATOR;
            } else if (head == "ITEM") {
                long id = 0;
                // The token count is tested first, as the tests after it index the tokens. The
                // range keeps the id within a WORD.
                if (m_tokens.size() < 3 || !number(m_tokens[1].text, id) || !m_tokens[2].quoted || id < 0 ||
                    id > 0xFFFF)
                    return fail("a menu item is ITEM id \"text\" [flags]");
                item.id = static_cast<WORD>(id);
                item.text = m_tokens[2].text;
                if (!item_flags(3, item.flags))
                    return false;
            } else if (head == "POPUP") {
                if (m_tokens.size() < 2 || !m_tokens[1].quoted)
                    return fail("a popup is POPUP \"text\" [flags]");
                item.flags = MF_POPUP;
                item.text = m_tokens[1].text;
                // The flags must be read before the nested items, because menu_items replaces the
                // tokens of the POPUP line.
                if (!item_flags(2, item.flags) || !menu_items(item.items))
                    return false;
            } else {
                return fail("unknown menu line " + m_tokens[0].text);
            }
            items.push_back(std::move(item));
        }
    }

    bool menu(std::string const& name, std::size_t start)
    {
        res::Menu m;
        if (!menu_items(m.items))
            return false;
        add(Kind::Menu, name, start).data = std::move(m);
        return true;
    }

    // Reads lines such as F4 105 ALT: a key, the command it sends and the modifiers in any order,
    // until END.
    bool accelerators(std::string const& name, std::size_t start)
    {
        std::vector<res::Accelerator> table;
        for (;;) {
            if (!need_line("an accelerator table"))
                return false;
            if (upper(m_tokens[0].text) == "END")
                break;
            res::Accelerator a;
            long command = 0;
            // key_of writes straight into the entry, but a refused line fails the whole table, so
            // a partly filled entry is never stored.
            if (m_tokens.size() < 2 || !key_of(m_tokens[0].text, a.key) || !number(m_tokens[1].text, command) ||
                command < 0 || command > 0xFFFF)
                return fail("an accelerator is key command [SHIFT] [CONTROL] [ALT]");
            a.command = static_cast<WORD>(command);
            for (std::size_t i = 2; i < m_tokens.size(); ++i) {
                std::string const u = upper(m_tokens[i].text);
                if (u == "SHIFT")
                    a.flags |= FSHIFT;
                else if (u == "CONTROL")
                    a.flags |= FCONTROL;
                else if (u == "ALT")
                    a.flags |= FALT;
                else
                    return fail("unknown accelerator flag " + m_tokens[i].text);
            }
            table.push_back(a);
        }
        add(Kind::Accelerators, name, start).data = std::move(table);
        return true;
    }

    // Reads count numbers from consecutive tokens. Too few tokens are refused before any is read;
    // a word that is no number may leave the first part of out already written.
    bool ints(std::size_t from, int* out, int count)
    {
        if (m_tokens.size() < from + static_cast<std::size_t>(count))
            return false;
        for (int i = 0; i < count; ++i) {
            long n = 0;
            if (!number(m_tokens[from + static_cast<std::size_t>(i)].text, n))
                return false;
            out[i] = static_cast<int>(n);
        }
        return true;
    }

    bool dialog(std::string const& name, std::size_t start)
    {
        res::DialogTemplate d;
        int box[4];
        // Six tokens are the word DIALOG, the name and four numbers, and anything after them is
        // refused. ints comes first and makes sure the box is filled.
        if (!ints(2, box, 4) || m_tokens.size() != 6)
            return fail("a dialog is DIALOG name x y cx cy");
        d.x = box[0];
        d.y = box[1];
        d.cx = box[2];
        d.cy = box[3];
        // The lines may come in any order. A repeated CAPTION, STYLE or FONT replaces the earlier
        // one, while controls add up in file order.
        for (;;) {
            if (!need_line("a dialog"))
                return false;
            std::string const head = upper(m_tokens[0].text);
            if (head == "END")
                break;
            if (head == "STYLE") {
                // flags writes its message directly into m_error, so false is returned without a
                // call to fail, which would replace the reason.
                if (!flags(m_tokens, 1, d.style, m_error))
                    return false;
            } else if (head == "CAPTION") {
                if (m_tokens.size() != 2 || !m_tokens[1].quoted)
                    return fail("CAPTION \"text\"");
                d.caption = m_tokens[1].text;
            } else if (head == "FONT") {
                long points = 0;
                if (m_tokens.size() != 3 || !number(m_tokens[1].text, points) || !m_tokens[2].quoted)
                    return fail("FONT points \"face\"");
                d.font_points = static_cast<int>(points);
                d.font_face = m_tokens[2].text;
            } else if (head == "CONTROL") {
                res::DialogControl c;
                long id = 0;
                int place[4];
                // Eight tokens are the least: CONTROL, class, id, text and four numbers, at
                // indexes 0 to 7. Style words may follow from index 8, and without them the style
                // is 0.
                if (m_tokens.size() < 8 || !m_tokens[1].quoted || !number(m_tokens[2].text, id) ||
                    !m_tokens[3].quoted || !ints(4, place, 4) || id < -1 || id > 0xFFFF)
                    return fail("a control is CONTROL \"class\" id \"text\" x y cx cy [flags]");
                c.class_name = m_tokens[1].text;
                // The id -1 is let through by the range test and becomes 0xFFFF in a WORD.
                c.id = static_cast<WORD>(id);
                c.text = m_tokens[3].text;
                c.x = place[0];
                c.y = place[1];
                c.cx = place[2];
                c.cy = place[3];
                if (!flags(m_tokens, 8, c.style, m_error))
                    return false;
                d.controls.push_back(std::move(c));
            } else {
                return fail("unknown dialog line " + m_tokens[0].text);
            }
        }
        add(Kind::Dialog, name, start).data = std::move(d);
        return true;
    }

    bool picture(Kind kind, std::string const& name, std::size_t start)
    {
        res::Picture p;
        int size[4] = {0, 0, 0, 0};
        // A hot spot belongs to a cursor with both numbers given. A cursor without them keeps 0,0,
        // and a bitmap or icon with six tokens fails the count test below.
        bool const hot = kind == Kind::Cursor && m_tokens.size() == 6;
        // Limits a picture to 1024 by 1024, at most 1048576 pixels, before any row is read. Zero
        // and negative sides are refused.
        if (!ints(2, size, hot ? 4 : 2) || (m_tokens.size() != 4 && !hot) || size[0] <= 0 || size[1] <= 0 ||
            size[0] > 1024 || size[1] > 1024)
            return fail("a picture is BITMAP|ICON|CURSOR name width height [hot_x hot_y], sides 1..1024");
        p.width = size[0];
        p.height = size[1];
        p.hot_x = size[2];
        p.hot_y = size[3];
        // Rows are stored from the top, one byte per pixel with no padding: at width 16, column 3
        // of row 2 is pixel 35. Blank and # lines between rows are skipped by next_line.
        for (int row = 0; row < p.height; ++row) {
            if (!need_line("a picture"))
                return false;
            // A row is one bare word of exactly the width. A blank inside it makes two tokens, so
            // an empty pixel has to be written as a dot.
            if (m_tokens.size() != 1 || m_tokens[0].quoted ||
                static_cast<int>(m_tokens[0].text.size()) != p.width)
                return fail("picture row " + std::to_string(row) + " is not " + std::to_string(p.width) +
                            " pixels");
            for (char c : m_tokens[0].text) {
                int const index = picture_index(c);
                // A bitmap takes indexes up to 15; anything above is accepted for icons and
                // cursors alone.
                if (index < 0 || (kind == Kind::Bitmap && index > 15))
                    return fail(std::string("bad pixel '") + c + "'");
                p.pixels.push_back(static_cast<BYTE>(index));
            }
        }
        // Exactly as many rows as the height have been read, so one row too many is refused here
        // and one too few fails above, where END is taken for a row or the file ends.
        if (!need_line("a picture") || upper(m_tokens[0].text) != "END" || m_tokens.size() != 1)
            return fail("a picture ends with END after its rows");
        add(kind, name, start).data = std::move(p);
        return true;
    }

    Module& m_module;
    std::string m_text;
    // Start of the next unread line. It is one past the size of the text when the last line has
    // been read.
    std::size_t m_pos = 0;
    int m_line = 0;
    std::string m_current;
    std::vector<Token> m_tokens;
    // Carries the reason from next_line when a line could not be cut into tokens; a line that can
    // be cut clears it.
    std::string m_bad_line;
    std::string m_error;
};

} // namespace

bool parse_resource_file(Module& module, ResourceFile const& file, std::string& error)
{
    Parser parser(module, file);
    if (parser.run(error))
        return true;
    error = std::string(file.name ? file.name : "?") + ": " + error;
    return false;
}

} // namespace platform::kernel::detail
