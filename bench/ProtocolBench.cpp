// kelvora-bench-protocol: how long OK and Return take against the emulated foot switch.
//
//   kelvora-bench-protocol [--rounds N] [--readback-rounds N]
//
// Commit: three key pedals, then three 38-character strings, written with the real pauses. Each
// commit's wall time is compared with the sum of the pauses it asks for (its floor), and every
// pause's actual length is measured on its own, so that a pause cut short would show. In the same
// rounds the same pauses are slept alone, without the device or the panel: the bare-sleep line
// shows what the machine's sleeps cost, so a loaded machine can be told from slow code.
//
// Read-back: three 38-character strings read from the device into an in-memory panel, compared
// with the same device transfers done alone (open, request, answer pieces) and with the 5 ms
// budget.
//
// Exits 1 when a commit or read-back went wrong (a box other than the success one, records or
// texts that differ), 2 on a bad command line. A missed goal is reported, not an error.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "device/EmulatedFootSwitch.h"
#include "keys/Utf8.h"
#include "panel/PedalSlot.h"
#include "panel/Commit.h"
#include "panel/PanelServices.h"
#include "protocol/Pause.h"
#include "panel/ReadBack.h"
#include "protocol/Records.h"
#include "protocol/Texts.h"
#include "tests/support/FakePanel.h"

namespace kelvora::bench {
namespace {

constexpr const char* kProgram = "kelvora-bench-protocol";
constexpr const char* kUsage = "kelvora-bench-protocol [--rounds N] [--readback-rounds N]";

constexpr double kCommitGoalRatio = 1.03;
constexpr double kReadBackBudgetMs = 5.0;

// The keys of the key pedals, as the hidden key label holds them: A, F5, Enter.
constexpr const char* kVirtualKeys[kPedalCount] = {"65", "116", "13"};

// Sleeps like the program does, and keeps how long each pause really lasted.
class TimedPauser final : public Pauser {
public:
    void Pause(int milliseconds) override
    {
        const Clock::time_point start = Clock::now();
        sleeper_.Pause(milliseconds);
        actual_[milliseconds].push_back(MillisecondsBetween(start, Clock::now()));
        floorMs_ += milliseconds;
        asked_.push_back(milliseconds);
    }

