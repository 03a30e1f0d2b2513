#pragma once
// xdotool for the tests under a real X server: it runs while the program under test goes on
// handling events (xdotool types a character the keyboard map lacks by mapping it to a spare key
// for the moment, and the panel must read that key while the mapping holds).
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace kelvora::test {

// True when xdotool ran with `arguments` and ended with 0 within 10 s.
inline bool Xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(10000)) return false;
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(5);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace kelvora::test
