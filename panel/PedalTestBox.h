#pragma once
// The "Test pedals…" box: what the foot switch sends when its pedals are pressed, one line per
// event as it happens ("left: Ctrl+a down", "middle: typed \"Hello\""), newest at the bottom,
// each named after the pedal whose stored action sends it.
//
// The box only listens: it reads the foot switch's keyboard and mouse interfaces from a short
// timer on the panel's thread, and holds the foot switch's lock only while it reads the pedals'
// records to name the lines by: when it opens, and again when a line matches no pedal
// (FootSwitchWatch). It says so when it cannot watch, and when the foot switch goes
// away while it does, and starts again by itself once it can. On the emulated foot switch, whose
// pedals no foot can press, it offers a button per pedal that holds the pedal down while it is
// held.
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QTimer>

#include "device/DeviceLink.h"
#include "device/DeviceLock.h"
#include "device/PedalPresser.h"
#include "protocol/PedalWatch.h"

class QListWidget;
class QPushButton;

namespace kelvora {

class ColouredLine;

inline constexpr const char* kTestPedalsCaption = "Test pedals";
inline constexpr const char* kTestPedalsListName = "What the pedals sent";

class PedalTestBox : public QDialog {
    Q_OBJECT
public:
    // `takeLock` takes the foot switch's lock for the opening read of the pedals' records.
    // `pedals`: the emulated foot switch's pedals, which the box then offers to press; null for a
    // foot switch of real hardware.
    PedalTestBox(DeviceLink& device, TakeLockFn takeLock, PedalPresser* pedals, QWidget* parent = nullptr);
    ~PedalTestBox() override;

    // The keyboard layout the lines name keys and read typed text for (before Start; "us" by
    // default). It must outlive the box.
    void SetLayout(const KeyboardLayout& layout) { layout_ = &layout; }

    // Opens the foot switch's input interfaces and starts showing what comes; or says why not,
    // and tries again each kRetryIntervalMs until it can (a foot switch plugged in later, or
    // plugged in again after it went away).
    void Start();
    bool Watching() const { return watch_ != nullptr; }
    // The lines shown, oldest first.
    QStringList Lines() const;
    QString StateText() const;

    // How often the box looks for what came, and for a foot switch while it has none.
    static constexpr int kPollIntervalMs = 25;
    static constexpr int kRetryIntervalMs = 1000;
    // The oldest lines give way beyond this many.
    static constexpr int kMaxLines = 1000;

public slots:
    // Closing the box ends the watch.
    void done(int result) override;

private:
    void Watch(const TakeLockFn& takeLock);
    void TryAgain();
    void Poll();
    void Show(const std::vector<PedalEvent>& events);
    // The watch is over, and `why` says so, until a try again succeeds.
    void Stop(const QString& why);
    // The box goes: the pedals held by its buttons come up, and nothing is read any more.
    void EndWatch();

    DeviceLink& device_;
    const KeyboardLayout* layout_ = &UsLayout();
    TakeLockFn takeLock_;
    PedalPresser* pedals_;
    std::unique_ptr<FootSwitchWatch> watch_;
    QTimer poll_;
    QTimer retry_;
    ColouredLine* state_;
    QListWidget* lines_;
    std::vector<QPushButton*> pressButtons_;
};

}  // namespace kelvora
