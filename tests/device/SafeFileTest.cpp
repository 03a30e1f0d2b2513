// Saving a whole file: old or new content whatever happens, flushed to the disk in the right
// order, nobody else's file written through a planted link or name, the file's mode kept, a link
// followed and kept. Reading a small file without waiting on a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "TempDir.h"
#include "device/EmulatedFootSwitch.h"
#include "support/SafeFile.h"

namespace kelvora::test {
namespace {

const std::string kOld = "1: 08 01 00 04 00 00 00 00\n2:\n3:\n";
const std::string kNew = "1: 08 01 00 05 00 00 00 00\n2:\n3: 05 04 04 05 06\n";

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class SafeFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    void TearDown() override { SetSafeFileTestHooks({}); }

    TempDir dir;
};

TEST_F(SafeFile, ReplacesTheContentAndLeavesNothingElse)
{
    const std::string path = dir.File("pedals.txt");
    for (const std::string& content : {kOld, kNew, std::string()}) {
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, content, &error)) << error;
        EXPECT_EQ(ReadWholeFile(path), content);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"pedals.txt"});
    }
}

TEST_F(SafeFile, ANewFileIsReadableByItsOwnerOnlyLessTheUmask)
{
    const std::pair<mode_t, mode_t> cases[] = {{022, 0600}, {077, 0600}, {0277, 0400}, {0, 0600}};
    for (const auto& [mask, expected] : cases) {
        const std::string path = dir.File("new-" + std::to_string(mask) + ".txt");
        const mode_t previous = ::umask(mask);
        const bool saved = WriteFileAtomically(path, kNew, nullptr);
        ::umask(previous);
        ASSERT_TRUE(saved);
        EXPECT_EQ(ModeOf(path), expected) << "umask " << std::oct << mask;
    }
}

TEST_F(SafeFile, AnExistingFileKeepsItsMode)
{
    for (const mode_t mode : {0600, 0640, 0604, 0660}) {
        const std::string path = dir.File("kept-" + std::to_string(mode) + ".txt");
        WriteWholeFile(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, kNew, &error)) << error;
        EXPECT_EQ(ReadWholeFile(path), kNew);
        EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    }
}

// `sudo kelvora-virtual-footswitch --state FILE` saves a user's file as root: it stays the user's.
TEST_F(SafeFile, RootSavingAnotherUsersFileGivesItBack)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a file as someone else";
    const std::string path = dir.File("users.txt");
    WriteWholeFile(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(WriteFileAtomically(path, kNew, nullptr));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

TEST_F(SafeFile, ALinkIsFollowedToItsFileAndStaysALink)
{
    const std::filesystem::path sub = dir.Path() / "real";
    std::filesystem::create_directory(sub);
    const std::string real = (sub / "pedals.txt").string();
    WriteWholeFile(real, kOld);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    const std::string relative = dir.File("relative.txt");   // -> real/pedals.txt
    const std::string absolute = dir.File("absolute.txt");   // -> /.../real/pedals.txt
    const std::string chain = dir.File("chain.txt");         // -> relative.txt -> ...
    ASSERT_EQ(::symlink("real/pedals.txt", relative.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), absolute.c_str()), 0);
    ASSERT_EQ(::symlink("relative.txt", chain.c_str()), 0);

    for (const std::string& link : {relative, absolute, chain}) {
        const std::string content = kNew + "# " + link + "\n";
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(link, content, &error)) << error;
        EXPECT_TRUE(IsLink(link)) << link;
        EXPECT_EQ(ReadWholeFile(real), content);
        EXPECT_EQ(ModeOf(real), 0600u);
    }
    // A link to a file that does not exist yet creates that file.
    const std::string dangling = dir.File("dangling.txt");
    ASSERT_EQ(::symlink("real/later.txt", dangling.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomically(dangling, kNew, nullptr));
    EXPECT_TRUE(IsLink(dangling));
    EXPECT_EQ(ReadWholeFile((sub / "later.txt").string()), kNew);
}

