#include "edit/edit_ops.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "edit/paste_source.h"
#include "edit/undo.h"
#include "edit_internal.h"
#include "platform/mmio.h"
#include "resources/string_table.h"
#include "sndfile/riff_wave.h"

#include <array>
#include <utility>
#include <cstdint>

using namespace edit_detail;

namespace {

constexpr UINT kCannotOpenFile = 106;
constexpr UINT kFormatUnsupported = 112;
constexpr UINT kInsertFileTitle = 119;
constexpr UINT kMixFileTitle = 120;
constexpr UINT kSoundFilter = 160;
constexpr UINT kClipboardBusy = 164;

// Without a window program there is no clipboard content and no dialog to answer.
class NoPasteSource final : public PasteSource {
public:
    bool open_clipboard() override { return true; }
    HGLOBAL clipboard_wave() override { return 0; }
    void close_clipboard() override { }
    std::optional<std::string> choose_file(const OpenFileRequest&) override { return std::nullopt; }
};

NoPasteSource g_no_source;
PasteSource* g_source = &g_no_source;

// The sound do_paste has read, owned until it is freed or handed to the document. Samples
// left where they are in the clipboard's block are read from there, the block locked
// until the paste is done.
struct ReadSound {
    HGLOBAL data = 0;
    HGLOBAL format = 0;
    WORD format_size = 0;
    DWORD data_bytes = 0;
    LONG samples = 0;
    SoundFormat f;
    HGLOBAL image = 0;
    const BYTE* samples_in_image = nullptr;

    ReadSound() = default;
    ReadSound(const ReadSound&) = delete;
    ReadSound& operator=(const ReadSound&) = delete;
    ~ReadSound()
    {
        if (data)
            GlobalFree(data);
        if (format)
            GlobalFree(format);
        if (image)
            GlobalUnlock(image);
    }

