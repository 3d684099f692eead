/*
 * Gives edit tests a common start and reads the document back as numbers. Undo record, undo flag
 * and echo settings are globals, so SetUp resets them after the base fixture is ready, and
 * TearDown clears the undo state and detaches the paste source before the base cleans up.
 */
#include "edit_fixture.h"

Bytes wave_image(const SoundFormat& format, const Bytes& data)
{
    return riff("WAVE", chunk("fmt ", fmt_data(format, false)) + chunk("data", data));
}

std::vector<int> sound_values()
{
    Bytes const bytes = document_bytes();
    std::vector<int> out;
    if (Doc.Sformat && Doc.Sformat->wBitsPerSample == 16) {
        // Stops before an odd last byte, which is no whole value.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<std::int16_t>(get16(bytes, i)));
    } else {
        out.assign(bytes.begin(), bytes.end());
    }
    return out;
}

void EditTest::SetUp()
{
    DocumentTest::SetUp();
    FreeUndo();
    UndoRec = UndoRecord{};
    bUndoAvailable = false;
    EchoDelayMs = 150;
    EchoVolume = 25;
    InstallShellHooks(&shell);
    InstallPasteSource(&source);
}

void EditTest::TearDown()
{
    FreeUndo();
    UndoRec = UndoRecord{};
    bUndoAvailable = false;
    InstallPasteSource(nullptr);
    DocumentTest::TearDown();
}
