/*
 * Shows the sound's label, description, size and format in a dialog, from which the user can also
 * play the sound and choose another picture for it. A chosen picture waits in hdibProp, with its
 * bitmap in previewBitmap, until OK moves it into the document or Cancel frees it. WM_INITDIALOG
 * sets this shared state anew, so it serves one open dialog at a time. Play and Stop go to the
 * parent window as ordinary commands, and PropertiesPlaybackEnded puts the button's text back when
 * the sound has ended.
 */
#include "props/properties_dialog.h"

#include "core/document.h"
#include "core/sound_format.h"
#include "engine/engine.h"
#include "platform/commdlg.h"
#include "props/picture_control.h"
#include "props/picture_sources.h"
#include "sndfile/riff_wave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Owned by the dialog while non-zero; zero means that no new picture is waiting.
HGLOBAL hdibProp = 0;
// Deleted here only while hdibProp is set. Otherwise it is zero or the bitmap from
// ShownPictureBitmap, which this code leaves alone.
HBITMAP previewBitmap = 0;
bool pictureUnchanged = true;

namespace {

constexpr int IDC_LABEL = 330;
constexpr int IDC_DESCRIPTION = 331;
constexpr int IDC_PLAY = 332;
constexpr int IDC_WELL = 333;
constexpr int IDC_SIZE = 334;
constexpr int IDC_FORMAT = 335;
constexpr int IDC_SETPICTURE = 336;

constexpr WORD kTagPcm = 1;
constexpr WORD kTagAdpcm = 0xA688;
constexpr WORD kTagVtpcm = 0xE688;

// Pairs of display text and patterns, each ended by a zero, the list by another.
constexpr char kPictureFilter[] = "Picture\0*.bmp;*.dib;*.ico;*.wav;*.exe;*.dll\0"
                                  "Bimap File(*.BMP;*.DIB)\0*.bmp;*.dib\0"
                                  "Icon File(*.ICO)\0*.ico\0"
                                  "Wave File(*.WAV)\0*.wav\0"
                                  "EXE File(*.EXE)\0*.EXE\0"
                                  "DLL library(*.DLL)\0*.DLL\0"
                                  "All Files(*.*)\0*.*\0";

// The playback started from the dialog is the engine's bPlayFromProperties: the end of
// that playback clears it and tells us through the shell hooks.
HWND g_play_button = 0;
HWND g_well = 0;

const char* format_name(WORD tag)
{
    switch (tag) {
    case kTagPcm:
        // Blanks, so that plain samples show no compression name.
        return "     ";
    case kTagAdpcm:
        return "ADPCM";
    case kTagVtpcm:
        return "VTPCM";
    default:
        return "Compressed";
    }
}

void init_dialog(HWND dialog)
{
    pictureUnchanged = true;
    hdibProp = 0;
    previewBitmap = ShownPictureBitmap();
    g_play_button = GetDlgItem(dialog, IDC_PLAY);
    g_well = GetDlgItem(dialog, IDC_WELL);
    SetDlgItemText(dialog, IDC_LABEL, Doc.Label);
    SetDlgItemText(dialog, IDC_DESCRIPTION, Doc.Description);
    if (!Doc.Sformat)
        return;
    const SoundFormat& f = *Doc.Sformat;
    char line[128];
    // The shift gives whole K and drops the rest: 20000 bytes show as 19.
    std::snprintf(line, sizeof line, "Size: %d K bytes      %s", static_cast<int>(SamplesToBytes(f, Doc.Snvalid) >> 10),
                  format_name(f.wFormatTag));
    SetDlgItemText(dialog, IDC_SIZE, line);
    // The rate is cut to whole kHz, so 22050 shows as 22.
    std::snprintf(line, sizeof line, "%d bit samples at %u kHz      %s", static_cast<int>(f.wBitsPerSample),
                  static_cast<unsigned>(f.nSamplesPerSec / 1000), f.nChannels == 1 ? "Mono" : "Stereo");
    SetDlgItemText(dialog, IDC_FORMAT, line);
}

void drop_new_picture()
{
    // With no new picture, previewBitmap is not ours to delete, so it must be left as it is.
    if (!hdibProp)
        return;
    if (previewBitmap)
        DeleteObject(previewBitmap);
    GlobalFree(hdibProp);
    hdibProp = 0;
    previewBitmap = 0;
}

void close_dialog(HWND dialog, int result)
{
    bPlayFromProperties = false; // a playback started here goes on, without the dialog
    // Cleared so that PropertiesPlaybackEnded finds no button once the dialog is gone.
    g_play_button = 0;
    g_well = 0;
    EndDialog(dialog, result);
}

void ok(HWND dialog)
{
    // Cleared first, so a field the user emptied ends up empty in the document too.
    std::memset(Doc.Label, 0, sizeof Doc.Label);
    std::memset(Doc.Description, 0, sizeof Doc.Description);
    char label[kLabelBytes] = {};
    if (GetDlgItemText(dialog, IDC_LABEL, label, sizeof label) > 0)
        std::memcpy(Doc.Label, label, sizeof label);
    char description[kDescriptionBytes] = {};
    if (GetDlgItemText(dialog, IDC_DESCRIPTION, description, sizeof description) > 0)
        std::memcpy(Doc.Description, description, sizeof description);
    // The document takes over the new block: its old picture is freed first, and hdibProp is
    // zeroed so that the block has a single owner.
    if (hdibProp) {
        if (previewBitmap)
            DeleteObject(previewBitmap);
        if (Doc.Picture)
            GlobalFree(Doc.Picture);
        Doc.Picture = hdibProp;
        hdibProp = 0;
        previewBitmap = 0;
    }
    close_dialog(dialog, 1);
}

void play_or_stop(HWND dialog)
{
    HWND main_window = GetParent(dialog);
    if (!bPlayFromProperties) {
        SetWindowText(g_play_button, "&Stop");
        // SendMessage returns once the main window has handled the command, so the flag changes
        // after the start of playback, not before it.
        SendMessage(main_window, WM_COMMAND, CMD_PLAY, 0);
        bPlayFromProperties = true;
    } else {
        SendMessage(main_window, WM_COMMAND, CMD_STOP, 0);
        SetWindowText(g_play_button, "&Play");
        bPlayFromProperties = false;
    }
}

HGLOBAL read_picture(const std::string& path)
{
    std::string const ext = PathExtension(path.c_str());
    auto is = [&](const char* e) { return strcasecmp(ext.c_str(), e) == 0; };
    if (is(".dib") || is(".bmp"))
        return ReadBitmapFile(path);
    if (is(".ico")) {
        // An icon's header counts the colour image and its mask together, 64 lines for a 32-line
        // icon, so the height is halved before the block is used as a plain picture.
        HGLOBAL icon = ReadIconFile(path);
        if (icon)
            HalveIconHeight(icon);
        return icon;
    }
    if (is(".wav"))
        return read_sound_picture(path.c_str());
    if (is(".dll") || is(".exe")) {
        ExeIconResult result = ReadExeIcon(path);
        if (result.nErr == 0 && result.icon)
            HalveIconHeight(result.icon);
        // Needed after a failed read as well as after a good one.
        ReleaseExeRecord(result.record);
        return result.nErr == 0 ? result.icon : 0;
    }
    return 0;
}

void set_picture(HWND dialog)
{
    char file[256] = {};
    OPENFILENAME ofn;
    // Owned by this dialog, so that it stays disabled while the file is chosen.
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = kPictureFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = "Set Picture";
    ofn.lpstrDefExt = "EXE";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    // Cancelling the file dialog returns here, before the earlier choice is dropped.
    if (!GetOpenFileName(&ofn))
        return;
    pictureUnchanged = false;
    drop_new_picture();
    hdibProp = read_picture(file);
    if (hdibProp)
        previewBitmap = DibToBitmap(hdibProp);
    if (g_well) {
        InvalidateRect(g_well, nullptr, TRUE);
        UpdateWindow(g_well);
    }
}

} // namespace

