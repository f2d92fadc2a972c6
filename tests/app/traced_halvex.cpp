// The program as the start-up tests run it: its own run, with the absolute
// path of each file its window is asked to open printed to standard error as
// "openFile <path>", so a test sees what a running instance was given; once
// the window has answered, "boxes <n>, modal <yes|no>" tells how many message
// boxes are up and whether one of them blocks the window.

#include "app/Application.h"
#include "ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    MainWindow::setOpenObserver([](const QString &path) {
        std::fprintf(stderr, "openFile %s\n", QFile::encodeName(path).constData());
        std::fflush(stderr);
        QTimer::singleShot(0, qApp, [] {
            int boxes = 0;
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
                    ++boxes;
            std::fprintf(stderr, "boxes %d, modal %s\n", boxes,
                         QApplication::activeModalWidget() ? "yes" : "no");
            std::fflush(stderr);
        });
    });
    return runApplication(argc, argv);
}
