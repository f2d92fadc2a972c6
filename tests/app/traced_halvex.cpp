// The program as the start-up tests run it: its own run, with the absolute
// path of each file its window is asked to open printed to standard error as
// "openFile <path>", so a test sees what a running instance was given.

#include "app/Application.h"
#include "ui/mainwindow/MainWindow.h"

#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    MainWindow::setOpenObserver([](const QString &path) {
        std::fprintf(stderr, "openFile %s\n", QFile::encodeName(path).constData());
        std::fflush(stderr);
    });
    return runApplication(argc, argv);
}
