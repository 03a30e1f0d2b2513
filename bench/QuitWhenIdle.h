#pragma once
// Ends a start-up benchmark program at its first idle moment after its dialog is on screen: when
// the first top-level Dialog has been shown and painted, a zero timer is started, which Qt runs
// once the events waiting at that moment (the rest of that paint among them) have been handled.
// The timer closes the dialog through its normal close path.
//
// Verdict() prints the dialog's size ("dialog size WxH") on standard output, so that the start-up
// benchmark can give its baseline the panel's size.
//
// A dialog that is never painted is closed after kGiveUp, and Verdict() then says so, so that a
// benchmark run can neither hang nor pass for a quick start without showing anything.
#include <chrono>
#include <cstdio>

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

namespace kelvora::bench {

template <typename Dialog>
class QuitWhenIdle final : public QObject {
public:
    static constexpr std::chrono::seconds kGiveUp{20};

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<Dialog*>(watched);
        if (dialog == nullptr || !dialog->isWindow()) return false;
        if (event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            QTimer::singleShot(kGiveUp, dialog, [dialog] { dialog->close(); });
        } else if (event->type() == QEvent::Paint && shown_ && !painted_) {
            painted_ = true;
            QTimer::singleShot(0, dialog, [this, guarded = QPointer<Dialog>(dialog)] {
                if (!guarded) return;
                closedWhenIdle_ = true;
                size_ = guarded->size();
                guarded->close();
            });
        }
        return false;
    }

    // 0 when the dialog was shown, painted and closed at the idle moment after that; 3 otherwise.
    int Verdict(const char* program) const
    {
        if (closedWhenIdle_) {
            std::printf("dialog size %dx%d\n", size_.width(), size_.height());
            return 0;
        }
        std::fprintf(stderr, "%s: the dialog was %s\n", program,
                     shown_ ? "shown but not painted" : "never shown");
        return 3;
    }

private:
    bool shown_ = false;
    bool painted_ = false;
    bool closedWhenIdle_ = false;
    QSize size_;
};

}  // namespace kelvora::bench
