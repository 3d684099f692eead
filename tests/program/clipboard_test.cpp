// The sound on the clipboard: Cut, Copy and Paste within the program and through another
// application, the formats rendered late and kept across an edit, the link data, the
// picture, and what happens when the clipboard is held elsewhere or memory is short.
#include "program_fixture.h"

#include "controls/status_line.h"
#include "edit/edit_ops.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "props/picture_control.h"
#include "shell/clipboard_render.h"
#include "shell/dispatch.h"
#include "wave_builder.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr LONG kSamples = 10000; // more than one 4096-byte step of the growing stream

// The pattern repeats after 251 bytes, which does not divide 4096. A block copied one 4096-byte
// step out of place would be off by 80 in the pattern and fail the comparison.
Bytes ramp(LONG count)
{
    Bytes out(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 251);
    return out;
}

// The "data" chunk of a RIFF WAVE image (the block may run on past the image).
Bytes wave_data(const Bytes& image)
{
    if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0)
        return {};
    // The RIFF size leaves out the first 8 bytes, hence the 8 added. Taking the smaller value
    // keeps the walk inside the block when the size field claims more.
    std::size_t const end = std::min<std::size_t>(image.size(), 8 + get32(image, 4));
    for (std::size_t at = 12; at + 8 <= end;) {
        std::uint32_t const size = get32(image, at + 4);
        if (std::memcmp(image.data() + at, "data", 4) == 0)
            return Bytes(image.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(end, at + 8 + size)));
        // Chunks start at even offsets, so an odd size is followed by a pad byte: a chunk of 5
        // bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Adds a second application to the program fixture. Its window, `foreign`, opens the clipboard on
// that application's behalf, so reads and locks come from outside the program under test.
class Clipboard : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        platform::test::ResetClipboard();
        HINSTANCE other = GetModuleHandle("clipboard-other-app");
        if (!other)
            other = platform::RegisterModule("clipboard-other-app", "/opt/other/other-app", {});
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = other;
        wc.lpszClassName = "OtherApp";
        // The result is not checked, since the class may be left from an earlier test in the same
        // process. The check on the window below covers both cases.
        RegisterClass(&wc);
        foreign = CreateWindow("OtherApp", "Other", WS_OVERLAPPED, 600, 10, 100, 100, 0, 0, other, nullptr);
        ASSERT_NE(foreign, 0);
    }
    void TearDown() override
    {
        // A test that stopped early may have left allocation failures armed, so they are switched
        // off before the clean-up starts.
        platform::test::FailAllocations(0);
        if (IsWindow(foreign))
            DestroyWindow(foreign);
        platform::test::ResetClipboard();
        Program::TearDown();
    }

    // Starts the program with a file of kSamples 8-bit mono samples (a ramp).
    void start_with_file()
    {
        path = (m_dir / "door.wav").string();
        Bytes const image = riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) +
                                             chunk("data", ramp(kSamples)));
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        ASSERT_TRUE(start(path.c_str()));
        ASSERT_EQ(Doc.Snvalid, kSamples);
    }

    // Returns a copy, so a test can keep the sound as it was and compare it after the document's
    // buffer has changed.
    static Bytes sound() { return Bytes(Doc.Sdata.bytes, Doc.Sdata.bytes + Doc.SdataBytes); }

    // Sets the selection that the edit commands work on, then runs the command. A count of 0 makes
    // `first` a plain insertion point. The tests take a result of 1 as success.
    static int command(int id, LONG first, LONG count)
    {
        Doc.EDpos = first;
        Doc.EDSamples = count;
        return DispatchCommand(App.hwndApp, id, 0, 0);
    }

    // What the other application reads from the clipboard in `format` (rendered by the
    // program when it was only offered); nullopt when there is nothing.
    std::optional<Bytes> read_as_other(UINT format)
    {
        EXPECT_TRUE(OpenClipboard(foreign));
        // The block still belongs to the clipboard, so its bytes are copied before CloseClipboard
        // and it is not freed here.
        auto const block = static_cast<HGLOBAL>(GetClipboardData(format));
        std::optional<Bytes> out;
        if (block)
            out = bytes_of(block);
        CloseClipboard();
        return out;
    }

    // Lists the formats in the order they were put on. Enumerating does not ask for the data, so
    // formats that were only offered stay unrendered.
    std::vector<UINT> formats()
    {
        std::vector<UINT> out;
        EXPECT_TRUE(OpenClipboard(foreign));
        for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
            out.push_back(f);
        CloseClipboard();
        return out;
    }

    // Runs `action`, answering every message box it shows with OK; returns their texts.
    std::vector<std::string> boxes_during(const std::function<void()>& action)
    {
        // Held by shared pointer because a callback still waiting when boxes_during returns will
        // read it afterwards.
        struct State {
            bool active = true;
            int polls = 0;
            std::vector<std::string> texts;
        };
        auto state = std::make_shared<State>();
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [state, weak = std::weak_ptr<std::function<void()>>(poll)] {
            // The limit of 100 polls, 20 ms apart, ends the polling after about two seconds even
            // if the action never returns.
            if (!state->active || ++state->polls > 100)
                return;
            if (HWND box = platform::dialog::ActiveModalDialog()) {
                for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    char text[400] = {};
                    GetWindowText(c, text, sizeof text);
                    // The message text is a static control with id 0xFFFF. The test for empty text
                    // passes over controls with that id and nothing to say, such as an icon.
                    if (GetDlgCtrlID(c) == 0xFFFF && *text)
                        state->texts.push_back(text);
                }
                PostMessage(box, WM_COMMAND, IDOK, 0);
            }
            if (auto next = weak.lock())
                platform::host::ScheduleCallback(GetTickCount() + 20, [next] { (*next)(); });
        };
        // The first poll must be scheduled before the action runs, because a message box keeps the
        // action from returning until it is answered.
        platform::host::ScheduleCallback(GetTickCount() + 20, [poll] { (*poll)(); });
        action();
        state->active = false;
        return state->texts;
    }

    HWND foreign = 0;
    std::string path;
};

