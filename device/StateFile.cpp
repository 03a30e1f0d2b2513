// Reading and saving the emulated foot switch's state file (its text: footswitch/StateFile.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/StateFile.h"
#include "support/SafeFile.h"

namespace kelvora {
namespace {

// A state file is a few hundred bytes; anything much larger is not one.
constexpr off_t kMaxStateFileBytes = 64 * 1024;

StateFileResult Refused(std::string error)
{
    StateFileResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

StateFileResult LoadStateFile(const std::string& path, StateFileUse use)
{
    // Saves go to the file a link points to, through a temporary file in that file's folder:
    // the folder must take new files, or no record could ever be kept. Reading needs none of it.
    std::string target;
    std::string error;
    if (!FollowLinks(path, &target, &error)) return Refused(error);
    const std::string folderPath = FolderOf(target);
    struct stat folder {};
    if (::stat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return Refused(path + ": the folder " + folderPath + " does not exist");
    }
    const bool saves = use == StateFileUse::ReadAndSave;
    if (saves && ::faccessat(AT_FDCWD, folderPath.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return Refused(path + ": records could not be saved in the folder " + folderPath + ": " +
                       std::strerror(errno));
    }

    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int cause = errno;
        if (cause != ENOENT) return Refused(path + ": cannot read it: " + std::strerror(cause));
        StateFileResult empty;  // a missing file is an empty device
        empty.ok = true;
        return empty;
    }
    if (!S_ISREG(info.st_mode)) return Refused(path + ": not a plain file");
    if (std::string why; saves && !MayReplace(target, info, &why)) {
        return Refused(path + ": records could not be saved in it (" + why + "): " + std::strerror(errno));
    }
    if (info.st_size > kMaxStateFileBytes) {
        return Refused(path + ": too large for a state file (" + std::to_string(info.st_size) +
                       " bytes)");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return Refused(path + ": cannot read it: " + std::strerror(errno));
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return Refused(path + ": cannot read it");
    StateFileResult result = ParseStateFile(content.str());
    if (!result.ok) result.error = path + ": " + result.error;
    return result;
}

bool SaveStateFile(const std::string& path, const StoredRecords& records, std::string* error)
{
    return WriteFileAtomically(path, FormatStateFile(records), error);
}

}  // namespace kelvora
