// The "Sound Attributes" dialog of File > New: its rate list and Stereo box following the
// chosen format, what OK and Cancel keep, and the new sound made from the choice.
#include "program_fixture.h"

#include "platform/dialog.h"
#include "sndfile/conversion.h"
#include "wave_builder.h"

#include <fstream>
#include <functional>

namespace {

// The command sent to the main window. The three numbers after it are controls inside the dialog
// and have to match the ids in the program's dialog template.
constexpr UINT kNew = 100;
constexpr int kRates = 301;
constexpr int kFormats = 302;
constexpr int kStereo = 304;

class SettingsDialog : public Program {
protected:
    // Replaces the whole file, so settings not listed fall back to their defaults. The stream
    // closes at the end of the statement, and the program sees the values at the next start() or
    // load_settings().
    void write_settings(std::string const& lines) { std::ofstream(m_dir / kSettingsFile) << "[velmora]\n" << lines; }

    // Moves the selection of the list that Alt+`letter` reaches by `steps` entries.
    void move_in(char letter, int steps)
    {
        // Moves the focus to the list first, as the arrow keys go to the focused control. The sign
        // of the steps gives the direction: -2 presses Up twice.
        alt(letter);
        for (int i = 0; i < (steps < 0 ? -steps : steps); ++i)
            host.key(steps < 0 ? VK_UP : VK_DOWN);
    }

