#pragma once
// A document test with a fresh undo record, the echo settings at their start values, a
// shell that notes the calls edits make into it, and a paste source over an image in
// memory.

#include "wave_builder.h"

#include "edit/edit_commands.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/paste_source.h"
#include "edit/undo.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class NotingShell final : public ShellHooks {
public:
    std::vector<std::string> calls;
    // Run when a transaction starts, to look at the sound before the change.
    std::function<void()> on_render;

    void set_wait_cursor(bool on) override { calls.push_back(on ? "wait" : "arrow"); }
    void render_delayed_formats() override
    {
        calls.push_back("render");
        if (on_render)
            on_render();
    }
    void notify_clients_changed() override { calls.push_back("notify"); }
    void update_position(bool update_controls) override { calls.push_back(update_controls ? "update" : "update-"); }
    void show_document_picture() override { calls.push_back("picture"); }
};

// The clipboard holds `image` (unless it is empty); the file dialog answers `file`.
class MemorySource final : public PasteSource {
public:
    MemorySource() = default;
    MemorySource(const MemorySource&) = delete;
    MemorySource& operator=(const MemorySource&) = delete;

    Bytes image;
    bool busy = false;
    std::optional<std::string> file;
    bool clipboard_open = false;
    std::optional<OpenFileRequest> last_request;

    ~MemorySource() override
    {
        if (m_block)
            GlobalFree(m_block);
    }
    bool open_clipboard() override
    {
        clipboard_open = !busy;
        return !busy;
    }
    HGLOBAL clipboard_wave() override
    {
        if (m_block)
            GlobalFree(m_block);
        m_block = image.empty() ? 0 : block_of(image);
        return m_block;
    }
    // Blocks the source holds for the clipboard (0 or 1).
    std::size_t blocks_held() const { return m_block ? 1 : 0; }
    void close_clipboard() override { clipboard_open = false; }
    std::optional<std::string> choose_file(const OpenFileRequest& request) override
    {
        last_request = request;
        return file;
    }

private:
    HGLOBAL m_block = 0;
};

// A RIFF WAVE image of a sound.
Bytes wave_image(const SoundFormat& format, const Bytes& data);
// The document's values: bytes for 8-bit sounds, signed values for 16-bit ones.
std::vector<int> sound_values();

class EditTest : public DocumentTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void load(const SoundFormat& format, const Bytes& data) { load_document(format, data); }
    void select(LONG pos, LONG count)
    {
        Doc.EDpos = pos;
        Doc.EDSamples = count;
    }
    // Runs a command as the dispatcher does; the Echo dialog answers OK unchanged.
    int command(int id)
    {
        SelectWholeSoundForEffect(id);
        return RunEditCommand(id, [] { return true; });
    }

    NotingShell shell;
    MemorySource source;
};