    bool has_samples() const { return data != 0 || samples_in_image != nullptr; }
    const BYTE* lock_samples() const
    {
        return data ? static_cast<const BYTE*>(GlobalLock(data)) : samples_in_image;
    }
    void unlock_samples() const
    {
        if (data)
            GlobalUnlock(data);
    }
};

// Keeps the clipboard open from the opening of the source until do_paste has finished.
class ClipboardHold {
public:
    ClipboardHold() = default;
    ~ClipboardHold() { close(); }
    void hold() { m_open = true; }
    void close()
    {
        if (m_open)
            CurrentPasteSource().close_clipboard();
        m_open = false;
    }
    ClipboardHold(const ClipboardHold&) = delete;
    ClipboardHold& operator=(const ClipboardHold&) = delete;

private:
    bool m_open = false;
};

OpenFileRequest file_request(int command)
{
    OpenFileRequest request;
    request.title = std::string{resources::program_string(command == IDM_INSERTFILE ? kInsertFileTitle : kMixFileTitle)};
    request.filter = std::string{resources::program_string(kSoundFilter)};
    for (char& c : request.filter) {
        if (c == '|')
            c = '\0';
    }
    return request;
}

// Opens the stream of the paste source, or returns 0 after the source's own message (or
// none for an empty clipboard or a cancelled dialog).
HMMIO open_source(int command, ClipboardHold& clipboard)
{
    PasteSource& source = CurrentPasteSource();
    HMMIO stream = 0;
    if (command == IDM_PASTE || command == IDM_PASTEMIX) {
        if (!source.open_clipboard()) {
            ShowMessage(kClipboardBusy, MB_ICONEXCLAMATION);
            return 0;
        }
        clipboard.hold();
        HGLOBAL const wave = source.clipboard_wave();
        if (!wave)
            return 0;
        stream = mmioOpenMemory(wave, GlobalSize(wave), 0, MMIO_READ);
    } else {
        std::optional<std::string> const path = source.choose_file(file_request(command));
        if (!path)
            return 0;
        stream = mmioOpen(path->c_str(), MMIO_READ | MMIO_ALLOCBUF);
    }
    if (!stream)
        ShowMessage(kCannotOpenFile, MB_ICONEXCLAMATION);
    return stream;
}

// One pass over target frames [first, first + n): target frame k takes source frame
// k * source rate / target rate, so rates change by repeating or dropping frames. At the
// same rate frame k is source frame k, and the loop is a plain one over both.
template <bool S8, bool SStereo, bool T8, bool TStereo, bool Mix, bool SameRate>
VELMORA_LOOP_BODY void convert_frames(const BYTE* __restrict source, BYTE* __restrict target, LONG first, LONG n,
                                      std::int64_t source_rate, std::int64_t target_rate)
{
    constexpr int source_frame = (S8 ? 1 : 2) * (SStereo ? 2 : 1);
    constexpr int target_value = T8 ? 1 : 2;
    constexpr int target_frame = target_value * (TStereo ? 2 : 1);
    // The source frame of target frame k and the step's remainder, as a pass from frame 0
    // leaves them at k: index = k * source rate / target rate, acc in [-target rate, 0).
    std::int64_t index = SameRate ? 0 : static_cast<std::int64_t>(first) * source_rate / target_rate;
    std::int64_t acc = SameRate ? 0 : static_cast<std::int64_t>(first) * source_rate - index * target_rate - target_rate;
    for (LONG k = first; k < first + n; ++k) {
        const BYTE* in = source + (SameRate ? static_cast<std::int64_t>(k) : index) * source_frame;
        int left;
        int right;
        if constexpr (S8) {
            left = in[0];
            right = left;
            if constexpr (SStereo) {
                right = in[1];
                if constexpr (!TStereo)
                    left = (left + right) >> 1;
            }
            if constexpr (!T8) {
                left = (left - 128) * 256;
                right = (right - 128) * 256;
            }
        } else {
            left = load16(in);
            right = left;
            if constexpr (SStereo) {
                right = load16(in + 2);
                if constexpr (!TStereo)
                    left = (left + right) / 2;
            }
            if constexpr (T8) {
                left = (left >> 8) + 128;
                right = (right >> 8) + 128;
            }
        }
        auto const put = [](BYTE* at, int value) {
            if constexpr (T8) {
                *at = static_cast<BYTE>(Mix ? clamp8(*at + value - 128) : value);
            } else {
                store16(at, Mix ? clamp16(load16(at) + value) : value);
            }
        };
        BYTE* out = target + static_cast<std::int64_t>(k) * target_frame;
        put(out, left);
        if constexpr (TStereo)
            put(out + target_value, right);
        if constexpr (!SameRate) {
            acc += source_rate;
            while (acc >= 0) {
                acc -= target_rate;
                ++index;
            }
        }
    }
}

template <bool S8, bool SStereo, bool T8, bool TStereo, bool Mix>
VELMORA_VECTOR_LOOP void convert_at_rate(const BYTE* source, BYTE* target, LONG first, LONG n,
                                         std::int64_t source_rate, std::int64_t target_rate)
{
    if (source_rate == target_rate)
        convert_frames<S8, SStereo, T8, TStereo, Mix, true>(source, target, first, n, source_rate, target_rate);
    else
        convert_frames<S8, SStereo, T8, TStereo, Mix, false>(source, target, first, n, source_rate, target_rate);
}

using ConvertFn = void (*)(const BYTE*, BYTE*, LONG, LONG, std::int64_t, std::int64_t);

template <int Index>
constexpr ConvertFn converter()
{
    return convert_at_rate<(Index & 16) != 0, (Index & 8) != 0, (Index & 4) != 0, (Index & 2) != 0, (Index & 1) != 0>;
}

template <std::size_t... I>
constexpr std::array<ConvertFn, 32> converter_table(std::index_sequence<I...>)
{
    return {converter<static_cast<int>(I)>()...};
}

constexpr std::array<ConvertFn, 32> kConverters = converter_table(std::make_index_sequence<32>{});

// Converts the read sound into the n frames that start at EDpos. A mix keeps the first
// `copied` of those frames in `copy` for Undo, each piece copied just before it is mixed
// onto. A long run is split into parts that threads do at once.
void convert_into_sound(const ReadSound& read, const BYTE* source, LONG n, bool mix, BYTE* copy, LONG copied)
{
    const SoundFormat& t = *Doc.Sformat;
    int const index = (read.f.wBitsPerSample == 8 ? 16 : 0) | (read.f.nChannels == 2 ? 8 : 0) |
        (t.wBitsPerSample == 8 ? 4 : 0) | (t.nChannels == 2 ? 2 : 0) | (mix ? 1 : 0);
    ConvertFn const convert = kConverters[static_cast<std::size_t>(index)];
    BYTE* const target = Doc.Sdata.bytes + frame_offset(Doc.EDpos);
    std::size_t const frame_bytes = t.nBlockAlign;
    constexpr LONG kPieceBytes = 64 * 1024;
    LONG const piece_frames = std::max<LONG>(1, kPieceBytes / static_cast<LONG>(frame_bytes));
    RunInParts(n, 1, kMinPartBytes / static_cast<std::int64_t>(frame_bytes),
               [&](std::size_t, std::int64_t first, std::int64_t end) {
                   // The fresh pages of the grown sound and of the undo copy come in one
                   // batch for each thread's part.
                   PrepareForWriting(target + static_cast<std::size_t>(first) * frame_bytes,
                                     static_cast<std::size_t>(end - first) * frame_bytes);
                   if (copy && first < copied)
                       PrepareForWriting(copy + static_cast<std::size_t>(first) * frame_bytes,
                                         static_cast<std::size_t>(std::min<std::int64_t>(end, copied) - first) *
                                             frame_bytes);
                   for (auto k = static_cast<LONG>(first); k < end; k += piece_frames) {
                       LONG const count = std::min<LONG>(piece_frames, static_cast<LONG>(end) - k);
                       if (copy && k < copied) {
                           std::size_t const at = static_cast<std::size_t>(k) * frame_bytes;
                           std::memcpy(copy + at, target + at,
                                       static_cast<std::size_t>(std::min(count, copied - k)) * frame_bytes);
                       }
                       convert(source, target, k, count, read.f.nSamplesPerSec, t.nSamplesPerSec);
                   }
               });
}

} // namespace