    // What the dialog shows at one moment.
    struct View {
        // In list order. The two strings below stay empty when their list has no selection.
        std::vector<std::string> rates;
        std::string rate;
        std::string format;
        bool stereo_checked = false;
        bool stereo_enabled = false;
    };
    static std::string entry(HWND d, int id, LRESULT i)
    {
        char text[64] = {};
        // CB_GETCURSEL gives -1 without a selection; the message is then skipped and the zeroed
        // buffer yields an empty string.
        if (i >= 0)
            SendDlgItemMessage(d, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        return text;
    }
    static View view()
    {
        HWND const d = dialog();
        View v;
        if (!d) {
            // ASSERT_ macros cannot be used in a function that returns a value, so the failure is
            // recorded and an empty View goes back to the caller.
            ADD_FAILURE() << "no dialog is open";
            return v;
        }
        LRESULT const n = SendDlgItemMessage(d, kRates, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i)
            v.rates.push_back(entry(d, kRates, i));
        v.rate = entry(d, kRates, SendDlgItemMessage(d, kRates, CB_GETCURSEL, 0, 0));
        v.format = entry(d, kFormats, SendDlgItemMessage(d, kFormats, CB_GETCURSEL, 0, 0));
        v.stereo_checked = IsDlgButtonChecked(d, kStereo) != 0;
        v.stereo_enabled = IsWindowEnabled(GetDlgItem(d, kStereo)) != FALSE;
        return v;
    }

    // SendMessage returns only when the command is done, and that includes the dialog. The script
    // must therefore be queued before this call, and the views it captures are checked after it.
    void new_command() { SendMessage(App.hwndApp, WM_COMMAND, kNew, 0); }

};

// The rates offered for the PCM formats. The compressed formats offer the first three of them,
// which are listed next.
std::vector<std::string> const kAllRates{"5.5 kHz", "8 kHz", "11 kHz", "22 kHz", "44 kHz"};
std::vector<std::string> const kLowRates{"5.5 kHz", "8 kHz", "11 kHz"};

// Goes from PCM to a compressed format and back within one dialog, capturing a View at each stop,
// then cancels.
TEST_F(SettingsDialog, ACompressedFormatHidesTheHighRatesAndStereoUntilPcmComesBack)
{
    // Compression is the index in the format list, so 1 is "PCM 16 bit". A high rate and stereo
    // are chosen because a compressed format has to hide both.
    write_settings("Compression=1\nChannels=Stereo\nSamplingRate=22\n");
    ASSERT_TRUE(start());
    // 800 samples at 8000 Hz, unlike the dialog's 22 kHz, so a sound replaced in spite of Cancel
    // would show in both the length and the rate.
    load_document(pcm_format(1, 8, 8000), Bytes(800, 100));
    View opened, medium, again;
    std::vector<std::string> formats;
    script({
        [&] {
            opened = view();
            HWND const d = dialog();
            char caption[64] = {};
            GetWindowText(d, caption, sizeof caption);
            EXPECT_STREQ(caption, "Sound Attributes");
            for (LRESULT i = 0; i < SendDlgItemMessage(d, kFormats, CB_GETCOUNT, 0, 0); ++i)
                formats.push_back(entry(d, kFormats, i));
            move_in('F', 2); // "PCM 16 bit" to "VTPCM Medium"
        },
        [&] {
            medium = view();
            // Sent in a step of its own, after the dialog has reacted to the compressed format and
            // the view of it has been taken.
            move_in('F', -2);
        },
        [&] {
            again = view();
            host.key(VK_ESCAPE);
        },
    });
    new_command();

    EXPECT_EQ(formats, (std::vector<std::string>{"PCM 8 bit", "PCM 16 bit", "VTPCM Low", "VTPCM Medium",
                                                  "VTPCM High", "ADPCM"}));
    EXPECT_EQ(opened.format, "PCM 16 bit");
    EXPECT_EQ(opened.rates, kAllRates);
    EXPECT_EQ(opened.rate, "22 kHz");
    EXPECT_TRUE(opened.stereo_checked);
    EXPECT_TRUE(opened.stereo_enabled);

    EXPECT_EQ(medium.format, "VTPCM Medium");
    EXPECT_EQ(medium.rates, kLowRates);
    // 22 kHz is missing from the short list, so the highest rate left is shown.
    EXPECT_EQ(medium.rate, "11 kHz");
    EXPECT_FALSE(medium.stereo_checked);
    EXPECT_FALSE(medium.stereo_enabled);

    EXPECT_EQ(again.format, "PCM 16 bit");
    EXPECT_EQ(again.rates, kAllRates);
    // The dialog has to remember the 22 kHz and the stereo choice apart from what it displays;
    // going by the display alone would give 11 kHz mono here.
    EXPECT_EQ(again.rate, "22 kHz");
    EXPECT_TRUE(again.stereo_checked);
    EXPECT_TRUE(again.stereo_enabled);

    // Cancel changes nothing: neither the settings nor the sound.
    EXPECT_EQ(AppSettings.Compression, COMP_PCM16);
    EXPECT_EQ(AppSettings.SamplingRate, 22);
    EXPECT_TRUE(AppSettings.Stereo);
    EXPECT_EQ(Doc.Snvalid, 800);
    EXPECT_EQ(Doc.Sformat->nSamplesPerSec, 8000u);
}

// Unlike the test before, the hidden values were chosen in the dialog and not read from the
// settings, so restoring the stored settings would not be enough.
TEST_F(SettingsDialog, ChoicesMadeWhileAFormatHidesThemAreKept)
{
    // A rate and a stereo choice made under PCM, then a compressed format and back.
    write_settings("Compression=0\nSamplingRate=11\n");
    ASSERT_TRUE(start());
    View back;
    script({
        [&] {
            move_in('R', 2); // 11 to 44 kHz
            // The key toggles the box, which starts out clear because the settings name no
            // channels.
            alt('S');        // Stereo on
        },
        [&] { move_in('F', 5); }, // "ADPCM"
        [&] { move_in('F', -5); },
        [&] {
            back = view();
            host.key(VK_ESCAPE);
        },
    });
    new_command();
    EXPECT_EQ(back.format, "PCM 8 bit");
    EXPECT_EQ(back.rate, "44 kHz");
    EXPECT_TRUE(back.stereo_checked);
    // The choices lived in the dialog alone: after Escape the settings still hold the 11 kHz mono
    // they were loaded with.
    EXPECT_EQ(AppSettings.SamplingRate, 11);
    EXPECT_FALSE(AppSettings.Stereo);
}

TEST_F(SettingsDialog, AdpcmChosenAt44KhzMakesAn11KhzSound)
{
    write_settings("Compression=0\nSamplingRate=44\n");
    std::filesystem::path const door = m_dir / "door.wav";
    {
        // A complete 8-bit mono WAVE file with 800 samples of silence, passed to start() so that
        // the document begins as one that belongs to a file.
        Bytes const image =
            riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) + chunk("data", Bytes(800, 128)));
        std::ofstream(door, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    ASSERT_TRUE(start(door.string().c_str()));
    ASSERT_EQ(Doc.DocKind, KIND_FILE);
    View before, adpcm;
    script({
        [&] {
            before = view();
            // Five entries down from "PCM 8 bit", index 0, is "ADPCM", index 5.
            move_in('F', 5);
        },
        [&] {
            adpcm = view();
            host.key(VK_RETURN);
        },
    });
    new_command();
    EXPECT_EQ(before.rate, "44 kHz");
    EXPECT_EQ(adpcm.format, "ADPCM");
    EXPECT_EQ(adpcm.rate, "11 kHz");
    EXPECT_EQ(adpcm.rates, kLowRates);

    // OK stores the rate on display. The 44 kHz from the settings, which would have returned with
    // a PCM format, is given up at this point.
    EXPECT_EQ(AppSettings.SamplingRate, 11);
    EXPECT_EQ(AppSettings.Compression, COMP_ADPCM);
    EXPECT_FALSE(AppSettings.Stereo);
    // The file document gave way to a new, empty, untitled one in the chosen format.
    EXPECT_EQ(Doc.DocKind, KIND_NEW);
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_EQ(title(), "Velmora - (Untitled)");
    // Asserted rather than expected, because the next checks read through the pointer.
    ASSERT_NE(Doc.Sformat, nullptr);
    EXPECT_EQ(Doc.Sformat->wFormatTag, TAG_ADPCM);
    // The settings keep a rate in rounded kHz; the sound gets the exact value, so 11 becomes
    // 11025.
    EXPECT_EQ(Doc.Sformat->nSamplesPerSec, 11025u);
    // And the choice reaches the file when the program ends.
    ASSERT_TRUE(save_settings());
    EXPECT_EQ(GetPrivateProfileInt("velmora", "SamplingRate", 0, kSettingsFile), 11u);
    EXPECT_EQ(GetPrivateProfileInt("velmora", "Compression", 0, kSettingsFile), 5u);
}

// Without a settings file the dialog opens at "PCM 8 bit" and 11 kHz, which is where the single
// steps down start from.
TEST_F(SettingsDialog, OkMakesANewPcmSoundInTheChosenFormat)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 100));
    script({[&] {
        move_in('F', 1); // "PCM 16 bit"
        move_in('R', 1); // 22 kHz
        alt('S'); // Stereo
        // Alt+O presses OK, so the dialog closes and the loaded 800 samples give way to an empty
        // sound.
        alt('O');
    }});
    new_command();
    EXPECT_EQ(AppSettings.Compression, COMP_PCM16);
    EXPECT_EQ(AppSettings.SamplingRate, 22);
    EXPECT_TRUE(AppSettings.Stereo);
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_EQ(Doc.DocKind, KIND_NEW);
    ASSERT_NE(Doc.Sformat, nullptr);
    EXPECT_EQ(Doc.Sformat->wFormatTag, TAG_PCM);
    EXPECT_EQ(Doc.Sformat->wBitsPerSample, 16);
    EXPECT_EQ(Doc.Sformat->nChannels, 2);
    EXPECT_EQ(Doc.Sformat->nSamplesPerSec, 22050u);
}

