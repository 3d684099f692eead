#include "edit_fixture.h"

#include "platform/memory.h"

namespace {

constexpr LONG kFrames = 12;

Bytes test_data(const SoundFormat& f)
{
    Bytes out;
    for (int i = 0; i < kFrames * f.nChannels; ++i) {
        if (f.wBitsPerSample == 8)
            out.push_back(static_cast<std::uint8_t>(128 + (i * 37) % 100 - 50));
        else
            put16(out, static_cast<std::uint16_t>((i * 2791) % 20000 - 10000));
    }
    return out;
}

struct Operation {
    const char* name;
    std::function<void()> run;
};

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> list = {
        {"delete", do_delete},
        {"mute", do_mute},
        {"paste", [] { do_paste(IDM_PASTE); }},
        {"insert-no-selection", [] { Doc.EDSamples = 0; do_paste(IDM_PASTE); }},
        {"paste-mix", [] { do_paste(IDM_PASTEMIX); }},
        {"mix-past-end", [] { Doc.EDpos = kFrames - 1; Doc.EDSamples = 0; do_paste(IDM_PASTEMIX); }},
        {"normalize", do_normalize},
        {"echo", do_echo},
        {"fade-in", [] { do_fade(1); }},
        {"fade-out", [] { do_fade(0); }},
        {"reverse", do_reverse},
        {"slower", do_speedslow},
        {"faster", do_speedfast},
    };
    return list;
}

class UndoTable : public EditTest, public ::testing::WithParamInterface<std::tuple<int, int>> { };

// Every operation: done, undone to the samples it started from, done again to the same
// samples, over 8- and 16-bit, mono and stereo sounds.
TEST_P(UndoTable, UndoRestoresAndSecondUndoRedoes)
{
    auto const [channels, bits] = GetParam();
    SoundFormat const f = pcm_format(channels, bits, 1000);
    EchoDelayMs = 2; // two frames at 1000 Hz
    for (const auto& op : operations()) {
        SCOPED_TRACE(op.name);
        reset_document();
        InstallShellHooks(&shell);
        load(f, test_data(f));
        Bytes const clip = test_data(f);
        source.image = wave_image(f, Bytes(clip.begin(), clip.begin() + 3 * f.nBlockAlign));
        select(3, 5);
        Bytes const before = document_bytes();
        op.run();
        Bytes const done = document_bytes();
        LONG const done_pos = Doc.EDpos;
        LONG const done_samples = Doc.EDSamples;
        ASSERT_NE(done, before);
        EXPECT_TRUE(bUndoAvailable);
        EXPECT_TRUE(Doc.bModified);

        UndoCommand();
        if (std::string{op.name} != "faster") { // Undo of Faster interpolates the dropped frames
            EXPECT_EQ(document_bytes(), before);
        }
        EXPECT_LE(Doc.EDpos + Doc.EDSamples, Doc.Snvalid);

        UndoCommand();
        EXPECT_EQ(document_bytes(), done);
        EXPECT_EQ(Doc.EDpos, done_pos);
        EXPECT_EQ(Doc.EDSamples, done_samples);
        EXPECT_TRUE(shown_texts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, UndoTable,
                         ::testing::Values(std::tuple{1, 8}, std::tuple{2, 8}, std::tuple{1, 16}, std::tuple{2, 16}));

TEST_F(EditTest, DeleteUndoSelectsTheSamplesAndRedoLeavesTheCaret)
{
    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3, 4, 5, 6}));
    select(1, 3);
    do_delete();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 5, 6}));
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 0);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 3);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 5, 6}));
    EXPECT_EQ(Doc.EDSamples, 0);
}

TEST_F(EditTest, PasteOverSelectionUndoBringsTheSelectionBack)
{
    SoundFormat const f = pcm_format(1, 8, 8000);
    load(f, pcm8({1, 2, 3, 4, 5}));
    source.image = wave_image(f, pcm8({9, 9}));
    select(1, 3);
    do_paste(IDM_PASTE);
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 9, 9, 5}));
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 2);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Doc.EDSamples, 3);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 9, 9, 5}));
    EXPECT_EQ(Doc.EDSamples, 2);

    select(4, 0); // no selection: Undo leaves the caret at the paste position
    do_paste(IDM_PASTE);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 9, 9, 5}));
    EXPECT_EQ(Doc.EDpos, 4);
    EXPECT_EQ(Doc.EDSamples, 0);
}

TEST_F(EditTest, VolumeUndoAppliesTheOppositeStep)
{
    load(pcm_format(1, 16, 8000), pcm16({1000}));
    select(0, 1);
    do_volume(1);
    EXPECT_EQ(sound_values(), std::vector<int>{1250});
    UndoCommand();
    EXPECT_EQ(sound_values(), std::vector<int>{937});
    UndoCommand();
    EXPECT_EQ(sound_values(), std::vector<int>{1171});
}

