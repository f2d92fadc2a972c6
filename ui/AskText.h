#pragma once
// One line of text asked in a small dialog, as QInputDialog::getText asks
// it, but wide enough to show its whole title: the title bar of a narrow
// dialog cuts a title such as "Save Collection" short.

#include <QLineEdit>
#include <QString>

class QWidget;

QString askText(QWidget *parent, const QString &title, const QString &label, const QString &text = {},
                bool *ok = nullptr);

// The least width that shows the title in the title bar beside its buttons.
int widthForTitle(const QWidget *dialog, const QString &title);
