#pragma once
// Plays the keyboard-only scenario (KeyboardOnlyScenario.h) on a panel, one chord at a time from
// a timer, so that it goes on inside the modal loops that some keys open (the help box, a menu).
// How a chord is sent is the caller's: Qt Test events, xdotool, a Wayland virtual keyboard.
#include <functional>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "tests/panel/KeyboardOnlyScenario.h"
#include "tests/panel/PanelHarness.h"

namespace kelvora::test {

class KeyboardScenarioPlayer {
public:
    // `send` sends one chord ("ctrl+a"); `done` tells when the last chord sent has been dealt with.
    KeyboardScenarioPlayer(std::function<void(const QString&)> send, std::function<bool()> done)
        : send_(std::move(send)), done_(std::move(done))
    {
        for (const KeyboardStep& step : kKeyboardOnlySteps) {
            for (const QString& chord : QString::fromUtf8(step.keys).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                chords_.append(chord);
                steps_.append(QString::fromUtf8(step.does));
            }
        }
        QObject::connect(&timer_, &QTimer::timeout, [this] { Next(); });
    }

    void Start() { timer_.start(5); }
    bool AllSent() const { return next_ >= chords_.size() && !pending_; }
    bool Finished() const { return next_ >= chords_.size() && !pending_ && done_() && sinceLast_.elapsed() >= 200; }
    // Where the scenario is, for failure messages.
    QString Position() const
    {
        const qsizetype at = next_ > 0 ? next_ - 1 : 0;
        return QStringLiteral("chord %1 of %2 (%3): %4")
            .arg(at + 1)
            .arg(chords_.size())
            .arg(chords_.value(at), steps_.value(at));
    }

private:
    // Sends from a timer of its own each time: a key that opens a box or a menu returns only
    // when it ends, and a timer does not fire again while its own slot runs.
    void Next()
    {
        if (pending_ || next_ >= chords_.size() || !done_()) return;
        // An access key clicks its button after a short animation (100 ms).
        if (next_ > 0 && chords_[next_ - 1].startsWith(QLatin1String("alt+")) && sinceLast_.elapsed() < 200) return;
        // A box that has opened takes the keys once it has the keyboard; keys sent before would
        // go to the panel below it, and the box would never close.
        if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && QApplication::activeWindow() != box) return;
        pending_ = true;
        sinceLast_.start();
        QTimer::singleShot(0, [this, chord = chords_[next_++]] {
            pending_ = false;
            send_(chord);
        });
    }

    std::function<void(const QString&)> send_;
    std::function<bool()> done_;
    QStringList chords_, steps_;
    qsizetype next_ = 0;
    bool pending_ = false;
    QElapsedTimer sinceLast_;
    QTimer timer_;
};

// The panel set up for the scenario: the file dialogs answer the export and the import with one
// file in `scratch`.
inline void PrepareKeyboardOnly(PanelHarness& h, const QTemporaryDir& scratch)
{
    const std::string file = QDir(scratch.path()).filePath(QStringLiteral("pedals.json")).toStdString();
    h.files.AnswerNext(file);
    h.files.AnswerNext(file);
}

// The number of commits among the reports written: each begins with the begin report 01 80.
inline int Commits(const PanelHarness& h)
{
    int commits = 0;
    for (const OutputReport& report : h.device.WrittenReports()) {
        if (report[1] == 0x01 && report[2] == 0x80) ++commits;
    }
    return commits;
}

}  // namespace kelvora::test
