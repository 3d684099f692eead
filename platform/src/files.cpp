#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

bool FileExists(const char* path)
{
    struct stat info {};
    return path && ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsFileReadOnly(const char* path)
{
    struct stat info {};
    if (!path || ::stat(path, &info) != 0)
        return true;
    // A file without any write permission is read-only also for a user whom the system
    // would let write it anyway.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path, W_OK) != 0;
}

bool SetFileReadOnly(const char* path)
{
    struct stat info {};
    if (!path || ::stat(path, &info) != 0)
        return false;
    return ::chmod(path, info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
