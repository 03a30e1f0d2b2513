// Export… and Import… on the real panel: the context menu, the scripted file dialog, the files
// written and read, the boxes shown, and what the emulated foot switch received.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "panel/Commit.h"
#include "panel/PedalSlot.h"
#include "protocol/ConfigurationFile.h"
#include "tests/panel/PanelHarness.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using kelvora::test::PanelHarness;

namespace {

// The answer is queued first because the scripted dialog asks for it while the menu entry is being
// carried out. With no answer queued, the dialog counts as cancelled.
void Import(PanelHarness& h, const QString& path)
{
    h.files.AnswerNext(path.toStdString());
    h.ChooseMenuEntry(kImportEntryText);
}

// Queues the answer first, as Import does. An export refused before the dialog opens leaves the
// answer unused.
void Export(PanelHarness& h, const QString& path)
{
    h.files.AnswerNext(path.toStdString());
    h.ChooseMenuEntry(kExportEntryText);
}

// Replaces what the file held. False if it cannot be opened or takes fewer bytes than given. The
// file is closed on return, so the caller can hand the path on at once.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file and an empty one both give an empty array; the callers parse the result, and
// that fails for either.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. When stat
// fails the result is -1, which equals no mode.
int ModeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back. It holds for
// the whole process: call this while no other thread creates files.
int Umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(mask);
}

QByteArray File(const char* left, const char* middle, const char* right)
{
    return QByteArray("{\n  \"format\": \"kelvora-configuration\",\n  \"version\": 1,\n  \"layout\": \"us\",\n  \"pedals\": {\n") +
           "    \"left\":   {\"action\": [" + left + "]},\n" + "    \"middle\": {\"action\": [" + middle +
           "]},\n" + "    \"right\":  {\"action\": [" + right + "]}\n  }\n}\n";
}

// Every control's check, enabled state and text.
struct ControlState {
    ControlId id;
    bool checked;
    bool enabled;
    std::string text;
    // Compares all four members; comparing whole snapshots with == relies on it.
    bool operator==(const ControlState&) const = default;
};

// Goes through kControlNames in table order, so two snapshots line up index by index.
std::vector<ControlState> Snapshot(const CPedalPanelDlg& panel)
{
    std::vector<ControlState> states;
    for (const ControlName& entry : kControlNames) {
        states.push_back({entry.id, panel.IsChecked(entry.id), panel.IsEnabled(entry.id), panel.GetText(entry.id)});
    }
    return states;
}

// Gives text for a failure message, or an empty string if nothing differs. Only texts are quoted:
// when just the check or the enabled state changed, both quotes are alike and the control's name
// is the clue.
std::string FirstDifference(const std::vector<ControlState>& a, const std::vector<ControlState>& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        return std::string(ControlIdName(a[i].id)) + ": \"" + a[i].text + "\" became \"" + b[i].text + "\"";
    }
    return {};
}

// The hex form of the record a setting stands for on the US layout, the layout that File() names,
// ready to compare with the device's stored bytes.
std::string RecordHex(const PedalSetting& setting) { return test::Hex(RecordOf(setting, UsLayout())); }

}  // namespace

// Each test builds its own harness, and those that touch files their own temporary folder, so no
// test depends on what another left behind.
class ConfigurationFileTest : public QObject {
    Q_OBJECT

private slots:
    void eachEntryAsksForAFile();
    void importFillsTheControlsAndOnlyOkWritesThem();
    void exportSavesWhatOkWrites();
    void exportKeepsAnExistingFilesPermissions();
    void aBadFileIsNamedAndChangesNothing_data();
    void aBadFileIsNamedAndChangesNothing();
    void aRefusedPedalIsNotExported();
    void aFailedSaveIsReported_data();
    void aFailedSaveIsReported();
};

