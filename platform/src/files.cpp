/*
 * Answers questions about a path by asking POSIX afresh on every call, and can clear its write
 * permissions; stat follows symbolic links, so the target is judged.
 */
#include "platform/files.h"

#include <cerrno>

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
    // A path that cannot be examined counts as read-only.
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
    // Clears the three write bits and keeps the others: 0644 becomes 0444.
    return ::chmod(path, info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

FileForReading ClassifyFileForReading(const char* path)
{
    struct stat info {};
    if (!path)
        return FileForReading::missing;
    // EACCES here means a directory on the way may not be searched, so whether the file exists
    // stays unknown.
    if (::stat(path, &info) != 0)
        return errno == EACCES ? FileForReading::not_permitted : FileForReading::missing;
    if (S_ISDIR(info.st_mode))
        return FileForReading::directory;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        return FileForReading::pipe;
    if (!S_ISREG(info.st_mode))
        return FileForReading::device;
    return ::access(path, R_OK) == 0 ? FileForReading::readable : FileForReading::not_permitted;
}
