#include "engine/engine.h"

#include "core/document.h"
#include "edit/undo.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "sndfile/conversion.h"
#include "sndfile/wave_decoders.h"
#include "engine_window.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A window on the headless host, the null audio device and a small free-memory figure.
class Engine : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        platform::test::ResetWindowManager();
        platform::test::SetAudioBackend("null");
        platform::test::SetWavePositionUnit(TIME_BYTES);
        platform::test::SetFreeMemoryBytes(6u << 20);
        InstallWaveDecoders();
        window = velmora::test::MakeTestWindow("engine-test", "EngineTest", velmora::test::EngineWindowProc,
                                               WS_OVERLAPPED | WS_VISIBLE, 200, 100, "engine");
        ASSERT_NE(window, 0);
        SetEngineWindow(window);
        bAutoRepeat = false;
        bRepeatThisPlay = false;
        take_played();
    }

    void TearDown() override
    {
        StopAndWait();
        FreeUndo();
        SetEngineWindow(0);
        platform::test::ResetWindowManager();
        platform::test::SetFreeMemoryBytes(0);
        platform::test::SetAudioBackend("");
        DocumentTest::TearDown();
    }

    Bytes take_played()
    {
        Bytes out(1 << 22);
        out.resize(platform::test::TakeNullDevicePlayed(out.data(), out.size()));
        return out;
    }

    // An 8-bit mono ramp at 8000 Hz.
    void load_ramp(LONG samples)
    {
        Bytes data(static_cast<std::size_t>(samples));
        for (LONG i = 0; i < samples; ++i)
            data[static_cast<std::size_t>(i)] = static_cast<BYTE>(i);
        load_document(pcm_format(1, 8, 8000), data);
    }

    platform::host::HeadlessHost host{640, 480};
    HWND window = 0;
};

TEST_F(Engine, PlayingTheWholeSoundPlaysEveryByteAndEndsAtTheEnd)
{
    load_ramp(8000);
    PlayCommand();
    EXPECT_NE(hWaveOut, 0);
    host.run_for(400);
    EXPECT_GT(Doc.Scurpos, 0); // the timer moves the position
    EXPECT_LT(Doc.Scurpos, 8000);
    host.run_for(1000);
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(Doc.Scurpos, 8000);
    EXPECT_EQ(take_played(), document_bytes());
}

TEST_F(Engine, PlayingASelectionPlaysExactlyIt)
{
    load_ramp(8000);
    Doc.EDpos = 1000;
    Doc.EDSamples = 400;
    PlayCommand();
    host.run_for(200);
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(Doc.Scurpos, 1400);
    Bytes const all = document_bytes();
    EXPECT_EQ(take_played(), Bytes(all.begin() + 1000, all.begin() + 1400));
}

TEST_F(Engine, PlayAtTheEndStartsOverWithinOneBlock)
{
    load_ramp(800);
    Doc.Scurpos = 800;
    PlayCommand();
    EXPECT_EQ(Doc.Splaypos, 0);
    StopCommand();

    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 8000);
    load_document(vtpcm, Bytes(200, 0x88)); // 20 blocks: 380 samples
    LONG const end = Doc.Snvalid;
    for (auto [before_end, start] : {std::pair{10, 0}, std::pair{20, -1}}) {
        Doc.Scurpos = end - before_end;
        PlayCommand();
        EXPECT_EQ(Doc.Splaypos, start < 0 ? end - before_end : start) << before_end;
        host.run_for(2000);
        EXPECT_EQ(hWaveOut, 0);
    }
    take_played();
    Doc.Scurpos = 0;
    PlayCommand(); // a compressed sound plays every block it holds, decoded
    host.run_for(2000);
    EXPECT_EQ(take_played().size(), 380u);
}

TEST_F(Engine, AutoRepeatPlaysTheSelectionUntilStop)
{
    load_ramp(8000);
    bAutoRepeat = true;
    Doc.EDpos = 0;
    Doc.EDSamples = 800; // 100 ms
    PlayCommand();
    host.run_for(450);
    EXPECT_NE(hWaveOut, 0);
    StopCommand();
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_GE(take_played().size(), 4u * 800u);
    host.run_for(500);
    EXPECT_TRUE(take_played().empty());
}

