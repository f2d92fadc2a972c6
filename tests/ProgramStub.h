#pragma once
// A program stub for tests that start outside programs: a shell script that
// records its arguments, one a line, in "<itself>.args" and its working folder
// in "<itself>.cwd".

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

namespace programstub {

// Writes the stub at file, executable unless told otherwise.
inline void plant(const QString &file, bool executable = true)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile script(file);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\npwd > \"$0.cwd\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
    script.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    QFile::setPermissions(file, permissions);
}

} // namespace programstub
