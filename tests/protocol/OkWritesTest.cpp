// The table of configurations and the bytes OK writes for them (tests/data/ok-writes.json), which
// the browser page is held to as well: each configuration file goes in through Import…, OK writes
// it into the emulated foot switch, and what reached the device must be the table's, report for
// report, with the table's records stored.
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "panel/Commit.h"
#include "panel/ConfigurationExchange.h"
#include "tests/support/ProtocolFixture.h"

namespace kelvora {
namespace {

using test::ProtocolFixture;

nlohmann::json Table()
{
    std::ifstream file(KELVORA_TEST_DATA_DIR "/ok-writes.json");
    std::stringstream text;
    text << file.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

class OkWrites : public ProtocolFixture {};

TEST_F(OkWrites, EveryConfigurationOfTheTableIsWrittenAsTheTableSays)
{
    const nlohmann::json table = Table();
    ASSERT_FALSE(table.is_discarded()) << "tests/data/ok-writes.json is not JSON";
    ASSERT_FALSE(table["cases"].empty());
    for (const nlohmann::json& c : table["cases"]) {
        const std::string name = c["name"].get<std::string>();
        SCOPED_TRACE(name);
        panel = test::FakePanel::Opened();
        device.ClearWrittenReports();
        messages.Clear();

        const std::optional<MessageRequest> refused = ImportConfiguration(panel, c["file"].dump(2), name + ".json", UsLayout());
        ASSERT_FALSE(refused) << refused->text;
        OnCommit(services);

        EXPECT_EQ(Sent(), c["reports"].get<std::vector<std::string>>());
        std::vector<std::string> records;
        for (const std::vector<std::uint8_t>& record : device.Records()) records.push_back(test::Hex(record));
        EXPECT_EQ(records, c["records"].get<std::vector<std::string>>());
        ASSERT_EQ(messages.Shown().size(), 1u);
        EXPECT_EQ(messages.Shown()[0], PlainMessage("Setting successfully.", "Information"));
    }
}

}  // namespace
}  // namespace kelvora
