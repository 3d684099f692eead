/*
 * Connects the program's hook interfaces to the real window. One object forwards the shell hooks
 * to the functions that do the work, the other supplies pasted sound from the clipboard or from a
 * file the user chooses. InstallWindowShell hands out both, together with the copy function for a
 * dropped picture. The only state kept in the objects is that of the wait cursor.
 */
#include "shell/window_shell.h"

#include "controls/position_slider.h"
#include "core/document.h"
#include "core/shell_hooks.h"
#include "display/waveform_view.h"
#include "edit/paste_source.h"
#include "engine/engine.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "props/picture_control.h"
#include "props/properties_dialog.h"
#include "shell/app.h"
#include "shell/clipboard_render.h"
#include "shell/file_dialogs.h"
#include "shell/position.h"
#include "shell/server_document.h"

namespace {

class WindowShell final : public ShellHooks {
public:
    int message_box(UINT id, std::string_view text, UINT style) override
    {
        // MessageBox needs a terminating zero, which a string_view does not promise.
        std::string const message{text};
        if (id == 0) // texts built at run time: owned by the main window, titled with the name
            return MessageBox(App.hwndApp, message.c_str(), App.szAppName.c_str(), style);
        // An active dialog owns the box, so that it opens above that dialog; the main window steps
        // in when GetActiveWindow gives null.
        HWND owner = GetActiveWindow();
        return MessageBox(owner ? owner : App.hwndApp, message.c_str(), App.szCaption.c_str(), style);
    }

    // Calls may nest: for on, on, off, off only the first and the last touch the cursor. An off
    // without a matching on is ignored, so the count cannot fall below zero.
    void set_wait_cursor(bool on) override
    {
        if (on) {
            if (m_waits++ == 0)
                m_previous = SetCursor(LoadCursor(0, IDC_WAIT));
        } else if (m_waits > 0 && --m_waits == 0) {
            SetCursor(m_previous ? m_previous : LoadCursor(0, IDC_ARROW));
        }
    }

    void stop_and_wait() override { StopAndWait(); }
    void reset_view() override { ResetView(); }
    void render_delayed_formats() override { RenderDelayedFormats(); }
    void notify_clients_changed() override { SendDocMsg(OLE_CHANGED); }
    void update_position(bool update_controls) override { ShowPosition(update_controls); }
    void show_document_picture() override { ShowDocumentPicture(); }
    bool has_document_picture_bitmap() override { return HasDocumentPictureBitmap(); }
    HGLOBAL default_picture_dib() override { return DefaultPictureDib(); }
    void move_slider_to(LONG position) override { MoveSliderToSample(position); }
    void cycle_focus(HANDLE control) override { CycleFocus(control); }
    void reset_view_horizontal() override { ResetViewHorizontal(); }
    bool picture_visible() override { return PictureVisible(); }
    void properties_playback_ended() override { PropertiesPlaybackEnded(); }

private:
    int m_waits = 0;
    HCURSOR m_previous = 0;
};

class WindowPasteSource final : public PasteSource {
public:
    bool open_clipboard() override { return OpenClipboard(App.hwndApp) != 0; }
    // The handle still belongs to the clipboard: it must not be freed, and it is to be used before
    // close_clipboard.
    HGLOBAL clipboard_wave() override { return static_cast<HGLOBAL>(GetClipboardData(CF_WAVE)); }
    void close_clipboard() override { CloseClipboard(); }
    std::optional<std::string> choose_file(const OpenFileRequest& request) override
    {
        return ChooseInsertFile(request.title);
    }
};

WindowShell g_shell;
WindowPasteSource g_paste_source;

// The picture dropped on another application: the whole sound goes on the clipboard.
bool copy_whole_sound()
{
    if (!CutOrCopyObj(true))
        return false;
    // Set only once the copy has succeeded; after a failure the flag is not touched here.
    bDelayedRendering = true;
    return true;
}

} // namespace

// The hooks receive only addresses, so both objects are globals that last as long as the program.
void InstallWindowShell()
{
    InstallShellHooks(&g_shell);
    InstallPasteSource(&g_paste_source);
    SetPictureDropCopy(copy_whole_sound);
}
