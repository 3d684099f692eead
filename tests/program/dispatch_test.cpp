/*
 * Runs the started program and checks how its commands answer to the state of the document. One
 * test loads an empty, a PCM and a compressed sound in turn and asks which menu items are grayed,
 * another moves the focus round the controls, and the last drops files on the wave window. They
 * share the global App and Doc, so the sound and the selection must be set before the menu state
 * is refreshed.
 */
#include "program_fixture.h"

#include "edit/undo.h"
#include "engine/engine.h"
#include "platform/menu.h"
#include "platform/shellapi.h"
#include "shell/dispatch.h"
#include "wave_builder.h"

#include <fstream>

namespace {

bool grayed(UINT id) { return (GetMenuState(App.hMenu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

TEST_F(Program, MenuStateFollowsTheSound)
{
    ASSERT_TRUE(start());
    MenuStateOnOpen(App.hMenu);
    for (UINT id : {104u, 109u, 110u, 111u, 112u, 117u, 118u, 121u, 122u, 150u, 156u})
        EXPECT_TRUE(grayed(id)) << id << " for an empty sound";
    EXPECT_FALSE(grayed(114)); // Insert File into an empty sound

    load_document(pcm_format(1, 8, 8000), Bytes(8000, 128));
    Doc.EDpos = 10;
    Doc.EDSamples = 100;
    // The gray marks are only brought up to date by this call, so it is repeated after each change
    // of sound or selection.
    MenuStateOnOpen(App.hMenu);
    for (UINT id : {104u, 111u, 112u, 117u, 118u, 121u, 150u, 156u})
        EXPECT_FALSE(grayed(id)) << id << " for a PCM sound with a selection";
    EXPECT_TRUE(grayed(122)); // Zoom Out at level 0
    EXPECT_TRUE(grayed(103)); // Save for a new sound

    // A compressed sound: no editing, no zoom, no effects.
    load_document(FormatForCompression(COMP_VTPCM_LOW, false, 8000), Bytes(100, 0x88));
    Doc.EDSamples = 0;
    MenuStateOnOpen(App.hMenu);
    for (UINT id : {111u, 117u, 118u, 121u, 150u, 114u})
        EXPECT_TRUE(grayed(id)) << id << " for a compressed sound";
    EXPECT_FALSE(grayed(104));
}

TEST_F(Program, TabCyclesRecordPlayAndTheSlider)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(800, 128));
    struct Case {
        HWND from;
        bool shift;
        HWND to;
    };
    // The cycle has three stops: button 0, button 1 and the slider. Button 2 is not one of them,
    // but the focus can still leave it for the slider.
    const Case cases[] = {
        {App.hwndButtons[1], false, App.hwndSlider},
        {App.hwndButtons[0], true, App.hwndSlider},
        {App.hwndButtons[2], false, App.hwndSlider},
        {App.hwndButtons[0], false, App.hwndButtons[1]},
        {App.hwndSlider, false, App.hwndButtons[0]},
    };
    for (const auto& c : cases) {
        SetFocus(c.from);
        if (c.shift)
            host.key_down(VK_SHIFT);
        // The pump lets the focus change and the Shift key take effect before CycleFocus, which is
        // not told the direction by its caller.
        host.pump();
        CycleFocus(c.from);
        if (c.shift)
            host.key_up(VK_SHIFT);
        host.pump();
        EXPECT_EQ(GetFocus(), c.to);
    }
    FreeSound(); // an empty sound: Tab does nothing
    SetFocus(App.hwndButtons[0]);
    CycleFocus(App.hwndButtons[0]);
    EXPECT_EQ(GetFocus(), App.hwndButtons[0]);
}

TEST_F(Program, DroppedFilesAreOpenedAndPlayedInTurn)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        std::string const path = (m_dir / ("drop" + std::to_string(i) + ".wav")).string();
        // The files hold 100, 200 and 300 samples, so the length alone tells which one is loaded
        // at the end.
        Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) +
                                             chunk("data", Bytes(static_cast<std::size_t>(100 * (i + 1)), 128)));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        paths.push_back(path);
    }
    ASSERT_TRUE(start());
    RECT r{};
    GetWindowRect(App.hwndWave, &r);
    platform::test::DropFiles(POINT{r.left + 10, r.top + 10}, paths);
    host.run_for(200);
    EXPECT_EQ(Doc.Snvalid, 300); // the last one stays loaded
    EXPECT_EQ(title(), "Velmora - drop2.wav");
    host.run_for(200);
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(Doc.Scurpos, 300); // and was played to its end
}

} // namespace
