/*
 * Drives the main window on the headless host and checks what a user would see of it. A test that
 * needs the window calls start() first, then gets its sound from a file on the command line, from
 * File > Open or from load_document. Commands go in through SendMessage or DispatchCommand, and
 * host.run_for or host.pump lets the program work them off. The results are read from the shared
 * App, Doc and hWaveOut, from the status line and from pixels on the screen, so the wait must come
 * before the check.
 */
#include "program_fixture.h"

#include "controls/status_line.h"
#include "engine/engine.h"
#include "shell/dispatch.h"
#include "shell/position.h"
#include "wave_builder.h"

#include <filesystem>
#include <fstream>

namespace {

// GetWindowRect answers in screen coordinates. Only the top left corner is converted to the main
// window's client area; width and height are the same in both systems and are added back on.
RECT child_rect(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    POINT top_left{r.left, r.top};
    ScreenToClient(App.hwndApp, &top_left);
    return RECT{top_left.x, top_left.y, top_left.x + (r.right - r.left), top_left.y + (r.bottom - r.top)};
}

// A 450 by 300 window leaves a client area of 448 by 260, so the frame, caption and menu take 2
// pixels across and 40 down. The rectangles below depend on that size.
TEST_F(Program, TheLayoutOfA450By300Window)
{
    ASSERT_TRUE(start());
    RECT client{};
    GetClientRect(App.hwndApp, &client);
    EXPECT_EQ(client.right, 448);
    EXPECT_EQ(client.bottom, 260);
    struct Expected {
        HWND window;
        RECT rect;
    };
    // Right and bottom are exclusive, as in any RECT: the wave view is 419 by 83 and ends at 425,
    // 180, and the ruler starts 6 pixels below it. Buttons 0 and 2 start at 4 and 108, a step of
    // 52 for buttons 48 wide.
    const Expected expected[] = {
        {App.hwndWave, {6, 97, 6 + 419, 97 + 83}},
        {App.hwndRuler, {6, 186, 6 + 419, 186 + 17}},
        {App.hwndPanBar, {0, 203, 431, 220}},
        {App.hwndButtons[0], {4, 227, 52, 252}},
        {App.hwndButtons[2], {108, 227, 156, 252}},
        {App.hwndSlider, {164, 230, 164 + 276, 250}},
        {App.hwndStatus[1], {0, 59, 400, 79}},
        {App.hwndPicture, {400, 28, 448, 91}},
    };
    for (const auto& e : expected) {
        RECT const r = child_rect(e.window);
        EXPECT_EQ(r.left, e.rect.left);
        EXPECT_EQ(r.top, e.rect.top);
        EXPECT_EQ(r.right, e.rect.right);
        EXPECT_EQ(r.bottom, e.rect.bottom);
    }
    EXPECT_EQ(title(), "Velmora - (Untitled)");
}

// The file holds 800 samples at 8000 Hz, a tenth of a second, with each byte at 128, the middle of
// unsigned 8-bit sound and so silence.
std::string write_sound_file(const std::filesystem::path& path)
{
    Bytes const image =
        riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) + chunk("data", Bytes(800, 128)));
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the program opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return path.string();
}

// start() asks for SW_SHOWNORMAL, yet the window must stay hidden: the switch outweighs the show
// command, while the file after it is still loaded.
TEST_F(Program, TheEmbeddingSwitchWithAFileLoadsItHidden)
{
    std::string const sound = write_sound_file(m_dir / "door.wav");
    ASSERT_TRUE(start(("-Embedding " + sound).c_str()));
    EXPECT_EQ(Doc.Snvalid, 800);
    EXPECT_FALSE(IsWindowVisible(App.hwndApp));
}

// The switch is compared with its case. In lower case it does not hide the window, but it must not
// end up in the file name either: the sound loads and the title shows door.wav alone.
TEST_F(Program, TheSwitchInLowerCaseIsNotTheEmbeddingSwitch)
{
    std::string const sound = write_sound_file(m_dir / "door.wav");
    ASSERT_TRUE(start(("-embedding " + sound).c_str()));
    EXPECT_TRUE(IsWindowVisible(App.hwndApp));
    EXPECT_EQ(Doc.Snvalid, 800);
    EXPECT_EQ(title(), "Velmora - door.wav");
}

TEST_F(Program, AMissingFileGivesAnUntitledSoundAfterTheWarning)
{
    // Queued ahead of start(), because the box opens inside that call and holds it until a key
    // arrives.
    host.key(VK_RETURN); // answers the warning box
    ASSERT_TRUE(start((m_dir / "missing.wav").string().c_str()));
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_TRUE(IsWindowVisible(App.hwndApp));
    EXPECT_EQ(title(), "Velmora - (Untitled)");
}

