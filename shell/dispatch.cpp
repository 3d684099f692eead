/*
 * Carries out the main window's commands and keeps the menus in step with the document.
 * DispatchCommand handles toolbar help first, then turns away commands that cannot run at the
 * moment, and then acts itself or passes the rest to RunEditCommand. It returns 0 for some refused
 * commands, such as Play on an empty sound, and otherwise 1 or the result of RunEditCommand.
 * MenuStateOnOpen greys items by similar conditions. The echo and sound settings dialogs end with
 * 1 for OK, which their callers here test for.
 */
#include "shell/dispatch.h"

#include "controls/status_line.h"
#include "core/document.h"
#include "core/shell_hooks.h"
#include "display/waveform_view.h"
#include "edit/edit_commands.h"
#include "edit/edit_ops.h"
#include "edit/effects.h"
#include "edit/undo.h"
#include "engine/engine.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/kernel.h"
#include "platform/menu.h"
#include "platform/shellapi.h"
#include "platform/toolbar.h"
#include "props/properties_dialog.h"
#include "resources/string_table.h"
#include "shell/app.h"
#include "shell/clipboard_render.h"
#include "shell/file_dialogs.h"
#include "shell/server_document.h"
#include "shell/settings.h"
#include "vtxctl/vtxctl.h"

#include <cstdio>
#include <cstring>

namespace {

enum Command : int {
    IDM_NEW = 100,
    IDM_OPEN = 101,
    IDM_SAVE = 103,
    IDM_SAVEAS = 104,
    IDM_REVERT = 105,
    IDM_EXIT = 107,
    IDM_PROPERTIES = 109,
    IDM_ZOOMIN = 121,
    IDM_ZOOMOUT = 122,
    IDM_VOLUMECONTROL = 143,
    IDM_RECORDINGCONTROL = 144,
    IDM_MIXER = 145,
    IDM_AUTOREPEAT = 146,
    IDM_ALWAYSONTOP = 147,
    IDM_ABOUT = 160,
    IDM_CONTENTS = 161,
};

// Counted from zero, so this is the fourth menu of the bar.
constexpr int kEffectsMenu = 3;

void enable(HMENU menu, UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); }

// For items that are reached by their place in the menu instead of a command number.
void enable_position(HMENU menu, UINT position, bool on)
{
    EnableMenuItem(menu, position, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}

// Passed to RunEditCommand as a callback, so the shared edit path can ask for values without
// knowing about this dialog.
bool run_echo_dialog() { return DialogBox(App.instance, "ECHODLG", App.hwndApp, ECHODLGPROC) == 1; }

// Copy the selection to the clipboard: the selection only, with its formats promised.
// False when the clipboard could not be had (another program holds it).
bool copy_selection(int id)
{
    // CutOrCopyObj builds the CF_WAVE block during the call, so the flag must be on before it and
    // is reset straight after.
    bSelectionOnly = true;
    bool const copied = CutOrCopyObj(id == IDM_COPY);
    bSelectionOnly = false;
    if (copied)
        bDelayedRendering = true;
    return copied;
}

int new_command()
{
    // Playback or recording must have ended before the document it uses is replaced.
    StopAndWait();
    bool close_notify = false;
    if (SaveChangeOption(close_notify) == IDCANCEL)
        return 1;
    if (close_notify)
        SendDocMsg(OLE_CLOSED);
    // Asked before the old document is revoked, so that Cancel leaves the present sound in place.
    if (DialogBox(App.instance, "SettingsBox", App.hwndApp, SETTINGSDLGPROC) != 1)
        return 1;
    if (!RevokeDocumentForReplacement()) {
        ShowTextWarning("Serious Error: Cannot revoke document.");
        return 1;
    }
    CreateNewDoc(0, UntitledText(), KIND_NEW);
    return 1;
}

void about()
{
    // Zeroed as a whole, so the name keeps a closing zero even when strncpy fills all the bytes it
    // is given.
    AboutBoxInfo info{};
    info.size = sizeof info;
    info.hwndOwner = App.hwndApp;
    std::strncpy(info.name, App.szCaption.c_str(), sizeof info.name - 1);
    info.hIcon = App.hDocIcon;
    ABOUTBOX(&info);
}

} // namespace