    // The shortest actual length of each asked length.
    std::map<int, double> Shortest() const
    {
        std::map<int, double> shortest;
        for (const auto& [asked, lengths] : actual_) shortest[asked] = Summarise(lengths).minimum;
        return shortest;
    }
    const std::vector<int>& Asked() const { return asked_; }
    int FloorMs() const { return floorMs_; }
    void StartCommit()
    {
        floorMs_ = 0;
        asked_.clear();
    }

private:
    SleepingPauser sleeper_;
    std::map<int, std::vector<double>> actual_;
    std::vector<int> asked_;
    int floorMs_ = 0;
};

class NoPause final : public Pauser {
public:
    void Pause(int) override {}
};

// Answers every box; remembers whether anything but the success box came.
class CheckingBoxes final : public MessageBoxes {
public:
    MessageAnswer Show(const MessageRequest& request) override
    {
        if (request.text == kSettingDoneText) {
            ++successes;
        } else if (unexpected.empty()) {
            unexpected = request.text;
        }
        return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    long successes = 0;
    std::string unexpected;
};

enum class CommitKind { Keys, Strings };

struct CommitCase {
    CommitKind kind;
    const char* name;
};

constexpr CommitCase kCommitCases[] = {
    {CommitKind::Keys, "commit, 3 key pedals"},
    {CommitKind::Strings, "commit, 3 strings of 38"},
};

test::FakePanel PanelFor(CommitKind kind)
{
    test::FakePanel panel = test::FakePanel::Opened();
    for (const PedalSlot& slot : kPedalSlots) {
        const int index = slot.number - 1;
        if (kind == CommitKind::Keys) {
            panel.SetChecked(slot.keyMouse, true);
            panel.SetText(slot.vk, kVirtualKeys[index]);
        } else {
            panel.SetChecked(slot.stringMode, true);
            panel.SetText(slot.string, kStrings[index]);
        }
    }
    return panel;
}

// What the device must hold after a commit of `panel`.
StoredRecords ExpectedRecords(const test::FakePanel& panel)
{
    StoredRecords records;
    for (const PedalSlot& slot : kPedalSlots) {
        const std::string text = panel.GetText(slot.string);
        if (!text.empty()) {
            records[slot.number - 1] = StringRecord(DecodeUtf8(text), UsLayout());
        } else {
            KeyMouseChoice choice;
            choice.virtualKeyText = panel.GetText(slot.vk);
            const KeyMouseRecordBytes bytes = KeyMouseRecord(choice);
            records[slot.number - 1].assign(bytes.begin(), bytes.end());
        }
    }
    return records;
}

struct CommitResult {
    std::vector<double> commitMs;
    std::vector<double> bareMs;
    int floorMs = 0;
    std::map<int, double> shortestPause;
    bool ok = true;
};

CommitResult BenchCommit(CommitKind kind, long rounds)
{
    CommitResult result;
    const test::FakePanel prepared = PanelFor(kind);
    const StoredRecords expected = ExpectedRecords(prepared);
    TimedPauser pauses;

    for (long round = -1; round < rounds; ++round) {  // round -1 warms up and is not counted
        EmulatedDeviceLink device;
        test::FakePanel panel = prepared;
        CheckingBoxes boxes;
        PanelServices services{panel, device, boxes, pauses};

        pauses.StartCommit();
        const Clock::time_point start = Clock::now();
        OnCommit(services);
        const double commitMs = MillisecondsBetween(start, Clock::now());
        ReleasePanelDevice(device);

        if (boxes.successes != 1 || !boxes.unexpected.empty() || device.Records() != expected) {
            std::fprintf(stderr, "%s: the commit went wrong (%s)\n", kProgram,
                         boxes.unexpected.empty() ? "the device holds other records" : boxes.unexpected.c_str());
            result.ok = false;
            return result;
        }

        // The same pauses alone.
        const std::vector<int> asked = pauses.Asked();
        SleepingPauser bare;
        const Clock::time_point bareStart = Clock::now();
        for (int milliseconds : asked) bare.Pause(milliseconds);
        const double bareMs = MillisecondsBetween(bareStart, Clock::now());

        if (round >= 0) {
            result.commitMs.push_back(commitMs);
            result.bareMs.push_back(bareMs);
        }
        result.floorMs = pauses.FloorMs();
    }
    result.shortestPause = pauses.Shortest();
    return result;
}

void ReportCommit(const CommitCase& commitCase, const CommitResult& result)
{
    const Summary commit = Summarise(result.commitMs);
    const Summary bare = Summarise(result.bareMs);
    const double floorMs = result.floorMs;
    PrintRow(commitCase.name,
             Format("median %.2f ms (min %.2f, max %.2f)", commit.median, commit.minimum, commit.maximum),
             Format("pause floor %d ms", result.floorMs), commit.median / floorMs,
             Format("<= %.2f x floor", kCommitGoalRatio), GoalVerdict(commit.median / floorMs <= kCommitGoalRatio));
    PrintRow(std::string(commitCase.name) + ", pauses alone",
             Format("median %.2f ms (min %.2f, max %.2f)", bare.median, bare.minimum, bare.maximum),
             Format("pause floor %d ms", result.floorMs), bare.median / floorMs, "-", Verdict::Information);
    for (const auto& [asked, shortest] : result.shortestPause) {
        PrintRow(Format("%s, shortest %d ms pause", commitCase.name, asked), Format("%.3f ms", shortest),
                 Format("asked %d ms", asked), shortest / asked, ">= asked", GoalVerdict(shortest >= asked));
    }
}

// ---- Read-back ------------------------------------------------------------------------------

void LoadStrings(EmulatedDeviceLink& device)
{
    for (const PedalSlot& slot : kPedalSlots) {
        device.SetRecord(slot.number, StringRecord(DecodeUtf8(kStrings[slot.number - 1]), UsLayout()));
    }
}

// The device transfers of a read-back of every pedal, alone: the request and every piece of the
// answer, on a handle opened per pedal as the read-back does. Returns false when a read failed.
bool TransfersAlone(DeviceLink& device)
{
    for (const PedalSlot& slot : kPedalSlots) {
        const DeviceHandle handle = device.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        if (handle == kNoDevice) return false;
        OutputReport buffer = ReadRequestReport(slot.number);
        std::uint32_t count = 0;
        device.WriteReport(handle, buffer.data(), kReportSize, &count);
        if (!device.ReadReport(handle, buffer.data(), kReportSize, &count)) return false;
        const int pieces = (buffer[1] + static_cast<int>(kPieceSize) - 1) / static_cast<int>(kPieceSize);
        for (int piece = 1; piece < pieces; ++piece) {
            if (!device.ReadReport(handle, buffer.data(), kReportSize, &count)) return false;
        }
        device.ReleaseDevice(handle);
    }
    return true;
}

bool BenchReadBack(long rounds)
{
    EmulatedDeviceLink device;
    LoadStrings(device);
    CheckingBoxes boxes;
    NoPause noPause;
    std::vector<double> readMs;
    std::vector<double> aloneMs;

    for (long round = -1; round < rounds; ++round) {
        test::FakePanel panel = test::FakePanel::Opened();
        PanelServices services{panel, device, boxes, noPause};
        Clock::time_point start = Clock::now();
        OnReturn(services);
        const double read = MillisecondsBetween(start, Clock::now());
        ReleasePanelDevice(device);

        for (const PedalSlot& slot : kPedalSlots) {
            if (panel.GetText(slot.string) != kStrings[slot.number - 1]) {
                std::fprintf(stderr, "%s: pedal %d read back \"%s\"\n", kProgram, slot.number,
                             panel.GetText(slot.string).c_str());
                return false;
            }
        }
        if (!boxes.unexpected.empty() || panel.GetText(IDC_STATUS) != kReadBackDoneStatus) {
            std::fprintf(stderr, "%s: the read-back went wrong (%s)\n", kProgram, boxes.unexpected.c_str());
            return false;
        }

        start = Clock::now();
        if (!TransfersAlone(device)) {
            std::fprintf(stderr, "%s: a read of the bare transfers failed\n", kProgram);
            return false;
        }
        const double alone = MillisecondsBetween(start, Clock::now());
        if (round >= 0) {
            readMs.push_back(read);
            aloneMs.push_back(alone);
        }
    }

    const Summary read = Summarise(readMs);
    const Summary alone = Summarise(aloneMs);
    PrintRow("read-back, 3 strings of 38",
             Format("median %.4f ms (min %.4f, max %.4f)", read.median, read.minimum, read.maximum),
             Format("budget %.0f ms", kReadBackBudgetMs), read.median / kReadBackBudgetMs,
             Format("<= %.0f ms", kReadBackBudgetMs), GoalVerdict(read.median <= kReadBackBudgetMs));
    PrintRow("read-back, device transfers alone",
             Format("median %.4f ms (min %.4f, max %.4f)", alone.median, alone.minimum, alone.maximum),
             Format("read-back %.4f ms", read.median), alone.median / read.median, "-", Verdict::Information);
    return true;
}

int Run(int argc, char** argv)
{
    long rounds = 20;
    long readBackRounds = 500;
    if (!ParseNumericOptions(argc, argv, kProgram, kUsage,
                             {{"--rounds", 1, 10000, &rounds}, {"--readback-rounds", 1, 1000000, &readBackRounds}}))
        return 2;

    for (const CommitCase& commitCase : kCommitCases) {
        const CommitResult result = BenchCommit(commitCase.kind, rounds);
        if (!result.ok) return 1;
        ReportCommit(commitCase, result);
    }
    return BenchReadBack(readBackRounds) ? 0 : 1;
}

}  // namespace
}  // namespace kelvora::bench

int main(int argc, char** argv)
{
    return kelvora::bench::Run(argc, argv);
}
