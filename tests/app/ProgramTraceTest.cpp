// The whole program with a trace that stops working: it says so once and the panel runs on, to
// its normal end. And Qt's standard options on kelvora's command line reaching Qt. Each case runs
// in a child process, which a SIGPIPE would end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/Program.h"

namespace kelvora {
namespace {

// Runs kelvora with `arguments` until its panel has been shown, then closes the panel; `shown`
// runs first. Returns the exit status.
int RunUntilShown(std::vector<std::string> arguments, const std::function<void(QWidget&)>& shown = {})
{
    arguments.insert(arguments.begin(), "kelvora");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return RunProgram(static_cast<int>(arguments.size()), argv.data(), [&](QApplication& application) {
        auto* poll = new QTimer(&application);
        QObject::connect(poll, &QTimer::timeout, [poll, shown] {
            QWidget* panel = QApplication::activeModalWidget();
            if (panel == nullptr || !panel->isVisible()) return;
            poll->stop();
            if (shown) shown(*panel);
            panel->close();
        });
        poll->start(20);
    });
}

// What `run` writes on standard error (gtest's own capture is taken by the death test).
std::string StandardErrorOf(const std::function<void()>& run)
{
    std::FILE* file = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    std::fflush(stderr);
    ::dup2(::fileno(file), STDERR_FILENO);
    run();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

int Count(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(ProgramTrace, ATraceOnAFullDiskIsReportedOnceAndThePanelGoesOn)
{
    EXPECT_EXIT(
        {
            int status = -1;
            const std::string said =
                StandardErrorOf([&] { status = RunUntilShown({"--emulate", "--trace", "/dev/full"}); });
            std::fprintf(stderr, "%s", said.c_str());
            std::_Exit(status == 0 && Count(said, "kelvora: cannot write the trace file /dev/full: "
                                                  "No space left on device") == 1
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The reader of the trace pipe goes away while the panel is open, and Return then sends reports:
// the trace says once that it stopped, and the program ends normally instead of by SIGPIPE.
TEST(ProgramTrace, APipeWhoseReaderHasGoneDoesNotEndTheProgram)
{
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) std::_Exit(3);
            const std::string writeEnd = "/proc/self/fd/" + std::to_string(fds[1]);
            int status = -1;
            const std::string said = StandardErrorOf([&] {
                status = RunUntilShown({"--emulate", "--trace", writeEnd}, [&](QWidget& panel) {
                    ::close(fds[0]);
                    auto* returnButton = panel.findChild<QAbstractButton*>(QStringLiteral("IDC_RETURN"));
                    if (returnButton != nullptr) returnButton->click();
                });
            });
            std::fprintf(stderr, "%s", said.c_str());
            std::_Exit(status == 0 && Count(said, "kelvora: cannot write the trace file") == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Qt's options take effect in every form Qt takes them, beside kelvora's own, and -platform
// stands in for QT_QPA_PLATFORM and DISPLAY when neither is set.
TEST(ProgramQtOptions, QtsStandardOptionsReachQt)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"single dash, separate values", {"--emulate", "-style", "Fusion", "-reverse"}},
        {"double dash, attached value", {"--style=Fusion", "--emulate", "--reverse"}},
        {"platform instead of the environment", {"-platform", "offscreen", "-reverse", "-style=fusion", "--emulate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ::unsetenv("DISPLAY");
                ::unsetenv("WAYLAND_DISPLAY");
                if (std::string(c.name).starts_with("platform")) ::unsetenv("QT_QPA_PLATFORM");
                bool styled = false;
                bool reversed = false;
                const int status = RunUntilShown(c.arguments, [&](QWidget& panel) {
                    styled = panel.style()->name() == QStringLiteral("fusion");
                    reversed = panel.layoutDirection() == Qt::RightToLeft;
                });
                std::_Exit(status == 0 && styled && reversed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace kelvora