TEST_F(Engine, StopLeavesThePositionWhereTheLastTickPutIt)
{
    load_ramp(8000);
    PlayCommand();
    host.run_for(120); // ticks at 55 and 110 ms
    LONG const shown = Doc.Scurpos;
    EXPECT_GT(shown, 0);
    StopCommand();
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(Doc.Scurpos, shown);

    platform::test::SetWavePositionUnit(TIME_MS); // a unit the display cannot use reads 0
    PlayCommand();
    host.run_for(120);
    EXPECT_EQ(Doc.Scurpos, 0);
    StopCommand();
}

TEST_F(Engine, RecordingIntoAnEmptySoundMakesItTheWholeSound)
{
    ASSERT_TRUE(ResetFormatFromSettings()); // 8-bit mono 11025 Hz
    ASSERT_EQ(do_record(), 1);
    host.run_for(500);
    EXPECT_GT(Doc.Scurpos, 0);
    StopCommand();
    EXPECT_EQ(hWaveIn, 0);
    EXPECT_NEAR(Doc.Snvalid, 5512, 11025 / 10);
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDSamples, Doc.Snvalid); // the recording is selected
    EXPECT_TRUE(bUndoAvailable);
    EXPECT_TRUE(Doc.bModified);
    Bytes const recorded = document_bytes();
    EXPECT_NE(recorded[100], 128); // a tone, not silence
}

TEST_F(Engine, RecordingReplacesTheSelectionAndUndoBringsItBack)
{
    load_document(pcm_format(1, 8, 8000), Bytes(800, 50));
    Doc.EDpos = 100;
    Doc.EDSamples = 200;
    TakeSampleChanges();
    ASSERT_EQ(do_record(), 1);
    host.run_for(250);
    StopCommand();
    LONG const n = Doc.EDSamples;
    EXPECT_NEAR(n, 2000, 800);
    EXPECT_EQ(Doc.Snvalid, 800 - 200 + n);
    SampleChanges const changed = TakeSampleChanges();
    EXPECT_TRUE(changed.any && changed.first <= 100 && changed.end == kToSoundEnd)
        << "the waveform view rebuilds its summaries from the recording's position on";
    UndoCommand();
    EXPECT_EQ(Doc.Snvalid, 800);
    EXPECT_EQ(document_bytes(), Bytes(800, 50));
}

TEST_F(Engine, RecordingAndAnImmediateStopReplaceTheSelectionWithNothing)
{
    load_document(pcm_format(1, 8, 8000), Bytes(800, 50));
    Doc.EDpos = 100;
    Doc.EDSamples = 200;
    ASSERT_EQ(do_record(), 1);
    StopCommand();
    EXPECT_EQ(Doc.Snvalid, 600);
    EXPECT_EQ(Doc.EDSamples, 0);
    UndoCommand();
    EXPECT_EQ(Doc.Snvalid, 800);
}

TEST_F(Engine, RecordingIntoACompressedSoundReplacesItWhole)
{
    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 8000);
    load_document(vtpcm, Bytes(100, 0x88));
    ASSERT_EQ(do_record(), 1);
    EXPECT_EQ(Doc.Sformat->wFormatTag, TAG_PCM); // recording in the 16-bit fallback
    host.run_for(1000);
    StopCommand();
    EXPECT_EQ(*Doc.Sformat, vtpcm); // the sound's own format again
    EXPECT_NEAR(Doc.Snvalid, 8000, 800);
    EXPECT_EQ(Doc.SdataBytes % 10, 0u);
    EXPECT_EQ(Doc.SdataBytes, static_cast<DWORD>(Doc.Snvalid / 19 * 10)); // every coded block is kept
    EXPECT_EQ(Doc.Scurpos, 0);
}

TEST_F(Engine, FailuresLeaveTheSoundAsItWas)
{
    load_ramp(800);
    Bytes const before = document_bytes();

    platform::test::FailNextWaveOutOpen();
    PlayCommand();
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(shown_texts().back(), "Cannot open waveform output device.");

    platform::test::FailNextWaveInOpen();
    EXPECT_EQ(do_record(), 0);
    EXPECT_EQ(shown_texts().back(), "Cannot open waveform input device.");

    platform::test::FailAllocations(100); // no buffer down to a second
    EXPECT_EQ(do_record(), 0);
    platform::test::FailAllocations(0);
    EXPECT_EQ(shown_texts().back(), "Out of memory.");
    EXPECT_EQ(hWaveIn, 0);
    EXPECT_EQ(document_bytes(), before);

    // The device takes no buffer: the same message, the buffer freed and the device closed.
    std::size_t const messages = shown_texts().size();
    std::size_t const blocks = platform::test::LiveBlockCount();
    platform::test::FailNextWaveInAddBuffer();
    EXPECT_EQ(do_record(), 0);
    EXPECT_EQ(shown_texts().size(), messages + 1);
    EXPECT_EQ(shown_texts().back(), "Out of memory.");
    EXPECT_EQ(hWaveIn, 0);
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks);
    EXPECT_EQ(document_bytes(), before);

    platform::test::FailNextWaveInStart(); // ends at once with nothing recorded
    Doc.EDpos = 10;
    Doc.EDSamples = 5;
    EXPECT_EQ(do_record(), 0);
    host.run_for(10);
    EXPECT_EQ(hWaveIn, 0);
    EXPECT_EQ(Doc.Snvalid, 795);
}

