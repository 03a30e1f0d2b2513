// Import… and Export… on an in-memory panel: a file's configuration into the controls and back
// out as the same file, and the settings that cannot be exported.
#include <gtest/gtest.h>

#include "keys/KeyCodeTable.h"
#include "panel/Commit.h"
#include "panel/ConfigurationExchange.h"
#include "panel/PedalSlot.h"
#include "protocol/Configuration.h"
#include "tests/support/FakePanel.h"
#include "tests/support/Hex.h"

namespace kelvora {
namespace {

using test::FakePanel;

std::string File(const std::string& left, const std::string& middle, const std::string& right)
{
    return "{\n  \"format\": \"kelvora-configuration\",\n  \"version\": 1,\n  \"layout\": \"us\",\n  \"pedals\": {\n"
           "    \"left\":   {\"action\": [" + left + "]},\n"
           "    \"middle\": {\"action\": [" + middle + "]},\n"
           "    \"right\":  {\"action\": [" + right + "]}\n  }\n}\n";
}

// Imported one after the other into the same panel, so that each file must replace everything
// the one before put there; each must come out of Export… exactly as it went in.
TEST(ConfigurationExchange, AnImportedFileIsExportedUnchanged)
{
    const std::string files[] = {
        File(R"("ctrl", "a")", R"("mouse-left")", R"("string", "abc")"),
        File(R"("string", "Hi-There_42")", R"("alt", "shift", "mouse-right", "f5")", R"("single", "num +")"),
        File(R"("none")", R"("long", "page up")", R"("windows", "mouse-left")"),
        File(R"("ctrl", "mouse-left", "a")", R"("none")", R"("none")"),
    };
    FakePanel panel = FakePanel::Opened();
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::optional<MessageRequest> failure = ImportConfiguration(panel, file, "/home/u/pedals.json", UsLayout());
        ASSERT_FALSE(failure) << failure->text;
        EXPECT_EQ(panel.GetText(IDC_STATUS), "Imported pedals.json: click OK to write it into the foot switch.");
        const ExportedConfiguration exported = ExportConfiguration(panel, UsLayout());
        ASSERT_FALSE(exported.refusal) << exported.refusal->text;
        EXPECT_EQ(exported.text, file);
    }
}

TEST(ConfigurationExchange, ImportShowsEachPedalAsAReadBackWould)
{
    FakePanel panel = FakePanel::Opened();
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("ctrl", "a")", R"("string", "abc")", R"("none")"), "f.json", UsLayout()));

    const PedalSlot& left = SlotOf(Pedal::Left);
    EXPECT_TRUE(panel.IsChecked(left.keyMouse));
    EXPECT_TRUE(panel.IsEnabled(left.key));
    EXPECT_EQ(panel.GetText(left.key), "Ctrl+a");
    EXPECT_EQ(panel.GetText(left.vk), "65");
    EXPECT_TRUE(panel.IsChecked(left.ctrl));
    EXPECT_FALSE(panel.IsChecked(left.alt));

    const PedalSlot& middle = SlotOf(Pedal::Middle);
    EXPECT_TRUE(panel.IsChecked(middle.stringMode));
    EXPECT_FALSE(panel.IsChecked(middle.keyMouse));
    EXPECT_TRUE(panel.IsEnabled(middle.string));
    EXPECT_EQ(panel.GetText(middle.string), "abc");

    const PedalSlot& right = SlotOf(Pedal::Right);
    EXPECT_FALSE(panel.IsChecked(right.keyMouse));
    EXPECT_FALSE(panel.IsChecked(right.stringMode));
    EXPECT_EQ(panel.GetText(right.key), "");
}

TEST(ConfigurationExchange, ABadFileNamesTheFileAndThePlaceAndChangesNoControl)
{
    FakePanel panel = FakePanel::Opened();
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("ctrl", "a")", R"("string", "abc")", R"("none")"), "f.json", UsLayout()));
    const std::string before = ExportConfiguration(panel, UsLayout()).text;
    const std::string status = panel.GetText(IDC_STATUS);

    // The right pedal is wrong: the left and middle ones must not be taken either.
    const std::optional<MessageRequest> failure = ImportConfiguration(
        panel, File(R"("none")", R"("none")", R"("string", ")" + std::string(39, 'x') + "\""), "/tmp/bad.json", UsLayout());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->icon, MessageIcon::Warning);
    EXPECT_NE(failure->text.find("/tmp/bad.json:8:26: pedals.right.action: the string is longer than 38 characters"),
              std::string::npos) << failure->text;
    EXPECT_EQ(ExportConfiguration(panel, UsLayout()).text, before);
    EXPECT_EQ(panel.GetText(IDC_STATUS), status);
}

