// OK and Return take turns with other programs: they wait for a program that holds the foot
// switch, say so on the status line, and give up after a while with the failure box.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "device/DeviceLock.h"
#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "tests/device/TempDir.h"
#include "tests/support/ProtocolFixture.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;

// The panel's controls, with every text the status line was given kept in order.
class StatusHistory final : public PanelControls {
public:
    explicit StatusHistory(PanelControls& inner) : inner_(inner) {}
    bool IsChecked(ControlId id) const override { return inner_.IsChecked(id); }
    void SetChecked(ControlId id, bool checked) override { inner_.SetChecked(id, checked); }
    bool IsEnabled(ControlId id) const override { return inner_.IsEnabled(id); }
    void Enable(ControlId id, bool enabled) override { inner_.Enable(id, enabled); }
    std::string GetText(ControlId id) const override { return inner_.GetText(id); }
    void SetText(ControlId id, std::string_view text) override
    {
        if (id == IDC_STATUS) texts.emplace_back(text);
        inner_.SetText(id, text);
    }
    void SetFocus(ControlId id) override { inner_.SetFocus(id); }
    ControlId FocusedControl() const override { return inner_.FocusedControl(); }
    int SelectedIndex(ControlId id) const override { return inner_.SelectedIndex(id); }
    void ShowPicture(Picture picture) override { inner_.ShowPicture(picture); }

    std::vector<std::string> texts;

private:
    PanelControls& inner_;
};

// Another program: a child process that holds the foot switch's lock for a while.
class OtherProgram {
public:
    OtherProgram(const DeviceLockTarget& target, std::chrono::milliseconds hold)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            std::string error;
            const auto lock = DeviceLock::Take(target, &error);
            (void)!::write(ready[1], lock ? "y" : "n", 1);
            std::this_thread::sleep_for(hold);
            ::_exit(0);
        }
        char answer = 0;
        holding_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~OtherProgram()
    {
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }
    bool Holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

class PanelLock : public test::ProtocolFixture {
protected:
    PanelLock()
    {
        std::string error;
        EXPECT_TRUE(device.UseStateFile(dir.File("state.txt"), &error)) << error;
        panel.SetText(IDC_STATUS, "before");
    }

    std::string Waiting() const { return "waiting for another program using " + dir.File("state.txt") + "\u2026"; }

    test::TempDir dir;
    StatusHistory status{panel};
    PanelServices watched{status, device, messages, pauses};
};

TEST_F(PanelLock, OkAndReturnWaitForAnotherProgramSaySoAndThenGoOn)
{
    struct Case {
        const char* what;
        void (*handler)(PanelServices&);
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"OK", OnCommit, {"Setting successfully."}},
        {"Return", OnReturn, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status.texts.clear();
        messages.Clear();
        device.ClearWrittenReports();
        panel.SetText(IDC_STRING_L, "abc");
        const auto start = std::chrono::steady_clock::now();
        {
            const OtherProgram other(device.LockTarget(), 300ms);
            ASSERT_TRUE(other.Holding());
            c.handler(watched);
        }
        EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
        ASSERT_GE(status.texts.size(), 2u);
        EXPECT_EQ(status.texts[0], Waiting());  // said once, then the status line is given back
        EXPECT_EQ(status.texts[1], "before");
        EXPECT_EQ(messages.Texts(), c.boxes);
        EXPECT_FALSE(device.WrittenReports().empty());
    }
    EXPECT_EQ(test::Hex(device.Records()[0]), "05 04 04 05 06");
}

// Given up after ten seconds: the failure box, and nothing is sent. Yes tries again, and goes
// through once the other program has finished.
TEST_F(PanelLock, OkGivesUpAfterTenSecondsWithTheFailureBox)
{
    panel.SetText(IDC_STRING_L, "abc");
    const OtherProgram other(device.LockTarget(), 10500ms);
    ASSERT_TRUE(other.Holding());
    messages.AnswerNext(MessageAnswer::Yes);
    OnCommit(watched);
    ASSERT_EQ(messages.Shown().size(), 2u);
    const MessageRequest& box = messages.Shown()[0];
    EXPECT_EQ(box.text, "Another program has been using " + dir.File("state.txt") +
                            " for 10 s; nothing was sent.\nPlease try again.");
    EXPECT_EQ(box.buttons, MessageButtons::YesNo);
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_EQ(messages.Texts()[1], "Setting successfully.");
    EXPECT_EQ(test::Hex(device.Records()[0]), "05 04 04 05 06");
}

}  // namespace
}  // namespace kelvora
