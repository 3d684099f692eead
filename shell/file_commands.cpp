/*
 * Moves a sound between a wave file and the shared document Doc. Loading opens the stream first,
 * frees the old sound, reads the new one and hands its buffers to the document; saving runs the
 * other way and leaves it to the closing of the stream whether the target is replaced.
 * CanOpenSoundFile and UnreadableFileMessage leave Doc alone, so a caller can ask them before it
 * gives up the current sound.
 */
#include "shell/file_commands.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "platform/files.h"
#include "platform/mmio.h"
#include "sndfile/riff_wave.h"

namespace {

constexpr UINT kCannotWrite = 109;
constexpr UINT kConvertedToPcm16 = 116;

// Ties the wait cursor to a scope, so that an early return also restores it. Copying is deleted
// because a second destructor would switch the cursor off too soon.
class WaitCursor {
public:
    WaitCursor() { Shell().set_wait_cursor(true); }
    ~WaitCursor() { Shell().set_wait_cursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

bool LoadSoundFile(const std::string& path, int kind, DWORD* data_bytes_read)
{
    WaitCursor const wait;
    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ | MMIO_ALLOCBUF);
    if (!stream)
        return false;
    // Comes after the open, so a path that cannot be opened leaves the old sound in place. From
    // here on a failed read has no old sound to go back to.
    FreeSound();
    ReadResult result = read_sound(stream);
    mmioClose(stream, 0);
    // The format block stays with the document also when the read failed.
    if (result.format)
        AdoptFormat(result.format, result.format_size);
    if (!result.data)
        return false;
    if (data_bytes_read)
        *data_bytes_read = result.dwDataBytes;
    AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
    Doc.Metadata = std::move(result.metadata);
    Doc.Scurpos = 0;
    Doc.EDpos = 0;
    Doc.EDSamples = 0;
    Doc.DocName = path;
    Doc.DocKind = kind;
    Doc.bModified = false;
    if (result.converted)
        ShowWarning(kConvertedToPcm16);
    return true;
}

bool CanOpenSoundFile(const std::string& path)
{
    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ);
    if (!stream)
        return false;
    mmioClose(stream, 0);
    return true;
}

bool WriteSoundFile(const std::string& path)
{
    {
        // The inner block ends before the message at the bottom, so the wait cursor is gone while
        // the user reads it.
        WaitCursor const wait;
        // Without a format block no stream is opened, and the call ends in the same message as a
        // failed open.
        HMMIO stream = Doc.Sformat ? mmioOpen(path.c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF) : 0;
        if (stream) {
            SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
            bool const written = write_sound(stream, *Doc.Sformat, Doc.Sformatsize, data, &Doc.Metadata) != 0;
            // The file takes the place of the old one only when the whole write succeeded.
            bool const placed = mmioClose(stream, written ? 0 : MMIO_ABANDON) == 0 && written;
            // A failed close counts as a failed save too, so the kind and the modified mark change
            // only once the file is in place.
            if (placed) {
                if (Doc.bReadonly)
                    SetFileReadOnly(path.c_str());
                // A copy of an embedded sound written to a file is no update of its
                // container: it stays changed until the container is sent the sound.
                if (Doc.DocKind != KIND_EMBEDDED) {
                    Doc.DocKind = KIND_FILE;
                    Doc.bModified = false;
                }
                return true;
            }
        }
    }
    ShowMessage(kCannotWrite, MB_ICONEXCLAMATION);
    return false;
}

std::optional<std::string> UnreadableFileMessage(const std::string& path)
{
    const char* text = nullptr;
    switch (ClassifyFileForReading(path.c_str())) {
    case FileForReading::readable:
        return std::nullopt;
    case FileForReading::missing:
        text = "File %s not found.";
        break;
    case FileForReading::directory:
        text = "The directory %s is not a file.";
        break;
    case FileForReading::pipe:
        text = "The pipe %s is not a file.";
        break;
    case FileForReading::device:
        text = "The device %s is not a file.";
        break;
    case FileForReading::not_permitted:
        text = "Cannot read file %s: no permission to read it.";
        break;
    }
    std::string message{text};
    // Only the two characters of %s are exchanged, so percent signs in the path stay plain text:
    // "a%d.wav" gives "File a%d.wav not found."
    message.replace(message.find("%s"), 2, path);
    return message;
}
