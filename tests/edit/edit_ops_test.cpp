/*
 * Runs the edit operations on small sounds held in memory and compares samples, selection,
 * messages and undo state with worked results. A paste test loads the target, fills the paste
 * source, sets the selection in the global document, calls do_paste and reads the sound back
 * through sound_values. Format conversion is covered first, then damaged or absent sources that
 * must fail before the document is touched, then allocation failures after the change has begun.
 * The last test drives the operations over a sound whose header contradicts itself.
 */
#include "edit_fixture.h"

#include "platform/memory.h"
#include "sndfile/riff_wave.h"

#include <cstdio>
#include <fstream>
#include <numeric>

namespace {

// Frame i holds the value i, so after resampling each value tells which source frame it came from.
Bytes ramp16(int frames)
{
    Bytes out;
    for (int i = 0; i < frames; ++i)
        put16(out, static_cast<std::uint16_t>(i));
    return out;
}

TEST_F(EditTest, MuteSilencesEveryValueOfTheSelection)
{
    Bytes stereo16;
    for (int i = 0; i < 24; ++i)
        put16(stereo16, static_cast<std::uint16_t>(i + 1));
    load(pcm_format(2, 16, 8000), stereo16);
    select(1, 10);
    do_mute();
    std::vector<int> values = sound_values();
    // Frames 1 to 10 of a stereo sound are the values 2 to 21, twenty in all. The values on either
    // side, 1 and 22, must keep their i + 1, which catches a range counted in values or bytes
    // instead of frames.
    EXPECT_EQ(std::count(values.begin() + 2, values.begin() + 22, 0), 20);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[22], 23);
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 10);

    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3}));
    select(1, 2);
    do_mute();
    // Silence in unsigned 8-bit samples is the midpoint 128, not 0.
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 128, 128}));
}

TEST_F(EditTest, DeleteAndMuteWithoutSelectionOrOnCompressedSoundDoNothing)
{
    load(pcm_format(1, 8, 8000), pcm8({1, 2, 3}));
    // A position without a length is just a caret, so there is nothing to remove or silence.
    select(1, 0);
    do_delete();
    do_mute();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(bUndoAvailable);

    // A stale menu state must not let a Delete cut a compressed sound's blocks apart.
    SoundFormat const vtpcm = FormatForCompression(COMP_VTPCM_LOW, false, 11025);
    Bytes blocks(40, 0x5A);
    load(vtpcm, blocks);
    select(5, 20);
    do_delete();
    do_mute();
    EXPECT_EQ(document_bytes(), blocks);
    EXPECT_FALSE(Doc.bModified);
    EXPECT_FALSE(bUndoAvailable);
    // No hook was called in either half, neither for the wait cursor nor for rendering the
    // clipboard, so both commands returned before starting a change.
    EXPECT_TRUE(shell.calls.empty());
}

// One paste: the clipboard's sound, the document it goes into, the selection and command, and the
// result. The name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct ConversionCase {
    const char* name;
    SoundFormat source_format;
    Bytes source;
    SoundFormat target_format;
    Bytes target;
    LONG pos;
    LONG count;
    int command;
    // Values, not frames, so a stereo target lists two numbers for each frame.
    std::vector<int> expected;
    // Frames selected afterwards, which is the length of the pasted part at the target's rate, not
    // the length of the selection it replaced.
    LONG selected;
};

// Mixing adds the samples as signed values around silence: 8-bit 138 on 100 gives 138 + 100 - 128
// = 110. Sums outside the range stop at its ends, so 200 on 200 gives 255 and 30000 on 30000 gives
// 32767. Mixing starts at the selection's position, ignores its length, and lengthens the sound
// when the clip runs past the end.
class PasteConversion : public EditTest, public ::testing::WithParamInterface<ConversionCase> { };

TEST_P(PasteConversion, ConvertsRateWidthAndChannels)
{
    const ConversionCase& c = GetParam();
    load(c.target_format, c.target);
    source.image = wave_image(c.source_format, c.source);
    select(c.pos, c.count);
    do_paste(c.command);
    EXPECT_EQ(sound_values(), c.expected);
    // The pasted part starts where the old selection started, so the position stays and the length
    // alone changes.
    EXPECT_EQ(Doc.EDpos, c.pos);
    EXPECT_EQ(Doc.EDSamples, c.selected);
    EXPECT_EQ(shown_texts(), std::vector<std::string>{});
    EXPECT_FALSE(source.clipboard_open);
}