// The foot switch is unplugged, which shows that both menu entries work without one, and that
// cancelling either shows no box.
void ConfigurationFileTest::eachEntryAsksForAFile()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.ChooseMenuEntry(kImportEntryText);  // cancelled: the script has no answer
    h.ChooseMenuEntry(kExportEntryText);
    const std::vector<std::string> filters = {"Kelvora configuration (*.json)", "All files (*)"};
    QCOMPARE(h.files.Asked().size(), std::size_t(2));
    QCOMPARE(h.files.Asked()[0].purpose, FilePurpose::Open);
    QCOMPARE(h.files.Asked()[1].purpose, FilePurpose::Save);
    for (const FileRequest& request : h.files.Asked()) QCOMPARE(request.filters, filters);
    QCOMPARE(h.files.Asked()[1].defaultSuffix, std::string("json"));
    QVERIFY(h.messages.Shown().empty());
}

// Follows a file through the panel: the import fills the controls and writes nothing, then OK
// writes the records. The three pedals cover a key combination, a string and a single key press.
void ConfigurationFileTest::importFillsTheControlsAndOnlyOkWritesThem()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("office.json"));
    const QByteArray text = File(R"("ctrl", "shift", "f5")", R"("string", "Hello")", R"("single", "num 1")");
    QVERIFY(WriteFile(path, text));

    PanelHarness h;
    // SetRecord counts pedals from 1, while the array from Records() starts at 0, so this is
    // stored[1] further down.
    h.device.SetRecord(2, test::Bytes("08 03 01 04 00 00 00 00"));  // MIDDLE shows Ctrl+a until the import
    QVERIFY(h.Open());
    // Drops what was written while the panel opened, so that any report found later comes from the
    // import.
    h.device.ClearWrittenReports();
    Import(h, path);

    // The message may be evaluated even when the check passes, so it must not index an empty list.
    QVERIFY2(h.messages.Shown().empty(), h.messages.Shown().empty() ? "" : h.messages.Shown()[0].text.c_str());
    const PedalSlot& left = SlotOf(Pedal::Left);
    QVERIFY(h.panel->IsChecked(left.keyMouse));
    QCOMPARE(h.Text(left.key), std::string("Ctrl+Shift+f5"));
    // The decimal virtual-key code: F5 is 0x74, which is 116.
    QCOMPARE(h.Text(left.vk), std::string("116"));
    QVERIFY(h.panel->IsChecked(left.ctrl) && h.panel->IsChecked(left.shift));
    QVERIFY(!h.panel->IsChecked(left.alt) && !h.panel->IsChecked(left.win));
    const PedalSlot& middle = SlotOf(Pedal::Middle);
    QVERIFY(h.panel->IsChecked(middle.stringMode) && !h.panel->IsChecked(middle.keyMouse));
    QCOMPARE(h.Text(middle.string), std::string("Hello"));
    // MIDDLE showed Ctrl+a from the device. The import must clear the key and the Ctrl box, not
    // just add the string.
    QCOMPARE(h.Text(middle.key), std::string());
    QVERIFY(!h.panel->IsChecked(middle.ctrl));
    const PedalSlot& right = SlotOf(Pedal::Right);
    QCOMPARE(h.Text(right.key), std::string("num 1"));
    QVERIFY(h.panel->IsChecked(right.singlePress) && !h.panel->IsChecked(right.longPress));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Imported office.json: click OK to write it into the foot switch."));
    QVERIFY(h.device.WrittenReports().empty());

    // OK stores exactly the records the file stands for.
    h.Click(IDC_OK);
    // The expected records come from parsing the same text separately, so the check covers the way
    // through the controls and back, for all three pedals.
    const ParsedConfiguration parsed = ParseConfigurationFile(text.toStdString(), "office.json");
    QVERIFY(parsed.configuration);
    const StoredRecords stored = h.device.Records();
    for (Pedal pedal : kPedals) {
        QCOMPARE(test::Hex(stored[IndexOf(pedal)]), RecordHex((*parsed.configuration)[IndexOf(pedal)]));
    }
    // A fixed value, as the comparison above would miss an error shared by both sides. The third
    // byte is Ctrl (01) plus Shift (02), the fourth, 3E, is the USB HID usage for F5.
    QCOMPARE(test::Hex(stored[0]), std::string("08 03 03 3E 00 00 00 00"));
}

