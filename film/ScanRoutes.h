#pragma once
// Which route a recipe's film takes (printed, lab scanned, slide scanned) and
// the recipe transforms that fold a scanner's look and the lab corrections
// into the print controls. All transforms return a modified copy.

#include "film/FilmStock.h"
#include "film/Scanners.h"
#include "recipe/Recipe.h"

const LabScanner *labScannerFor(const Recipe &r, const FilmStock *stock);
const SlideScanner *slideScannerFor(const Recipe &r, const FilmStock *stock);
bool isScanCorrected(const Recipe &r, const FilmStock *stock);
bool isSlideScanned(const Recipe &r, const FilmStock *stock);
Recipe asLabPrint(const Recipe &r, const FilmStock *stock);
Recipe withLabScan(const Recipe &r, const LabScanner &scanner);
Recipe withScanCorrection(const Recipe &r, const FilmStock *stock);
Recipe withSlideScanCorrection(const Recipe &r, const FilmStock *stock);
ScanCorrection defaultScanCorrection(const QString &stockId);
