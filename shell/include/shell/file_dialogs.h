#pragma once
// The File menu's Open, Save, Save As and Revert, the main window's title, and the file
// dialogs they share with Insert File and Mix with File.

#include <optional>
#include <string>

// The part of `path` after its last "/", or the whole of it.
std::string BaseName(const std::string& path);
// Makes `name` (when not empty) the document's name and sets the title "%s - %s" from the
// caption and the base name, with " [RO]" for a read-only document.
void SetTitle(const std::string& name, bool embedded);

// Open: the save question, then the file (asked for when `path` is empty), then the load;
// on a failed load a new untitled document. True when the file was opened.
bool OpenCommand(const std::string& path);
bool SaveCommand();
bool SaveAsCommand();
bool RevertCommand();

// The Open dialog for Open: a path, and bReadonly from the read-only box or the file.
std::optional<std::string> ChooseOpenFile();
// The Save As dialog; bReadonly from its read-only box.
std::optional<std::string> ChooseSaveFile();
// The Open dialog for Insert File and Mix with File, titled `title`.
std::optional<std::string> ChooseInsertFile(const std::string& title);
