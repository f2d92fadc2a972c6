#include "app/standins/NotYet.h"

#include <cstdio>

namespace standins {

QLabel *notYetLabel(const QString &what, QWidget *parent)
{
    // The parent owns the label and deletes it with its other children.
    auto *label = new QLabel(QStringLiteral("%1 is not in this build yet.").arg(what), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #8a8a8a;"));
    return label;
}

void notYet(const char *what)
{
    std::fprintf(stderr, "%s is not available in this build yet.\n", what);
}

} // namespace standins