SoundFormat const m8 = pcm_format(1, 8, 8000);
SoundFormat const s8 = pcm_format(2, 8, 8000);
SoundFormat const m16 = pcm_format(1, 16, 8000);
SoundFormat const s16 = pcm_format(2, 16, 8000);

// Three frames from 8000 to 11025 become 3 * 11025 / 8000 = 4, and frame k takes source frame k *
// 8000 / 11025: 0, 0, 1, 2. Widening takes (200 - 128) * 256 = 18432; narrowing keeps the high
// byte, so -1 becomes 127 and 256 becomes 129. Stereo is averaged, 100 and 201 to 150, and -3 and
// 0 to -1, rounded toward zero. 24-bit samples lose their low byte, so 0xFEDCBA becomes -292. The
// float 0.5 becomes 192 in 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasteConversion,
    ::testing::Values(
        ConversionCase{"rate_8000_into_11025", pcm_format(1, 8, 8000), pcm8({10, 20, 30}), pcm_format(1, 8, 11025),
                       pcm8({1}), 1, 0, IDM_PASTE, {1, 10, 10, 20, 30}, 4},
        ConversionCase{"eight_bit_into_sixteen", m8, pcm8({200, 128, 0}), m16, pcm16({7}), 0, 1, IDM_PASTE,
                       {18432, 0, -32768}, 3},
        ConversionCase{"sixteen_into_eight", m16, pcm16({-1, -32768, 32767, 256}), m8, pcm8({5}), 0, 1, IDM_PASTE,
                       {127, 0, 255, 129}, 4},
        ConversionCase{"stereo8_into_mono", s8, pcm8({100, 201}), m8, pcm8({7}), 1, 0, IDM_PASTE, {7, 150}, 1},
        ConversionCase{"stereo16_into_mono", s16, pcm16({-3, 0}), m16, pcm16({7}), 0, 0, IDM_PASTE, {-3 / 2, 7}, 1},
        ConversionCase{"mono8_into_stereo16", m8, pcm8({129}), s16, pcm16({1, 2}), 1, 0, IDM_PASTE, {1, 2, 256, 256},
                       1},
        ConversionCase{"stereo16_into_stereo8", s16, pcm16({-256, 512}), s8, pcm8({1, 2}), 0, 0, IDM_PASTEMIX,
                       {1 + 127 - 128, 2 + 130 - 128}, 1},
        ConversionCase{"mix8_clamps", m8, pcm8({200, 0}), m8, pcm8({200, 100}), 0, 0, IDM_PASTEMIX, {255, 0}, 2},
        ConversionCase{"mix16_clamps", m16, pcm16({30000, -30000}), m16, pcm16({30000, -30000}), 0, 0, IDM_PASTEMIX,
                       {32767, -32768}, 2},
        ConversionCase{"mix_ignores_selection_length", m8, pcm8({138, 138}), m8, pcm8({100, 100, 100, 100}), 1, 3,
                       IDM_PASTEMIX, {100, 110, 110, 100}, 2},
        ConversionCase{"mix_past_end_extends_onto_silence", m16, pcm16({5, 6, 7}), m16, pcm16({1, 2}), 1, 0,
                       IDM_PASTEMIX, {1, 7, 6, 7}, 3},
        ConversionCase{"paste_replaces_selection", m8, pcm8({9}), m8, pcm8({1, 2, 3, 4}), 1, 2, IDM_PASTE,
                       {1, 9, 4}, 1},
        // Wider samples than the program holds arrive as 16-bit PCM first.
        ConversionCase{"stereo24_into_mono16", pcm_format(2, 24, 8000), Bytes{0x56, 0x34, 0x12, 0xBA, 0xDC, 0xFE},
                       m16, pcm16({7}), 0, 0, IDM_PASTE, {(0x1234 - 292) / 2, 7}, 1},
        ConversionCase{"float_mixed_into_mono8", wave_format(3, 1, 32, 8000), float32({0.5f, -1.0f}), m8, pcm8({128, 10}),
                       0, 0, IDM_PASTEMIX, {192, 0}, 2}),
    [](const auto& test_info) { return std::string{test_info.param.name}; });

