// The File menu's Open, Save, Save As and Revert as a user meets them: the dialogs, the
// questions, the titles, the read-only mark, and a write that fails keeping the old file.
#include "program_fixture.h"
#include "shell/server_document.h"

#include "controls/status_line.h"
#include "engine/engine.h"
#include "platform/dialog.h"
#include "platform/commdlg.h"
#include "platform/menu.h"
#include "platform/shellapi.h"
#include "shell/dispatch.h"
#include "shell/file_dialogs.h"
#include "wave_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

constexpr UINT kOpen = 101;
constexpr UINT kSave = 103;
constexpr UINT kSaveAs = 104;
constexpr UINT kRevert = 105;
constexpr UINT kDelete = 117;

class FileCommands : public Program {
protected:
    // Types a name into the file dialog's name box and presses Enter.
    void choose(std::string const& name)
    {
        alt('N');
        host.type(name + "\r");
    }
    // A step that keeps the texts of the box on top and answers it with Alt+`answer`
    // (or Enter when `answer` is 0).
    std::function<void()> answer(std::string& texts, char answer)
    {
        return [this, &texts, answer] {
            HWND const box = dialog();
            ASSERT_NE(box, 0);
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char line[512] = {};
                GetWindowText(c, line, sizeof line);
                texts += line;
                texts += '\n';
            }
            if (answer)
                alt(answer);
            else
                host.key(VK_RETURN);
        };
    }
    void command(UINT id) { SendMessage(App.hwndApp, WM_COMMAND, id, 0); }

    // A mono 8-bit 8000 Hz sound file of `samples` samples.
    static void write_wave(std::filesystem::path const& path, std::size_t samples, std::uint8_t value = 128)
    {
        Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) +
                                             chunk("data", Bytes(samples, value)));
        write_bytes(path, image);
    }
    static void write_bytes(std::filesystem::path const& path, Bytes const& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes file_bytes(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The size of a written file's "data" chunk, or -1 without one.
    static long data_size(std::filesystem::path const& path)
    {
        Bytes const image = file_bytes(path);
        for (std::size_t at = 12; at + 8 <= image.size();) {
            std::uint32_t const size = get32(image, at + 4);
            if (std::equal(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at) + 4, "data"))
                return static_cast<long>(size);
            at += 8 + size + (size & 1);
        }
        return -1;
    }
    // The names in the test's directory, sorted.
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static bool writable(std::filesystem::path const& path)
    {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    }
    // Whether the File menu would offer the command now.
    static bool offered(UINT id)
    {
        MenuStateOnOpen(App.hMenu);
        return (GetMenuState(App.hMenu, id, MF_BYCOMMAND) & MF_GRAYED) == 0;
    }
    // Alt and the popup's letter, then the item's letter, as typed; the loops run until
    // the command and the dialogs it opens are done.
    void menu(char popup, char item)
    {
        alt(popup);
        host.key(static_cast<UINT>(item));
        host.pump();
    }
    // Deletes the first `samples` samples through the Edit menu, as a user's edit.
    void delete_start(LONG samples)
    {
        Doc.EDpos = 0;
        Doc.EDSamples = samples;
        command(kDelete);
    }

};

struct OpenCase {
    const char* what;
    bool tick_read_only; // the dialog's "&Read Only" box
    bool file_read_only; // the file has no write permission
    const char* title;
};

