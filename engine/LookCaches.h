#pragma once
// What preparing looks keeps between looks: the camera-matched colour by
// match key and the one in use, the meter readings and the print's
// measurement.

#include "engine/MatchedColour.h"
#include "film/AutoPrint.h"
#include "film/PreparedLook.h"
#include "ops/colour/MatchedCurve.h"
#include "ops/colour/MatchedHues.h"
#include "recipe/FrameGeometry.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct LookCaches {
    std::map<std::string, MatchedCurve> matchedCurves;
    std::array<float, 20> matchedCurve{};
    bool matchedCurveReady = false;
    std::map<std::string, SaturationMatrix> matchedMatrices;
    SaturationMatrix matchedMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::map<std::string, MatchedColor> matchedHuesByKey;
    MatchedColor matchedHues;
    std::map<std::string, MatchedChroma> matchedChroma;
    struct MeterReading {
        std::string stock;
        FrameGeometry geometry;
        float value = 0;
    };
    std::optional<MeterReading> filmMeterReading;
    std::optional<MeterReading> rawMeterReading;
    struct PrintKey {
        std::string filmStock;
        std::string printStock;
        std::optional<std::string> lensFilter;
        std::optional<bool> scanFilm;
        double exposureEV = 0;
        double filterShiftY = 0;
        double filterShiftM = 0;
        double densityCurveGamma = 0;
        FrameGeometry geometry;
        bool operator==(const PrintKey &) const = default;
    };
    struct PrintMeasurementCache {
        PrintKey key;
        std::shared_ptr<const MeasuredPrint> measurement;
    };
    std::optional<PrintMeasurementCache> printMeasurement;
    // The film setup built last, of the film pack it came from at that size.
    struct BuiltLook {
        const void *pack = nullptr;
        int width = 0, height = 0;
        PreparedLook look;
    };
    std::optional<BuiltLook> builtLook;

    // Makes the matrix and hue corrections of the match key the ones in use
    // (neutral ones when the key has none).
    void selectMatchedColor(const std::string &key);
    // Drops the meter readings and the print's measurement (another picture
    // or perspective).
    void forgetReadings();
    // Drops the matches a newly loaded picture at absolutePath makes anew.
    void forgetRefinedMatchesOf(const std::string &absolutePath);
};
