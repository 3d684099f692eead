// The Properties dialog (label, description, picture, the size and format lines, Play
// and Stop through the main window) and the drag of the picture onto other applications.
#include "program_fixture.h"

#include "engine/engine.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "props/picture_control.h"
#include "props/properties_dialog.h"
#include "sndfile/conversion.h"
#include "wave_builder.h"

#include <cstring>
#include <fstream>
#include <functional>

namespace {

constexpr UINT kPropertiesCommand = 109;

// The dialog tests queue their steps with script() and then call open_properties(), which blocks
// in the dialog's own loop while the steps run inside it. A step has to close the dialog;
// otherwise the script's closing step cancels it and records a failure. The drag tests open no
// dialog and work on the main window's picture control.
class Properties : public Program {
protected:
    // Opens the dialog from the File menu's command; returns when it has closed.
    void open_properties() { SendMessage(App.hwndApp, WM_COMMAND, kPropertiesCommand, 0); }

    static std::string text(HWND d, int id)
    {
        char buffer[1100] = {};
        GetDlgItemText(d, id, buffer, sizeof buffer);
        return buffer;
    }
    // Clicks the middle of the control through the host's mouse, so the press takes the same way
    // as a user's and a disabled or covered control is not bypassed.
    void click(HWND control)
    {
        RECT r{};
        GetClientRect(control, &r);
        host.click(platform::host::HeadlessHost::at(control, r.right / 2, r.bottom / 2));
    }
    // Looks the control up in whichever modal dialog is open at the moment of the call, so it
    // belongs inside a script step.
    void click(int id) { click(GetDlgItem(dialog(), id)); }

    // Set Picture, then the file dialog takes `path` (typed into its name box).
    std::vector<std::function<void()>> set_picture_steps(std::string const& path)
    {
        // Two steps, not one, because the file dialog opens only after the click has been handled;
        // the gap between steps gives it that time. Callers must queue both in order, as the
        // second relies on m_properties from the first. The path is captured by value, so the
        // steps outlive the vector they are taken from.
        return {[this] {
                    m_properties = dialog();
                    click(336);
                },
                [this, path] {
                    // The file dialog keeps the Properties dialog from taking input.
                    EXPECT_NE(dialog(), m_properties);
                    EXPECT_FALSE(IsWindowEnabled(m_properties));
                    // Alt+N moves to the name box, and the carriage return after the path accepts
                    // the dialog.
                    host.key_down(VK_MENU);
                    host.key('N');
                    host.key_up(VK_MENU);
                    host.type(path + "\r");
                }};
    }

    // A 24-bit bitmap file of `width` x `height` pixels.
    std::string write_bmp(std::string const& name, int width, int height)
    {
        // Rows of a bitmap are padded to a multiple of 4 bytes. A width of 40 gives 960 bits, (960
        // + 31) / 32 = 30 words, 120 bytes; a width of 3 would give 12 bytes for 9 bytes of
        // colour.
        int const row = ((width * 24 + 31) / 32) * 4;
        Bytes info;
        // The 40-byte info header: its own size, width, height, one plane, 24 bits a pixel, then
        // six zero fields, of which the first means uncompressed.
        put32(info, 40);
        put32(info, static_cast<std::uint32_t>(width));
        put32(info, static_cast<std::uint32_t>(height));
        put16(info, 1);
        put16(info, 24);
        for (int i = 0; i < 6; ++i)
            put32(info, 0);
        Bytes file{'B', 'M'};
        // The 14-byte file header gives the total size and the offset of the pixels. That offset
        // is 54, right after both headers, since 24-bit pixels need no colour table. For 40 x 20
        // the total is 54 + 2400 = 2454.
        put32(file, static_cast<std::uint32_t>(14 + 40 + row * height));
        put32(file, 0);
        put32(file, 14 + 40);
        file = file + info + Bytes(static_cast<std::size_t>(row * height), 0x80);
        auto const path = m_dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return path.string();
    }

