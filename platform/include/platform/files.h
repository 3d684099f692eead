#pragma once
// File attributes as the program sees them: whether a file exists, and its read-only
// mark, which on this system is the file's write permission.

// True when `path` names an existing file.
bool FileExists(const char* path);
// True when the file has no write permission at all, is read-only for this user, or
// when its attributes cannot be read.
bool IsFileReadOnly(const char* path);
// Takes every write permission away from the file. Returns false when that fails.
bool SetFileReadOnly(const char* path);
