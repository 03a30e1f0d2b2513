// kelvora-bench-startup-baseline: the least a Qt dialog program does to show a dialog, ended at
// its first idle moment in the same way as kelvora-bench-startup-panel. The start-up benchmark
// compares the panel's start with this one's.
//
//   kelvora-bench-startup-baseline [--size WxH]
//
// --size gives the empty dialog a fixed size in pixels (the panel's), so that the memory of a
// window that large can be told from the rest of the panel's.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDialog>

#include "bench/QuitWhenIdle.h"

int main(int argc, char* argv[])
{
    int width = 0;
    int height = 0;
    char rest = 0;
    if (argc == 3 && std::strcmp(argv[1], "--size") == 0 &&
        std::sscanf(argv[2], "%dx%d%c", &width, &height, &rest) == 2 && width > 0 && height > 0 &&
        width <= 10000 && height <= 10000) {
        // a fixed size
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: kelvora-bench-startup-baseline [--size WxH]\n");
        return 2;
    }

    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qtApplication(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvora-bench-startup-baseline"));

    kelvora::bench::QuitWhenIdle<QDialog> quit;
    qtApplication.installEventFilter(&quit);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Baseline"));
    if (width > 0) dialog.setFixedSize(width, height);
    dialog.exec();
    return quit.Verdict("kelvora-bench-startup-baseline");
}