TEST_F(SafeFile, ALoopOfLinksIsRefused)
{
    const std::string a = dir.File("a.txt");
    ASSERT_EQ(::symlink("b.txt", a.c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", dir.File("b.txt").c_str()), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(a, kNew, &error));
    EXPECT_NE(error.find("too many symbolic links"), std::string::npos) << error;
}

// Someone else's link in /tmp, pointing at a file of root's: `sudo ... --state /tmp/demo.txt`
// must not write through it, as the kernel would not open through it.
TEST_F(SafeFile, ALinkOfAnotherUserInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
    const std::filesystem::path shared = dir.Path() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string victim = dir.File("victim.txt");
    WriteWholeFile(victim, "precious\n");
    const std::string link = (shared / "demo.txt").string();
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);

    std::string error;
    EXPECT_FALSE(WriteFileAtomically(link, kNew, &error));
    EXPECT_NE(error.find("link of another user in a shared folder"), std::string::npos) << error;
    EXPECT_FALSE(LoadStateFile(link).ok);
    EXPECT_EQ(ReadWholeFile(victim), "precious\n");
    EXPECT_TRUE(IsLink(link));

    // Our own link there is followed.
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    ASSERT_TRUE(WriteFileAtomically(link, kNew, &error)) << error;
    EXPECT_EQ(ReadWholeFile(victim), kNew);
}

// Runs `save` in a child process as an ordinary user (nobody, when the test runs as root) and
// returns what it returned; the child's message comes back through `error`.
bool SavedAsAnOrdinaryUser(const std::function<bool(std::string*)>& save, std::string* error)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        std::string message;
        const bool saved = save(&message);
        [[maybe_unused]] const bool sent = WriteAll(pipeEnds[1], message.data(), message.size());
        ::_exit(saved ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    error->clear();
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) error->append(buffer, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "could not become an ordinary user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A user's own read-only file, and in the user's folder another user's file, are refused as cp
// and the shell's > refuse them, although the folder would let a rename replace them: the file
// keeps its content, mode and owner. The emulated foot switch refuses them as state files at
// start, so that no record is ever lost to them.
TEST_F(SafeFile, AFileTheUserMayNotWriteIsRefusedWithTheReason)
{
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? 65534 : ::geteuid();
    const std::filesystem::path home = dir.Path() / "home";
    std::filesystem::create_directory(home);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // the user must reach the folder
    ASSERT_EQ(::chown(home.c_str(), user, user), 0);
    struct Case {
        const char* what;
        mode_t mode;
        bool users;  // the user's own file, else root's
        const char* reason;  // empty: saved
    };
    const Case cases[] = {
        {"the user's own 0644 file", 0644, true, ""},
        {"the user's own 0444 file", 0444, true, "(this user may not write it): Permission denied"},
        {"the user's own 0000 file", 0000, true, "(this user may not write it): Permission denied"},
        {"root's 0644 file", 0644, false, "(this user may not write it): Permission denied"},
        {"root's 0666 file", 0666, false, "(it belongs to another user, and the new file would be this user's)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.users && !root) continue;  // only root can make a file of root's
        const std::string path = (home / ("pedals-" + std::to_string(&c - cases) + ".txt")).string();
        WriteWholeFile(path, kOld);
        ASSERT_EQ(::chown(path.c_str(), c.users ? user : 0, c.users ? user : 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const bool refused = *c.reason != '\0';

        std::string error;
        const bool saved = SavedAsAnOrdinaryUser(
            [&](std::string* message) { return WriteFileAtomically(path, kNew, message); }, &error);
        EXPECT_EQ(saved, !refused) << error;
        const bool loaded = SavedAsAnOrdinaryUser(
            [&](std::string* message) {
                const StateFileResult result = LoadStateFile(path);
                *message = result.error;
                return result.ok;
            },
            &error);
        EXPECT_EQ(loaded, !refused) << error;

        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(info.st_uid, c.users ? user : 0u);
        if (!refused) {
            EXPECT_EQ(ReadWholeFile(path), kNew);
            continue;
        }
        EXPECT_EQ(ReadWholeFile(path), kOld);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        for (const auto& entry : std::filesystem::directory_iterator(home))
            EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << "left behind: " << entry.path();
    }
}

// Another local user can plant a link where the temporary file will be created, pointing at a
// file of the saving user (root, for the virtual foot switch). The save must neither write that
// file nor remove the link, and must still save.
TEST_F(SafeFile, ALinkPlantedAtTheTemporaryNameIsNeverWrittenThrough)
{
    const std::string victim = dir.File("victim.txt");
    WriteWholeFile(victim, "precious\n");
    const std::string path = dir.File("pedals.txt");
    WriteWholeFile(path, kOld);
    const std::string planted = dir.File("planted.tmp");
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    // The name a save with a predictable name would have used, planted too.
    const std::string predictable = path + ".tmp." + std::to_string(::getpid());
    ASSERT_EQ(::symlink(victim.c_str(), predictable.c_str()), 0);

    int names = 0;
    SetSafeFileTestHooks({{}, [&](const std::string& folder, const std::string& name) {
                              return ++names == 1 ? planted : folder + "/" + name + ".second.tmp";
                          }, {}});
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, kNew, &error)) << error;
    SetSafeFileTestHooks({});
    ASSERT_TRUE(SaveStateFile(path, StoredRecords{}, &error)) << error;

    EXPECT_EQ(names, 2) << "the planted name is given up for another";
    EXPECT_EQ(ReadWholeFile(victim), "precious\n");
    EXPECT_TRUE(IsLink(planted));
    EXPECT_TRUE(IsLink(predictable));
    EXPECT_EQ(ReadWholeFile(path), "1:\n2:\n3:\n");
}

// A regular file at the temporary name is somebody's (or another save's) file: the save gives
// the name up rather than write into it.
TEST_F(SafeFile, ARegularFilePlantedAtTheTemporaryNameIsLeftAlone)
{
    const std::string path = dir.File("pedals.txt");
    WriteWholeFile(path, kOld);
    const std::string planted = dir.File("planted.tmp");
    WriteWholeFile(planted, "another save's file\n");

    int names = 0;
    SetSafeFileTestHooks({{}, [&](const std::string& folder, const std::string& name) {
                              return ++names == 1 ? planted : folder + "/" + name + ".second.tmp";
                          }, {}});
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, kNew, &error)) << error;

    EXPECT_EQ(names, 2) << "the planted name is given up for another";
    EXPECT_EQ(ReadWholeFile(planted), "another save's file\n");
    EXPECT_EQ(ReadWholeFile(path), kNew);
}

// The system calls of a save, as they reach the system, with the temporary file, the target and
// its folder named by their parts.
class SaveCallTrace {
public:
    SaveCallTrace(std::string folder, std::string target) : folder_(std::move(folder)), target_(std::move(target))
    {
    }

    SaveSystemCalls Calls()
    {
        SaveSystemCalls calls;
        calls.open = [this](const char* path, int flags, mode_t mode) {
            const int fd = ::open(path, flags, mode);
            if (fd >= 0) files_[fd] = Role(path);
            return fd;
        };
        calls.write = [this](int fd, const void* data, std::size_t size) {
            Note("write " + files_[fd]);
            return ::write(fd, data, size);
        };
        calls.fsync = [this](int fd) {
            Note("fsync " + files_[fd]);
            return failing == "fsync " + files_[fd] ? (errno = EIO, -1) : ::fsync(fd);
        };
        calls.rename = [this](const char* from, const char* to) {
            Note("rename " + Role(from) + " to " + Role(to));
            return failing.starts_with("rename") ? (errno = EIO, -1) : ::rename(from, to);
        };
        return calls;
    }

    // Consecutive writes of one file count once: how the content is cut is not the point.
    const std::vector<std::string>& Seen() const { return seen_; }
    std::string failing;  // a call as Seen() names it ("fsync folder") that fails with EIO

private:
    std::string Role(const std::string& path) const
    {
        if (path == target_) return "file";
        if (path == folder_) return "folder";
        return path.starts_with(folder_ + "/.") && path.ends_with(".tmp") ? "temporary" : path;
    }
    void Note(const std::string& call)
    {
        if (seen_.empty() || seen_.back() != call) seen_.push_back(call);
    }

    std::string folder_, target_;
    std::map<int, std::string> files_;
    std::vector<std::string> seen_;
};

// The content is on the disk before the name points at it, and the name is on the disk before
// the save says it is done: the file is flushed after its last write and before the rename, and
// the folder after the rename.
TEST_F(SafeFile, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt)
{
    for (const bool existedBefore : {true, false}) {
        SCOPED_TRACE(existedBefore ? "over an old file" : "a new file");
        const std::string path = dir.File("pedals.txt");
        std::filesystem::remove(path);
        if (existedBefore) WriteWholeFile(path, kOld);
        SaveCallTrace trace(dir.Path().string(), path);
        SetSafeFileTestHooks({{}, {}, trace.Calls()});

        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, kNew, &error)) << error;
        EXPECT_EQ(trace.Seen(), (std::vector<std::string>{"write temporary", "fsync temporary",
                                                          "rename temporary to file", "fsync folder"}));
        EXPECT_EQ(ReadWholeFile(path), kNew);
    }
}