TEST_F(Program, PlayingDisablesPlayAndRecordAndCountsTheTime)
{
    ASSERT_TRUE(start());
    // 8000 samples at 8000 Hz last exactly one second, which gives the 1.0 sec below.
    load_document(pcm_format(1, 8, 8000), Bytes(8000, 128));
    UpdatePosition(true);
    EXPECT_TRUE(IsWindowEnabled(App.hwndButtons[CMD_PLAY]));
    EXPECT_STREQ(StatusText(1), "1.0 sec");
    SendMessage(App.hwndApp, WM_COMMAND, CMD_PLAY, 0);
    EXPECT_FALSE(IsWindowEnabled(App.hwndButtons[CMD_PLAY]));
    EXPECT_FALSE(IsWindowEnabled(App.hwndButtons[CMD_RECORD]));
    EXPECT_TRUE(IsWindowEnabled(App.hwndButtons[CMD_STOP]));
    EXPECT_STREQ(StatusText(0), "Playing");
    // The status cuts to tenths instead of rounding, so 560 ms reads 0.5. Another 600 ms makes
    // 1160, past the end of the sound, and the play has to finish without a Stop.
    host.run_for(560);
    EXPECT_STREQ(StatusText(1), "0.5 sec");
    host.run_for(600);
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_TRUE(IsWindowEnabled(App.hwndButtons[CMD_PLAY]));
    EXPECT_STREQ(StatusText(0), "Selection: 0.0 sec");
}

// The output stream is opened as soon as there is a sound to play (at start-up with a
// file, after a change of format), so that even the first Play opens nothing; a stream
// whose device went away is opened again by the Play.
TEST_F(Program, TheFirstPlayFindsItsStreamAlreadyOpen)
{
    // Takes what the null device has played since the last call, up to 1 MiB, and shrinks the
    // buffer to the number of bytes received.
    auto const played = [] {
        Bytes out(1 << 20);
        out.resize(platform::test::TakeNullDevicePlayed(out.data(), out.size()));
        return out;
    };
    std::string const sound = write_sound_file(m_dir / "door.wav");
    platform::test::LoseNullOutputDevice(); // no stream left over from another test
    // Throws away bytes played by earlier tests, so that the comparisons below see only this
    // test's sound.
    played();
    // The counter is not reset between tests, hence the differences from `before`.
    int const before = platform::test::PlaybackStreamsOpened();
    ASSERT_TRUE(start(sound.c_str()));
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1) << "opened at start-up";
    SendMessage(App.hwndApp, WM_COMMAND, CMD_PLAY, 0);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1) << "nothing opened at Play";
    host.run_for(200);
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(played(), Bytes(800, 128));

    // 4400 bytes are 1100 frames of two 16-bit samples, about 100 ms at 11025 Hz, so the 200 ms
    // wait below covers the whole play.
    load_document(pcm_format(2, 16, 11025), Bytes(4 * 1100, 3)); // another format
    UpdatePosition(true);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 2);
    SendMessage(App.hwndApp, WM_COMMAND, CMD_PLAY, 0);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 2);
    host.run_for(200);
    EXPECT_EQ(played(), Bytes(4 * 1100, 3));

    platform::test::LoseNullOutputDevice();
    SendMessage(App.hwndApp, WM_COMMAND, CMD_PLAY, 0);
    EXPECT_NE(hWaveOut, 0);
    host.run_for(200);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 3);
    EXPECT_EQ(played(), Bytes(4 * 1100, 3));
}

// DispatchCommand returns 1 for the refused Delete as well as for the one carried out, so only the
// sample count tells them apart: 8000 while playing, then 8000 - 100 = 7900 after the stop.
TEST_F(Program, EditCommandsAreRefusedWhileADeviceRuns)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(8000, 100));
    Doc.EDpos = 0;
    Doc.EDSamples = 100;
    SendMessage(App.hwndApp, WM_COMMAND, CMD_PLAY, 0);
    EXPECT_EQ(DispatchCommand(App.hwndApp, 117, 0, 0), 1); // Delete while playing: nothing
    EXPECT_EQ(Doc.Snvalid, 8000);
    StopCommand();
    EXPECT_EQ(DispatchCommand(App.hwndApp, 117, 0, 0), 1);
    EXPECT_EQ(Doc.Snvalid, 7900);
    Doc.EDSamples = 0;
    EXPECT_EQ(DispatchCommand(App.hwndApp, 150, 0, 0), 1); // Normalize without a selection selects all
    EXPECT_EQ(Doc.EDSamples, Doc.Snvalid);
}

