#pragma once
// Writing a whole file so that a crash, a kill or a full disk at any moment leaves either the old
// content or the new one, and so that nobody else's file is ever written through a link planted
// in our folder.
//
// The content goes into a temporary file created beside the target under an unpredictable name
// (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600 less the umask), is flushed to the disk with
// fsync, gets the target's mode (and owner, where allowed), and is renamed over the target; the
// folder is then flushed too. When `path` is a symbolic link the file it points to is written and
// the link stays. Temporary files are named ".NAME.XXXXXXXX.tmp" and are never read by anyone.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace kelvora {

// False, with a message in `error` that starts with the path, when the file could not be
// written; the file then still holds its old content (or is still missing). An existing file is
// replaced only as MayReplace allows.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error);

// Whether this process may replace the existing file at `path` (described by `existing`) by a
// new one: only when it may write the file itself, as `cp` and the shell's `>` require, and the
// new file can keep the old one's owner (its own, or any when root). Otherwise false, with
// errno set and `why` saying which.
bool MayReplace(const std::string& path, const struct stat& existing, std::string* why);

// Writes all `size` bytes to `fd`, going on after interruptions. False, with errno set, when a
// write fails.
bool WriteAll(int fd, const char* data, std::size_t size);

// Whether a read may also take a pipe or FIFO (diff <(...), /dev/stdin on a command line): read
// until its writer closes it. A program that must never wait (the panel) reads plain files only.
enum class PipesToo { No, Yes };

// Reads a whole plain file of at most `maxBytes` (with PipesToo::Yes, or a pipe or FIFO that
// gives at most that much; one that no program writes to gives nothing at once, and is refused).
// False, with a message in `error` that starts with the path, for a missing or unreadable file, a
// folder or device, or a larger file.
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string* contents, std::string* error,
                   PipesToo pipes = PipesToo::No);

// Writes `contents` to `path` as a shell's ">" would when `path` is a character device or a FIFO
// (/dev/null, /dev/stdout, a named pipe): straight into it, with no temporary file. A FIFO that
// no program reads is refused at once instead of waited on. Any other path is saved with
// WriteFileAtomically. False, with a message in `error` that starts with "cannot save PATH".
bool WriteFileOrStream(const std::string& path, std::string_view contents, std::string* error);

// The file a path names once every symbolic link at its end has been followed (folders on the
// way are not resolved). Returns `path` itself when it is not a link or does not exist. False,
// with `error` set, for a loop of links, and for a link in a sticky folder that others may write
// to (/tmp) that belongs neither to this process's user nor to the folder's owner (the kernel's
// fs.protected_symlinks rule).
bool FollowLinks(const std::string& path, std::string* target, std::string* error);

// The folder of a path: "a/b" -> "a", "b" -> ".", "/b" -> "/".
std::string FolderOf(const std::string& path);

// True when both paths name the same file: the same device and inode for files that exist, the
// same folder and name (links followed) for ones that do not exist yet.
bool NameTheSameFile(const std::string& first, const std::string& second);

// The calls of a save that reach the system. Each one left empty is the system's own; a test may
// wrap them to see their order, or make one fail.
struct SaveSystemCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char* from, const char* to)> rename;
};

// For tests: the steps of a save, in order, and a hook that sees each one as it is done (a test
// may end the process there), the source of the temporary files' names, and the system calls.
enum class SaveStep { Created, HalfWritten, Written, Synced, Renamed, FolderSynced };
struct SafeFileTestHooks {
    std::function<void(SaveStep)> afterStep;
    std::function<std::string(const std::string& folder, const std::string& name)> temporaryName;
    SaveSystemCalls calls;
};
// Replaces the hooks for the whole process; an empty set restores normal saving.
void SetSafeFileTestHooks(SafeFileTestHooks hooks);

}  // namespace kelvora
