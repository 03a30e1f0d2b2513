/*
 * Gives the quantity combo box its own accessibility object, which reports the current quantity as
 * the value and leaves the other texts to Qt's general widget handling. The first list constructed
 * registers a factory with QAccessible, and the factory answers for this class alone.
 */
#include "panel/PedalCountList.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace kelvora {

namespace {

class AccessibleList final : public QAccessibleWidget {
public:
    explicit AccessibleList(QWidget* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value) return List()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // Its one child is the opened list with the quantities, as in Qt's own list.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(List()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child != nullptr && child->object() == List()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled()) names << showMenuAction() << pressAction();
        return names;
    }
    void doAction(const QString& action) override
    {
        if ((action == showMenuAction() || action == pressAction()) && widget()->isEnabled()) List()->showPopup();
    }

private:
    // The cast holds because the factory makes this object only for a PedalCountList, which is a
    // QComboBox.
    QComboBox* List() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* AccessibleListFactory(const QString& className, QObject* object)
{
    // The name compared is the one Q_OBJECT records, namespace included, so renaming the class or
    // the namespace must change this string too. Returning null for other classes leaves them to
    // Qt's remaining factories.
    if (className == QLatin1String("kelvora::PedalCountList") && object->isWidgetType()) {
        return new AccessibleList(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

PedalCountList::PedalCountList(QWidget* parent) : QComboBox(parent)
{
    // A static local is initialised once, so later lists skip the registration.
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleListFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace kelvora