TEST_F(FileCommands, OpenLoadsTheChosenFileAndTitlesIt)
{
    std::filesystem::path const door = m_dir / "door.wav";
    ASSERT_TRUE(start());
    const OpenCase cases[] = {
        {"a plain file", false, false, "Velmora - door.wav"},
        {"the read-only box ticked", true, false, "Velmora - door.wav [RO]"},
        {"a file without write permission", false, true, "Velmora - door.wav [RO]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(door);
        write_wave(door, 800);
        if (c.file_read_only)
            std::filesystem::permissions(door, std::filesystem::perms::owner_read);
        script({[&] {
            if (c.tick_read_only)
                alt('R');
            choose(door.string());
        }});
        command(kOpen);
        EXPECT_EQ(Doc.Snvalid, 800);
        EXPECT_EQ(Doc.DocKind, KIND_FILE);
        EXPECT_FALSE(Doc.bModified);
        EXPECT_EQ(Doc.bReadonly, c.tick_read_only || c.file_read_only);
        EXPECT_EQ(title(), c.title);
        // Nothing to save until it is changed; then only a writable one may be saved.
        EXPECT_FALSE(offered(kSave));
        delete_start(100);
        EXPECT_EQ(offered(kSave), !Doc.bReadonly);
        Doc.bModified = false;
    }
}

TEST_F(FileCommands, OpeningAFileThatIsNotASoundLeavesANewUntitledSound)
{
    std::filesystem::path const junk = m_dir / "junk.wav";
    write_bytes(junk, Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd', ' ', 'a', 't', ' ', 'a', 'l', 'l'});
    std::filesystem::path const door = m_dir / "door.wav";
    write_wave(door, 800);
    ASSERT_TRUE(start(door.string().c_str()));
    ASSERT_EQ(Doc.Snvalid, 800);
    std::string shown;
    script({[&] { choose(junk.string()); }, answer(shown, 0)});
    command(kOpen);
    EXPECT_NE(shown.find("Cannot read file."), std::string::npos) << shown;
    // The old sound is gone.
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_EQ(Doc.DocKind, KIND_NEW);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_EQ(title(), "Velmora - (Untitled)");
}

// "Save changes?" answered Yes for a document opened read-only asks for a new name and
// leaves the file as it was, whichever command asked.
TEST_F(FileCommands, YesToSaveChangesOfAReadOnlyDocumentSavesUnderANewName)
{
    std::filesystem::path const door = m_dir / "door.wav";
    std::filesystem::path const copy = m_dir / "copy.wav";
    std::filesystem::path const other = m_dir / "other.wav";
    Bytes ramp;
    for (int i = 0; i < 800; ++i)
        ramp.push_back(static_cast<std::uint8_t>(i / 4));
    write_bytes(door, riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) + chunk("data", ramp)));
    write_wave(other, 300);
    Bytes const kept = file_bytes(door);

    struct Case {
        const char* what;
        std::function<void()> ask; // what brings the question
        std::vector<std::function<void()>> after; // the steps after the Save As dialog
        const char* title;        // afterwards
    };
    // Exit last: it ends the program.
    const Case cases[] = {
        {"File > New", [&] { menu('F', 'N'); }, {[&] { host.key(VK_ESCAPE); }}, "Velmora - copy.wav"},
        {"File > Open", [&] { menu('F', 'O'); }, {[&] { host.key(VK_ESCAPE); }}, "Velmora - copy.wav"},
        {"a dropped file",
         [&] {
             RECT r{};
             GetWindowRect(App.hwndWave, &r);
             std::string const paths[] = {other.string()};
             platform::test::DropFiles(POINT{r.left + 10, r.top + 10}, paths);
             host.run_for(100);
         },
         {},
         "Velmora - other.wav"},
        {"File > Exit", [&] { menu('F', 'X'); }, {}, nullptr},
    };
    ASSERT_TRUE(start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(copy);
        script({[&] {
            alt('R');
            choose(door.string());
        }});
        menu('F', 'O');
        ASSERT_EQ(title(), "Velmora - door.wav [RO]");
        menu('S', 'R'); // Effects > Reverse: the whole sound
        ASSERT_TRUE(Doc.bModified);

        std::string question, caption;
        std::vector<std::function<void()>> steps{answer(question, 0), [&] {
                                                     char text[64] = {};
                                                     GetWindowText(dialog(), text, sizeof text);
                                                     caption = text;
                                                     alt('R'); // the box starts ticked: a writable copy
                                                     choose(copy.string());
                                                 }};
        steps.insert(steps.end(), c.after.begin(), c.after.end());
        script(steps);
        c.ask();
        EXPECT_NE(question.find("Save changes?"), std::string::npos) << question;
        EXPECT_EQ(caption, "Save As Sound File");
        EXPECT_EQ(file_bytes(door), kept);
        auto const chunks = chunks_of(file_bytes(copy));
        ASSERT_TRUE(chunks && find_chunk(*chunks, "data"));
        EXPECT_EQ(find_chunk(*chunks, "data")->data, Bytes(ramp.rbegin(), ramp.rend()));
        EXPECT_TRUE(writable(copy));
        if (c.title)
            EXPECT_EQ(title(), c.title);
        else
            EXPECT_FALSE(IsWindow(App.hwndApp));
    }
}

