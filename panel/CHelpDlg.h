#pragma once
// The help box: the setting instructions and a list of common Windows keyboard shortcuts, the
// kind of combinations a pedal can send. Enter ends it with OK (the list's text is then copied
// into m_shortcuts), Esc ends it without.
#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace kelvora {

class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget* parent = nullptr);

    // The list's text as the box ended with OK, lines joined by "\r\n"; empty before that.
    QString m_shortcuts;

    // The list's current text, lines joined by "\r\n".
    QString ShortcutsText() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* helpText_;
    QPlainTextEdit* shortcuts_;
};

}  // namespace kelvora