// Halving the rate keeps every second frame, so frame k holds 2 * k; doubling it writes each frame
// twice, so frame k holds k / 2. No values are interpolated.
TEST_F(EditTest, PasteResamplesByRepeatingAndDroppingFrames)
{
    load(pcm_format(1, 16, 11025), pcm16({0}));
    source.image = wave_image(pcm_format(1, 16, 22050), ramp16(1000));
    select(1, 0);
    do_paste(IDM_PASTE);
    std::vector<int> values = sound_values();
    // The document's own frame stays in front of the 500 pasted ones, which is why the loop reads
    // from index 1.
    ASSERT_EQ(values.size(), 501u);
    for (int k = 0; k < 500; ++k)
        ASSERT_EQ(values[1 + k], 2 * k);

    load(pcm_format(1, 16, 44100), pcm16({0}));
    // This time the single frame is selected and replaced, so all 2000 frames come from the clip.
    // The paste source still holds the same image.
    select(0, 1);
    do_paste(IDM_PASTE);
    values = sound_values();
    ASSERT_EQ(values.size(), 2000u);
    for (int k = 0; k < 2000; ++k)
        ASSERT_EQ(values[k], k / 2);
}

// With no samples to match, the clip is not converted: the document takes over its rate, width and
// channels. Six stereo values make a selection of three frames.
TEST_F(EditTest, PasteIntoEmptySoundAdoptsTheSoundAsItIs)
{
    load(pcm_format(1, 8, 11025), {});
    SoundFormat const clip = pcm_format(2, 16, 22050);
    source.image = wave_image(clip, pcm16({1, -1, 2, -2, 3, -3}));
    do_paste(IDM_PASTE);
    EXPECT_EQ(*Doc.Sformat, clip);
    EXPECT_EQ(sound_values(), (std::vector<int>{1, -1, 2, -2, 3, -3}));
    EXPECT_EQ(Doc.EDpos, 0);
    EXPECT_EQ(Doc.EDSamples, 3);
    EXPECT_TRUE(bUndoAvailable);
    // The shell has to be told to show the document afresh, because its format has changed along
    // with its samples.
    EXPECT_NE(std::find(shell.calls.begin(), shell.calls.end(), "picture"), shell.calls.end());
}

TEST_F(EditTest, InsertFileAsksTheDialogAndReadsTheFile)
{
    SoundFormat const f = pcm_format(1, 8, 8000);
    std::string const path = ::testing::TempDir() + "edit_insert_source.wav";
    {
        Bytes const image = wave_image(f, pcm8({50, 60}));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before do_paste opens it.
        std::ofstream{path, std::ios::binary}.write(reinterpret_cast<const char*>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
    }
    load(f, pcm8({1, 2}));
    source.file = path;
    select(1, 0);
    do_paste(IDM_INSERTFILE);
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 50, 60, 2}));
    ASSERT_TRUE(source.last_request);
    EXPECT_EQ(source.last_request->title, "Insert File");
    std::string filter = "Sounds (*.wav)|*.wav|Sounds (*.aud)|*.aud|All files (*.*)|*.*|";
    // The dialog's filter separates its parts with zero characters. Built from a literal holding
    // them, the string would end at the first one, so they are put in afterwards.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    EXPECT_EQ(source.last_request->filter, filter);
    EXPECT_TRUE(source.last_request->file_must_exist);
    EXPECT_TRUE(source.last_request->hide_read_only);

    // Both commands share the dialog and differ in its title.
    do_paste(IDM_MIXFILE);
    EXPECT_EQ(source.last_request->title, "Mix With File");
    std::remove(path.c_str());
}