// A file that cannot be opened for reading says so and takes nothing away: the sound,
// its changes, its name and its title stay.
TEST_F(FileCommands, OpeningAFileThatCannotBeReadKeepsTheSound)
{
    std::filesystem::path const door = m_dir / "door.wav";
    std::filesystem::path const locked = m_dir / "locked.wav";
    std::filesystem::path const gone = m_dir / "gone.wav";
    write_wave(door, 800, 90);
    write_wave(locked, 300);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    ASSERT_TRUE(start(door.string().c_str()));
    menu('S', 'R'); // Effects > Reverse: a change the user would lose
    ASSERT_TRUE(Doc.bModified);

    std::string shown, ignored;
    struct Case {
        const char* what;
        bool needs_permissions; // the superuser reads any file
        std::function<void()> open;
    };
    const Case cases[] = {
        {"a file without read permission, chosen in the Open dialog", true,
         [&] {
             script({answer(ignored, 'N'), [&] { choose(locked.string()); }, answer(shown, 0)});
             menu('F', 'O');
         }},
        {"a dropped file that is gone", false,
         [&] {
             script({answer(ignored, 'N'), answer(shown, 0)});
             RECT r{};
             GetWindowRect(App.hwndWave, &r);
             std::string const paths[] = {gone.string()};
             platform::test::DropFiles(POINT{r.left + 10, r.top + 10}, paths);
             host.run_for(200);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_permissions && ::geteuid() == 0)
            continue;
        shown.clear();
        c.open();
        EXPECT_NE(shown.find("Cannot read file."), std::string::npos) << shown;
        EXPECT_EQ(Doc.Snvalid, 800);
        EXPECT_EQ(document_bytes(), Bytes(800, 90));
        EXPECT_TRUE(Doc.bModified);
        EXPECT_EQ(Doc.DocKind, KIND_FILE);
        EXPECT_EQ(Doc.DocName, door.string());
        EXPECT_FALSE(Doc.bReadonly);
        EXPECT_EQ(title(), "Velmora - door.wav");
    }
}

TEST_F(FileCommands, SaveOnANewSoundAsksForANameAndMakesItAFileDocument)
{
    std::filesystem::path const voice = m_dir / "voice.wav";
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 100));
    Doc.bModified = true; // as after a recording
    ASSERT_EQ(Doc.DocKind, KIND_NEW);
    EXPECT_FALSE(offered(kRevert));
    std::string caption;
    script({[&] {
        char text[64] = {};
        GetWindowText(dialog(), text, sizeof text);
        caption = text;
        choose(voice.string());
    }});
    command(kSave);
    EXPECT_EQ(caption, "Save As Sound File");
    EXPECT_EQ(Doc.DocKind, KIND_FILE);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_EQ(Doc.DocName, voice.string());
    EXPECT_EQ(title(), "Velmora - voice.wav");
    EXPECT_EQ(data_size(voice), 800);
    // A later change can be reverted, and Save now writes without asking.
    EXPECT_FALSE(offered(kRevert));
    delete_start(300);
    EXPECT_TRUE(offered(kRevert));
    command(kSave); // no dialog is scripted: a dialog here would fail the test
    EXPECT_FALSE(Doc.bModified);
    EXPECT_EQ(data_size(voice), 500);
}

TEST_F(FileCommands, SaveAsWithReadOnlyTickedMarksTheFile)
{
    std::filesystem::path const door = m_dir / "door.wav";
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 100));
    script({[&] {
        alt('R');
        choose(door.string());
    }});
    command(kSaveAs);
    ASSERT_TRUE(std::filesystem::exists(door));
    EXPECT_FALSE(writable(door));
    EXPECT_TRUE(Doc.bReadonly);
    EXPECT_EQ(title(), "Velmora - door.wav [RO]");
    delete_start(100);
    EXPECT_FALSE(offered(kSave));
    // The box starts ticked next time; clearing it saves a writable copy.
    std::filesystem::path const copy = m_dir / "copy.wav";
    bool ticked = false;
    script({[&] {
        ticked = IsDlgButtonChecked(dialog(), chx1) != 0;
        alt('R');
        choose(copy.string());
    }});
    command(kSaveAs);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(writable(copy));
    EXPECT_FALSE(Doc.bReadonly);
    EXPECT_EQ(title(), "Velmora - copy.wav");
}

TEST_F(FileCommands, SaveAsOfAnEmbeddedSoundKeepsItEmbedded)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 100));
    Doc.DocKind = KIND_EMBEDDED;
    Doc.HostDocName = "LETTER.DOC";
    SetEmbeddingMenus(true);
    std::filesystem::path const copy = m_dir / "copy.wav";
    script({[&] { choose(copy.string()); }});
    command(kSaveAs);
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(Doc.DocKind, KIND_EMBEDDED);
    EXPECT_TRUE(Doc.EmbeddingMode);
    char text[128] = {};
    GetMenuString(App.hMenu, kSave, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&Update");
    GetMenuString(App.hMenu, 107, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "E&xit and Return to LETTER.DOC");
}

