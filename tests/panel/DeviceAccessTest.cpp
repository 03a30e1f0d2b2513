// A foot switch that is plugged in but may not be opened by this user: when the panel says so,
// what it says, and the panel on the hidapi backend over a fake HID system that presents such a
// device until the test grants access.
#include <atomic>
#include <cerrno>
#include <set>

#include <QTest>

#include "device/HidapiDeviceLink.h"
#include "device/PresenceWatcher.h"
#include "panel/AccessNotice.h"
#include "panel/CPedalPanelDlg.h"
#include "tests/device/DescriptorSamples.h"
#include "tests/support/RecordingSeams.h"

using namespace kelvora;
using namespace std::chrono_literals;

// Checks the access notice at three levels: AccessNotice fed with bare sequences of probe results,
// the rule lookup and the message as plain function calls, and a whole CPedalPanelDlg running on
// HidapiDeviceLink. In the panel tests the link asks FakeHidSystem, which answers from one shared
// FakeHidState. The test changes that state while the watcher is probing, then waits for the
// device line, the list of shown boxes or the enumeration count to follow. The metatypes declared
// here let the data-driven tests carry these types in their QTest columns.
Q_DECLARE_METATYPE(std::vector<OpenFailure>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

constexpr const char* kNode = "/dev/hidraw7";
// How long a wait for something due within a few probes may take before the test gives up;
// only a broken panel reaches it, however loaded the machine is.
constexpr int kPatienceMs = 60000;

// The foot switch's vendor interface, plugged in or not, with access rights the test changes
// while the watcher probes from its thread.
struct FakeHidState {
    std::atomic<bool> plugged{true};
    // An errno value, where 0 means access is granted. It starts refused, so a new panel meets a
    // plugged-in device it may not open.
    std::atomic<int> accessError{EACCES};
    std::atomic<int> enumerations{0};
};

// An opened device that accepts every write in full and never has a report. Read returns 0, which
// in hidapi means that nothing arrived in time, not the -1 of a failed device.
class SilentConnection final : public HidConnection {
public:
    int Write(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
    int Read(std::uint8_t*, std::size_t, int) override { return 0; }
};

class FakeHidSystem final : public HidSystem {
public:
    // Keeps only a reference, so the state must outlive the link that owns this object.
    explicit FakeHidSystem(FakeHidState& state) : state_(state) {}

    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override
    {
        // Counted before the plugged check, so probes of a missing device also advance
        // WaitForProbes.
        ++state_.enumerations;
        if (!state_.plugged || vendorId != DEVICE_VENDOR_ID || productId != DEVICE_PRODUCT_ID) return {};
        return {HidInterfaceInfo{kNode, 0, 0xFF00}};
    }
    std::optional<std::vector<std::uint8_t>> ReportDescriptor(const std::string&) override
    {
        return test::kVendorEightByEight;
    }
    // Unplugged wins over accessError: a device pulled out after it was enumerated is reported as
    // missing (ENOENT), not as refused.
    int AccessError(const std::string&) override { return state_.plugged ? state_.accessError.load() : ENOENT; }
    std::unique_ptr<HidConnection> Open(const std::string&) override
    {
        // Looks at the state only at the moment of opening. A connection already handed out goes
        // on working after accessError is set again.
        if (!state_.plugged || state_.accessError != 0) return nullptr;
        return std::make_unique<SilentConnection>();
    }

private:
    FakeHidState& state_;
};

// A panel on the hidapi backend over the fake, probing every 20 ms.
class AccessPanel {
public:
    AccessPanel() : link(std::make_unique<FakeHidSystem>(hid))
    {
        panel = std::make_unique<CPedalPanelDlg>(link, messages, pauses, 20ms);
    }
    ~AccessPanel()
    {
        // The panel has to be gone before its device is released, and the release still needs the
        // link. Leaving the panel to member destruction would reverse that order, because members
        // are destroyed after this body.
        panel.reset();
        ReleasePanelDevice(link);
    }
    AccessPanel(const AccessPanel&) = delete;
    AccessPanel& operator=(const AccessPanel&) = delete;

    [[nodiscard]] bool Open()
    {
        panel->show();
        return QTest::qWaitForWindowActive(panel.get());
    }
    std::string DeviceLine() const { return panel->GetText(IDC_DEVICE); }
    // Waits until the watcher has probed `count` more times.
    [[nodiscard]] bool WaitForProbes(int count)
    {
        // Relative to the count at the time of the call: at 10 enumerations, a count of 4 waits
        // for 14. The count rises at the start of an enumeration, so the result of the last one
        // may not have reached the panel yet.
        const int target = hid.enumerations + count;
        return QTest::qWaitFor([&] { return hid.enumerations >= target; }, kPatienceMs);
    }

    // Declared before the link, whose fake system refers to it: it is built first and destroyed
    // last.
    FakeHidState hid;
    HidapiDeviceLink link;
    test::ScriptedMessageBoxes messages;
    test::RecordingPauser pauses;
    std::unique_ptr<CPedalPanelDlg> panel;
};

}  // namespace

class DeviceAccessTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its data by name: the function with the _data suffix fills the
    // rows, and the slot of the plain name runs once for each row.
    void noticeIsDueOnceAfterTwoRefusedProbesInARow_data();
    void noticeIsDueOnceAfterTwoRefusedProbesInARow();
    void installedRuleIsFoundWhereUdevReadsRules_data();
    void installedRuleIsFoundWhereUdevReadsRules();
    void messageNamesTheNodeAndTheFix_data();
    void messageNamesTheNodeAndTheFix();
    void panelTellsOnceAndTurnsPresentWhenAccessIsGranted();
    void missingDeviceIsNoAccessProblem();
};