constexpr char kBusy[] = "Cannot copy to or paste from the Clipboard because another application is using the Clipboard.";

TEST_F(Clipboard, CopyPutsTheSelectionAsWaveAndTheWholeSoundAsNativeAndPastesBack)
{
    start_with_file();
    Bytes const original = sound();
    ASSERT_EQ(command(IDM_COPY, 1000, 1000), 1);
    EXPECT_TRUE(bDelayedRendering);
    EXPECT_FALSE(bSelectionOnly);
    EXPECT_EQ(formats(), (std::vector<UINT>{App.cfNative, CF_WAVE, App.cfOwnerLink, App.cfObjectLink,
                                            CF_METAFILEPICT}));

    // This read makes the program render the wave. It holds just the selection, samples 1000 to
    // 1999, while Native below holds all 10000.
    auto const wave = read_as_other(CF_WAVE);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave_data(*wave), Bytes(original.begin() + 1000, original.begin() + 2000));
    auto const native = read_as_other(App.cfNative);
    ASSERT_TRUE(native);
    EXPECT_EQ(wave_data(*native), original) << "Native holds the whole sound";

    // Pasting at the end with nothing selected appends, so the old samples keep their places and
    // the 1000 new ones follow them.
    ASSERT_EQ(command(IDM_PASTE, kSamples, 0), 1);
    ASSERT_EQ(Doc.Snvalid, kSamples + 1000);
    EXPECT_EQ(Bytes(Doc.Sdata.bytes + kSamples, Doc.Sdata.bytes + kSamples + 1000),
              Bytes(original.begin() + 1000, original.begin() + 2000));
}

TEST_F(Clipboard, CutThenPasteGivesTheSoundBack)
{
    start_with_file();
    Bytes const original = sound();
    ASSERT_EQ(command(IDM_CUT, 0, 500), 1);
    EXPECT_EQ(Doc.Snvalid, kSamples - 500);
    // The cut took the first 500 samples, so an insertion at 0 has to restore both the length and
    // the order.
    ASSERT_EQ(command(IDM_PASTE, 0, 0), 1);
    EXPECT_EQ(sound(), original);
}