TEST_F(FileCommands, RevertAsksAndReloadsOnlyOnYes)
{
    std::filesystem::path const door = m_dir / "door.wav";
    write_wave(door, 800, 90);
    ASSERT_TRUE(start(door.string().c_str()));
    delete_start(300);
    ASSERT_EQ(Doc.Snvalid, 500);
    ASSERT_TRUE(Doc.bModified);
    ASSERT_TRUE(offered(kRevert));

    std::string shown;
    script({answer(shown, 'N')});
    command(kRevert);
    EXPECT_NE(shown.find("Do you want to lose all changes since you last saved the file?"), std::string::npos)
        << shown;
    EXPECT_EQ(Doc.Snvalid, 500);
    EXPECT_TRUE(Doc.bModified);

    shown.clear();
    script({answer(shown, 'Y')});
    command(kRevert);
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(Doc.Snvalid, 800);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_EQ(Doc.DocKind, KIND_FILE);
    EXPECT_EQ(document_bytes(), Bytes(800, 90));
    EXPECT_EQ(title(), "Velmora - door.wav");
    EXPECT_FALSE(offered(kRevert));
}

TEST_F(FileCommands, AFailedWriteKeepsTheOldFileAndTheDocument)
{
    std::filesystem::path const door = m_dir / "door.wav";
    std::filesystem::path const locked = m_dir / "locked.wav";
    std::filesystem::create_directory(m_dir / "gone");
    std::filesystem::path const lost = m_dir / "gone" / "lost.wav";
    write_wave(lost, 800, 70);
    ASSERT_TRUE(start());

    struct Case {
        const char* what;
        std::filesystem::path opened; // the document's file
        bool save_as;                 // Save As onto `locked`, else Save
    };
    const Case cases[] = {
        {"Save onto a file without write permission", locked, false},
        {"Save As onto a file without write permission", door, true},
        {"Save into a directory that is gone", lost, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(locked);
        write_wave(locked, 600, 60);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
        write_wave(door, 800, 80);
        Bytes const kept = file_bytes(locked);
        ASSERT_TRUE(OpenCommand(c.opened.string())); // by name, as a dropped file: not read-only
        if (c.opened == lost)
            std::filesystem::remove_all(m_dir / "gone");
        delete_start(100);
        std::string const before = title();
        std::vector<std::string> const listed = listing();
        std::string shown;
        if (c.save_as) {
            std::string question;
            script({[&] { choose(locked.string()); }, answer(question, 0), answer(shown, 0)});
            command(kSaveAs);
            EXPECT_NE(question.find("already exists"), std::string::npos) << question;
        } else {
            script({answer(shown, 0)});
            command(kSave);
        }
        EXPECT_NE(shown.find("Cannot write to file."), std::string::npos) << shown;
        EXPECT_EQ(file_bytes(locked), kept);
        EXPECT_EQ(Doc.DocName, c.opened.string());
        EXPECT_EQ(title(), before);
        EXPECT_TRUE(Doc.bModified);
        EXPECT_EQ(Doc.DocKind, KIND_FILE);
        // Nothing was left beside the files by the abandoned write.
        EXPECT_EQ(listing(), listed);
        Doc.bModified = false;
    }
}

// A name on the command line that is no readable file says what it is, before it is
// opened (a FIFO would hold the start for ever), and the program starts untitled.
TEST_F(FileCommands, ACommandLineNameThatIsNoFileSaysWhatItIs)
{
    std::filesystem::path const pipe = m_dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::string shown;
    script({answer(shown, 0)});
    ASSERT_TRUE(start(pipe.string().c_str()));
    EXPECT_NE(shown.find("The pipe " + pipe.string() + " is not a file."), std::string::npos) << shown;
    EXPECT_EQ(Doc.DocKind, KIND_NEW);
    EXPECT_EQ(title(), "Velmora - (Untitled)");
}

} // namespace