// Sets the pedals by hand, exports, and then presses OK. Parsing the file must give the same
// records that OK stored.
void ConfigurationFileTest::exportSavesWhatOkWrites()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("mine.json"));
    PanelHarness h;
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_Control);
    h.PressKey(Qt::Key_A);
    h.Click(IDC_STRINGMODE_M);
    h.TypeText(QStringLiteral("abc"));
    h.Click(IDC_KEYMOUSE_R);
    h.Click(IDC_MOUSERIGHT_R);
    // Clears the reports made so far, so that the check after the export proves the export itself
    // wrote none.
    h.device.ClearWrittenReports();

    Export(h, path);
    QVERIFY2(h.messages.Shown().empty(), h.messages.Shown().empty() ? "" : h.messages.Shown()[0].text.c_str());
    QVERIFY(h.device.WrittenReports().empty());
    QCOMPARE(h.Text(IDC_STATUS), std::string("Exported to mine.json."));
    // A new file is for its owner alone, less whatever the umask takes away: with a umask of 022
    // the result is still 0600.
    QCOMPARE(ModeOf(path), 0600 & ~Umask());
    // The listing holds the target and no second file beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("mine.json")});

    const ParsedConfiguration parsed = ParseConfigurationFile(ReadFile(path).toStdString(), "mine.json");
    QVERIFY2(parsed.configuration, parsed.error.c_str());
    h.Click(IDC_OK);
    const StoredRecords stored = h.device.Records();
    for (Pedal pedal : kPedals) {
        QCOMPARE(RecordHex((*parsed.configuration)[IndexOf(pedal)]), test::Hex(stored[IndexOf(pedal)]));
    }
    // Ties the comparison to known bytes: 01 is Ctrl and 04 is the usage for a.
    QCOMPARE(test::Hex(stored[0]), std::string("08 03 01 04 00 00 00 00"));
}

void ConfigurationFileTest::exportKeepsAnExistingFilesPermissions()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("shared.json"));
    // "old" is not a valid configuration, so the parse at the end proves that the content was
    // replaced.
    QVERIFY(WriteFile(path, "old"));
    // 0640 differs from the 0600 a new file would get, so a file replaced without carrying its
    // mode over fails. chmod is not subject to the umask.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    Export(h, path);
    QVERIFY(h.messages.Shown().empty());
    QCOMPARE(ModeOf(path), 0640);
    QVERIFY(ParseConfigurationFile(ReadFile(path).toStdString(), "shared.json").configuration);
}

// In each row the problem text starts right after the file's name, with line and column where the
// parser has a position to give.
void ConfigurationFileTest::aBadFileIsNamedAndChangesNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");  // what the box says after the file's name
    QTest::addColumn<bool>("fifo");        // the file is a FIFO that nobody writes to
    // In the third line the 1 is at column 14 and the first comma at 15, so the second comma is
    // the error at 16.
    QTest::newRow("syntax error")
        << QByteArray("{\n  \"format\": \"kelvora-configuration\",\n  \"version\": 1,,\n")
        << QStringLiteral(":3:16: not valid JSON") << false;
    QTest::newRow("unknown field")
        << File(R"("none")", R"("none")", R"("none")").replace("\"version\"", "\"colour\": 2,\n  \"version\"")
        << QStringLiteral(":3:3: colour: unknown field \"colour\"") << false;
    // The alphabet and then a to m make 39 letters, one above the limit. The position is the
    // bracket that opens the action.
    QTest::newRow("over-long string")
        << File(R"("none")", R"("string", "abcdefghijklmnopqrstuvwxyzabcdefghijklm")", R"("none")")
        << QStringLiteral(":7:26: pedals.middle.action: the string is longer than 38 characters") << false;
    // Empty text without the FIFO flag means that no file is created.
    QTest::newRow("missing file") << QByteArray() << QStringLiteral(": No such file or directory") << false;
    // The spaces alone pass the limit by one byte. Leading spaces are legal JSON, so the size is
    // what gets reported.
    QTest::newRow("above 1 MiB") << QByteArray(int(kMaxConfigurationFileBytes) + 1, ' ') + "{}"
                                 << QStringLiteral(": larger than 1048576 bytes") << false;
    // Opening a FIFO for reading normally blocks until a writer opens it, so it has to be
    // recognised before such an open.
    QTest::newRow("FIFO") << QByteArray() << QStringLiteral(": not a plain file") << true;
}