void SetAlwaysOnTop(HWND window, bool on)
{
    App.bAlwaysOnTop = on;
    // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE; only the
    // stacking order changes.
    if (on)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    else
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Kept in the settings as well as in App, so both must change together.
    AppSettings.StayOnTop = on ? 1 : 0;
    if (App.hMenu)
        CheckMenuItem(App.hMenu, IDM_ALWAYSONTOP, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void StartCompanion(int id)
{
    // Any id other than the first two, IDM_MIXER among them, takes string 155.
    UINT const string_id = id == IDM_VOLUMECONTROL ? 162 : id == IDM_RECORDINGCONTROL ? 163 : 155;
    // Nothing is put between the two parts, so the directory or the string has to supply the
    // separator.
    std::string const line = ProgramDirectory() + std::string{resources::program_string(string_id)};
    WinExec(line.c_str(), SW_SHOWNORMAL);
}

int DispatchCommand(HWND window, int id, int notification, LPARAM control)
{
    // Comes before the checks below, so button help still works while a sound plays or a revoke is
    // pending. For a hover, the low word of control is the button's command number.
    if (id == ID_TOOLBAR) {
        if (notification == TBN_BUTTONHOVER)
            ShowHelpForCommand(LOWORD(control));
        else if (notification == TBN_LEAVE)
            EndToolbarHelp();
        return 1;
    }
    // The test is by number: a new command placed between Undo and Select All is refused during
    // playback too. Mute lies outside that range and is named separately.
    bool const edit_command = (id >= IDM_UNDO && id <= IDM_SELECTALL) || id == IDM_MUTE;
    if (edit_command && DeviceOpen())
        return 1;
    SelectWholeSoundForEffect(id);
    if (bWaitingDocRevoke) {
        ShowTextWarning("Waiting for a document to be revoked.\n\rPlease wait.");
        return 0;
    }

    switch (id) {
    case CMD_RECORD:
        do_record();
        return 1;
    case CMD_PLAY:
        // Refused while wave output is already open or when there is nothing to play.
        if (hWaveOut || Doc.Snvalid == 0)
            return 0;
        PlayCommand();
        return 1;
    case CMD_STOP:
        StopCommand();
        return 1;
    case IDM_NEW:
        return new_command();
    case IDM_OPEN:
        StopAndWait();
        OpenCommand("");
        return 1;
    case IDM_SAVE:
        // An embedded sound is saved by telling the OLE library, which informs the client; no file
        // is written on this path.
        if (Doc.EmbeddingMode) {
            OleSavedServerDoc(DocumentHandle());
            Doc.bModified = false;
        } else if (Doc.bModified && !Doc.bReadonly) {
            SaveCommand();
        }
        return 1;
    case IDM_SAVEAS:
        // After a successful Save As, the menus leave their embedding form unless the document is
        // still embedded.
        if (SaveAsCommand() && Doc.DocKind != KIND_EMBEDDED)
            SetEmbeddingMenus(false);
        return 1;
    case IDM_REVERT:
        RevertCommand();
        return 1;
    case IDM_EXIT:
        // Sent as a system command, so that Exit takes the same way out as the window's own Close.
        SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 1;
    case IDM_PROPERTIES:
        // The dialog returns 1 for OK, when the document's picture may have changed; after Cancel
        // nothing needs redrawing.
        if (DialogBox(App.instance, "PropertyBox", App.hwndApp, PROPERTYDLGPROC) == 1)
            Shell().show_document_picture();
        return 1;
    case IDM_CUT:
    case IDM_COPY:
        if (Doc.EDSamples == 0)
            return 0;
        // A Cut whose copy did not reach the clipboard keeps the samples.
        if (!copy_selection(id) || id == IDM_COPY)
            return 1;
        // The samples go only after the copy, because the clipboard block is filled from the
        // document's own data.
        do_delete();
        return 1;
    case IDM_SELECTALL:
        SelectAll();
        return 1;
    case IDM_ZOOMIN:
        // Zooming is done by the window's vertical scroll handling: line down zooms in, line up
        // zooms out.
        SendMessage(window, WM_VSCROLL, SB_LINEDOWN, 0);
        return 1;
    case IDM_ZOOMOUT:
        SendMessage(window, WM_VSCROLL, SB_LINEUP, 0);
        return 1;
    case IDM_VOLUMECONTROL:
    case IDM_RECORDINGCONTROL:
    case IDM_MIXER:
        StartCompanion(id);
        return 1;
    case IDM_AUTOREPEAT:
        bAutoRepeat = !bAutoRepeat;
        CheckMenuItem(App.hMenu, IDM_AUTOREPEAT, MF_BYCOMMAND | (bAutoRepeat ? MF_CHECKED : MF_UNCHECKED));
        return 1;
    case IDM_ALWAYSONTOP:
        SetAlwaysOnTop(window, !App.bAlwaysOnTop);
        return 1;
    case IDM_ABOUT:
        about();
        return 1;
    case IDM_CONTENTS:
        WinHelp(window, App.HelpFilePath.c_str(), HELP_INDEX, 0);
        return 1;
    default:
        // Undo, the edits, the pastes and the effects share one path with velmora-cli.
        return RunEditCommand(id, run_echo_dialog);
    }
}

void MenuStateOnOpen(HMENU menu)
{
    bool const non_empty = Doc.Snvalid > 0;
    bool const busy = DeviceOpen();
    // Stricter than pcm_tag below: edits need IsPlainPcm to agree, while zooming needs just the
    // PCM tag.
    bool const editable = Doc.Sformat && IsPlainPcm(*Doc.Sformat);
    bool const selection = Doc.EDSamples != 0;
    bool const pcm_tag = Doc.Sformat && Doc.Sformat->wFormatTag == TAG_PCM;

    enable(menu, IDM_REVERT, Doc.DocKind == KIND_FILE && Doc.bModified);
    // A file must be changed and writable, an embedded sound merely changed. A new sound has no
    // file yet, so Save stays grey and Save As is the way.
    enable(menu, IDM_SAVE,
           Doc.DocKind == KIND_FILE ? (Doc.bModified && !Doc.bReadonly)
                                    : (Doc.DocKind == KIND_EMBEDDED && Doc.bModified));
    enable(menu, IDM_SAVEAS, non_empty);
    enable(menu, IDM_PROPERTIES, non_empty);
    enable(menu, IDM_UNDO, bUndoAvailable);
    enable(menu, IDM_COPY, selection && editable && !busy);
    enable(menu, IDM_SELECTALL, non_empty && editable);
    // An empty sound accepts an insert whatever its format; one with samples must be plain PCM.
    bool const can_insert = !non_empty || editable;
    enable(menu, IDM_INSERTFILE, can_insert);
    enable(menu, IDM_MIXFILE, can_insert);
    bool const wave_on_clipboard = IsClipboardFormatAvailable(CF_WAVE) != 0;
    enable(menu, IDM_PASTE, can_insert && wave_on_clipboard);
    enable(menu, IDM_PASTEMIX, can_insert && wave_on_clipboard);
    for (UINT id : {UINT{IDM_CUT}, UINT{IDM_DELETE}, UINT{IDM_MUTE}})
        enable(menu, id, selection && editable && !busy);
    // ZoomIndex runs from 0 to ZoomMax, and each command is grey at its own end of that range.
    enable(menu, IDM_ZOOMIN, non_empty && pcm_tag && ZoomIndex < ZoomMax);
    enable(menu, IDM_ZOOMOUT, non_empty && pcm_tag && ZoomIndex > 0);
    bool const effects = !busy && non_empty && editable;
    for (UINT id : {UINT{IDM_NORMALIZE}, UINT{IDM_REVERSE}, UINT{IDM_ECHO}})
        enable(menu, id, effects);
    // GetSubMenu returns zero when the menu has no such entry, and the items are then skipped.
    if (HMENU effects_menu = GetSubMenu(menu, kEffectsMenu)) {
        for (UINT position : {1u, 2u, 3u})
            enable_position(effects_menu, position, effects);
    }
}

BOOL ECHODLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        // Kept in a named variable so that the text pointers stay valid for both calls.
        EchoDialogTexts const texts = EchoDialogInitialTexts();
        SetDlgItemText(dialog, 170, texts.delay.c_str());
        SetDlgItemText(dialog, 171, texts.volume.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (wparam == IDOK) {
            char delay[80] = {};
            char volume[80] = {};
            GetDlgItemText(dialog, 170, delay, sizeof delay);
            GetDlgItemText(dialog, 171, volume, sizeof volume);
            // The texts are handed over as typed, and the dialog closes whatever they contain.
            EchoDialogOk(delay, volume);
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (wparam == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

namespace {

// The "Sound Attributes" dialog's working values.
int g_rate_position = 2;
// Like the rate position, this keeps the user's PCM choice while a compressed format is selected,
// and it comes back when PCM is chosen again.
bool g_stereo = false;

void fill_rates(HWND dialog, int compression)
{
    SendDlgItemMessage(dialog, 301, CB_RESETCONTENT, 0, 0);
    bool const pcm = compression == COMP_PCM8 || compression == COMP_PCM16;
    // PCM offers all five rates, the compressed formats only the first three.
    int const count = pcm ? 5 : 3;
    for (int i = 0; i < count; ++i) {
        char text[16];
        // The table's codes are whole numbers, so the half kHz of the first entry has to be
        // written out.
        if (i == 0)
            std::snprintf(text, sizeof text, "5.5 kHz");
        else
            std::snprintf(text, sizeof text, "%d kHz", RateTable[i].code);
        SendDlgItemMessage(dialog, 301, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    int position = g_rate_position;
    // Only the shown position is limited. With position 4 chosen, switching to a compressed format
    // shows 2, and switching back to PCM shows 4 again.
    if (!pcm && position > 2)
        position = 2;
    SendDlgItemMessage(dialog, 301, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    HWND stereo = GetDlgItem(dialog, 304);
    EnableWindow(stereo, pcm);
    // The box is cleared for compressed formats, but g_stereo is not changed.
    CheckDlgButton(dialog, 304, pcm && g_stereo ? 1 : 0);
}

} // namespace

BOOL SETTINGSDLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: {
        g_rate_position = rate_position(AppSettings.SamplingRate);
        // A stored rate that is not in the table selects the third entry.
        if (g_rate_position < 0)
            g_rate_position = 2;
        g_stereo = AppSettings.Stereo;
        // A compression value the list has no entry for shows as the first entry.
        int compression = AppSettings.Compression;
        if (compression < 0 || compression > COMP_ADPCM)
            compression = COMP_PCM8;
        fill_rates(dialog, compression);
        // Entries are added in the order of their values, so a position in this list is also the
        // compression value.
        for (int i = 0; i <= COMP_ADPCM; ++i)
            SendDlgItemMessage(dialog, 302, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(CompressionText(i)));
        SendDlgItemMessage(dialog, 302, CB_SETCURSEL, static_cast<WPARAM>(compression), 0);
        return TRUE;
    }
    case WM_COMMAND: {
        int const id = static_cast<int>(wparam);
        // The high word of lparam tells what happened to the control; wparam carries the control's
        // number alone.
        WORD const code = HIWORD(lparam);
        if (id == 301 && code == CBN_SELCHANGE) {
            g_rate_position = static_cast<int>(SendDlgItemMessage(dialog, 301, CB_GETCURSEL, 0, 0));
            return TRUE;
        }
        if (id == 302 && code == CBN_SELCHANGE) {
            // The list of rates depends on the format, so it is rebuilt at each change.
            fill_rates(dialog, static_cast<int>(SendDlgItemMessage(dialog, 302, CB_GETCURSEL, 0, 0)));
            return TRUE;
        }
        if (id == 304) {
            g_stereo = IsDlgButtonChecked(dialog, 304) != 0;
            return TRUE;
        }
        if (id == IDOK) {
            auto const rate = static_cast<int>(SendDlgItemMessage(dialog, 301, CB_GETCURSEL, 0, 0));
            auto const format = static_cast<int>(SendDlgItemMessage(dialog, 302, CB_GETCURSEL, 0, 0));
            // With nothing selected CB_GETCURSEL returns -1, and the old setting is kept. Both
            // rate lists start at the table's first entry, so the position fits the table for
            // compressed formats too.
            if (rate >= 0 && rate < 5)
                AppSettings.SamplingRate = RateTable[rate].code;
            if (format >= 0)
                AppSettings.Compression = format;
            // Read from the box and not from g_stereo, so a compressed format, whose box is
            // cleared, is stored as mono.
            AppSettings.Stereo = IsDlgButtonChecked(dialog, 304) != 0;
            EndDialog(dialog, 1);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
