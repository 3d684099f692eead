/*
 * Runs the encoding choice inside the Save As dialog and leaves the result in SaveConversionState.
 * When the dialog opens, the hook clears that state and fills the list according to the current
 * sound; the options button then reveals the list and marks a conversion as requested. The target
 * is taken from the list on each change of selection and again on OK.
 */
#include "shell/save_as_options.h"

#include "core/document.h"
#include "platform/commdlg.h"
#include "platform/dialog.h"
#include "sndfile/conversion.h"

#include <cstring>
#include <string>

namespace {

// The choices of the compression list, by their text.
struct CompressionChoice {
    const char* text;
    int target;
};
// The texts serve both as list entries and as keys: take_selected_target finds the target by
// comparing them, so they must stay distinct and shorter than its 32-byte buffer.
constexpr CompressionChoice kChoices[] = {
    {"PCM 8 bit", COMP_PCM8},          {"VTPCM Low", COMP_VTPCM_LOW}, {"VTPCM Medium", COMP_VTPCM_MEDIUM},
    {"VTPCM High", COMP_VTPCM_HIGH}, {"ADPCM", COMP_ADPCM},
};
constexpr int kCompressedChoices[] = {COMP_VTPCM_LOW, COMP_VTPCM_MEDIUM, COMP_VTPCM_HIGH, COMP_ADPCM};

// The file types of the Save As filter list: entry 0 "*.wav", entry 1 "*.aud".
constexpr WPARAM kWavType = 0;
constexpr WPARAM kAudType = 1;

bool sound_is_compressed()
{
    return Doc.Sformat && (Doc.Sformat->wFormatTag == TAG_VTPCM || Doc.Sformat->wFormatTag == TAG_ADPCM);
}

// Only mono PCM of at most 11025 Hz can be compressed.
bool sound_is_compressible()
{
    return Doc.Sformat && Doc.Sformat->wFormatTag == TAG_PCM && Doc.Sformat->nChannels == 1 &&
           Doc.Sformat->nSamplesPerSec <= 11025;
}

void add_choice(HWND dialog, int target)
{
    for (auto const& choice : kChoices)
        if (choice.target == target)
            SendDlgItemMessage(dialog, IDC_SAVE_COMPRESSION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.text));
}

void fill_choices(HWND dialog)
{
    if (sound_is_compressible()) {
        for (int target : kCompressedChoices)
            add_choice(dialog, target);
    } else if (sound_is_compressed()) {
        add_choice(dialog, COMP_PCM8);
    } else {
        EnableWindow(GetDlgItem(dialog, IDC_SAVE_OPTIONS), FALSE);
        return;
    }
    // Selecting an entry this way sends no change notification, so the target is not set yet. The
    // hook reads it on OK for a user who leaves the first choice alone.
    SendDlgItemMessage(dialog, IDC_SAVE_COMPRESSION, CB_SETCURSEL, 0, 0);
}

// The target of the selected entry; an empty list or an unknown text leaves it.
void take_selected_target(HWND dialog)
{
    LRESULT const index = SendDlgItemMessage(dialog, IDC_SAVE_COMPRESSION, CB_GETCURSEL, 0, 0);
    // A negative index means that nothing is selected, as with the empty list of a sound that has
    // no choices.
    if (index < 0)
        return;
    char text[32] = {};
    LRESULT const length =
        SendDlgItemMessage(dialog, IDC_SAVE_COMPRESSION, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An error result is negative and is caught here too. The longest text accepted has 31
    // characters, which leaves room for the terminator.
    if (length <= 0 || length >= static_cast<LRESULT>(sizeof text))
        return;
    SendDlgItemMessage(dialog, IDC_SAVE_COMPRESSION, CB_GETLBTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text));
    for (auto const& choice : kChoices)
        if (std::strcmp(choice.text, text) == 0)
            SaveConversionState.target = choice.target;
}

void show_options(HWND dialog)
{
    HWND const list = GetDlgItem(dialog, IDC_SAVE_COMPRESSION);
    RECT box{};
    RECT list_box{};
    GetWindowRect(dialog, &box);
    GetWindowRect(list, &list_box);
    // Makes room for the hidden part with twice the height of the list control: one 24 pixels high
    // makes the dialog 48 pixels taller.
    int const grow = 2 * (list_box.bottom - list_box.top);
    SetWindowPos(dialog, 0, 0, 0, box.right - box.left, box.bottom - box.top + grow,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // With the button disabled the dialog cannot be enlarged a second time.
    EnableWindow(GetDlgItem(dialog, IDC_SAVE_OPTIONS), FALSE);
    SetFocus(list);
    // The file type follows the encoding the sound will have, and so does the file list.
    HWND const types = GetDlgItem(dialog, cmb1);
    SendMessage(types, CB_SETCURSEL, sound_is_compressed() ? kWavType : kAudType, 0);
    // CB_SETCURSEL does not notify the dialog, so the change message is sent by hand, with the
    // control's handle in the low word and the code in the high word. It also reaches the hook,
    // which puts the matching pattern into the name field.
    SendMessage(dialog, WM_COMMAND, cmb1, MAKELONG(types, CBN_SELCHANGE));
    SaveConversionState.requested = true;
}

} // namespace

UINT FILESAVEHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SaveConversionState = SaveConversion{};
        fill_choices(dialog);
        return TRUE;
    case WM_COMMAND: {
        WORD const code = HIWORD(lParam);
        switch (wParam) {
        case IDC_SAVE_OPTIONS:
            if (code == BN_CLICKED)
                show_options(dialog);
            break;
        case cmb1:
            if (code == CBN_SELCHANGE)
                SetDlgItemText(dialog, edt1, sound_is_compressed() ? "*.wav" : "*.aud");
            break;
        case IDC_SAVE_COMPRESSION:
            if (code == CBN_SELCHANGE)
                take_selected_target(dialog);
            break;
        case IDOK:
            take_selected_target(dialog);
            break;
        default:
            break;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}