TEST_F(Engine, NoMemoryForACompressedRecordingDiscardsIt)
{
    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 8000);
    load_document(vtpcm, Bytes(100, 0x88));
    ASSERT_EQ(do_record(), 1);
    host.run_for(300);
    platform::test::FailAllocations(1); // the block for the compressed recording
    StopCommand();
    platform::test::FailAllocations(0);
    EXPECT_EQ(shown_texts().back(), "Out of memory.");
    EXPECT_EQ(*Doc.Sformat, vtpcm);
    EXPECT_EQ(document_bytes(), Bytes(100, 0x88));
}

// Plays on the same PCM share one output stream: a closed device leaves it open for the
// next Play, so nothing is opened again.
TEST_F(Engine, PlaysShareOneOutputStream)
{
    load_ramp(800);
    platform::test::LoseNullOutputDevice(); // no stream left over from another test
    int const before = platform::test::PlaybackStreamsOpened();
    for (int pass = 0; pass < 3; ++pass) {
        Doc.Scurpos = 0;
        PlayCommand();
        host.run_for(200);
        EXPECT_EQ(hWaveOut, 0);
        EXPECT_EQ(take_played(), document_bytes());
    }
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1);

    // Another format needs a stream of its own; a device that went away is opened again.
    load_document(pcm_format(2, 16, 11025), Bytes(4 * 1100, 3));
    PlayCommand();
    host.run_for(200);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 2);
    platform::test::LoseNullOutputDevice();
    PlayCommand();
    host.run_for(200);
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 3);
    EXPECT_EQ(take_played().size(), 2u * 4 * 1100);

    // And one that cannot be had is reported as before.
    platform::test::LoseNullOutputDevice();
    platform::test::FailNextWaveOutOpen();
    PlayCommand();
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Cannot open waveform output device."});
}

// Auto Repeat starts each pass on the open stream the moment the one before has been
// played: the passes follow each other without a gap.
TEST_F(Engine, AutoRepeatPassesFollowEachOtherOnTheSameStream)
{
    load_ramp(800); // 100 ms
    platform::test::LoseNullOutputDevice();
    int const before = platform::test::PlaybackStreamsOpened();
    bAutoRepeat = true;
    PlayCommand();
    host.run_for(350);
    StopCommand();
    Bytes const played = take_played();
    Bytes const once = document_bytes();
    ASSERT_GE(played.size(), 3u * once.size());
    for (std::size_t pass = 0; pass < 3; ++pass)
        EXPECT_TRUE(std::equal(once.begin(), once.end(), played.begin() + static_cast<long>(pass * once.size())));
    EXPECT_NEAR(static_cast<double>(played.size()), 350 * 8.0, 8.0); // 350 ms at 8 kHz, no silence between
    EXPECT_EQ(platform::test::PlaybackStreamsOpened() - before, 1);
}

// The next pass is on the device before the one in progress ends; a Stop then stops both
// at once, and the device is free for the next Play.
TEST_F(Engine, StopWithTheNextPassWrittenAheadStopsAtOnce)
{
    load_ramp(800); // 100 ms
    bAutoRepeat = true;
    for (DWORD at : {99u, 100u, 101u}) {
        SCOPED_TRACE(at);
        Doc.Scurpos = 0;
        PlayCommand();
        host.run_for(at);
        StopCommand();
        EXPECT_EQ(hWaveOut, 0);
        EXPECT_EQ(take_played().size(), at * 8u);
        host.run_for(500);
        EXPECT_TRUE(take_played().empty());
    }
    bAutoRepeat = false;
    Doc.Scurpos = 0;
    PlayCommand();
    host.run_for(200);
    EXPECT_EQ(hWaveOut, 0);
    EXPECT_EQ(take_played(), document_bytes());
}

} // namespace
