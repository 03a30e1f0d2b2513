#include "panel/PedalTestBox.h"

#include <chrono>

#include <QListWidget>
#include <QPushButton>

#include "keys/TextCase.h"
#include "panel/DeviceLine.h"
#include "panel/DialogLayout.h"
#include "panel/TextColours.h"

namespace kelvora {

namespace {

constexpr const char* kTestPedalsFace = "宋体";
constexpr int kTestPedalsPoints = 9;
constexpr int kTestPedalsWidth = 250;  // dialog units
constexpr int kTestPedalsHeight = 172;
constexpr DluRect kStateRect = {7, 7, 236, 26};
constexpr DluRect kLinesRect = {7, 36, 236, 108};
constexpr DluRect kCloseRect = {193, 151, 50, 14};
// The emulated foot switch's press buttons, in the order of kPedals, left of Close.
struct PressButton {
    const char* text;
    const char* objectName;
    DluRect rect;
};
constexpr PressButton kPressButtons[] = {
    {"Press LEFT", "pressLeft", {7, 151, 56, 14}},
    {"Press MIDDLE", "pressMiddle", {66, 151, 56, 14}},
    {"Press RIGHT", "pressRight", {125, 151, 56, 14}},
};

constexpr const char* kWatchingText = "Press each pedal: what the foot switch sends shows below, newest last.";
constexpr const char* kWatchingEmulatedText =
    "Press each pedal, or hold a Press button below: what the emulated foot switch sends shows "
    "below, newest last.";
constexpr const char* kGoneText =
    "The foot switch went away. Plug it in again: the box goes on watching when it comes back.";

QString Sentence(const std::string& text) { return QString::fromStdString(AsciiCapitalised(text)) + QLatin1Char('.'); }

// Why the box cannot watch, from the reason the foot switch's input interfaces or lock gave.
QString CannotWatchText(const PedalInputError& error)
{
    switch (error.kind) {
    case PedalInputError::Kind::NoFootSwitch:
        return Sentence(error.text) + QStringLiteral(" Plug one in: the box starts watching when it comes.");
    case PedalInputError::Kind::CannotOpen: break;
    }
    return QStringLiteral("What the pedals send cannot be read: ") + QString::fromStdString(error.text) +
           QLatin1Char('.');
}

}  // namespace

PedalTestBox::PedalTestBox(DeviceLink& device, TakeLockFn takeLock, PedalPresser* pedals, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      device_(device),
      takeLock_(std::move(takeLock)),
      pedals_(pedals)
{
    const DialogUnits units = ShapeDialog(
        *this, {kTestPedalsCaption, kTestPedalsFace, kTestPedalsPoints, kTestPedalsWidth, kTestPedalsHeight});

    // Like the panel's status line: blue, in a shade readable on the window, and read out by
    // screen readers when it says something new (the foot switch went away).
    state_ = new ColouredLine([] { return kBlue; }, this);
    state_->setObjectName(QStringLiteral("testPedalsState"));
    state_->setTextFormat(Qt::PlainText);
    state_->setWordWrap(true);
    state_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    state_->setGeometry(units.ToPixels(kStateRect));

    lines_ = new QListWidget(this);
    lines_->setObjectName(QStringLiteral("testPedalsLines"));
    lines_->setAccessibleName(QString::fromUtf8(kTestPedalsListName));
    lines_->setSelectionMode(QAbstractItemView::SingleSelection);
    lines_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lines_->setGeometry(units.ToPixels(kLinesRect));

    if (pedals_ != nullptr) {
        for (std::size_t index = 0; index < kPedals.size(); ++index) {
            const PressButton& shape = kPressButtons[index];
            auto* press = new QPushButton(QString::fromUtf8(shape.text), this);
            press->setObjectName(QString::fromUtf8(shape.objectName));
            press->setAutoDefault(false);
            press->setGeometry(units.ToPixels(shape.rect));
            const int number = PedalNumber(kPedals[index]);
            // Down while the button is held: a long-press key stays down as long.
            connect(press, &QPushButton::pressed, this, [this, number] {
                pedals_->PressPedal(number);
                Poll();
            });
            connect(press, &QPushButton::released, this, [this, number] {
                pedals_->ReleasePedal(number);
                Poll();
            });
            pressButtons_.push_back(press);
        }
    }

    // Not a default button: a pedal that sends Enter must not end the box it is tested in.
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("testPedalsClose"));
    close->setAutoDefault(false);
    close->setGeometry(units.ToPixels(kCloseRect));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    poll_.setInterval(kPollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &PedalTestBox::Poll);
    retry_.setInterval(kRetryIntervalMs);
    connect(&retry_, &QTimer::timeout, this, &PedalTestBox::TryAgain);
    lines_->setFocus(Qt::OtherFocusReason);
}

PedalTestBox::~PedalTestBox() { EndWatch(); }

void PedalTestBox::Start() { Watch(takeLock_); }

void PedalTestBox::Watch(const TakeLockFn& takeLock)
{
    PedalInputError error;
    std::string warning;
    watch_ = FootSwitchWatch::Start(device_, *layout_, takeLock, &error, &warning);
    if (!watch_) {
        Stop(CannotWatchText(error));
        return;
    }
    retry_.stop();
    QString text = QString::fromUtf8(pedals_ != nullptr ? kWatchingEmulatedText : kWatchingText);
    if (!warning.empty()) text += QLatin1Char(' ') + Sentence(warning);
    state_->SetText(text);
    for (QPushButton* press : pressButtons_) press->setEnabled(true);
    poll_.start();
}

void PedalTestBox::TryAgain()
{
    // Never waits: a foot switch another program is busy with is tried again at the next turn.
    Watch([this](std::string* error) { return DeviceLock::Take(device_, error, {}, std::chrono::milliseconds(0)); });
}

void PedalTestBox::Poll()
{
    if (!watch_) return;
    bool gone = false;
    const std::vector<PedalEvent> events = watch_->Poll(0, &gone);
    Show(events);
    if (gone) Stop(QString::fromUtf8(kGoneText));
}

void PedalTestBox::Show(const std::vector<PedalEvent>& events)
{
    if (events.empty()) return;
    // The list follows the newest line unless the user has moved up to an older one.
    const bool following = lines_->currentRow() < 0 || lines_->currentRow() == lines_->count() - 1;
    for (const PedalEvent& event : events) lines_->addItem(QString::fromStdString(event.Line()));
    while (lines_->count() > kMaxLines) delete lines_->takeItem(0);
    if (following) lines_->setCurrentRow(lines_->count() - 1);
    lines_->scrollToBottom();
}

void PedalTestBox::Stop(const QString& why)
{
    poll_.stop();
    watch_.reset();
    state_->SetText(why);
    for (QPushButton* press : pressButtons_) press->setEnabled(false);
    retry_.start();
}

void PedalTestBox::done(int result)
{
    EndWatch();
    QDialog::done(result);
}

void PedalTestBox::EndWatch()
{
    // A pedal held by its button comes up with the box, and no button presses one any more (a
    // held button is let go as the window goes). What was still waiting to be told (a text typed
    // a moment ago) is not shown.
    for (std::size_t index = 0; index < pressButtons_.size(); ++index) {
        QPushButton* press = pressButtons_[index];
        disconnect(press, nullptr, this, nullptr);
        if (!press->isDown()) continue;
        press->setDown(false);
        pedals_->ReleasePedal(PedalNumber(kPedals[index]));
    }
    poll_.stop();
    retry_.stop();
    watch_.reset();
}

QStringList PedalTestBox::Lines() const
{
    QStringList lines;
    for (int row = 0; row < lines_->count(); ++row) lines << lines_->item(row)->text();
    return lines;
}

QString PedalTestBox::StateText() const { return state_->text(); }

}  // namespace kelvora
