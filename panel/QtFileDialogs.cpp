/*
 * Asks for one file name in a modal Qt dialog and returns its path, or nothing when the user
 * cancels.
 */
#include "panel/QtFileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace kelvora {

std::optional<std::string> QtFileDialogs::Ask(const FileRequest& request)
{
    QWidget* owner = QApplication::activeWindow();
    const bool save = request.purpose == FilePurpose::Save;
    QFileDialog dialog(owner, QString::fromStdString(request.caption), lastFolder_);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening may not.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const std::string& filter : request.filters) filters << QString::fromStdString(filter);
    dialog.setNameFilters(filters);
    if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    // A cancelled dialog returns before lastFolder_ is touched, so the next one opens where this
    // one did.
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (owner != nullptr) owner->activateWindow();  // hand the keyboard back, as the message boxes do
    if (!chosen) return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    // Keeps the folder without the file name: "/home/pedals/a.txt" leaves "/home/pedals".
    lastFolder_ = QFileInfo(path).absolutePath();
    return path.toStdString();
}

}  // namespace kelvora
