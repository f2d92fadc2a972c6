#pragma once
// Stand-in for the features overview and the walkthrough until they land:
// no slides, neither shown at start. Delete with the real ones.

#include <QList>
#include <QString>

namespace features {

struct Slide {
    QString version;
    QString title;
    QString html;
};

bool atStart();
QList<Slide> slidesToShow();
const QList<Slide> &allSlides();

} // namespace features

namespace walkthrough {

bool atStart();

} // namespace walkthrough
