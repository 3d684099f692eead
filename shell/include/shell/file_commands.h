#pragma once
// Loading a sound file into the document and writing the document to a file: the part
// of the File commands below the dialogs, shared by every program over the document.

#include "platform/types.h"

#include <optional>
#include <string>

// Reads the sound file `path` into the document. Returns false with no message when the
// file cannot be opened; otherwise the old sound is freed first and the reader shows its
// own messages. On success the document is named `path`, of kind `kind` (a DocKindValue),
// at position 0 and not modified. When the file held no sound data the document is left
// empty and false is returned.
// `data_bytes_read`, when given, receives the size of the data chunk as read. A sound the
// reader converted to 16-bit PCM (see read_sound) is followed by 116 "This sound was
// converted to 16-bit PCM. Saving it writes 16-bit PCM.". The document keeps the file's
// metadata chunks for Save.
bool LoadSoundFile(const std::string& path, int kind, DWORD* data_bytes_read = nullptr);

// True when `path` can be opened for reading, so that loading it is worth replacing the
// document for.
bool CanOpenSoundFile(const std::string& path);

// Writes the document to `path` with the save conversion state in force and the metadata
// chunks the opened file held, replacing an existing file only when the whole write
// succeeded. On success the file is made read-only when bReadonly is set and, unless the
// document is embedded (a copy was saved, the container still has the old sound), the
// document becomes a file document and bModified is cleared. On failure shows 109 "Cannot write to file." and returns false.
bool WriteSoundFile(const std::string& path);

// What keeps `path` from being read as a sound file, as a message with the name in it, or
// nothing when it is a regular file this user may read: "File %s not found.", "The
// directory %s is not a file." (likewise "The pipe ..." and "The device ..."), "Cannot
// read file %s: no permission to read it.". Found without opening the path.
std::optional<std::string> UnreadableFileMessage(const std::string& path);