// Gives all three pedals something to lose, two from the device and one by hand, and compares
// every control before and after the failed import.
void ConfigurationFileTest::aBadFileIsNamedAndChangesNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QFETCH(bool, fifo);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bad.json"));
    if (!text.isEmpty()) QVERIFY(WriteFile(path, text));
    if (fifo) QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    PanelHarness h;
    h.device.SetRecord(1, test::Bytes("08 03 01 04 00 00 00 00"));
    h.device.SetRecord(3, test::Bytes("05 04 04 05 06"));
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_M);
    h.PressKey(Qt::Key_B);
    h.device.ClearWrittenReports();
    QTRY_VERIFY(!h.Text(IDC_DEVICE).empty());  // the presence watcher's first line, before the snapshot
    const std::vector<ControlState> before = Snapshot(*h.panel);

    // Should the import wait on the FIFO for a writer, one comes after a while, so that the test
    // fails instead of hanging.
    std::atomic<bool> imported = false, hadToUnblock = false;
    // Waits at most 200 times 50 ms, ten seconds, and stops early once the import is done. Opening
    // the FIFO for writing frees a blocked reader, and closing it gives that reader end of file.
    // Put no check that can return between here and the join: destroying a thread that is still
    // joinable ends the program.
    std::thread unblocker([&] {
        for (int waited = 0; waited < 200 && !imported; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (imported || !fifo) return;
        hadToUnblock = true;
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (writer >= 0) ::close(writer);
    });
    Import(h, path);
    // Set before the join, which would otherwise last the full ten seconds.
    imported = true;
    unblocker.join();
    QVERIFY2(!hadToUnblock, "the import waited for somebody to write the FIFO");
    QCOMPARE(h.messages.Shown().size(), std::size_t(1));
    const MessageRequest& box = h.messages.Shown()[0];
    QCOMPARE(box.icon, MessageIcon::Warning);
    QVERIFY2(QString::fromStdString(box.text).contains(path + problem), box.text.c_str());
    const std::vector<ControlState> after = Snapshot(*h.panel);
    QVERIFY2(after == before, FirstDifference(before, after).c_str());
    QVERIFY(h.device.WrittenReports().empty());
}

// A key together with a mouse button but no modifier is refused, so the export must stop with a
// box and no file.
void ConfigurationFileTest::aRefusedPedalIsNotExported()
{
    QTemporaryDir folder;
    PanelHarness h;
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_R);
    h.PressKey(Qt::Key_A);
    h.Click(IDC_MOUSELEFT_R);
    // Holds just the two values the refusal is about, 65 being the virtual-key code of A, so that
    // RefusalText builds the wording expected in the box.
    PedalSetting keyAndMouse;
    keyAndMouse.keyMouse.virtualKeyText = "65";
    keyAndMouse.keyMouse.mouseLeft = true;
    // Makes sure the panel really holds the combination; otherwise the export would have nothing
    // to refuse.
    QCOMPARE(ReadPedalSetting(*h.panel, SlotOf(Pedal::Right)).keyMouse.mouseLeft, true);
    const std::string statusBefore = h.Text(IDC_STATUS);

    Export(h, folder.filePath(QStringLiteral("refused.json")));
    QCOMPARE(h.messages.Shown().size(), std::size_t(1));
    const std::string refusal = RefusalText(Refusal::KeyAndMouseNeedModifier, Pedal::Right, keyAndMouse, UsLayout());
    QVERIFY2(h.messages.Shown()[0].text.find(refusal) != std::string::npos, h.messages.Shown()[0].text.c_str());
    QVERIFY(h.files.Asked().empty());  // refused before a name is asked for
    QVERIFY(QDir(folder.path()).isEmpty());
    QCOMPARE(h.Text(IDC_STATUS), statusBefore);
}