namespace {

TEST_F(FileCommands, NewAfterAReadOnlyFileIsNotReadOnly)
{
    std::filesystem::path const door = m_dir / "door.wav";
    write_wave(door, 800);
    ASSERT_TRUE(start());
    script({[&] {
        alt('R');
        choose(door.string());
    }});
    command(kOpen);
    ASSERT_EQ(title(), "Velmora - door.wav [RO]");
    // File > New, and OK in Sound Attributes.
    script({[&] { host.key('N'); }, [&] { host.key(VK_RETURN); }});
    alt('F');
    host.run_for(300);
    EXPECT_EQ(Doc.DocKind, KIND_NEW);
    EXPECT_FALSE(Doc.bReadonly);
    EXPECT_EQ(title(), "Velmora - (Untitled)");
}

// The "fmt " data of a record the program does not hold as it is: `tag` 1 (PCM), 3
// (float) or 7 (mu-law), with `bits` per sample.
Bytes foreign_fmt(std::uint16_t tag, int channels, int bits, std::uint32_t rate)
{
    return fmt_data(wave_format(tag, channels, bits, rate), true);
}

TEST_F(FileCommands, OpeningAWideSoundConvertsItAndSaysSoOnce)
{
    std::filesystem::path const wide = m_dir / "wide.wav";
    Bytes samples;
    for (int i = 0; i < 100; ++i)
        samples = samples + Bytes{0x00, static_cast<std::uint8_t>(i), 0x10, 0x00, 0x00, 0xF0}; // 24-bit stereo
    Bytes const original = riff("WAVE", chunk("fmt ", foreign_fmt(1, 2, 24, 48000)) + chunk("data", samples));
    write_bytes(wide, original);
    ASSERT_TRUE(start());
    std::string shown;
    std::string caption;
    script({[&] { choose(wide.string()); },
            [&] {
                char text[64] = {};
                GetWindowText(dialog(), text, sizeof text);
                caption = text;
            },
            answer(shown, 0)});
    command(kOpen);
    EXPECT_EQ(caption, "Velmora");
    EXPECT_NE(shown.find("This sound was converted to 16-bit PCM. Saving it writes 16-bit PCM."), std::string::npos)
        << shown;
    EXPECT_EQ(dialog(), 0); // once
    EXPECT_EQ(*Doc.Sformat, pcm_format(2, 16, 48000));
    EXPECT_EQ(Doc.Snvalid, 100);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_STREQ(StatusText(2), "Stereo");
    EXPECT_EQ(file_bytes(wide), original); // untouched until saved

    std::filesystem::path const narrow = m_dir / "narrow.wav";
    script({[&] { choose(narrow.string()); }});
    command(kSaveAs);
    Bytes const saved = file_bytes(narrow);
    ASSERT_GE(saved.size(), 36u);
    EXPECT_EQ(Bytes(saved.begin() + 12, saved.begin() + 36),
              chunk("fmt ", fmt_data(pcm_format(2, 16, 48000), false)));
    EXPECT_EQ(data_size(narrow), 400);
}

TEST_F(FileCommands, ASoundThatCannotBePlayedSaysSoAndCountsItsChannels)
{
    std::filesystem::path const law = m_dir / "law.wav";
    write_bytes(law, riff("WAVE", chunk("fmt ", foreign_fmt(7, 3, 8, 8000)) + chunk("data", Bytes(300, 0xFF))));
    ASSERT_TRUE(start());
    ASSERT_TRUE(OpenCommand(law.string()));
    EXPECT_STREQ(StatusText(2), "3 channels");
    std::string shown;
    script({answer(shown, 0)});
    command(CMD_PLAY);
    EXPECT_NE(shown.find("This sound's format cannot be played."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("waveform output device"), std::string::npos) << shown;
    EXPECT_EQ(hWaveOut, 0);
}

} // namespace

namespace {

TEST_F(FileCommands, TheFileTypeListDropsPastTheDialogAndEscapeStillCloses)
{
    ASSERT_TRUE(start());
    HWND combo = 0;
    RECT dialog_rect{}, list_rect{};
    LONG list_style = 0;
    int items = 0;
    bool still_open = false;
    script({[&] {
                GetWindowRect(dialog(), &dialog_rect);
                combo = GetDlgItem(dialog(), 1136);
                items = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
                RECT r{};
                GetWindowRect(combo, &r);
                host.click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            },
            [&] {
                ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
                // The list: the topmost window that is not the dialog.
                for (HWND w = GetTopWindow(0); w; w = GetWindow(w, GW_HWNDNEXT))
                    if (w != dialog() && IsWindowVisible(w) && GetWindow(w, GW_OWNER) != 0) {
                        GetWindowRect(w, &list_rect);
                        list_style = GetWindowLong(w, GWL_STYLE);
                        break;
                    }
                // The last type, then Escape for the dialog.
                host.click(POINT{(list_rect.left + list_rect.right) / 2, list_rect.bottom - 4});
            },
            [&] {
                still_open = dialog() != 0;
                host.key(VK_ESCAPE);
            }});
    command(kOpen);
    EXPECT_EQ(dialog(), 0) << "Escape did not close the dialog after the list";
    EXPECT_TRUE(still_open);
    ASSERT_GE(items, 3);
    EXPECT_FALSE(list_style & WS_VSCROLL) << "every type shows without scrolling";
    EXPECT_GT(list_rect.bottom, dialog_rect.bottom) << "the list reaches past its dialog";
}

} // namespace
