// Import… and Export… on an in-memory panel: a file's configuration into the controls and back
// out as the same file, and the settings that cannot be exported.
#include <gtest/gtest.h>

#include "panel/ConfigurationExchange.h"
#include "panel/PedalSlot.h"
#include "protocol/Configuration.h"
#include "tests/support/FakePanel.h"

namespace kelvora {
namespace {

using test::FakePanel;

std::string File(const std::string& left, const std::string& middle, const std::string& right)
{
    return "{\n  \"format\": \"kelvora-configuration\",\n  \"version\": 1,\n  \"pedals\": {\n"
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
        const std::optional<MessageRequest> failure = ImportConfiguration(panel, file, "/home/u/pedals.json");
        ASSERT_FALSE(failure) << failure->text;
        EXPECT_EQ(panel.GetText(IDC_STATUS), "Imported pedals.json: click OK to write it into the foot switch.");
        const ExportedConfiguration exported = ExportConfiguration(panel);
        ASSERT_FALSE(exported.refusal) << exported.refusal->text;
        EXPECT_EQ(exported.text, file);
    }
}

TEST(ConfigurationExchange, ImportShowsEachPedalAsAReadBackWould)
{
    FakePanel panel = FakePanel::Opened();
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("ctrl", "a")", R"("string", "abc")", R"("none")"), "f.json"));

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
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("ctrl", "a")", R"("string", "abc")", R"("none")"), "f.json"));
    const std::string before = ExportConfiguration(panel).text;
    const std::string status = panel.GetText(IDC_STATUS);

    // The right pedal is wrong: the left and middle ones must not be taken either.
    const std::optional<MessageRequest> failure = ImportConfiguration(
        panel, File(R"("none")", R"("none")", R"("string", ")" + std::string(39, 'x') + "\""), "/tmp/bad.json");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->icon, MessageIcon::Warning);
    EXPECT_NE(failure->text.find("/tmp/bad.json:7:26: pedals.right.action: the string is longer than 38 characters"),
              std::string::npos) << failure->text;
    EXPECT_EQ(ExportConfiguration(panel).text, before);
    EXPECT_EQ(panel.GetText(IDC_STATUS), status);
}

TEST(ConfigurationExchange, ExportRefusesWhatTheRecordsCannotHoldAndNamesEveryPedal)
{
    FakePanel panel = FakePanel::Opened();
    ASSERT_FALSE(ImportConfiguration(panel, File(R"("mouse-left")", R"("none")", R"("none")"), "f.json"));
    // A key added to LEFT's mouse button without a modifier, and an over-long string on RIGHT.
    const PedalSlot& left = SlotOf(Pedal::Left);
    panel.SetText(left.vk, "65");
    panel.SetText(left.key, "MouseLeft+a");
    const PedalSlot& right = SlotOf(Pedal::Right);
    panel.SetChecked(right.stringMode, true);
    panel.SetText(right.string, std::string(39, 'x'));

    const ExportedConfiguration exported = ExportConfiguration(panel);
    ASSERT_TRUE(exported.refusal);
    EXPECT_EQ(exported.text, "");
    EXPECT_EQ(exported.refusal->icon, MessageIcon::Warning);
    PedalSetting keyAndMouse;
    keyAndMouse.keyMouse.virtualKeyText = "65";
    keyAndMouse.keyMouse.mouseLeft = true;
    PedalSetting longString;
    longString.text = std::string(39, 'x');
    for (const std::string& refusal : {RefusalText(Refusal::KeyAndMouseNeedModifier, Pedal::Left, keyAndMouse),
                                       RefusalText(Refusal::StringTooLong, Pedal::Right, longString)}) {
        EXPECT_NE(exported.refusal->text.find(refusal), std::string::npos) << exported.refusal->text;
    }
    EXPECT_EQ(exported.refusal->text.find("middle"), std::string::npos) << exported.refusal->text;
}

}  // namespace
}  // namespace kelvora