PasteSource& CurrentPasteSource() { return *g_source; }

void InstallPasteSource(PasteSource* source) { g_source = source ? source : &g_no_source; }

void do_delete()
{
    if (Doc.EDSamples == 0 || !editable() || !selection_in_sound())
        return;
    StartEdit();
    CutSamples(UndoSlot::Data, Doc.EDpos, Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_delete;
    EndEdit();
}

void do_mute()
{
    if (Doc.EDSamples == 0 || !editable() || !selection_in_sound())
        return;
    StartEdit();
    // The copy for Undo is made in the pass that silences the range.
    BYTE* const copy = OpenUndoCopy(UndoSlot::Data, Doc.EDpos, Doc.EDSamples);
    const SoundFormat& f = *Doc.Sformat;
    int const silence = f.wBitsPerSample == 8 ? 0x80 : 0;
    DWORD const bytes = frame_offset(Doc.EDpos + Doc.EDSamples) - frame_offset(Doc.EDpos);
    change_with_copy(Doc.Sdata.bytes + frame_offset(Doc.EDpos), bytes, f.nBlockAlign, copy,
                     [silence](BYTE* piece, std::size_t, std::size_t n, std::size_t) { std::memset(piece, silence, n); });
    CloseUndoCopy(UndoSlot::Data);
    NoteSamplesChanged(Doc.EDpos, Doc.EDpos + Doc.EDSamples);
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_mute;
    EndEdit();
}

void do_paste(int command)
{
    if (command != IDM_PASTE && command != IDM_INSERTFILE && command != IDM_PASTEMIX && command != IDM_MIXFILE)
        return;
    if (Doc.Snvalid != 0 && (!editable() || !selection_in_sound()))
        return;
    bool const mix = command == IDM_PASTEMIX || command == IDM_MIXFILE;

    ClipboardHold clipboard;
    HMMIO const stream = open_source(command, clipboard);
    if (!stream)
        return;
    WaitCursor cursor;
    // Into a sound, the clipboard's samples are converted from where they lie; a sound
    // read into an empty one becomes the sound, and so needs a block of its own.
    ReadResult result = Doc.Snvalid != 0 ? read_sound_in_place(stream) : read_sound(stream);
    ReadSound read;
    if (result.data_in_place) {
        read.image = mmioGetMemoryBlock(stream);
        if (auto const* block = static_cast<const BYTE*>(GlobalLock(read.image)))
            read.samples_in_image = block + result.data_offset;
        else
            read.image = 0;
    }
    mmioClose(stream, 0);
    read.data = result.data;
    read.format = result.format;
    read.format_size = result.format_size;
    read.data_bytes = result.dwDataBytes;
    read.samples = result.dwDataSamples;
    if (!read.has_samples() || !read.format)
        return;
    if (auto const* record = static_cast<const SoundFormat*>(GlobalLock(read.format))) {
        read.f = *record;
        GlobalUnlock(read.format);
    }
    if (Doc.Snvalid != 0 && !IsPlainPcm(read.f)) {
        ShowMessage(kFormatUnsupported, MB_ICONEXCLAMATION);
        return;
    }

    StartEdit();
    bool undo_samples_set = false;
    BYTE* copy = nullptr; // a mix's undo copy, while it is being made
    LONG copied = 0;
    if (Doc.Snvalid == 0) {
        // The sound read becomes the sound, whatever its encoding, with every byte it has.
        FreeSound();
        AdoptFormat(read.format, read.format_size);
        read.format = 0;
        AdoptSampleData(read.data, read.samples, read.data_bytes);
        read.data = 0;
        Doc.EDpos = 0;
        Doc.EDSamples = Doc.Snvalid;
        UndoRec.UndoReplacedSamples = 0;
    } else {
        if (!mix)
            CutSamples(UndoSlot::Replaced, Doc.EDpos, Doc.EDSamples);
        // The frames the read sound fills at the sound's rate, rounded down so that the
        // source is never read beyond its last frame.
        std::int64_t const frames = read.f.nSamplesPerSec == 0
            ? 0
            : static_cast<std::int64_t>(read.samples) * Doc.Sformat->nSamplesPerSec / read.f.nSamplesPerSec;
        bool room = true;
        if (!mix) {
            room = grow_sound(static_cast<std::int64_t>(Doc.Snvalid) + frames);
            if (room) {
                auto const n = static_cast<LONG>(frames);
                LONG const rest = Doc.Snvalid - n - Doc.EDpos;
                BYTE* const to = Doc.Sdata.bytes + frame_offset(Doc.EDpos + n);
                const BYTE* const from = Doc.Sdata.bytes + frame_offset(Doc.EDpos);
                auto const rest_bytes = static_cast<DWORD>(SamplesToBytes(*Doc.Sformat, rest));
                // Frames moved by at least their own length land in the grown sound's fresh
                // pages, which come in batches.
                if (n >= rest)
                    copy_in_parts(to, from, rest_bytes, true);
                else
                    move_in_parts(to, from, rest_bytes);
            } else {
                UndoRec.UndoSamples = 0;
                undo_samples_set = true;
            }
        } else {
            LONG const after = Doc.Snvalid - Doc.EDpos;
            copied = static_cast<LONG>(std::min<std::int64_t>(after, frames));
            auto const m = copied;
            // The frames the mix reaches go into the undo record in the pass that mixes.
            copy = OpenUndoCopy(UndoSlot::Replaced, Doc.EDpos, m);
            std::int64_t const extra = Doc.EDpos + frames - Doc.Snvalid;
            if (extra > 0) {
                room = grow_sound(Doc.Snvalid + extra);
                if (room) {
                    BYTE* const fill = Doc.Sdata.bytes + frame_offset(Doc.Snvalid - static_cast<LONG>(extra));
                    DWORD const fill_bytes = frame_offset(Doc.Snvalid) - frame_offset(Doc.Snvalid - static_cast<LONG>(extra));
                    std::memset(fill, Doc.Sformat->wBitsPerSample == 8 ? 0x80 : 0, fill_bytes);
                } else {
                    UndoRec.UndoSamples = m;
                    undo_samples_set = true;
                }
            }
        }
        if (room) {
            Doc.EDSamples = static_cast<LONG>(frames);
            const BYTE* const source = read.lock_samples();
            if (source)
                convert_into_sound(read, source, Doc.EDSamples, mix, copy, copied);
            else if (copy)
                copy_in_parts(copy, Doc.Sdata.bytes + frame_offset(Doc.EDpos), frame_offset(Doc.EDpos + copied) - frame_offset(Doc.EDpos));
            // A mix changes the frames it reaches; an insertion moves everything after it.
            NoteSamplesChanged(Doc.EDpos, mix ? Doc.EDpos + Doc.EDSamples : kToSoundEnd);
            read.unlock_samples();
        } else {
            if (copy)
                copy_in_parts(copy, Doc.Sdata.bytes + frame_offset(Doc.EDpos), frame_offset(Doc.EDpos + copied) - frame_offset(Doc.EDpos));
            Doc.EDSamples = 0;
        }
        if (copy)
            CloseUndoCopy(UndoSlot::Replaced);
    }

    clipboard.close();
    cursor.restore();
    UndoRec.bUndone = 0;
    UndoRec.pfnUndo = undo_paste;
    UndoRec.UndoPos = Doc.EDpos;
    if (!undo_samples_set)
        UndoRec.UndoSamples = Doc.EDSamples;
    // The read replaced the label, description and picture: unless the picture control
    // already shows its picture, it shows the new one.
    if (!Shell().picture_visible())
        Shell().show_document_picture();
    EndEdit();
}
