#pragma once
#include <QPlainTextEdit>
#include <QString>

#include "keys/KeyboardLayout.h"

class QInputMethodEvent;
class QKeyEvent;
class QMimeData;

namespace kelvora {

// A pedal's string field: wraps, bordered, and takes from the user only characters that the
// foot switch can type on the keyboard layout it is set for (one key, alone or with Shift), at
// most Limit() of them (code points), whether typed, pasted, dropped or committed by an input
// method. Other characters of an insertion are left out, and characterRefused says which and why;
// the rest goes in; the part that does not fit is cut off. Text set through SetProgramText is
// never cut and does not count as the user's edit.
class StringField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit StringField(QWidget* parent = nullptr);

    void SetLimit(int limit) { limit_ = limit; }
    // The layout whose characters the field takes; "us" until set. It must outlive the field.
    void SetLayout(const KeyboardLayout& layout) { layout_ = &layout; }
    int Limit() const { return limit_; }
    void SetProgramText(const QString& text);

signals:
    // The user changed the text (typing, deleting, pasting, cutting).
    void userEdited();
    // A character of the user's insertion was left out: `character` (UTF-8) and why, as
    // KeyboardLayout::WhyNotTypeable says it.
    void characterRefused(const QString& character, const QString& why) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // What of `insertion` goes in: its characters of the string character table, as many from the
    // front as fit beside the text that stays when the selection (and `alsoReplaced` more
    // characters) is replaced.
    QString FittingPart(const QString& insertion, int alsoReplaced = 0) const;
    QString TypableCharacters(const QString& text) const;
    void OnTextChanged();

    const KeyboardLayout* layout_ = &UsLayout();
    int limit_ = -1;  // -1: no limit
    bool programSetting_ = false;
    QString lastText_;
};

}  // namespace kelvora