// ---- When ---------------------------------------------------------------------------------------

void DeviceAccessTest::noticeIsDueOnceAfterTwoRefusedProbesInARow_data()
{
    constexpr OpenFailure N = OpenFailure::None, F = OpenFailure::NotFound, A = OpenFailure::NotAllowed;
    QTest::addColumn<std::vector<OpenFailure>>("probes");
    QTest::addColumn<std::vector<int>>("dueAt");  // indexes of the probes after which it is due

    QTest::newRow("refused twice") << std::vector{A, A} << std::vector<int>{1};
    QTest::newRow("refused once, then granted") << std::vector{A, N, N} << std::vector<int>{};
    // Two refusals in all, but not in a row: a probe that finds no device breaks the run just as a
    // granted one does.
    QTest::newRow("refused, gone, refused") << std::vector{A, F, A} << std::vector<int>{};
    // The grant at index 1 cancels the refusal at 0, so the run starts anew at 2 and is complete
    // at 3.
    QTest::newRow("refused, granted, refused twice") << std::vector{A, N, A, A} << std::vector<int>{3};
    QTest::newRow("refused for good: told once") << std::vector{A, A, A, A, A} << std::vector<int>{1};
    // Indexes 3 to 5 would complete a second run, but the notice was already given at 1.
    QTest::newRow("again after granted: not told twice")
        << std::vector{A, A, N, A, A, A} << std::vector<int>{1};
    QTest::newRow("never refused") << std::vector{F, N, F, N} << std::vector<int>{};
}

void DeviceAccessTest::noticeIsDueOnceAfterTwoRefusedProbesInARow()
{
    QFETCH(std::vector<OpenFailure>, probes);
    QFETCH(std::vector<int>, dueAt);
    // A new notice for each row, since it remembers both the current run and whether it was given.
    AccessNotice notice;
    std::vector<int> due;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (notice.Observe(probes[i])) due.push_back(static_cast<int>(i));
    }
    // Comparing the whole list catches a notice that comes too early, too late or twice.
    QCOMPARE(due, dueAt);
    // Read after the last probe, so it also shows that a later grant does not take the notice
    // back.
    QCOMPARE(notice.Given(), !dueAt.empty());
}

// ---- What ---------------------------------------------------------------------------------------

void DeviceAccessTest::installedRuleIsFoundWhereUdevReadsRules_data()
{
    QTest::addColumn<std::vector<std::string>>("present");
    // An empty string stands for no rule found.
    QTest::addColumn<std::string>("found");

    QTest::newRow("none") << std::vector<std::string>{} << std::string();
    QTest::newRow("package") << std::vector<std::string>{"/usr/lib/udev/rules.d/70-kelvora.rules"}
                             << std::string("/usr/lib/udev/rules.d/70-kelvora.rules");
    QTest::newRow("cmake install under /usr/local")
        << std::vector<std::string>{"/usr/local/lib/udev/rules.d/70-kelvora.rules"}
        << std::string("/usr/local/lib/udev/rules.d/70-kelvora.rules");
    QTest::newRow("old /lib") << std::vector<std::string>{"/lib/udev/rules.d/70-kelvora.rules"}
                              << std::string("/lib/udev/rules.d/70-kelvora.rules");
    // The copy in /etc wins whatever the order of this list, which ends up in a set.
    QTest::newRow("local copy hides the package's")
        << std::vector<std::string>{"/usr/lib/udev/rules.d/70-kelvora.rules",
                                    "/etc/udev/rules.d/70-kelvora.rules"}
        << std::string("/etc/udev/rules.d/70-kelvora.rules");
    // The directories are right here but the names are not: the second lacks only the 70- prefix.
    QTest::newRow("other rule names do not count")
        << std::vector<std::string>{"/etc/udev/rules.d/70-other.rules",
                                    "/usr/lib/udev/rules.d/kelvora.rules"}
        << std::string();
}

void DeviceAccessTest::installedRuleIsFoundWhereUdevReadsRules()
{
    QFETCH(std::vector<std::string>, present);
    QFETCH(std::string, found);
    const std::set<std::string> files(present.begin(), present.end());
    // The lookup asks this predicate whether a path exists, so rules installed on the machine
    // running the test do not matter.
    QCOMPARE(FindInstalledUdevRule([&](const std::string& path) { return files.count(path) > 0; }), found);
}