    // The block starts at the info header, without the 14 bytes a file has in front, so the width
    // is at offset 4, after the size field.
    static int dib_width(HGLOBAL dib)
    {
        Bytes const bytes = bytes_of(dib, 40);
        return static_cast<int>(get32(bytes, 4));
    }
    // The Properties dialog as the first picture step found it, kept so that the second can tell
    // the file dialog from it.
    HWND m_properties = 0;
    // For a GDI bitmap handle, as the preview and the main window use; a picture in global memory
    // goes to dib_width instead.
    static int bitmap_width(HBITMAP bitmap)
    {
        BITMAP info{};
        GetObject(bitmap, sizeof info, &info);
        return info.bmWidth;
    }
};

// One sound and the lines expected for it. Null lines mark a compressed sound, for which only the
// endings of the two lines are checked.
struct LinesCase {
    const char* what;
    SoundFormat format;
    std::size_t bytes;
    const char* size_line;
    const char* format_line;
};

TEST_F(Properties, TheSizeAndFormatLinesOfPcmAndCompressedSounds)
{
    ASSERT_TRUE(start());
    SoundFormat const vtpcm = CompressedFormat(COMP_VTPCM_LOW, 8000);
    SoundFormat const adpcm = CompressedFormat(COMP_ADPCM, 11025);
    // Both lines cut their numbers: 1000000 / 1024 is 976.6 and shows as 976, 1023 bytes show as 0
    // K, and 5510 Hz shows as 5 kHz. The compressed sounds are a whole number of blocks long.
    const LinesCase cases[] = {
        {"16-bit stereo 22050 Hz", pcm_format(2, 16, 22050), 1000000, "Size: 976 K bytes           ",
         "16 bit samples at 22 kHz      Stereo"},
        {"8-bit mono 5510 Hz", pcm_format(1, 8, 5510), 1023, "Size: 0 K bytes           ",
         "8 bit samples at 5 kHz      Mono"},
        {"VTPCM", vtpcm, static_cast<std::size_t>(vtpcm.nBlockAlign) * 40, nullptr, nullptr},
        {"ADPCM", adpcm, static_cast<std::size_t>(adpcm.nBlockAlign) * 4, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load_document(c.format, Bytes(c.bytes, 0));
        // Filled in by the step while the dialog is open and compared after it has closed. If the
        // dialog never opened, the step returns early and the strings stay empty, which fails the
        // comparison.
        std::string size_line, format_line;
        script({[&] {
            ASSERT_NE(dialog(), 0);
            size_line = text(dialog(), 334);
            format_line = text(dialog(), 335);
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog(), 330));
            host.key(VK_ESCAPE);
        }});
        open_properties();
        if (c.size_line) {
            EXPECT_EQ(size_line, c.size_line);
            EXPECT_EQ(format_line, c.format_line);
        } else {
            std::string const name = c.format.wFormatTag == vtpcm.wFormatTag ? "VTPCM" : "ADPCM";
            EXPECT_TRUE(size_line.ends_with("      " + name)) << size_line;
            EXPECT_TRUE(format_line.ends_with(" kHz      Mono")) << format_line;
        }
    }
}

TEST_F(Properties, OkKeepsTheNewTextsAndCancelDropsThem)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 128));
    std::strcpy(Doc.Label, "Old");
    std::strcpy(Doc.Description, "Old notes");

    // Cancel after typing into both edits: nothing changes.
    script({[&] {
        EXPECT_EQ(text(dialog(), 330), "Old");
        EXPECT_EQ(text(dialog(), 331), "Old notes");
        // The dialog opens with the focus in the label, so the tab character carries the rest of
        // the text into the description.
        host.type("typed\tmore");
        host.key(VK_ESCAPE);
    }});
    open_properties();
    EXPECT_STREQ(Doc.Label, "Old");
    EXPECT_STREQ(Doc.Description, "Old notes");

    // OK with the description emptied and the label replaced (Tab selects an edit's text).
    script({[&] {
                // Tab goes to the description and selects its text, which Delete removes.
                // Shift+Tab goes back to the label and selects "Old", so that typing replaces it
                // instead of adding to it.
                host.key(VK_TAB);
                host.key(VK_DELETE);
                host.key_down(VK_SHIFT);
                host.key(VK_TAB);
                host.key_up(VK_SHIFT);
                host.type("Door bell");
            },
            [&] { click(IDOK); }});
    open_properties();
    EXPECT_STREQ(Doc.Label, "Door bell");
    EXPECT_STREQ(Doc.Description, "");
    // The test holds OK to leaving the modified flag clear, even though both texts have changed.
    EXPECT_FALSE(Doc.bModified);
}

TEST_F(Properties, PlayAndStopRunInTheMainWindowAndTheButtonFollows)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(16000, 128)); // two seconds
    auto play_text = [&] { return text(dialog(), 332); };
    // Each step reads the button before clicking it, so the list holds the state that the previous
    // click, or the end of the sound, left behind.
    std::vector<std::string> seen;
    script(
        {[&] { click(332); },
         [&] {
             seen.push_back(play_text());
             EXPECT_NE(hWaveOut, HWAVEOUT{0});
             click(332);
         },
         [&] {
             seen.push_back(play_text());
             EXPECT_EQ(hWaveOut, HWAVEOUT{0});
             click(332);
         },
         [&] { seen.push_back(play_text()); },
         [] {}, // the sound runs to its end
         [&] {
             // With a gap of 600 ms the steps run at 600, 1200 and so on. The second play starts
             // at 1800 and must be over here, at 3600, with nobody having clicked Stop; the button
             // has to go back to Play by itself.
             seen.push_back(play_text());
             EXPECT_EQ(hWaveOut, HWAVEOUT{0});
             EXPECT_FALSE(bPlayFromProperties);
             click(IDCANCEL);
         }},
        600);
    open_properties();
    EXPECT_EQ(seen, (std::vector<std::string>{"&Stop", "&Play", "&Stop", "&Play"}));
}

