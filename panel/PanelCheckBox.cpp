/*
 * Gives the panel's check boxes their own accessibility interface. The first box built installs a
 * factory, which Qt then asks for an interface by class name, and the interface reads its state
 * and texts straight from the live widget. Its toggle action goes through click(), so the box's
 * signals run as for a mouse click.
 */
#include "panel/PanelCheckBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeySequence>

namespace kelvora {

namespace {

// A caption without the mark of its access key ("&Alt" is "Alt"; "&&" is "&").
QString WithoutAccessKeyMark(const QString& caption)
{
    QString plain;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the mark and keeps the character after it, so "R&&D" gives "R&D". A lone "&" at
        // the very end marks nothing and stays.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        plain += caption[i];
    }
    return plain;
}

class AccessibleCheckBox final : public QAccessibleWidget {
public:
    explicit AccessibleCheckBox(QWidget* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = Box()->isChecked();
        state.pressed = Box()->isDown();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // A name set on the widget itself takes precedence over the caption.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return WithoutAccessKeyMark(Box()->text());
        }
        if (kind == QAccessible::Accelerator) return AccessKey();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // Other actions keep Qt's behaviour; toggling a disabled box does nothing.
        if (action != toggleAction()) {
            QAccessibleWidget::doAction(action);
        } else if (widget()->isEnabled()) {
            Box()->click();  // toggled, then clicked: the panel's handler runs
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        if (action == toggleAction() && !AccessKey().isEmpty()) return {AccessKey()};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    // The cast holds because the factory creates this interface for PanelCheckBox objects alone.
    QCheckBox* Box() const { return static_cast<QCheckBox*>(widget()); }
    QString AccessKey() const { return QKeySequence::mnemonic(Box()->text()).toString(QKeySequence::NativeText); }
};

QAccessibleInterface* AccessibleCheckBoxFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("kelvora::PanelCheckBox") && object->isWidgetType()) {
        return new AccessibleCheckBox(static_cast<QWidget*>(object));
    }
    // Null leaves other classes to Qt's remaining factories.
    return nullptr;
}

}  // namespace

PanelCheckBox::PanelCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleCheckBoxFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace kelvora