TEST(ConfigurationExchange, ExportRefusesWhatTheRecordsCannotHoldAndNamesEveryPedal)
{
    FakePanel panel = FakePanel::Opened();
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("mouse-left")", R"("none")", R"("none")"), "f.json", UsLayout()));
    // A key added to LEFT's mouse button without a modifier, and an over-long string on RIGHT.
    const PedalSlot& left = SlotOf(Pedal::Left);
    panel.SetText(left.vk, "65");
    panel.SetText(left.key, "MouseLeft+a");
    const PedalSlot& right = SlotOf(Pedal::Right);
    panel.SetChecked(right.stringMode, true);
    panel.SetText(right.string, std::string(39, 'x'));

    const ExportedConfiguration exported = ExportConfiguration(panel, UsLayout());
    ASSERT_TRUE(exported.refusal);
    EXPECT_EQ(exported.text, "");
    EXPECT_EQ(exported.refusal->icon, MessageIcon::Warning);
    PedalSetting keyAndMouse;
    keyAndMouse.keyMouse.virtualKeyText = "65";
    keyAndMouse.keyMouse.mouseLeft = true;
    PedalSetting longString;
    longString.text = std::string(39, 'x');
    for (const std::string& refusal : {RefusalText(Refusal::KeyAndMouseNeedModifier, Pedal::Left, keyAndMouse, UsLayout()),
                                       RefusalText(Refusal::StringTooLong, Pedal::Right, longString, UsLayout())}) {
        EXPECT_NE(exported.refusal->text.find(refusal), std::string::npos) << exported.refusal->text;
    }
    EXPECT_EQ(exported.refusal->text.find("middle"), std::string::npos) << exported.refusal->text;
}

// Every key/mouse setting the panel's controls can hold, on LEFT: Export… either refuses it,
// naming the pedal, exactly when OK would refuse it, or writes a file whose Import… makes OK
// store the same record as before. Key labels are every virtual-key code the foot switch has a
// usage for, and none.
TEST(ConfigurationExchange, EveryKeyMouseSettingSurvivesExportAndImportOrIsRefused)
{
    std::vector<std::string> labels = {""};
    for (unsigned code = 1; code <= 0xFF; ++code) {
        if (VirtualKeyToUsage(code) != 0) labels.push_back(std::to_string(code));
    }
    ASSERT_GE(labels.size(), 95u);
    const PedalSlot& left = SlotOf(Pedal::Left);
    int exportedCount = 0, refusedCount = 0;
    for (const std::string& label : labels) {
        for (unsigned boxes = 0; boxes < (1u << 7); ++boxes) {
            FakePanel panel = FakePanel::Opened();
            panel.SetChecked(left.keyMouse, true);
            const std::pair<ControlId, unsigned> bits[] = {
                {left.alt, 1},       {left.ctrl, 2},         {left.shift, 4},       {left.win, 8},
                {left.mouseLeft, 16}, {left.mouseRight, 32}, {left.singlePress, 64},
            };
            for (const auto& [box, bit] : bits) panel.SetChecked(box, (boxes & bit) != 0);
            panel.SetText(left.vk, label);
            panel.SetText(left.key, label.empty() ? "" : "key " + label);
            const PedalSetting setting = ReadPedalSetting(panel, left);
            SCOPED_TRACE("label " + label + ", boxes " + std::to_string(boxes));

            const ExportedConfiguration exported = ExportConfiguration(panel, UsLayout());
            if (CheckSetting(setting, UsLayout()) != Refusal::None) {
                ASSERT_TRUE(exported.refusal);
                EXPECT_NE(exported.refusal->text.find("left"), std::string::npos) << exported.refusal->text;
                ++refusedCount;
                continue;
            }
            ASSERT_FALSE(exported.refusal) << exported.refusal->text;
            FakePanel imported = FakePanel::Opened();
            ASSERT_FALSE(ImportConfiguration(imported, exported.text, "f.json", UsLayout()));
            ASSERT_EQ(test::Hex(RecordOf(ReadPedalSetting(imported, left), UsLayout())), test::Hex(RecordOf(setting, UsLayout())))
                << exported.text;
            ++exportedCount;
        }
    }
    EXPECT_GT(exportedCount, 0);
    EXPECT_GT(refusedCount, 0);
}

// A key the words name although the panel's read-back does not (the Application key) keeps its
// record through a file, with modifiers too; before, such a pedal was exported as none.
TEST(ConfigurationExchange, TheApplicationKeyTravelsThroughFiles)
{
    FakePanel panel = FakePanel::Opened();
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("application")", R"("ctrl", "application")",
                                                 R"("single", "application")"), "f.json", UsLayout()));
    for (const PedalSlot& slot : kPedalSlots) EXPECT_EQ(panel.GetText(slot.vk), "93") << slot.word;
    EXPECT_EQ(panel.GetText(SlotOf(Pedal::Middle).key), "Ctrl+application");
    const Configuration configuration = ReadPanelConfiguration(panel);
    EXPECT_EQ(test::Hex(RecordOf(configuration[0], UsLayout())), "08 01 00 65 00 00 00 00");
    EXPECT_EQ(test::Hex(RecordOf(configuration[1], UsLayout())), "08 03 01 65 00 00 00 00");
    EXPECT_EQ(test::Hex(RecordOf(configuration[2], UsLayout())), "08 81 00 65 00 00 00 00");
    const ExportedConfiguration exported = ExportConfiguration(panel, UsLayout());
    ASSERT_FALSE(exported.refusal) << exported.refusal->text;
    EXPECT_EQ(exported.text, File(R"("long", "application")", R"("ctrl", "application")", R"("single", "application")"));
}

}  // namespace
}  // namespace kelvora