TEST_F(EditTest, TransactionRendersTheClipboardFirstAndEndsWithTheNotices)
{
    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3, 4}));
    Bytes seen;
    shell.on_render = [&] { seen = document_bytes(); };
    select(1, 2);
    do_delete();
    EXPECT_EQ(seen, pcm8({1, 2, 3, 4})); // the clipboard gets the samples before the cut
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"render", "notify", "update"}));
    EXPECT_TRUE(Doc.bModified);

    Doc.bModified = false;
    shell.calls.clear();
    UndoCommand();
    EXPECT_TRUE(Doc.bModified);
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"render", "notify", "update"}));
}

TEST_F(EditTest, UndoIsRefusedUntilAnOperationRan)
{
    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3}));
    EXPECT_EQ(command(IDM_UNDO), 0);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_TRUE(shell.calls.empty());
}

// An operation whose undo copy could not be made still runs; Undo is then disabled, so
// nothing is ever inserted or copied from the empty slot, and the selection stays where
// the operation left it even though the record's position is an older one.
TEST_F(EditTest, LostUndoCopyDisablesUndo)
{
    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3, 4, 5, 6, 7, 8}));
    select(6, 2);
    do_delete(); // UndoPos 6, UndoSamples 2 from here on
    select(0, 3);
    platform::test::FailAllocations(1);
    do_mute();
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(sound_values(), (std::vector<int>{128, 128, 128, 4, 5, 6}));
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDSamples, 3);
    EXPECT_FALSE(bUndoAvailable);
    EXPECT_EQ(command(IDM_UNDO), 0);
    EXPECT_EQ(sound_values(), (std::vector<int>{128, 128, 128, 4, 5, 6}));

    select(4, 2);
    platform::test::FailAllocations(1);
    do_delete();
    EXPECT_EQ(sound_values(), (std::vector<int>{128, 128, 128, 4}));
    EXPECT_EQ(Doc.EDpos, 4);
    EXPECT_EQ(Doc.EDSamples, 0);
    EXPECT_FALSE(bUndoAvailable);

    // The redo's own copy: Delete, Undo, then the second Undo cannot keep the samples.
    select(0, 2);
    do_delete();
    UndoCommand();
    platform::test::FailAllocations(1);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{128, 4}));
    EXPECT_FALSE(bUndoAvailable);
}

// An Undo that cannot grow the sound changes nothing and keeps the record in its done
// state with the slot's samples, so a later Undo still works.
TEST_F(EditTest, UndoThatCannotGrowKeepsTheRecord)
{
    SoundFormat const f = pcm_format(2, 16, 8000);
    load(f, pcm16({1, -1, 2, -2, 3, -3, 4, -4}));
    select(1, 2);
    do_delete();
    platform::test::FailAllocations(1);
    UndoCommand();
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(sound_values(), (std::vector<int>{1, -1, 4, -4}));
    EXPECT_TRUE(bUndoAvailable);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));
    EXPECT_EQ(Doc.EDSamples, 2);

    // The same for a paste whose undone state is longer than its done state.
    source.image = wave_image(f, pcm16({9, 9}));
    select(0, 3);
    do_paste(IDM_PASTE);
    EXPECT_EQ(sound_values(), (std::vector<int>{9, 9, 4, -4}));
    platform::test::FailAllocations(1);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{9, 9, 4, -4}));
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, -1, 2, -2, 3, -3, 4, -4}));
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{9, 9, 4, -4}));
}

// Undo of Faster is Slower; when Slower cannot grow the sound the record stays in the
// done state instead of speeding the range up a second time on the next Undo.
TEST_F(EditTest, UndoOfFasterThatCannotGrowIsRetried)
{
    load(pcm_format(1, 8, 8000), pcm8({10, 20, 30, 40}));
    select(0, 4);
    do_speedfast();
    EXPECT_EQ(sound_values(), (std::vector<int>{10, 30}));
    platform::test::FailAllocations(1);
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{10, 30}));
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{10, 20, 30, 30}));
}

// A compressed sound pasted into an empty one keeps every byte through Undo and redo,
// also the block its byte rate counts only in part.
TEST_F(EditTest, CompressedPasteIntoEmptySoundKeepsEveryByteThroughUndo)
{
    SoundFormat const empty = pcm_format(1, 8, 11025);
    load(empty, {});
    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 11025);
    Bytes data;
    for (int i = 0; i < 30; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 7));
    source.image = wave_image(vtpcm, data);
    do_paste(IDM_PASTE);
    ASSERT_EQ(Doc.Sformat->wFormatTag, TAG_VTPCM);
    EXPECT_EQ(document_bytes(), data);
    UndoCommand();
    EXPECT_EQ(Doc.Snvalid, 0);
    UndoCommand();
    EXPECT_EQ(document_bytes(), data);
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDSamples, Doc.Snvalid);
}

} // namespace
