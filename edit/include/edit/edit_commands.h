#pragma once
// The one path from an Edit or Effects command to its operation, shared by the window
// program's dispatcher and velmora-cli: the guards that belong to these commands, and
// the Echo dialog's fields.

#include <functional>
#include <string>
#include <string_view>

// An effect command (150 ... 158) given with no selection acts on the whole sound:
// selects it (EDpos = 0, EDSamples = Snvalid). Other ids, or a selection, change nothing.
void SelectWholeSoundForEffect(int id);

// The texts the Echo dialog's two fields show when it opens.
struct EchoDialogTexts {
    std::string delay;  // EchoDelayMs as "%ld"
    std::string volume; // EchoVolume as "%d"
};
EchoDialogTexts EchoDialogInitialTexts();
// The Echo dialog's OK: reads the delay field (its first 79 characters) as a decimal
// whole number as the C library reads one (leading blanks, a sign, the digits up to the
// first other character; 0 when there are none; a number beyond 32 bits is held at the
// nearest limit) and stores it in EchoDelayMs unchecked; reads the volume field the same
// way and stores it limited to 0 ... 100 in EchoVolume.
void EchoDialogOk(std::string_view delay_text, std::string_view volume_text);

// Runs command `id` (110, 113 ... 117, 125, 150 ... 158) with its own guards: Undo only
// while it is enabled; 156 runs the Echo dialog through `run_echo_dialog` (which shows
// it and calls EchoDialogOk on OK) and echoes when it returns true. Returns 1 when the
// command was carried out, 0 when it was refused or is not one of these. The caller has
// already refused commands while a device plays or records.
int RunEditCommand(int id, const std::function<bool()>& run_echo_dialog);
