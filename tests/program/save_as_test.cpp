// The Save As dialog of the program: its encoding options for each kind of sound, the
// conversion they ask for, and the question before an existing file is overwritten.
#include "program_fixture.h"

#include "platform/commdlg.h"
#include "platform/dialog.h"
#include "shell/file_dialogs.h"
#include "shell/save_as_options.h"
#include "sndfile/conversion.h"
#include "wave_builder.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

// Fixture whose static readers take the dialog's handle and query its controls by message, so a
// script step can compare what the user would see. The input helpers go through the simulated host
// instead, which makes them follow the same focus and keyboard paths as real input.
class SaveAs : public Program {
protected:
    static std::vector<std::string> choices(HWND d)
    {
        std::vector<std::string> out;
        LRESULT const n = SendDlgItemMessage(d, IDC_SAVE_COMPRESSION, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            // CB_GETLBTEXT takes no buffer size, so an entry has to fit in 63 characters plus its
            // terminator. The zero fill leaves an empty string if the message writes nothing.
            char text[64] = {};
            SendDlgItemMessage(d, IDC_SAVE_COMPRESSION, CB_GETLBTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    static std::string selected_choice(HWND d)
    {
        LRESULT const i = SendDlgItemMessage(d, IDC_SAVE_COMPRESSION, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL answers -1 when nothing is selected. The empty string returned then is what
        // the cases with an empty list expect.
        if (i < 0)
            return {};
        char text[64] = {};
        SendDlgItemMessage(d, IDC_SAVE_COMPRESSION, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        return text;
    }
    static std::string text(HWND d, int id)
    {
        char buffer[512] = {};
        GetDlgItemText(d, id, buffer, sizeof buffer);
        return buffer;
    }
    // Names come back in list order, so comparing with a vector checks both the filter and the
    // absence of extra files.
    static std::vector<std::string> files(HWND d)
    {
        std::vector<std::string> out;
        LRESULT const n = SendDlgItemMessage(d, lst1, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char name[256] = {};
            SendDlgItemMessage(d, lst1, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
            out.emplace_back(name);
        }
        return out;
    }
    void click(HWND control)
    {
        RECT r{};
        GetClientRect(control, &r);
        // A client rectangle starts at 0,0, so right and bottom are the width and height, and
        // halving them aims at the middle of the control.
        host.click(platform::host::HeadlessHost::at(control, r.right / 2, r.bottom / 2));
    }
    // Types a name into the file-name box and presses Enter.
    void choose(std::string const& name)
    {
        // Alt+N has to come first, because the typed characters go to whichever control has the
        // focus. A directory typed here moves the dialog there instead of ending it.
        alt('N');
        host.type(name + "\r");
    }

    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty result
    // rather than an error.
    static Bytes file_bytes(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The format tag and block size of a written file's "fmt " chunk.
    static std::pair<WORD, WORD> written_format(std::filesystem::path const& path)
    {
        Bytes const image = file_bytes(path);
        // The walk starts past the 12 bytes of RIFF tag, size and form type. A 16-byte "fmt "
        // chunk found at 12 would put the next chunk at 12 + 8 + 16 = 36.
        for (std::size_t at = 12; at + 8 <= image.size();) {
            std::uint32_t const size = get32(image, at + 4);
            // The block size lies 12 bytes into the chunk's data, at + 20, and takes two bytes,
            // hence the need for 22 bytes before reading it.
            if (std::memcmp(image.data() + at, "fmt ", 4) == 0 && at + 22 <= image.size())
                return {get16(image, at + 8), get16(image, at + 20)};
            // RIFF chunks are padded to an even length that the size field leaves out: a size of 5
            // advances by 8 + 5 + 1 = 14.
            at += 8 + size + (size & 1);
        }
        // No usable "fmt " chunk, or no file at all. The pair matches none of the formats expected
        // by the tests, so the comparison fails there.
        return {0, 0};
    }

    static std::string save_as_snapshot()
    {
        char const* where = std::getenv("VELMORA_SNAPSHOT_DIR");
        // A directory from the environment needs the slash added, while TempDir() already ends in
        // a separator. An empty variable counts as unset.
        return (where && *where ? std::string(where) + "/" : ::testing::TempDir()) + "save_as_options.png";
    }

};

struct OfferedCase {
    const char* what;
    SoundFormat format;
    // In list order; the first one must also be the initial selection. Empty means that the
    // Options button is disabled.
    std::vector<std::string> offered;
    const char* name; // the starting name
};

// Each case opens the dialog on a fresh document and cancels it. Mono PCM up to 11025 Hz can be
// compressed, a compressed sound can only be expanded, and stereo or 22050 Hz PCM has no
// conversion to offer.
TEST_F(SaveAs, TheOptionsOfferedForEachKindOfSound)
{
    ASSERT_TRUE(start());
    const OfferedCase cases[] = {
        {"mono 11025 Hz PCM", pcm_format(1, 8, 11025), {"VTPCM Low", "VTPCM Medium", "VTPCM High", "ADPCM"}, "*.wav"},
        {"16-bit mono 5510 Hz PCM", pcm_format(1, 16, 5510), {"VTPCM Low", "VTPCM Medium", "VTPCM High", "ADPCM"},
         "*.wav"},
        {"VTPCM", CompressedFormat(COMP_VTPCM_LOW, 8000), {"PCM 8 bit"}, "*.aud"},
        {"ADPCM", CompressedFormat(COMP_ADPCM, 11025), {"PCM 8 bit"}, "*.aud"},
        {"stereo PCM", pcm_format(2, 8, 11025), {}, "*.wav"},
        {"22050 Hz PCM", pcm_format(1, 8, 22050), {}, "*.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load_document(c.format, Bytes(512, 128));
        // Starts from a requested conversion with a target other than the default, so that the
        // reset checked after the dialog closes is visible.
        SaveConversionState = SaveConversion{true, COMP_VTPCM_HIGH};
        bool seen = false;
        script({[&] {
            HWND const d = dialog();
            // A failed assertion leaves just this lambda, not the test. The flag set after it is
            // what tells the test body that the dialog really appeared.
            ASSERT_NE(d, 0);
            seen = true;
            char caption[64] = {};
            GetWindowText(d, caption, sizeof caption);
            EXPECT_STREQ(caption, "Save As Sound File");
            EXPECT_EQ(choices(d), c.offered);
            EXPECT_EQ(selected_choice(d), c.offered.empty() ? "" : c.offered.front());
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_SAVE_OPTIONS)) != FALSE, !c.offered.empty());
            EXPECT_EQ(text(d, edt1), c.name);
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, pshHelp)));
            host.key(VK_ESCAPE);
        }});
        EXPECT_FALSE(ChooseSaveFile());
        EXPECT_TRUE(seen);
        // Opening the dialog reset the conversion; Cancel keeps that.
        EXPECT_FALSE(SaveConversionState.requested);
        EXPECT_EQ(SaveConversionState.target, COMP_PCM8);
    }
}

TEST_F(SaveAs, OptionsGrowTheDialogAndTheChosenEncodingIsWritten)
{
    // One file of each extension, so the file list shows which filter is in force before and after
    // the options open.
    std::ofstream(m_dir / "old.aud") << "x";
    std::ofstream(m_dir / "old.wav") << "x";
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 11025), Bytes(19 * 40, 128));
    // Filled in the second step and compared in the third, so it has to live outside the lambdas.
    RECT before{};
    // The script is queued before the command runs, since the command returns only after the
    // dialog is gone. Input sent by one step is checked in the next, once the dialog has handled
    // it.
    script({
        [&] { choose(m_dir.string()); },
        [&] {
            HWND const d = dialog();
            EXPECT_EQ(files(d), (std::vector<std::string>{"old.wav"}));
            GetWindowRect(d, &before);
            click(GetDlgItem(d, IDC_SAVE_OPTIONS));
        },
        [&] {
            HWND const d = dialog();
            RECT after{}, list{};
            GetWindowRect(d, &after);
            GetWindowRect(GetDlgItem(d, IDC_SAVE_COMPRESSION), &list);
            EXPECT_EQ(after.left, before.left);
            EXPECT_EQ(after.top, before.top);
            EXPECT_EQ(after.right - after.left, before.right - before.left);
            // The dialog grows downwards by twice the height of the closed list: a list 20 pixels
            // high would add 40.
            EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + 2 * (list.bottom - list.top));
            // The grown dialog shows the whole list.
            RECT client{};
            GetClientRect(d, &client);
            // GetWindowRect gives screen coordinates, so the list's lower edge is converted before
            // it is compared with the client area. The x value plays no part.
            POINT bottom{0, list.bottom};
            ScreenToClient(d, &bottom);
            EXPECT_LE(bottom.y, client.bottom);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_SAVE_OPTIONS)));
            EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_SAVE_COMPRESSION));
            // Entry 1 of the type list is the .aud filter. Opening the options selects the first
            // encoding, a compressed one, and the type, the name pattern and the file list follow
            // it.
            EXPECT_EQ(SendDlgItemMessage(d, cmb1, CB_GETCURSEL, 0, 0), 1);
            EXPECT_EQ(text(d, edt1), "*.aud");
            EXPECT_EQ(files(d), (std::vector<std::string>{"old.aud"}));
            EXPECT_TRUE(SaveConversionState.requested);
            // The focus is already on the encoding list, so two presses go from "VTPCM Low" over
            // "VTPCM Medium" to "VTPCM High".
            host.key(VK_DOWN);
            host.key(VK_DOWN);
        },
        [&] {
            HWND const d = dialog();
            EXPECT_EQ(selected_choice(d), "VTPCM High");
            EXPECT_EQ(SaveConversionState.target, COMP_VTPCM_HIGH);
            host.snapshot_window(d, save_as_snapshot().c_str());
            // A bare name is enough: the first step moved the dialog to m_dir, where the file is
            // looked for afterwards.
            choose("voice.aud");
        },
    });
    ASSERT_TRUE(SaveAsCommand());
    // The block size shows which variant was written: 3 for VTPCM High, against the 10 that the
    // next test expects for VTPCM Low.
    EXPECT_EQ(written_format(m_dir / "voice.aud"), (std::pair<WORD, WORD>{TAG_VTPCM, 3}));
    EXPECT_EQ(title(), "Velmora - voice.aud");
    // The choice stays in force for a later Save.
    EXPECT_TRUE(SaveConversionState.requested);
    EXPECT_EQ(SaveConversionState.target, COMP_VTPCM_HIGH);
}