// The clipboard's samples, converted from where they lie in its block, give what the same
// image gives read into a block of its own (as Insert File and Mix With File read it):
// the sound, the selection, the messages and what Undo brings back. The sounds are long
// enough to be split into parts, and the source's last frame is cut short.
TEST_F(EditTest, PastingFromTheClipboardsBlockGivesWhatPastingItsCopyGives)
{
    std::string const path = ::testing::TempDir() + "edit_paste_in_place.wav";
    // Repeatable bytes without a random source. Mixing in i >> 7 keeps the pattern from repeating
    // every 256 bytes, so a part read from a wrong offset shows as a difference.
    auto const noise = [](std::size_t n, unsigned seed) {
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<BYTE>((i * 131 + seed) ^ (i >> 7));
        return out;
    };
    // Loads a fresh target for each paste, so two runs can be compared. It returns the resulting
    // bytes together with the messages and the selection as text, and checks on the way that Undo
    // restores the original sound.
    auto const run = [&](int command, const SoundFormat& target, const Bytes& sound) {
        load(target, sound);
        // Insertion replaces five frames in the middle of the sound, so both the removal and the
        // growth are exercised. Mixing needs a position alone.
        select(Doc.Snvalid / 3, command == IDM_PASTE || command == IDM_INSERTFILE ? 5 : 0);
        shell.messages.clear();
        do_paste(command);
        std::vector<std::string> after{shown_texts()};
        after.push_back(std::to_string(Doc.EDpos) + " " + std::to_string(Doc.EDSamples));
        Bytes result = document_bytes();
        UndoCommand();
        EXPECT_EQ(document_bytes(), sound);
        return std::pair{result, after};
    };
    for (const SoundFormat& clip : {m8, s8, m16, s16}) {
        // The targets run at 8000, so the first rate goes through without resampling and the
        // second one needs it.
        for (DWORD rate : {8000u, 11025u}) {
            SoundFormat clip_at_rate = pcm_format(clip.nChannels, clip.wBitsPerSample, rate);
            // 90001 is odd, so with frames of two or four bytes the data ends inside a frame.
            // One-byte frames have no such remainder.
            Bytes const image = wave_image(clip_at_rate, noise(90001, rate));
            std::ofstream{path, std::ios::binary | std::ios::trunc}.write(
                reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
            for (const SoundFormat& target : {m8, s8, m16, s16}) {
                SCOPED_TRACE(std::to_string(clip.nChannels) + "x" + std::to_string(clip.wBitsPerSample) + " at " +
                             std::to_string(rate) + " into " + std::to_string(target.nChannels) + "x" +
                             std::to_string(target.wBitsPerSample));
                Bytes const sound = noise(40000 * target.nBlockAlign, 3);
                source.image = image;
                source.file = path;
                // Pairs each clipboard command with the file command that does the same work on a
                // copy read from disk.
                for (auto [from_clipboard, from_file] : {std::pair{IDM_PASTE, IDM_INSERTFILE},
                                                         std::pair{IDM_PASTEMIX, IDM_MIXFILE}}) {
                    auto const [got, got_after] = run(from_clipboard, target, sound);
                    auto const [want, want_after] = run(from_file, target, sound);
                    EXPECT_EQ(got_after, want_after);
                    // Compared as one condition, so a mismatch does not print tens of thousands of
                    // bytes; the trace above names the formats.
                    EXPECT_TRUE(got == want) << from_clipboard;
                }
            }
        }
    }
    std::remove(path.c_str());
}

// A data chunk that claims more than the clipboard's block holds: within the RIFF chunk the
// frames that are there are pasted; beyond it the image is refused, as with a copy.
TEST_F(EditTest, AClipboardImageClaimingMoreThanItsBlockHoldsIsReadAsBefore)
{
    Bytes const fmt = chunk("fmt ", fmt_data(m16, false));
    Bytes data_header = text_bytes("data", false);
    // The chunk header claims 1000 bytes, while six bytes, three 16-bit frames, follow it in both
    // images.
    put32(data_header, 1000);
    // The RIFF size of 1040 leaves room for the claimed 1000 bytes and the headers before them, so
    // the chunk sizes agree with each other and the block alone is short.
    Bytes const cut_short = riff("WAVE", fmt + data_header + pcm16({100, 200, -300}), 1040);
    Bytes const beyond_riff = riff("WAVE", fmt + data_header + pcm16({100, 200, -300}));
    for (int command : {IDM_PASTE, IDM_PASTEMIX}) {
        load(m16, pcm16({1, 2, 3, 4}));
        source.image = cut_short;
        select(1, 0);
        do_paste(command);
        EXPECT_TRUE(shown_texts().empty());
        // Mixed from frame 1 on, the three frames give 2 + 100, 3 + 200 and 4 - 300 = -296, and
        // the sound keeps its length.
        EXPECT_EQ(sound_values(), command == IDM_PASTE ? (std::vector<int>{1, 100, 200, -300, 2, 3, 4})
                                                       : (std::vector<int>{1, 102, 203, -296}));

        load(m16, pcm16({1, 2, 3, 4}));
        // Cleared after loading, so a set flag afterwards could come from the refused paste alone.
        Doc.bModified = false;
        source.image = beyond_riff;
        do_paste(command);
        EXPECT_EQ(shown_texts(), std::vector<std::string>{"Cannot read file."});
        EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3, 4}));
        EXPECT_FALSE(Doc.bModified);
        shell.messages.clear();
    }
}