// A flush or rename that fails is a failed save; before the rename the old content stays, and no
// temporary file is left behind.
TEST_F(SafeFile, AFailedFlushOrRenameIsAFailedSave)
{
    struct FailCase {
        const char* call;
        const char* says;
        bool newContentInPlace;
    };
    const FailCase cases[] = {
        {"fsync temporary", "(write)", false},
        {"rename temporary to file", "(rename)", false},
        {"fsync folder", "(flush the folder", true},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string path = dir.File("pedals.txt");
        WriteWholeFile(path, kOld);
        SaveCallTrace trace(dir.Path().string(), path);
        trace.failing = c.call;
        SetSafeFileTestHooks({{}, {}, trace.Calls()});

        std::string error;
        EXPECT_FALSE(WriteFileAtomically(path, kNew, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
        EXPECT_EQ(ReadWholeFile(path), c.newContentInPlace ? kNew : kOld);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"pedals.txt"});
        SetSafeFileTestHooks({});
    }
}

TEST_F(SafeFile, TemporaryNamesAreUnpredictable)
{
    std::vector<std::string> seen;
    SetSafeFileTestHooks({[&](SaveStep step) {
                              if (step != SaveStep::Created) return;
                              for (const std::string& name : dir.Names()) {
                                  if (name != "pedals.txt") seen.push_back(name);
                              }
                          },
                          {}, {}});
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteFileAtomically(dir.File("pedals.txt"), kNew, nullptr));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    for (const std::string& name : seen) {
        EXPECT_EQ(name.find(std::to_string(::getpid())), std::string::npos) << name;
        EXPECT_TRUE(name.starts_with(".pedals.txt.")) << name;
    }
}

