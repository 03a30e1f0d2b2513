// kelvora-layout-tables FOLDER: writes the table of every keyboard layout the system's XKB data
// knows (keys/LayoutTable.h) into FOLDER, one file a layout named after it ("de(nodeadkeys)"),
// and FOLDER/index.txt, one line a layout: its name, a tab, its description. The browser's build
// reads these, since it has no XKB data of its own; "us" is the foot switch's own table and needs
// no file, but is listed first.
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "keys/KeyboardLayout.h"
#include "keys/LayoutTable.h"

using namespace kelvora;

namespace {

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "kelvora-layout-tables: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvora-layout-tables FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<LayoutEntry> known = KnownLayouts();
    if (known.empty()) {
        std::fprintf(stderr, "kelvora-layout-tables: the system's XKB registry lists no layouts\n");
        return 1;
    }
    std::string index = std::string(kUsLayout) + "\tEnglish (US)\n";
    std::set<std::string> written{std::string(kUsLayout)};
    for (const LayoutEntry& entry : known) {
        const std::string name = entry.name.Text();
        if (!written.insert(name).second) continue;
        std::string error;
        const std::optional<LayoutTable> table = CompileLayoutTable(entry.name, &error);
        if (!table) {
            // A few registry entries name keymaps that do not compile alone; they are left out.
            std::fprintf(stderr, "kelvora-layout-tables: %s left out: %s\n", name.c_str(), error.c_str());
            continue;
        }
        if (!WriteFile(folder + "/" + name + ".txt", FormatLayoutTable(*table))) return 1;
        index += name + "\t" + entry.description + "\n";
    }
    return WriteFile(folder + "/index.txt", index) ? 0 : 1;
}