TEST_F(Clipboard, TheLateFormatsAreRenderedBeforeAnEditChangesTheSound)
{
    start_with_file();
    Bytes const original = sound();
    ASSERT_EQ(command(IDM_COPY, 0, 100), 1);
    // The delete removes samples 5000 to 8999, which Native has not been rendered from yet.
    // Rendering after the edit would give 6000 samples instead of 10000.
    ASSERT_EQ(command(IDM_DELETE, 5000, 4000), 1);
    EXPECT_FALSE(bDelayedRendering);
    ASSERT_EQ(Doc.Snvalid, kSamples - 4000);
    auto const native = read_as_other(App.cfNative);
    ASSERT_TRUE(native);
    EXPECT_EQ(wave_data(*native), original) << "the sound as it was when copied";
    EXPECT_TRUE(read_as_other(CF_METAFILEPICT));
}

TEST_F(Clipboard, TheLateFormatsAreRenderedWhenTheWindowGoes)
{
    start_with_file();
    Bytes const original = sound();
    ASSERT_EQ(command(IDM_COPY, 0, 100), 1);
    // Nobody is left to render on request once the window is gone, so the reads below succeed only
    // if the data was put on the clipboard during destruction.
    DestroyWindow(App.hwndApp);
    host.pump();
    EXPECT_EQ(GetClipboardOwner(), 0);
    auto const native = read_as_other(App.cfNative);
    ASSERT_TRUE(native);
    EXPECT_EQ(wave_data(*native), original);
    EXPECT_TRUE(read_as_other(CF_METAFILEPICT));
    EXPECT_EQ(wave_data(*read_as_other(CF_WAVE)), Bytes(original.begin(), original.begin() + 100));
}

// The expected link: program name, document name and an empty end, with each name closed by a
// zero. With no document name that is 8 + 1 + 2 = 11 bytes.
Bytes link_bytes(const std::string& document)
{
    return text_bytes("velmora") + text_bytes(document) + Bytes{0, 0};
}

TEST_F(Clipboard, TheLinkNamesTheDocumentAndObjectLinkOnlyForACopyOfAFile)
{
    start_with_file();
    ASSERT_EQ(Doc.DocKind, KIND_FILE);
    ASSERT_EQ(command(IDM_COPY, 0, 10), 1);
    EXPECT_EQ(read_as_other(App.cfOwnerLink), link_bytes(path));
    EXPECT_EQ(read_as_other(App.cfObjectLink), link_bytes(path));

    ASSERT_EQ(command(IDM_CUT, 0, 10), 1);
    EXPECT_EQ(read_as_other(App.cfOwnerLink), link_bytes(path));
    EXPECT_FALSE(read_as_other(App.cfObjectLink)) << "a Cut offers no object link";

    Doc.DocKind = KIND_NEW;
    Doc.DocName.clear();
    ASSERT_EQ(command(IDM_COPY, 0, 10), 1);
    EXPECT_EQ(read_as_other(App.cfOwnerLink), (Bytes{'v', 'e', 'l', 'm', 'o', 'r', 'a', 0, 0, 0, 0}));
    EXPECT_FALSE(read_as_other(App.cfObjectLink));

    // A name too long for the 256 bytes is cut to fit them.
    Doc.DocName = std::string(255, 'n');
    HGLOBAL const link = GetLink(App.hwndApp);
    ASSERT_NE(link, 0);
    // Of the 256 bytes, "velmora" and its zero take 8, the name's own zero 1 and the end 2, which
    // leaves 245 for the name.
    EXPECT_EQ(bytes_of(link), link_bytes(std::string(245, 'n')));
    GlobalFree(link);
}

// The records of a metafile's standard layout: function and parameter words.
std::vector<std::pair<WORD, std::vector<WORD>>> records(HMETAFILE metafile)
{
    // GetMetaFileBits takes over the metafile it is given, so a copy is passed and the clipboard's
    // own handle stays valid.
    HGLOBAL const bits = GetMetaFileBits(CopyMetaFile(metafile, nullptr));
    Bytes const b = bytes_of(bits);
    GlobalFree(bits);
    std::vector<std::pair<WORD, std::vector<WORD>>> out;
    // The records start after the 18-byte header. A record's size is in words and counts its own 3
    // words of size and function, so a smaller one is invalid and would stop the walk from
    // advancing properly.
    for (std::size_t at = 18; at + 6 <= b.size();) {
        std::uint32_t const words = get32(b, at);
        WORD const function = get16(b, at + 4);
        if (words < 3 || function == 0)
            break;
        std::vector<WORD> params;
        for (std::size_t p = at + 6; p + 2 <= at + 2 * words && p + 2 <= b.size(); p += 2)
            params.push_back(get16(b, p));
        out.emplace_back(function, params);
        at += 2 * words;
    }
    return out;
}

