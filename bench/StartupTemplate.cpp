// kelvora-bench-startup-template: the panel's template shown with nothing behind it, ended at its
// first idle moment in the same way as kelvora-bench-startup-panel. The same dialog, widgets,
// texts, fonts, pictures and size as the panel at its opening, built by the panel's own code, but
// no handlers, no device, no read-back and no presence watcher: the start-up benchmark compares
// the panel's start with this one's, so that what the panel adds on top of showing its dialog
// shows.
//
//   kelvora-bench-startup-template
#include <cstdio>

#include <QApplication>
#include <QDialog>

#include "bench/QuitWhenIdle.h"
#include "panel/CPedalPanelDlg.h"

int main(int argc, char* argv[])
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: kelvora-bench-startup-template\n");
        return 2;
    }
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qtApplication(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvora-bench-startup-template"));

    kelvora::bench::QuitWhenIdle<QDialog> quit;
    qtApplication.installEventFilter(&quit);
    QDialog dialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const kelvora::PanelControlMap controls = kelvora::BuildPanelTemplate(dialog);
    kelvora::ShowOpeningLooks(dialog, controls);
    controls.at(kelvora::IDC_KEYMOUSE_L)->setFocus(Qt::OtherFocusReason);
    dialog.exec();
    return quit.Verdict("kelvora-bench-startup-template");
}