TEST_F(Properties, SetPictureReadsTheChosenFileAndOkStoresIt)
{
    std::string const bmp = write_bmp("wide.bmp", 40, 20);
    std::ofstream(m_dir / "notes.txt") << "not a picture";
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 128));
    // Gives the document a picture to begin with, so that OK has something to replace.
    Doc.Picture = DefaultPictureDib();
    ShowDocumentPicture();

    // A bitmap file: the well shows it; OK gives it to the document and the control.
    script({set_picture_steps(bmp)[0], set_picture_steps(bmp)[1], [&] {
                // hdibProp is the picture chosen in the dialog but not yet given to the document,
                // and previewBitmap is what the well shows of it.
                EXPECT_FALSE(pictureUnchanged);
                ASSERT_NE(hdibProp, 0);
                EXPECT_EQ(bitmap_width(previewBitmap), 40);
                click(IDOK);
            }});
    open_properties();
    ASSERT_NE(Doc.Picture, 0);
    EXPECT_EQ(dib_width(Doc.Picture), 40);
    EXPECT_EQ(bitmap_width(ShownPictureBitmap()), 40);
    // Kept as a handle, so the next two cases can show that the document still has this very block
    // and not a copy that looks the same.
    HGLOBAL const bmp_picture = Doc.Picture;

    // A picture, then a file of no picture kind: the well goes blank and OK keeps the old.
    std::string const txt = (m_dir / "notes.txt").string();
    script({set_picture_steps(bmp)[0], set_picture_steps(bmp)[1], set_picture_steps(txt)[0],
            set_picture_steps(txt)[1], [&] {
                // The failed read also drops the bitmap chosen just before it, so OK has no new
                // picture to store.
                EXPECT_EQ(hdibProp, 0);
                click(IDOK);
            }});
    open_properties();
    EXPECT_EQ(Doc.Picture, bmp_picture);

    // A picture, then Cancel: the document keeps its picture.
    script({set_picture_steps(bmp)[0], set_picture_steps(bmp)[1], [&] {
                EXPECT_NE(hdibProp, 0);
                click(IDCANCEL);
            }});
    open_properties();
    EXPECT_EQ(Doc.Picture, bmp_picture);
    // Cancel leaves no pending picture behind for the next time the dialog opens.
    EXPECT_EQ(hdibProp, 0);
    ClearDocumentPicture();
}

TEST(PropertiesPath, TheExtensionOfAChosenPath)
{
    // A dot counts only after the last slash, backslash or colon, so the one in "sounds.d" gives
    // no extension. A quoted path ends at its closing quote, which drops " extra". The case of the
    // letters is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/door.BMP", ".BMP"},
        {"/tmp/sounds.d/door", ""},
        {"C:\\pics.d\\door", ""},
        {"a:door.ico", ".ico"},
        {"\"/tmp/my door.dib\" extra", ".dib"},
        {"/tmp/my door.wav", ".wav"},
        {"", ""},
    };
    for (const auto& [path, extension] : cases)
        EXPECT_EQ(PathExtension(path), extension) << path;
}

// ---------------------------------------------------------------------------------
// Dragging the picture onto another application

std::vector<std::pair<WPARAM, LPARAM>> g_commands;

// Stands in for another application's window: it notes each WM_COMMAND in g_commands, which the
// test empties before every drop, and leaves the handling to DefWindowProc.
LRESULT FOREIGN_PROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_COMMAND)
        g_commands.emplace_back(wparam, lparam);
    return DefWindowProc(window, message, wparam, lparam);
}

// The Edit menu of the foreign window and the command the drop should send to it.
struct DropCase {
    const char* what;
    std::vector<std::pair<UINT, const char*>> edit_items; // of the "&Edit" popup
    UINT posted;                                          // 0: a beep instead
};