// The process is killed after each step of a save in turn: the file then holds the old content
// or the new one, never a mixture or nothing, and it still loads.
TEST_F(SafeFile, AKillAtAnyStepLeavesTheOldOrTheNewContent)
{
    struct StepCase {
        SaveStep step;
        const char* name;
        bool renamed;  // the new content is in place from this step on
    };
    const StepCase steps[] = {
        {SaveStep::Created, "created", false},       {SaveStep::HalfWritten, "half written", false},
        {SaveStep::Written, "written", false},       {SaveStep::Synced, "synced", false},
        {SaveStep::Renamed, "renamed", true},        {SaveStep::FolderSynced, "folder synced", true},
    };
    for (const bool existedBefore : {true, false}) {
        for (const StepCase& c : steps) {
            SCOPED_TRACE(std::string(c.name) + (existedBefore ? ", over an old file" : ", a new file"));
            const std::string path = dir.File("pedals.txt");
            std::filesystem::remove(path);
            if (existedBefore) WriteWholeFile(path, kOld);

            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                SetSafeFileTestHooks({[&](SaveStep step) {
                                          if (step == c.step) ::raise(SIGKILL);
                                      },
                                      {}, {}});
                WriteFileAtomically(path, kNew, nullptr);
                std::_Exit(0);  // not reached
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

            if (c.renamed) {
                EXPECT_EQ(ReadWholeFile(path), kNew);
            } else if (existedBefore) {
                EXPECT_EQ(ReadWholeFile(path), kOld);
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
            // What is left of the killed save is not taken for the state, and the next save works.
            const StateFileResult loaded = LoadStateFile(path);
            ASSERT_TRUE(loaded.ok) << loaded.error;
            EXPECT_EQ(loaded.records, ParseStateFile(c.renamed ? kNew : existedBefore ? kOld : "").records);
            ASSERT_TRUE(WriteFileAtomically(path, kOld, nullptr));
            EXPECT_EQ(ReadWholeFile(path), kOld);
        }
    }
}

TEST_F(SafeFile, AFailedSaveLeavesTheOldContentAndSaysWhy)
{
    const std::filesystem::path folder = dir.Path() / "gone";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "pedals.txt").string();
    std::filesystem::remove(folder);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, kNew, &error));
    EXPECT_EQ(error.rfind("cannot save " + path, 0), 0u) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    EXPECT_FALSE(WriteFileAtomically(dir.Path().string(), kNew, &error)) << "a folder is no file";
    EXPECT_NE(error.find("not a plain file"), std::string::npos) << error;
}

