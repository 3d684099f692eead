#pragma once
// File attributes as the program sees them: whether a file exists, its read-only mark,
// which on this system is the file's write permission, and whether it can be read.

// True when `path` names an existing file.
bool FileExists(const char* path);
// True when the file has no write permission at all, is read-only for this user, or
// when its attributes cannot be read.
bool IsFileReadOnly(const char* path);
// Takes every write permission away from the file. Returns false when that fails.
bool SetFileReadOnly(const char* path);

// What opening `path` for reading would meet, found without opening it.
enum class FileForReading {
    readable,
    missing,        // nothing by that name (or a folder on the way is missing)
    directory,
    pipe,           // a FIFO or a socket: reading it could wait for ever
    device,
    not_permitted,  // the file, or a folder on the way, may not be read by this user
};
FileForReading ClassifyFileForReading(const char* path);
