#pragma once
// The two histograms of the last render: the finished print's counts and the
// counts the curve stage receives (empty when the look has no curves). Each
// list is empty or 3 × 256 long: red bins, then green, then blue.

#include <QList>

struct PrintHistograms {
    QList<quint32> print;
    QList<quint32> beforeCurves;
};
