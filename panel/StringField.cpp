/*
 * A text field that limits what the user enters to characters the keyboard layout can type, and to
 * limit_ code points when a limit is set. Typing, input methods and pastes pass through
 * FittingPart, which filters first and then cuts to the room left. SetProgramText bypasses this,
 * and shares lastText_ and programSetting_ with OnTextChanged so that its changes do not count as
 * the user's edits.
 */
#include "panel/StringField.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>

#include "panel/DialogLayout.h"

namespace kelvora {

namespace {

// Counts code points because a character beyond U+FFFF takes two QChars but must use up only one
// place.
int CodePoints(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// The first `count` code points of `text`.
QString FirstCodePoints(const QString& text, int count)
{
    // The count is negative when the field already holds more than the limit.
    if (count <= 0) return {};
    const QList<uint> ucs4 = text.toUcs4();
    if (count >= ucs4.size()) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()), count);
}

}  // namespace

// The characters of `text` that the layout types with one key, the foot switch's only
// characters: others would be written as 0x00 and typed as something else, or nothing.
QString StringField::TypableCharacters(const QString& text) const
{
    QString typable;
    bool refused = false;
    for (char32_t character : text.toUcs4()) {
        if (layout_->CodeOf(character) != 0) {
            typable += QString::fromUcs4(&character, 1);
        } else if (!refused) {
            // Only the first refused character is signalled, so a long paste gives one explanation
            // rather than one for each character.
            refused = true;
            emit characterRefused(QString::fromUcs4(&character, 1),
                                  QString::fromStdString(layout_->WhyNotTypeable(character)));
        }
    }
    return typable;
}

StringField::StringField(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    PaintGroundOpaque(*this);
    connect(this, &QPlainTextEdit::textChanged, this, &StringField::OnTextChanged);
}

void StringField::SetProgramText(const QString& text)
{
    // setPlainText signals textChanged before it returns, so the flag must be up around it.
    // lastText_ is read back from the field because Qt may change the line ends.
    programSetting_ = true;
    setPlainText(text);
    lastText_ = toPlainText();
    programSetting_ = false;
}

void StringField::OnTextChanged()
{
    // Formatting changes also signal; only a change of the text itself counts.
    const QString text = toPlainText();
    if (text == lastText_) return;
    lastText_ = text;
    if (!programSetting_) emit userEdited();
}

QString StringField::FittingPart(const QString& insertion, int alsoReplaced) const
{
    const QString typable = TypableCharacters(insertion);
    if (limit_ < 0) return typable;
    // Selected text will be replaced, so it does not count as kept. With a limit of 10, 8
    // characters present and 3 selected, 5 are kept and 5 more fit.
    const int kept = CodePoints(toPlainText()) - CodePoints(textCursor().selectedText()) - alsoReplaced;
    return FirstCodePoints(typable, limit_ - kept);
}

void StringField::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Enter and Backspace carry unprintable text, so they skip the filter and reach the base
    // class, as do Ctrl shortcuts.
    const bool typesText = !text.isEmpty() && QChar::isPrint(text.toUcs4().constFirst()) &&
                           (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) == 0;
    if (event->modifiers() & Qt::AltModifier) {
        // A key pressed with Alt types nothing into the field.
        event->ignore();
        return;
    }
    if (typesText) {
        const QString fitting = FittingPart(text);
        // The base class would insert the whole text, so a shortened one is inserted here. The
        // event is accepted even when nothing fits, which keeps it from passing to the parent.
        if (fitting.size() != text.size()) {
            if (!fitting.isEmpty()) textCursor().insertText(fitting);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void StringField::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    // Text still being composed is not in the document yet; it is checked when committed.
    if (commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QString fitting = FittingPart(commit, event->replacementLength());
    if (fitting.size() == commit.size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The replacement event keeps the composition text and the replaced range, and only the
    // committed text is shortened.
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(fitting, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
}

void StringField::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || !source->hasText()) return;
    const QString fitting = FittingPart(source->text());
    if (!fitting.isEmpty()) textCursor().insertText(fitting);
}

}  // namespace kelvora
