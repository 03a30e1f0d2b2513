// The layouts of a build without XKB data: the tables registered with RegisterLayoutTable.
#include "keys/TableKeyboardLayouts.h"

#include <map>
#include <mutex>

#include "keys/KeyboardLayout.h"
#include "keys/LayoutBackend.h"
#include "keys/LayoutTable.h"

namespace kelvora {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, LayoutTable> tables;  // by name, "de(nodeadkeys)"
};

// Built on the first call, which C++ guarantees happens once even with several threads, so a
// registration made during static initialisation finds it ready.
Registry& Tables()
{
    static Registry registry;
    return registry;
}

}  // namespace

bool RegisterLayoutTable(std::string_view text, std::string* error, std::string* name)
{
    // Parsed before the lock is taken, so a long text does not hold up other callers, and a text
    // that fails leaves the registry and `name` untouched.
    std::optional<LayoutTable> table = ParseLayoutTable(text, error);
    if (!table) return false;
    if (name != nullptr) *name = table->name.Text();
    Registry& registry = Tables();
    const std::lock_guard lock(registry.mutex);
    registry.tables.insert_or_assign(table->name.Text(), std::move(*table));
    return true;
}

std::optional<LayoutTable> CompileLayoutTable(const LayoutName& name, std::string* error)
{
    Registry& registry = Tables();
    const std::lock_guard lock(registry.mutex);
    // The copy is made before the lock is released, so a later registration that replaces the
    // entry cannot change it.
    if (const auto found = registry.tables.find(name.Text()); found != registry.tables.end()) return found->second;
    *error = "the keyboard layout \"" + name.Text() + "\" is not loaded here";
    return std::nullopt;
}

std::vector<LayoutEntry> KnownLayouts()
{
    std::vector<LayoutEntry> known{{LayoutName{std::string(kUsLayout), {}}, "English (US)"}};
    Registry& registry = Tables();
    const std::lock_guard lock(registry.mutex);
    // These follow "us" in the map's name order, with an empty description.
    for (const auto& [text, table] : registry.tables) known.push_back({table.name, {}});
    return known;
}

}  // namespace kelvora