TEST_F(SaveAs, ACompressedSoundIsExpandedOnlyWhenTheOptionsAreOpened)
{
    ASSERT_TRUE(start());
    // The pass with the options goes first, so the second also fails if the request made by the
    // first is still in force.
    for (bool options : {true, false}) {
        SCOPED_TRACE(options ? "with the options" : "without them");
        // 200 bytes make 20 whole blocks of 10, the block size expected in the file that is saved
        // without conversion.
        load_document(CompressedFormat(COMP_VTPCM_LOW, 8000), Bytes(10 * 20, 0x5A));
        std::string const name = options ? "wide.wav" : "same.aud";
        script({
            [&] {
                if (options)
                    alt('O');
            },
            [&] {
                if (options) {
                    // The type and the name follow the expanded sound.
                    HWND const d = dialog();
                    EXPECT_EQ(SendDlgItemMessage(d, cmb1, CB_GETCURSEL, 0, 0), 0);
                    EXPECT_EQ(text(d, edt1), "*.wav");
                    EXPECT_EQ(selected_choice(d), "PCM 8 bit");
                }
                // The dialog has not been moved to m_dir in this test, so the full path is typed.
                choose((m_dir / name).string());
            },
        });
        ASSERT_TRUE(SaveAsCommand());
        EXPECT_EQ(written_format(m_dir / name), options ? (std::pair<WORD, WORD>{TAG_PCM, 1})
                                                        : (std::pair<WORD, WORD>{TAG_VTPCM, 10}));
    }
}

