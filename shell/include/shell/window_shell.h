#pragma once
// The window program's side of the sound modules' calls out: message boxes, the wait
// cursor, the device stop, the view, the clipboard, the embedding clients, the position
// display and the picture; and the second sound of a paste from the clipboard or the
// Open File dialog.

// Installs the window program's hooks and paste source for the rest of the run.
void InstallWindowShell();
