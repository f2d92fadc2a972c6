#pragma once
// The built-in lab scanner profiles (colour negatives) and slide scanner
// profiles (positives). Made once, read-only, valid for the process's life.

#include <QString>

#include <array>
#include <vector>

struct LabScanner {
    QString id;
    QString name;
    QString paper;
    double grade = 0;
    std::array<double, 3> shadowCmy{};
    std::array<double, 3> highlightCmy{};
    double saturation = 0;
    double toe = 0;
    double shoulder = 0;
    double scatter = 1.0;
    QString description;
};

struct SlideScanner {
    QString id;
    QString name;
    QString profileFilm;
    double maxDensity = 0;
    QString description;
};

const std::vector<LabScanner> &labScanners();
const std::vector<SlideScanner> &slideScanners();
const LabScanner *findLabScanner(const QString &id);
const SlideScanner *findSlideScanner(const QString &id);