TEST_F(SaveAs, AnExistingFileIsOverwrittenOnlyWhenTheQuestionIsAnsweredOk)
{
    std::filesystem::path const door = m_dir / "door.wav";
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 128));
    // Cancel has to come first: the title must still say "(Untitled)" then, and a successful save
    // would already have named the document.
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "OK" : "Cancel");
        // Written anew in each pass, so the contents to be kept after Cancel are known.
        std::ofstream(door, std::ios::binary | std::ios::trunc) << "old contents";
        std::string question;
        script({
            [&] { choose(door.string()); },
            [&] {
                HWND const box = dialog();
                ASSERT_NE(box, 0);
                // Collects the text of all child windows, button captions included, which is why
                // the question is searched for in the result rather than compared with it.
                for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    char line[512] = {};
                    GetWindowText(c, line, sizeof line);
                    question += line;
                }
                host.key(overwrite ? VK_RETURN : VK_ESCAPE);
            },
        });
        EXPECT_EQ(SaveAsCommand(), overwrite);
        EXPECT_NE(question.find("The file '" + door.string() + "' already exists, Do you want to overwrite it ?"),
                  std::string::npos)
            << question;
        if (overwrite) {
            EXPECT_EQ(written_format(door), (std::pair<WORD, WORD>{TAG_PCM, 1}));
            EXPECT_EQ(title(), "Velmora - door.wav");
        } else {
            EXPECT_EQ(file_bytes(door), (Bytes{'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
            EXPECT_EQ(title(), "Velmora - (Untitled)");
        }
    }
}

} // namespace