// Needs no window. Tenths are cut, not rounded: 1250 ms gives 1.2 and 90 ms gives 0.0. Low rates
// keep one decimal, 44100 drops it, and 48000 is written in plain Hz.
TEST_F(Program, StatusTexts)
{
    EXPECT_EQ(SecondsText(1250), "1.2 sec");
    EXPECT_EQ(SecondsText(90), "0.0 sec");
    EXPECT_EQ(RateText(5510), "5.5 kHz");
    EXPECT_EQ(RateText(8000), "8.0 kHz");
    EXPECT_EQ(RateText(44100), "44 kHz");
    EXPECT_EQ(RateText(48000), "48000 Hz");
}

} // namespace

namespace {

TEST_F(Program, AClickInTheViewShowsABlinkingCaretThere)
{
    ASSERT_TRUE(start());
    load_document(pcm_format(1, 8, 8000), Bytes(8000, 128));
    host.pump();
    host.click(platform::host::HeadlessHost::at(App.hwndWave, 100, 10));
    host.run_for(100);
    ASSERT_EQ(GetFocus(), App.hwndWave);
    HDC const dc = GetDC(App.hwndWave);
    // A 1-pixel line across the view at the click (the flat sound leaves the top white).
    auto column = [&] {
        // The neighbours on both sides are read too, so a caret that is too wide or one pixel off
        // fails.
        return std::vector<COLORREF>{GetPixel(dc, 99, 3), GetPixel(dc, 100, 3), GetPixel(dc, 101, 3)};
    };
    std::vector<COLORREF> const white(3, RGB(255, 255, 255));
    std::vector<COLORREF> const line{RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255)};
    EXPECT_EQ(column(), line);
    EXPECT_EQ(GetPixel(dc, 100, 60), RGB(0, 0, 0));
    // One blink time turns the caret off and a second turns it on again; the 100 ms waited above
    // keep the checks away from the moment of change.
    host.run_for(GetCaretBlinkTime());
    EXPECT_EQ(column(), white) << "it blinks";
    host.run_for(GetCaretBlinkTime());
    EXPECT_EQ(column(), line);
    // Without the focus, no caret.
    SetFocus(App.hwndButtons[0]);
    // Two blink times would bring a caret that still blinked back to its visible phase, so a white
    // column means that it is gone.
    host.run_for(2 * GetCaretBlinkTime());
    EXPECT_EQ(column(), white);
    ReleaseDC(App.hwndWave, dc);
}

} // namespace

namespace {

// The ruler's pixels as they are on the screen now.
std::vector<COLORREF> ruler_pixels()
{
    RECT r{};
    GetClientRect(App.hwndRuler, &r);
    // Nothing here asks for a repaint, so a ruler that was not redrawn after a change gives itself
    // away by its old pixels.
    HDC const dc = GetDC(App.hwndRuler);
    std::vector<COLORREF> out;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x)
            out.push_back(GetPixel(dc, x, y));
    ReleaseDC(App.hwndRuler, dc);
    return out;
}

TEST_F(Program, TheRulerShowsTheSoundItIsFor)
{
    auto write = [&](char const* name, std::size_t samples) {
        std::string const path = (m_dir / name).string();
        Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 11025), false)) +
                                             chunk("data", Bytes(samples, 128)));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path;
    };
    std::string const long_sound = write("long.wav", 11025 * 20);
    std::string const short_sound = write("short.wav", 11025 * 3);
    ASSERT_TRUE(start());
    // File > Open, the name typed into the dialog.
    auto open = [&](std::string const& path) {
        // The steps are queued before the command is sent, because SendMessage does not return
        // until the file dialog has closed.
        script({[&, path] {
            alt('N');
            host.type(path + "\r");
        }});
        SendMessage(App.hwndApp, WM_COMMAND, 101, 0);
        host.pump();
        // A failed assertion here leaves only the lambda; the test itself goes on.
        ASSERT_EQ(Doc.DocName, path);
    };
    host.pump();
    std::vector<COLORREF> const empty = ruler_pixels();
    open(short_sound);
    host.pump();
    std::vector<COLORREF> const fresh = ruler_pixels();
    // Were these two pictures equal, the comparisons below would prove nothing.
    ASSERT_NE(fresh, empty);

    // Zoomed into the long sound, then the short one opened: as if opened at once.
    open(long_sound);
    // Leaves a zoomed view of a 20-second sound behind, which opening the 3-second one has to
    // replace completely.
    for (int i = 0; i < 3; ++i)
        DispatchCommand(App.hwndApp, 121, 0, 0);
    host.pump();
    open(short_sound);
    EXPECT_EQ(ruler_pixels(), fresh);

    // Select All, Delete: the ruler of an empty sound.
    DispatchCommand(App.hwndApp, 118, 0, 0);
    DispatchCommand(App.hwndApp, 117, 0, 0);
    host.pump();
    // Checked first, so that a Delete that did nothing is not mistaken for a stale ruler.
    ASSERT_EQ(Doc.Snvalid, 0);
    EXPECT_EQ(ruler_pixels(), empty);
}

} // namespace