// The names refer to what the test puts into the folder first: a file called "plain" and a folder
// called "folder".
void ConfigurationFileTest::aFailedSaveIsReported_data()
{
    QTest::addColumn<QString>("name");  // inside a fresh folder
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("diskFull");    // the data cannot all be written
    QTest::addColumn<bool>("mountPoint");  // everything but the final rename succeeds
    QTest::newRow("missing folder") << QStringLiteral("gone/p.json") << false << false << false;
    QTest::newRow("folder is a file") << QStringLiteral("plain/p.json") << false << false << false;
    QTest::newRow("target is a folder") << QStringLiteral("folder") << false << false << false;
    QTest::newRow("read-only folder") << QStringLiteral("p.json") << true << false << false;
    QTest::newRow("disk full") << QStringLiteral("p.json") << false << true << false;
    QTest::newRow("target is a mount point") << QStringLiteral("plain") << false << false << true;
}

namespace {

// A file bind-mounted over another while it lives: nothing can be renamed over the target.
// Needs root; Mounted() says whether it worked.
class BindMount {
public:
    // Tries the mount only as root, since && stops at the first false. A mount command that fails
    // or cannot start leaves mounted_ false.
    BindMount(const QString& source, const QString& target) : target_(target)
    {
        mounted_ = ::geteuid() == 0 &&
                   QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), source, target}) == 0;
    }
    ~BindMount()
    {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {target_});
    }
    // A copy would unmount the same target twice.
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    QString target_;
    bool mounted_ = false;
};

// Files written while it lives cannot grow beyond a few bytes, as on a full disk.
class FileSizeLimit {
public:
    // Lowers only the soft limit and leaves the hard one, so that the destructor may raise it
    // again. The limit holds for the whole process, so keep the object's life short.
    FileSizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
        rlimit tiny = saved_;
        tiny.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Comes after the limit is restored; the other way round, a write in between could still
        // kill the process.
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_ {};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace

// Each row makes the save fail at a different point. In all of them one warning must name the
// path, and the folder's listing and the status line must stay as they were.
void ConfigurationFileTest::aFailedSaveIsReported()
{
    QFETCH(QString, name);
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, diskFull);
    QFETCH(bool, mountPoint);
    // Permission bits do not stop root, so the save would succeed.
    if (readOnlyFolder && ::geteuid() == 0) QSKIP("root writes into a read-only folder");
    QTemporaryDir folder;
    QVERIFY(WriteFile(folder.filePath(QStringLiteral("plain")), "x"));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    // The owner may still list and enter the folder, but not create anything in it.
    if (readOnlyFolder) QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QTemporaryDir elsewhere;
    QVERIFY(WriteFile(elsewhere.filePath(QStringLiteral("mounted")), "mounted"));
    // Declared after both temporary folders, so it is destroyed before them and the file is
    // unmounted before they are deleted.
    std::optional<BindMount> mount;
    if (mountPoint) {
        mount.emplace(elsewhere.filePath(QStringLiteral("mounted")), folder.filePath(QStringLiteral("plain")));
        if (!mount->Mounted()) QSKIP("needs root allowed to bind-mount");
    }
    // Taken after the setup, so it includes "plain" and "folder" and is what the folder must look
    // like after the failed save.
    const QStringList entriesBefore = QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    const std::string statusBefore = h.Text(IDC_STATUS);
    const QString path = folder.filePath(name);
    {
        // The inner block ends the limit right after the export, before anything else writes. The
        // panel is already open by then, so its own start is not affected.
        std::optional<FileSizeLimit> limit;
        if (diskFull) limit.emplace();
        Export(h, path);
    }
    // Comes before the checks, as a failing check returns at once and the temporary folder needs
    // write permission to be deleted.
    QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(h.messages.Shown().size(), std::size_t(1));
    const MessageRequest& box = h.messages.Shown()[0];
    QCOMPARE(box.icon, MessageIcon::Warning);
    // The colon and space at the end require the full path to be followed by the reason.
    const QString named = QStringLiteral("Cannot export the configuration:\n") + path + ": ";
    QVERIFY2(QString::fromStdString(box.text).contains(named),
             box.text.c_str());
    QCOMPARE(h.Text(IDC_STATUS), statusBefore);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
    // The listing compares names only, so this shows that the folder was not replaced by a file of
    // the same name.
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("folder"))).isDir());
}

QTEST_MAIN(ConfigurationFileTest)
#include "ConfigurationFileTest.moc"