// Every way the source can fail before the transaction: the message, and no trace.
TEST_F(EditTest, PasteRefusalsLeaveNoTrace)
{
    SoundFormat const f = pcm_format(1, 8, 8000);
    struct Case {
        const char* name;
        int command;
        // Runs after the source has been set up to work, so each case breaks one thing and the
        // others cannot cause the refusal.
        std::function<void()> arrange;
        std::vector<std::string> messages;
    };
    std::vector<Case> const cases = {
        {"clipboard busy", IDM_PASTE, [&] { source.busy = true; },
         {"Cannot copy to or paste from the Clipboard because another application is using the Clipboard."}},
        {"no wave data", IDM_PASTEMIX, [&] { source.image.clear(); }, {}},
        {"dialog cancelled", IDM_INSERTFILE, [&] { source.file.reset(); }, {}},
        {"file cannot be opened", IDM_MIXFILE, [&] { source.file = "/nonexistent/velmora.wav"; }, {"Cannot open file."}},
        {"not a sound", IDM_PASTE, [&] { source.image = text_bytes("not RIFF at all"); }, {"Cannot read file."}},
        {"no data", IDM_PASTE, [&] { source.image = riff("WAVE", chunk("fmt ", fmt_data(f, false))); }, {}},
        {"compressed clip", IDM_PASTE,
         [&] { source.image = wave_image(FormatForCompression(COMP_ADPCM, false, 11025), Bytes(256, 1)); },
         {"File format is incorrect or unsupported."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(f, pcm8({1, 2, 3}));
        Doc.bModified = false;
        source.busy = false;
        source.file = "/nonexistent/unused.wav";
        source.image = wave_image(f, pcm8({9}));
        c.arrange();
        shell.messages.clear();
        shell.calls.clear();
        // The source keeps a clipboard block of its own, which may be replaced during the paste.
        // It is left out of both counts, so the comparison shows blocks the paste itself failed to
        // free.
        std::size_t const blocks = platform::test::LiveBlockCount() - source.blocks_held();
        // A selection with a length, so a paste that removed it before noticing the failure would
        // show in the values below.
        select(1, 1);
        do_paste(c.command);
        EXPECT_EQ(shown_texts(), c.messages);
        EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(Doc.EDpos, 1);
        EXPECT_EQ(Doc.EDSamples, 1);
        EXPECT_FALSE(Doc.bModified);
        EXPECT_FALSE(bUndoAvailable);
        EXPECT_FALSE(source.clipboard_open);
        // Rendering the clipboard marks the start of the change, so its absence shows that the
        // refusal came first.
        EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "render"), 0);
        // Each wait cursor has to be taken back, also on the paths that return early.
        EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "wait"),
                  std::count(shell.calls.begin(), shell.calls.end(), "arrow"));
        EXPECT_EQ(platform::test::LiveBlockCount() - source.blocks_held(), blocks);
    }
}

// Allocation failures once the transaction has begun (the failures are armed when the
// transaction renders the clipboard, after the source has been read).
TEST_F(EditTest, PasteThatCannotGrowTheSound)
{
    SoundFormat const f = pcm_format(1, 8, 8000);
    source.image = wave_image(f, pcm8({9, 9}));

    // Insert over a selection: the selection is removed and kept, nothing is inserted.
    load(f, pcm8({1, 2, 3, 4}));
    select(1, 2);
    shell.on_render = [] { platform::test::FailAllocations(1, 2); }; // after the copy and the shrink
    do_paste(IDM_PASTE);
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    // The replaced frames 2 and 3 are gone although the insertion failed, so the user gets them
    // back through Undo, as checked next.
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 4}));
    EXPECT_EQ(Doc.EDSamples, 0);
    // Disarmed before Undo, so that a hook call from there cannot make its allocations fail as
    // well.
    shell.on_render = nullptr;
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Doc.EDpos, 1);
    EXPECT_EQ(Doc.EDSamples, 2);

    // Mix past the end: the sound is unchanged and nothing is selected; Undo keeps it so.
    shell.messages.clear();
    // Two frames mixed at frame 3 of four need a sound of five, so the mix has to grow the block
    // by one frame.
    select(3, 0);
    shell.on_render = [] { platform::test::FailAllocations(1, 1); }; // after the undo copy
    do_paste(IDM_PASTEMIX);
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Doc.EDpos, 3);
    EXPECT_EQ(Doc.EDSamples, 0);
    shell.on_render = nullptr;
    UndoCommand();
    EXPECT_EQ(sound_values(), (std::vector<int>{1, 2, 3, 4}));

    // The undo copy of the replaced samples fails: the paste still goes ahead.
    shell.messages.clear();
    select(0, 2);
    // The very first request fails, which is the undo copy. Two frames replace two, so the paste
    // can still finish.
    shell.on_render = [] { platform::test::FailAllocations(1, 0); };
    do_paste(IDM_PASTE);
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(sound_values(), (std::vector<int>{9, 9, 3, 4}));
    // Without a copy there is nothing to restore, so Undo must not be offered, even though the
    // message was shown and the sound has changed.
    EXPECT_FALSE(bUndoAvailable);
}