struct OpeningCase {
    const char* what;
    // Lines for the settings file; an empty string means that the case runs without a file.
    const char* lines;
    const char* format;
    std::vector<std::string> rates;
    const char* rate;
};

TEST_F(SettingsDialog, TheDialogOpensFromTheSettingsFile)
{
    const OpeningCase cases[] = {
        {"a compressed format with 44 kHz", "Compression=3\nSamplingRate=44\n", "VTPCM Medium", kLowRates, "11 kHz"},
        {"no file at all", "", "PCM 8 bit", kAllRates, "11 kHz"},
        // A value the format list has no entry for shows its first entry.
        {"a compression value out of range", "Compression=9\nSamplingRate=44\n", "PCM 8 bit", kAllRates, "44 kHz"},
    };
    // The program starts once. Each case then swaps the file and reloads it, and Escape keeps the
    // dialog from changing the settings in between.
    ASSERT_TRUE(start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, or the case without a file would still read the one from the case before.
        std::filesystem::remove(m_dir / kSettingsFile);
        if (*c.lines)
            write_settings(c.lines);
        load_settings();
        View shown;
        script({[&] {
            shown = view();
            host.key(VK_ESCAPE);
        }});
        new_command();
        EXPECT_EQ(shown.format, c.format);
        EXPECT_EQ(shown.rates, c.rates);
        EXPECT_EQ(shown.rate, c.rate);
    }
}

} // namespace