void DeviceAccessTest::messageNamesTheNodeAndTheFix_data()
{
    QTest::addColumn<std::string>("installedRule");
    QTest::addColumn<std::vector<std::string>>("mentions");

    QTest::newRow("no rule installed")
        << std::string()
        << std::vector<std::string>{"/dev/hidraw3", "kelvora package", "70-kelvora.rules",
                                    "/etc/udev/rules.d/", "sudo udevadm control --reload-rules",
                                    "plug it in again"};
    QTest::newRow("rule installed")
        << std::string("/usr/lib/udev/rules.d/70-kelvora.rules")
        << std::vector<std::string>{"/dev/hidraw3", "/usr/lib/udev/rules.d/70-kelvora.rules",
                                    "plug it in again", "group"};
}

void DeviceAccessTest::messageNamesTheNodeAndTheFix()
{
    QFETCH(std::string, installedRule);
    QFETCH(std::vector<std::string>, mentions);
    // A node other than kNode, so the text must take it from the argument.
    const MessageRequest box = AccessProblemMessage("/dev/hidraw3", installedRule);
    QCOMPARE(box.caption, std::string("Foot switch not accessible"));
    QCOMPARE(box.icon, MessageIcon::Warning);
    QCOMPARE(box.buttons, MessageButtons::Ok);
    // Looks for fragments, which leaves the rest of the wording free to change.
    for (const std::string& part : mentions) {
        QVERIFY2(box.text.find(part) != std::string::npos, (part + " missing from: " + box.text).c_str());
    }
    if (!installedRule.empty()) {
        QVERIFY2(box.text.find("install the kelvora package") == std::string::npos,
                 "an installed rule is not to be installed again");
    }
}

// ---- The panel --------------------------------------------------------------------------------

void DeviceAccessTest::panelTellsOnceAndTurnsPresentWhenAccessIsGranted()
{
    AccessPanel p;
    std::string lineAtBox;
    // Neither 0 nor 1, so the check below also fails if the callback never ran.
    int flagAtBox = -1;
    // Set before the window opens, so that the first box cannot be missed. It records what the
    // panel shows at the time of the box, which may have changed once the test looks.
    p.messages.onShow = [&](const MessageRequest&) {
        lineAtBox = p.DeviceLine();
        flagAtBox = g_devicePresent.load();
    };
    QVERIFY(p.Open());

    QTRY_COMPARE_WITH_TIMEOUT(p.messages.Shown().size(), std::size_t{1}, kPatienceMs);
    const MessageRequest& box = p.messages.Shown().front();
    QCOMPARE(box.caption, std::string(kAccessProblemTitle));
    QCOMPARE(box.icon, MessageIcon::Warning);
    QVERIFY2(box.text.find(kNode) != std::string::npos, box.text.c_str());
    QVERIFY2(box.text.find(kUdevRuleFileName) != std::string::npos, box.text.c_str());
    // The device line keeps its own texts: absent, blinking.
    QVERIFY2(lineAtBox == kDeviceMissingText || lineAtBox.empty(), lineAtBox.c_str());
    QCOMPARE(flagAtBox, 0);
    // The line blinks and may be empty at any one look, so this waits for the phase that shows the
    // text.
    QTRY_COMPARE_WITH_TIMEOUT(p.DeviceLine(), std::string(kDeviceMissingText), kPatienceMs);

    // The watcher keeps probing, and the box is not shown again.
    QVERIFY(p.WaitForProbes(4));
    QCOMPARE(p.messages.Shown().size(), std::size_t{1});
    QCOMPARE(g_devicePresent.load(), 0);

    // Access granted (udev applied the rule): present at the next probe, without a new box.
    p.hid.accessError = 0;
    QTRY_COMPARE_WITH_TIMEOUT(p.DeviceLine(), std::string(kDeviceFoundText), kPatienceMs);
    QCOMPARE(g_devicePresent.load(), 1);

    // Refused again (another user's session): absent again, still no second box in this run.
    p.hid.accessError = EACCES;
    QTRY_COMPARE_WITH_TIMEOUT(p.DeviceLine(), std::string(kDeviceMissingText), kPatienceMs);
    QVERIFY(p.WaitForProbes(4));
    QCOMPARE(p.messages.Shown().size(), std::size_t{1});
}

void DeviceAccessTest::missingDeviceIsNoAccessProblem()
{
    AccessPanel p;
    // accessError stays at EACCES, so only the missing device keeps the box away.
    p.hid.plugged = false;
    QVERIFY(p.Open());
    QTRY_COMPARE_WITH_TIMEOUT(p.DeviceLine(), std::string(kDeviceMissingText), kPatienceMs);
    // Twice the two probes in a row that would bring up the box if they counted as refused.
    QVERIFY(p.WaitForProbes(4));
    QCOMPARE(p.messages.Texts(), std::vector<std::string>{});
}

// The .moc include after it is needed because the Q_OBJECT class is defined in a source file, not
// in a header.
QTEST_MAIN(DeviceAccessTest)
#include "DeviceAccessTest.moc"
