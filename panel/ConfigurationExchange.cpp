/*
 * Turns configuration file text into panel controls and back, one pedal slot at a time. Import
 * parses the whole text first, then passes each setting through a record and a named state into
 * that slot's controls. Export reads all the controls into one configuration, checks each slot,
 * and formats text only if none is refused. Both report problems as a warning box for the caller
 * to show, and nothing is kept between calls.
 */
#include "panel/ConfigurationExchange.h"

#include <filesystem>

#include "panel/Commit.h"
#include "panel/PedalSlot.h"
#include "panel/ReadBack.h"
#include "protocol/ConfigurationFile.h"

namespace kelvora {

namespace {

constexpr std::string_view kImportFailureLead = "Cannot import the configuration:\n";
constexpr std::string_view kImportFailureTail = "\nThe panel is unchanged.";
constexpr std::string_view kExportFailureLead = "Cannot export the configuration:\n";
constexpr std::string_view kExportFailureTail = "\nNo file was written.";

MessageRequest Warning(std::string_view lead, std::string_view what, std::string_view tail)
{
    return {std::string(lead) + std::string(what) + std::string(tail), {}, MessageIcon::Warning,
            MessageButtons::Ok};
}

// The last part of a path: the status line has room for little more.
std::string BaseName(std::string_view fileName)
{
    // A path ending in a separator has an empty last part, so the whole name is shown:
    // "/tmp/a.txt" gives "a.txt", but "/tmp/" stays "/tmp/".
    const std::string name = std::filesystem::path(fileName).filename().string();
    return name.empty() ? std::string(fileName) : name;
}

}  // namespace

std::optional<MessageRequest> ImportConfiguration(PanelControls& panel, std::string_view text,
                                                  std::string_view fileName, const KeyboardLayout& layout)
{
    const ParsedConfiguration parsed = ParseConfigurationFile(text, fileName);
    // This must return before the loop touches a control, since the box says the panel is
    // unchanged.
    if (!parsed.configuration) return Warning(kImportFailureLead, parsed.error, kImportFailureTail);
    // The bytes the file's layout gives, shown as the panel's layout types them: what a pedal
    // set from this file types here.
    for (const PedalSlot& slot : kPedalSlots) {
        // The parser has to supply a layout whenever it supplies a configuration, because the
        // layout is dereferenced here without a check of its own.
        const PedalSetting& setting = (*parsed.configuration)[IndexOf(slot.pedal)];
        ApplyPedalState(panel, slot, NamedStateOfRecord(RecordOf(setting, *parsed.layout), layout));
    }
    panel.SetText(IDC_STATUS, "Imported " + BaseName(fileName) + ": click OK to write it into the foot switch.");
    return std::nullopt;
}

ExportedConfiguration ExportConfiguration(const PanelControls& panel, const KeyboardLayout& layout)
{
    const Configuration configuration = ReadPanelConfiguration(panel);
    std::string refusals;
    for (const PedalSlot& slot : kPedalSlots) {
        const PedalSetting& setting = configuration[IndexOf(slot.pedal)];
        const std::string problem = ExportRefusalText(slot.pedal, setting, layout, panel.GetText(slot.key));
        if (problem.empty()) continue;
        // The line break goes before each problem but the first, so two refusals make two lines
        // with no blank one around them.
        refusals += (refusals.empty() ? "" : "\n") + problem;
    }
    // One refused pedal withholds the text of all of them, so a caller never gets a partial
    // configuration to save.
    if (!refusals.empty()) return {{}, Warning(kExportFailureLead, refusals, kExportFailureTail)};
    return {FormatConfigurationFile(configuration, layout), std::nullopt};
}

MessageRequest ImportFailure(std::string_view fileName, std::string_view reason)
{
    // The name is given here as passed in, not shortened as in the status line.
    return Warning(kImportFailureLead, std::string(fileName) + ": " + std::string(reason), kImportFailureTail);
}

MessageRequest ExportFailure(std::string_view fileName, std::string_view reason)
{
    return Warning(kExportFailureLead, std::string(fileName) + ": " + std::string(reason), kExportFailureTail);
}

void ShowExported(PanelControls& panel, std::string_view fileName)
{
    panel.SetText(IDC_STATUS, "Exported to " + BaseName(fileName) + ".");
}

}  // namespace kelvora
