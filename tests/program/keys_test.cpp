// The keys and the wheel, through the program's own message loop and the host's input:
// key down, character, key up; the wheel over the window under the pointer.
#include "program_fixture.h"

#include "display/waveform_view.h"
#include "platform/host.h"
#include "wave_builder.h"

#include <fstream>

namespace {

class Keys : public Program {
protected:
    std::string write_sound(std::string const& name, std::size_t frames)
    {
        std::string const path = (m_dir / name).string();
        Bytes const image =
            riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) + chunk("data", Bytes(frames, 128)));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char const*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path;
    }

    // Ctrl (and Shift) held around `key`, as the keyboard gives them.
    void chord(UINT key, bool shift = false)
    {
        host.key_down(VK_CONTROL);
        if (shift)
            host.key_down(VK_SHIFT);
        host.key(key);
        if (shift)
            host.key_up(VK_SHIFT);
        host.key_up(VK_CONTROL);
    }

    static std::string caption(HWND window)
    {
        char text[128] = {};
        GetWindowText(window, text, sizeof text);
        return text;
    }

    // The program from its entry to its exit, the steps run while its loops run.
    int run_program(std::string const& command_line, std::vector<std::function<void()>> steps)
    {
        App = AppState{};
        script(std::move(steps));
        int const status = VelmoraMain(instance, 0, command_line.c_str(), SW_SHOWNORMAL);
        App.hwndApp = 0;
        return status;
    }
};

TEST_F(Keys, TheCommonCtrlKeysGiveTheFileCommands)
{
    std::string const path = write_sound("door.wav", 4000);
    std::vector<std::string> dialogs;
    auto note_dialog_and_cancel = [&] {
        HWND const d = dialog();
        dialogs.push_back(d ? caption(d) : "");
        if (d)
            host.key(VK_ESCAPE);
    };
    bool saved = false;
    int const status = run_program(path, {
        [&] { chord('O'); },
        note_dialog_and_cancel,
        [&] { chord('S', true); },
        note_dialog_and_cancel,
        [&] { host.key(VK_F12); }, // the key the program always had stays
        note_dialog_and_cancel,
        [&] { chord('N'); },
        note_dialog_and_cancel,
        // Save is grayed for an unchanged file: Ctrl+S does nothing to it.
        [&] {
            std::filesystem::remove(path);
            chord('S');
        },
        [&] {
            saved = std::filesystem::exists(path);
            Doc.bModified = true;
            chord('S');
        },
        [&] {
            EXPECT_TRUE(std::filesystem::exists(path)) << "Ctrl+S saves a changed file";
            EXPECT_FALSE(Doc.bModified);
            chord('Q'); // the program's loop ends, and with it the steps
        },
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs[0], "Open");
    EXPECT_EQ(dialogs[1], "Save As Sound File");
    EXPECT_EQ(dialogs[2], "Save As Sound File");
    EXPECT_FALSE(dialogs[3].empty()) << "Ctrl+N opens the new sound's settings";
    EXPECT_FALSE(saved) << "Ctrl+S saved an unchanged file";
}

TEST_F(Keys, GrayedCommandsIgnoreTheirKeys)
{
    // An empty sound: Save As is grayed, so Ctrl+Shift+S opens nothing; Ctrl+O still works.
    std::vector<bool> open;
    int const status = run_program("", {
        [&] { chord('S', true); },
        [&] {
            open.push_back(dialog() != 0);
            chord('O');
        },
        [&] {
            open.push_back(dialog() != 0);
            if (dialog())
                host.key(VK_ESCAPE);
        },
        [&] { chord('Q'); },
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(open, (std::vector<bool>{false, true}));
}

TEST_F(Keys, TheWheelPansAndCtrlWheelZoomsTheViewButNotTheSlider)
{
    std::string const path = write_sound("long.wav", 80000);
    struct Seen {
        int zoom;
        int left;
        LONG position;
    };
    std::vector<Seen> seen;
    auto note = [&] { seen.push_back({ZoomIndex, oframeLeft, Doc.Scurpos}); };
    auto over = [](HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return platform::host::HeadlessHost::at(window, r.right / 2, r.bottom / 2);
    };
    int const status = run_program(path, {
        [&] {
            note(); // 0: as opened
            host.wheel(over(App.hwndWave), 1); // all of the sound is shown: nothing to pan
        },
        [&] {
            note(); // 1
            host.key_down(VK_CONTROL);
            host.wheel(over(App.hwndWave), 2); // in by two levels
            host.key_up(VK_CONTROL);
        },
        [&] {
            note(); // 2
            host.wheel(over(App.hwndWave), -3); // towards the end, as the pan arrow
        },
        [&] {
            note(); // 3
            host.wheel(over(App.hwndWave), 1); // back a line
        },
        [&] {
            note(); // 4
            host.wheel(over(App.hwndSlider), -2);
            host.key_down(VK_CONTROL);
            host.wheel(over(App.hwndSlider), 1);
            host.key_up(VK_CONTROL);
        },
        [&] {
            note(); // 5: the slider took nothing
            host.key_down(VK_CONTROL);
            host.wheel(over(App.hwndWave), -5); // out past level 0 stops there
            host.key_up(VK_CONTROL);
        },
        [&] {
            note(); // 6
            chord('Q');
        },
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0].zoom, 0);
    EXPECT_EQ(seen[1].left, 0);
    EXPECT_EQ(seen[2].zoom, 2);
    EXPECT_GT(seen[3].left, seen[2].left);
    EXPECT_LT(seen[4].left, seen[3].left);
    EXPECT_EQ(seen[5].zoom, seen[4].zoom);
    EXPECT_EQ(seen[5].left, seen[4].left);
    EXPECT_EQ(seen[6].zoom, 0);
    for (Seen const& s : seen)
        EXPECT_EQ(s.position, 0) << "the wheel moved the position";
}

} // namespace