// A file whose header says 16-bit mono with a byte rate equal to its sampling rate
// would count twice the frames its data holds; read through the reader it is repaired,
// and every operation on it, and every paste of it, stays within the sample block (the
// sanitizer build checks the accesses).
TEST_F(EditTest, InconsistentHeaderStaysInsideTheBlock)
{
    SoundFormat lying = pcm_format(1, 16, 8000);
    // At two bytes a frame and 8000 frames a second, the consistent values would be 16000 bytes a
    // second and a block size of 2.
    lying.nAvgBytesPerSec = 8000;
    lying.nBlockAlign = 1;
    Bytes data = ramp16(101);
    data.push_back(0x7F); // an odd byte at the end
    Bytes const image = wave_image(lying, data);

    // Reads the image as a file would be read and hands the format and the sample block to the
    // document. The old sound is freed first. 203 data bytes hold 101 whole frames, and the odd
    // byte must not count as another.
    auto const load_lying = [&] {
        FreeSound();
        MemoryImage stream{image};
        ReadResult result = read_sound(stream.stream);
        ASSERT_TRUE(result.data);
        AdoptFormat(result.format, result.format_size);
        AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
        ASSERT_EQ(Doc.Snvalid, 101);
    };
    // Each step starts from a freshly loaded sound, since several of them change its length.
    std::vector<std::function<void()>> const steps = {
        do_normalize, do_reverse, [] { do_volume(1); }, [] { do_volume(0); }, do_speedfast, do_speedslow,
        [] { do_fade(1); }, [] { do_fade(0); }, do_echo, do_mute, do_delete,
    };
    // One millisecond is 8 frames at 8000, which fits into 101 frames. The fixture's 150 would be
    // 1200 frames, longer than the whole sound.
    EchoDelayMs = 1;
    for (const auto& step : steps) {
        load_lying();
        select(0, Doc.Snvalid);
        step();
        // The block may be larger than the valid samples need, but not smaller.
        EXPECT_LE(static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid)), Doc.SdataBytes);
        UndoCommand();
        // The second call works on what the first one leaves, and that too has to stay within the
        // block.
        UndoCommand();
    }
    for (const SoundFormat& target : {m8, s8, m16, s16}) {
        for (int cmd : {IDM_PASTE, IDM_PASTEMIX}) {
            load(target, Bytes(4 * target.nBlockAlign, 0x10));
            source.image = image;
            select(2, 1);
            do_paste(cmd);
            // Source and targets share the rate of 8000, so the 101 frames arrive as 101 in each
            // format, whether inserted or mixed.
            EXPECT_EQ(Doc.EDSamples, 101);
            // After a paste the block has exactly the size of the valid frames, a stricter check
            // than the one for the operations above.
            EXPECT_EQ(static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, Doc.Snvalid)), Doc.SdataBytes);
        }
    }
    // And the other way: pasted into the sound it makes.
    load_lying();
    source.image = wave_image(s16, pcm16({1, 2, 3, 4}));
    select(100, 1);
    do_paste(IDM_PASTEMIX);
    // Four values are two stereo frames. Mixed at frame 100 they end at 102, one past the old end,
    // so the repaired sound has to grow by one frame.
    EXPECT_EQ(Doc.Snvalid, 102);
}

} // namespace