TEST_F(SafeFile, TwoNamesOfOneFileAreTheSameFile)
{
    const std::string file = dir.File("state.txt");
    WriteWholeFile(file, kOld);
    ASSERT_EQ(::symlink("state.txt", dir.File("link.txt").c_str()), 0);
    ASSERT_EQ(::link(file.c_str(), dir.File("hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("missing.txt", dir.File("dangling.txt").c_str()), 0);
    std::filesystem::create_directory(dir.Path() / "sub");
    const std::string folder = dir.Path().string();

    struct Case {
        std::string first, second;
        bool same;
    };
    const Case cases[] = {
        {file, file, true},
        {file, dir.File("link.txt"), true},
        {file, dir.File("hard.txt"), true},
        {file, folder + "/sub/../state.txt", true},
        {dir.File("missing.txt"), folder + "/./missing.txt", true},
        {dir.File("missing.txt"), dir.File("dangling.txt"), true},
        {file, dir.File("missing.txt"), false},
        {dir.File("missing.txt"), dir.File("other.txt"), false},
        {dir.File("missing.txt"), folder + "/sub/missing.txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameTheSameFile(c.first, c.second), c.same) << c.first << " and " << c.second;
    }
}

// ---------------------------------------------------------------- reading a small file

TEST_F(SafeFile, ReadsASmallPlainFileAndRefusesAnythingElseByName)
{
    const std::string plain = dir.File("plain.json");
    WriteWholeFile(plain, std::string(100, 'x'));
    std::string contents, error;
    ASSERT_TRUE(ReadSmallFile(plain, 100, &contents, &error)) << error;
    EXPECT_EQ(contents, std::string(100, 'x'));

    struct RefusalCase {
        std::string path;
        std::size_t maxBytes;
        std::string says;
    };
    const RefusalCase cases[] = {
        {plain, 99, plain + ": larger than 99 bytes"},
        {dir.File("missing.json"), 100, dir.File("missing.json") + ": No such file or directory"},
        {dir.Path().string(), 100, dir.Path().string() + ": not a plain file"},
    };
    for (const RefusalCase& c : cases) {
        contents = "untouched";
        EXPECT_FALSE(ReadSmallFile(c.path, c.maxBytes, &contents, &error)) << c.path;
        EXPECT_EQ(error, c.says);
        EXPECT_EQ(contents, "untouched");
    }
}

// Opening a FIFO for reading waits until somebody opens it for writing, unless the open does not
// block; a FIFO that nobody writes must be refused at once. Should the read wait, a writer opens
// the FIFO after a while, so that the test fails instead of hanging.
TEST_F(SafeFile, AFifoThatNobodyWritesIsRefusedAtOnce)
{
    const std::string fifo = dir.File("import.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    bool hadToUnblock = false;
    std::thread unblocker([&] {
        std::unique_lock lock(mutex);
        if (doneChanged.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
        hadToUnblock = true;
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        if (writer >= 0) ::close(writer);
    });

    std::string contents, error;
    const bool read = ReadSmallFile(fifo, 100, &contents, &error);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    doneChanged.notify_all();
    unblocker.join();

    EXPECT_FALSE(hadToUnblock) << "the read waited for a writer";
    EXPECT_FALSE(read);
    EXPECT_EQ(error, fifo + ": not a plain file");
}

}  // namespace
}  // namespace kelvora::test