TEST_F(Clipboard, ThePictureHoldsTheBitmapAndTheLabelCutTo25Characters)
{
    start_with_file();
    HDC const dc = GetDC(App.hwndApp);
    int const dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
    int const dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    struct Case {
        const char* label;
        int shown_chars;
    };
    // The first label is longer than 25 characters and is cut. The empty one checks that the
    // picture is then as wide as the bitmap, 32, and still has the height of a text line.
    for (const Case c : {Case{"A door slams shut in the night wind", 25}, Case{"", 0}}) {
        SCOPED_TRACE(c.label);
        std::strcpy(Doc.Label, c.label);
        SIZE text{};
        GetTextExtentPoint(dc, c.label, c.shown_chars, &text);
        ASSERT_GT(text.cy, 0);
        int const width = std::max<int>(text.cx, 32);
        int const height = text.cy + 32;

        ASSERT_EQ(command(IDM_COPY, 0, 10), 1); // the default picture, 32 x 32
        ASSERT_TRUE(OpenClipboard(foreign));
        auto const block = static_cast<HGLOBAL>(GetClipboardData(CF_METAFILEPICT));
        ASSERT_NE(block, 0);
        ASSERT_EQ(GlobalSize(block), sizeof(METAFILEPICT));
        METAFILEPICT picture{};
        std::memcpy(&picture, GlobalLock(block), sizeof picture);
        GlobalUnlock(block);
        EXPECT_EQ(picture.mm, MM_ANISOTROPIC);
        // The extents are in hundredths of a millimetre, 2540 to the inch. At 96 dots per inch a
        // width of 32 pixels becomes 847.
        EXPECT_EQ(picture.xExt, MulDiv32(width, 2540, dpi_x));
        EXPECT_EQ(picture.yExt, MulDiv32(height, 2540, dpi_y));

        bool blt = false;
        std::string shown_label;
        std::vector<WORD> extent;
        // Metafile records store the arguments of a call last first, so height comes before width
        // and y before x in the checks below.
        for (const auto& [function, params] : records(picture.hMF)) {
            if (function == META_SETWINDOWEXT)
                extent = params;
            if (function == META_DIBBITBLT && params.size() > 8)
                blt = params[5] == 32 && params[4] == 32 && params[6] == 0 && params[7] == 0; // at (0, 0), 32 x 32
            if (function == META_TEXTOUT && !params.empty()) {
                const char* chars = reinterpret_cast<const char*>(params.data() + 1);
                shown_label.assign(chars, params[0]);
                // The characters are packed two to a word after the count. For 25 characters they
                // fill 13 words, so y is at index 14 and x at 15.
                std::size_t const after = 1 + (params[0] + 1u) / 2;
                ASSERT_GE(params.size(), after + 2);
                EXPECT_EQ(params[after], 32) << "the label sits under the bitmap";
                EXPECT_EQ(params[after + 1], 0);
            }
        }
        CloseClipboard();
        EXPECT_EQ(extent, (std::vector<WORD>{static_cast<WORD>(height), static_cast<WORD>(width)}));
        EXPECT_TRUE(blt);
        EXPECT_EQ(shown_label, std::string(c.label, static_cast<std::size_t>(c.shown_chars)));
    }
    ReleaseDC(App.hwndApp, dc);
}

TEST_F(Clipboard, AClipboardHeldByAnotherApplicationRefusesCopyAndPaste)
{
    start_with_file();
    Bytes const original = sound();
    ASSERT_TRUE(OpenClipboard(foreign));
    // Emptying the clipboard makes `foreign` its owner, which the ownership check at the end
    // relies on. It also stays open through the loop, and that is what both commands run into.
    EmptyClipboard();
    // There is a valid wave to paste, so a refused paste can only come from the clipboard being
    // held.
    SetClipboardData(CF_WAVE, block_of(riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, 8000), false)) +
                                                        chunk("data", Bytes(10, 1)))));
    for (int id : {IDM_PASTE, IDM_COPY}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(boxes_during([&] { command(id, 0, 10); }), std::vector<std::string>{kBusy});
    }
    EXPECT_EQ(sound(), original);
    EXPECT_EQ(GetClipboardOwner(), foreign) << "the copy put nothing on";
    CloseClipboard();
}