TEST_F(Properties, DroppingThePictureTellsAnApplicationWithAnEditPasteItemToPaste)
{
    ASSERT_TRUE(start());
    // Looked up before registering, since a module registered by an earlier run in the same
    // process may still be there.
    HINSTANCE foreign = GetModuleHandle("scribe");
    if (!foreign)
        foreign = platform::RegisterModule("scribe", "/opt/scribe/scribe", {});
    ASSERT_NE(foreign, 0);
    WNDCLASS wc;
    wc.lpfnWndProc = FOREIGN_PROC;
    wc.hInstance = foreign;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "ScribeWindow";
    ASSERT_NE(RegisterClass(&wc), 0);

    // In the first case 302 and 303 both begin with "&Paste", and the earlier one must win. In the
    // second, "Paste &Special..." has its ampersand elsewhere and must not be taken, so the drop
    // ends in a beep.
    const DropCase cases[] = {
        {"an Edit menu with Paste", {{301, "&Undo\tCtrl+Z"}, {302, "&Paste\tCtrl+V"}, {303, "&Paste again"}}, 302},
        {"no item whose first word is Paste", {{301, "&Undo"}, {304, "Paste &Special..."}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load_document(pcm_format(1, 8, 8000), Bytes(800, 128));
        ShowDocumentPicture();
        // Emptied first, so that sound data found on the clipboard afterwards can only come from
        // the drop.
        OpenClipboard(0);
        EmptyClipboard();
        CloseClipboard();

        HMENU bar = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, 300, "&Paste"); // not in the Edit menu
        AppendMenu(bar, MF_POPUP, file, "&File");
        HMENU edit = CreatePopupMenu();
        for (const auto& [id, item] : c.edit_items)
            AppendMenu(edit, MF_STRING, id, item);
        AppendMenu(bar, MF_POPUP, edit, "&Edit");
        HWND target = CreateWindow("ScribeWindow", "Scribe", WS_OVERLAPPEDWINDOW, 600, 450, 300, 200, 0, bar,
                                   foreign, nullptr);
        ASSERT_NE(target, 0);
        ShowWindow(target, SW_SHOW);
        // The drop lands on this child and not on the window itself, so the program has to find
        // its way from the child to the window that owns the menu.
        HWND const inside = CreateWindow("static", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 50, target, 0, foreign,
                                         nullptr);
        host.pump();
        // Cleared after the pump, so that nothing sent while the window was being set up counts as
        // a result of the drop.
        g_commands.clear();
        // The host collects beeps over the whole test, so each case compares with the count before
        // its own drop.
        std::size_t const beeps = host.beeps().size();

        RECT client{};
        GetClientRect(App.hwndPicture, &client);
        host.drag(platform::host::HeadlessHost::at(App.hwndPicture, client.right / 2, client.bottom / 2),
                  platform::host::HeadlessHost::at(inside, 20, 20));
        host.pump();

        if (c.posted) {
            ASSERT_EQ(g_commands.size(), 1u);
            EXPECT_EQ(g_commands[0].first, c.posted);
            // Zero, as in a command that comes from a menu and not from a control.
            EXPECT_EQ(g_commands[0].second, 0);
            EXPECT_EQ(GetFocus(), target);
            // The sound must be on the clipboard for the paste command to have anything to fetch;
            // without a matching item it must stay off, as the other branch checks.
            EXPECT_TRUE(IsClipboardFormatAvailable(CF_WAVE));
            EXPECT_EQ(host.beeps().size(), beeps);
        } else {
            EXPECT_TRUE(g_commands.empty());
            ASSERT_EQ(host.beeps().size(), beeps + 1);
            EXPECT_EQ(host.beeps().back(), MB_ICONASTERISK);
            EXPECT_FALSE(IsClipboardFormatAvailable(CF_WAVE));
        }
        // Removed before the next case, so that its drop cannot land on this window.
        DestroyWindow(target);
    }
}

TEST_F(Properties, DroppingThePictureOnTheProgramOrBesideItOnlyBeeps)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 128));
    ShowDocumentPicture();
    OpenClipboard(0);
    EmptyClipboard();
    CloseClipboard();
    RECT client{};
    GetClientRect(App.hwndPicture, &client);
    POINT const picture = platform::host::HeadlessHost::at(App.hwndPicture, client.right / 2, client.bottom / 2);

    host.drag(picture, platform::host::HeadlessHost::at(App.hwndWave, 30, 30));
    host.pump();
    // The host is new for each test, so the count starts at zero and needs no earlier value to
    // compare with.
    ASSERT_EQ(host.beeps().size(), 1u);
    EXPECT_EQ(host.beeps().back(), MB_ICONASTERISK);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_WAVE));

    // A press beside the picture starts no drag.
    host.drag(platform::host::HeadlessHost::at(App.hwndPicture, 1, 1),
              platform::host::HeadlessHost::at(App.hwndWave, 30, 30));
    host.pump();
    // Still the one beep from the first drag: the second press, at 1, 1 in the control, lies
    // outside the picture and starts nothing that could end in a refusal.
    EXPECT_EQ(host.beeps().size(), 1u);
}

} // namespace