std::string PathExtension(const char* path)
{
    std::string_view text{path ? path : ""};
    if (!text.empty() && text.front() == '"') {
        text.remove_prefix(1);
        // The text ends at the closing quote, so arguments after a quoted path are ignored; min
        // covers a missing quote, where find returns npos.
        text = text.substr(0, std::min(text.find('"'), text.size()));
    }
    // The dot is looked for in the last part of the path alone: C:\a.b\pic gives an empty string,
    // while C:\a.b\pic.bmp gives .bmp, dot included.
    std::size_t const slash = text.find_last_of("/\\:");
    std::string_view const name = slash == std::string_view::npos ? text : text.substr(slash + 1);
    std::size_t const dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string{} : std::string{name.substr(dot)};
}

void PropertiesPlaybackEnded()
{
    // The handle is zero while no dialog is open, which makes this call harmless then.
    if (g_play_button && IsWindow(g_play_button))
        SetWindowText(g_play_button, "&Play");
}

BOOL PROPERTYDLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        init_dialog(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (static_cast<int>(wparam)) {
        case IDOK:
            ok(dialog);
            return TRUE;
        case IDCANCEL:
            // Must come before the dialog ends, as the next WM_INITDIALOG zeroes hdibProp without
            // freeing it.
            drop_new_picture();
            close_dialog(dialog, 0);
            return TRUE;
        case IDC_PLAY:
            play_or_stop(dialog);
            return TRUE;
        case IDC_SETPICTURE:
            set_picture(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