TEST_F(Clipboard, ShortMemoryLeavesFormatsOutAndLeaksNothing)
{
    start_with_file();
    std::size_t const blocks = platform::test::LiveBlockCount();

    // The image cannot grow past its first 4096 bytes: "Out of memory." and no block.
    HGLOBAL native = 1;
    // The second argument lets that many allocations succeed first: the initial block is granted
    // and the growth fails.
    platform::test::FailAllocations(1, 1);
    EXPECT_EQ(boxes_during([&] { native = GetNative(App.hwndApp); }), std::vector<std::string>{"Out of memory."});
    platform::test::FailAllocations(0);
    EXPECT_EQ(native, 0);
    EXPECT_EQ(platform::test::LiveBlockCount(), blocks);

    // No block for the image or the link: those formats are left out without a message.
    platform::test::FailAllocations(2);
    EXPECT_TRUE(boxes_during([&] { command(IDM_COPY, 0, 10); }).empty());
    // None pending means both failures were really used up, so the two missing formats below are
    // due to them.
    EXPECT_EQ(platform::test::PendingAllocationFailures(), 0);
    platform::test::FailAllocations(0);
    EXPECT_EQ(formats(), (std::vector<UINT>{App.cfNative, App.cfObjectLink, CF_METAFILEPICT}));
    platform::test::ResetClipboard();
    // The clipboard was emptied behind the program's back, so the flag is cleared by hand to
    // match.
    bDelayedRendering = false;

    // Every allocation of the picture failing in turn: no picture, nothing left behind.
    std::size_t const objects = platform::gdi::test::LiveObjectCount();
    // Each round lets one more allocation succeed before the failure. When the failure is still
    // pending after the call, the picture needed no more allocations and the loop ends; the limit
    // of 20 guards against a loop that never gets there.
    for (int skip = 0;; ++skip) {
        ASSERT_LT(skip, 20);
        platform::test::FailAllocations(1, skip);
        HGLOBAL const picture = GetMetafilePict(App.hwndApp);
        bool const failed = platform::test::PendingAllocationFailures() == 0;
        platform::test::FailAllocations(0);
        if (!failed) {
            ASSERT_NE(picture, 0);
            auto* p = static_cast<METAFILEPICT*>(GlobalLock(picture));
            // The metafile is a separate object that the block merely refers to, so it is deleted
            // first, while the block is still locked.
            DeleteMetaFile(p->hMF);
            GlobalUnlock(picture);
            GlobalFree(picture);
            break;
        }
        EXPECT_EQ(picture, 0) << skip;
        EXPECT_EQ(platform::test::LiveBlockCount(), blocks) << skip;
        EXPECT_EQ(platform::gdi::test::LiveObjectCount(), objects) << skip;
    }
}

} // namespace

namespace {

TEST_F(Clipboard, APasteIntoTheEmptySoundShowsTheFormatItGave)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(Doc.Snvalid, 0);
    std::string const before = std::string(StatusText(2)) + " | " + StatusText(3);
    ASSERT_TRUE(OpenClipboard(foreign));
    EmptyClipboard();
    SetClipboardData(CF_WAVE, block_of(riff("WAVE", chunk("fmt ", fmt_data(pcm_format(2, 16, 44100), false)) +
                                                        chunk("data", Bytes(4000, 1)))));
    CloseClipboard();
    // Edit > Paste, from the keyboard.
    script({[&] { host.key('P'); }});
    alt('E');
    host.run_for(200);
    // One stereo 16-bit sample takes 4 bytes, so the 4000 bytes make 1000 samples.
    ASSERT_EQ(Doc.Snvalid, 1000);
    EXPECT_NE(before, "Stereo | 44 kHz");
    EXPECT_STREQ(StatusText(2), "Stereo");
    EXPECT_STREQ(StatusText(3), "44 kHz");
}

} // namespace
