#include "support/SafeFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "support/TooLarge.h"

namespace kelvora {
namespace {

constexpr int kMaxLinksFollowed = 40;  // as the kernel does for a path
constexpr int kNameAttempts = 100;
constexpr std::size_t kMaxNameKept = 200;  // of the target's name, in the temporary file's

std::mutex g_hooksMutex;
SafeFileTestHooks g_hooks;

SafeFileTestHooks Hooks()
{
    std::lock_guard lock(g_hooksMutex);
    return g_hooks;
}

// The system calls of a save, through the tests' seam where one is set.
class SystemCalls {
public:
    explicit SystemCalls(SaveSystemCalls seam) : seam_(std::move(seam)) {}

    int Open(const char* path, int flags, mode_t mode = 0) const
    {
        return seam_.open ? seam_.open(path, flags, mode) : ::open(path, flags, mode);
    }
    int Fsync(int fd) const { return seam_.fsync ? seam_.fsync(fd) : ::fsync(fd); }
    int Rename(const char* from, const char* to) const
    {
        return seam_.rename ? seam_.rename(from, to) : ::rename(from, to);
    }
    // Writes all `size` bytes, going on after interruptions. False, with errno set, when a write
    // fails.
    bool WriteAll(int fd, const char* data, std::size_t size) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = seam_.write ? seam_.write(fd, data + done, size - done)
                                          : ::write(fd, data + done, size - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    SaveSystemCalls seam_;
};

std::string NameOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string RandomHex()
{
    unsigned char bytes[8] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // not expected; O_EXCL still keeps the creation safe
        }
        got += static_cast<std::size_t>(n);
    }
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::string TemporaryName(const std::string& folder, const std::string& name)
{
    return JoinPath(folder, "." + name.substr(0, kMaxNameKept) + "." + RandomHex() + ".tmp");
}

// Flushes a folder's entries (the rename) to the disk. File systems that cannot sync a folder
// say EINVAL; there is nothing more to do on them.
bool SyncFolder(const SystemCalls& system, const std::string& folder)
{
    const int fd = system.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = system.Fsync(fd) == 0 || errno == EINVAL;
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return ok;
}

}  // namespace

bool MayReplace(const std::string& path, const struct stat& existing, std::string* why)
{
    // A rename asks only the folder; the file's own mode and owner are asked here, as a write
    // into the file would ask them.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        *why = "this user may not write it";
        return false;
    }
    if (::geteuid() != 0 && existing.st_uid != ::geteuid()) {
        *why = "it belongs to another user, and the new file would be this user's";
        errno = EPERM;
        return false;
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool FollowLinks(const std::string& path, std::string* target, std::string* error)
{
    std::string current = path;
    for (int hops = 0; hops <= kMaxLinksFollowed; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = current;
            return true;
        }
        // The kernel's rule for links in shared folders (fs.protected_symlinks), which following
        // links by hand would otherwise get round: in a sticky folder that others may write to
        // (/tmp), a link is followed only when it belongs to us or to the folder's owner.
        struct stat folder {};
        if (::stat(FolderOf(current).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
            (folder.st_mode & S_IWOTH) != 0 && info.st_uid != ::geteuid() && info.st_uid != folder.st_uid) {
            if (error != nullptr) {
                *error = path + ": " + current +
                         " is a link of another user in a shared folder, and is not followed";
            }
            return false;
        }
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        const ssize_t length = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
            *target = current;  // changed under us; the save's own checks decide
            return true;
        }
        const std::string link(buffer.data(), static_cast<std::size_t>(length));
        current = link.starts_with('/') ? link : JoinPath(FolderOf(current), link);
    }
    if (error != nullptr) *error = path + ": too many symbolic links";
    return false;
}

bool NameTheSameFile(const std::string& first, const std::string& second)
{
    struct stat a {}, b {};
    const bool firstExists = ::stat(first.c_str(), &a) == 0;
    const bool secondExists = ::stat(second.c_str(), &b) == 0;
    if (firstExists && secondExists) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    if (firstExists != secondExists) return false;
    // Neither exists yet: the same name in the same folder, once links are followed.
    std::string firstTarget, secondTarget;
    if (!FollowLinks(first, &firstTarget, nullptr) || !FollowLinks(second, &secondTarget, nullptr)) {
        return false;
    }
    struct stat firstFolder {}, secondFolder {};
    return NameOf(firstTarget) == NameOf(secondTarget) &&
           ::stat(FolderOf(firstTarget).c_str(), &firstFolder) == 0 &&
           ::stat(FolderOf(secondTarget).c_str(), &secondFolder) == 0 &&
           firstFolder.st_dev == secondFolder.st_dev && firstFolder.st_ino == secondFolder.st_ino;
}

void SetSafeFileTestHooks(SafeFileTestHooks hooks)
{
    std::lock_guard lock(g_hooksMutex);
    g_hooks = std::move(hooks);
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error)
{
    const SafeFileTestHooks hooks = Hooks();
    const SystemCalls system(hooks.calls);
    const auto step = [&](SaveStep done) {
        if (hooks.afterStep) hooks.afterStep(done);
    };
    std::string temporary;
    int fd = -1;
    const auto fail = [&](const std::string& what) {
        const int cause = errno;
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
        if (error != nullptr) *error = "cannot save " + path + " (" + what + "): " + std::strerror(cause);
        return false;
    };

    std::string target;
    if (!FollowLinks(path, &target, error)) return false;
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return fail("look at it");
    if (exists && !S_ISREG(existing.st_mode)) {
        errno = EINVAL;
        return fail("not a plain file");
    }
    if (exists) {
        if (std::string why; !MayReplace(target, existing, &why)) return fail(why);
    }

    // A planted file or link under the chosen name makes the creation fail; another name is
    // tried, and nothing that was there is opened.
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = hooks.temporaryName ? hooks.temporaryName(folder, name) : TemporaryName(folder, name);
        fd = system.Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            temporary.clear();
            return fail("create a temporary file in " + folder);
        }
    }
    if (fd < 0) {
        temporary.clear();
        return fail("create a temporary file in " + folder);
    }
    step(SaveStep::Created);

    const std::size_t half = contents.size() / 2;
    if (!system.WriteAll(fd, contents.data(), half)) return fail("write");
    step(SaveStep::HalfWritten);
    if (!system.WriteAll(fd, contents.data() + half, contents.size() - half)) return fail("write");
    step(SaveStep::Written);

    if (exists) {
        // The file keeps its permissions, and its owner where this process may give it back
        // (root saving a user's file); failing the latter leaves the file ours.
        if (::fchmod(fd, existing.st_mode & 07777) != 0) return fail("keep its mode");
        struct stat created {};
        if (::fstat(fd, &created) == 0 &&
            (created.st_uid != existing.st_uid || created.st_gid != existing.st_gid)) {
            [[maybe_unused]] const int ignored = ::fchown(fd, existing.st_uid, existing.st_gid);
        }
    }
    if (system.Fsync(fd) != 0) return fail("write");
    step(SaveStep::Synced);
    const int closing = ::close(fd);
    fd = -1;
    if (closing != 0) return fail("write");

    if (system.Rename(temporary.c_str(), target.c_str()) != 0) return fail("rename");
    temporary.clear();
    step(SaveStep::Renamed);
    if (!SyncFolder(system, folder)) return fail("flush the folder " + folder);
    step(SaveStep::FolderSynced);
    return true;
}

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string* contents, std::string* error,
                   PipesToo pipes)
{
    // Opened without waiting: a FIFO's open would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool pipe = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && pipes == PipesToo::Yes;
    if (!pipe && !S_ISREG(info.st_mode)) {
        *error = path + ": not a plain file";
        ::close(fd);
        return false;
    }
    // A pipe is read as its writer writes, until the writer closes it; with no writer at all the
    // first read finds its end.
    if (pipe && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        *error = path + ": cannot read it: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = path + ": cannot read it: " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > maxBytes) {
            *error = TooLargeText(path, maxBytes);
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    if (pipe && text.empty()) {
        *error = path + ": nothing came through the pipe (no program wrote to it)";
        return false;
    }
    *contents = std::move(text);
    return true;
}

bool WriteFileOrStream(const std::string& path, std::string_view contents, std::string* error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode)))
        return WriteFileAtomically(path, contents, error);
    const auto fail = [&](int fd, const std::string& what) {
        const int cause = errno;
        if (fd >= 0) ::close(fd);
        if (error != nullptr) *error = "cannot save " + path + " (" + what + "): " + std::strerror(cause);
        return false;
    };
    // Without waiting: a FIFO that no program reads says ENXIO at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENXIO && S_ISFIFO(info.st_mode)) {
        if (error != nullptr) *error = "cannot save " + path + ": a FIFO that no program is reading";
        return false;
    }
    if (fd < 0) return fail(fd, "open");
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return fail(fd, "open");
    if (!WriteAll(fd, contents.data(), contents.size())) return fail(fd, "write");
    if (::close(fd) != 0) return fail(-1, "write");
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    return SystemCalls({}).WriteAll(fd, data, size);
}

}  // namespace kelvora
