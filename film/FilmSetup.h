#pragma once
// Everything the film renderer needs to render one picture through film and
// paper, or along the digital RAW road. Most members are laid out exactly as
// the kernels' uniform blocks (runs of 16-byte vectors, matrices as three
// columns with w = 0) so they upload without conversion.

#include "film/EffectsParams.h"
#include "film/FilmStock.h"
#include "platform/Matrix3.h"
#include "shaders/blocks/FilmBlocks.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

struct FilmSetup {
    int width = 0;
    int height = 0;
    FilmUniforms film;
    bool digital = false;
    DigitalUniforms digitalUniforms;
    std::vector<float4> gradients;
    DevelopUniforms develop;
    PrintUniforms print;
    double dustAmount = 0;
    double dustHair = 0;
    uint32_t dustSeed = 0;
    double aspect = 1.0;
    Shape shape;
    Encode encode;
    int geometryWidth = 0;
    int geometryHeight = 0;
    EffectsParams effects;
    std::vector<float> curveTable;
    float4 presence;
    Basic basic;
    int windowWidth = 0;
    int windowHeight = 0;
    std::array<int, 2> grainOrigin{};
    std::array<int, 2> printGrainOrigin{};
    Shape windowShape;
    bool windowed = false;
    GpuTable spectra;
    GpuTable densityCurves;
    GpuTable toneShift;
    GpuTable toneLut;
    GpuTable tcLut;
    QString name;
    bool monochrome = false;
    double halationAmount = 1.0;
    double halationScale = 1.0;
    double scatterAmount = 1.0;
    double scatterScale = 1.0;
    double halationSaturation = 1.0;
    double halationHue = 0;
    double couplersDiffusion = 1.0;
    double grainAmount = 1.0;
    double grainScale = 1.0;
    double grainTone = 0;
    bool positive = false;
    bool cameraSharpness = false;
    double frameLongMm = 84;
    double frameShortMm = 56;
    StockHalation halation = [] {
        StockHalation h;
        h.halationNBounces = 1;
        return h;
    }();
    float couplerDiffusionUm = 0;
    Couplers couplers;
    GpuTable developedCurves;
    GpuTable edgeScale;
    std::array<float, 3> grainTableTop{};
    MatrixRows<float> grainCloudUm{};
    int grainSamples = 0;
    GpuTable selwyn;
    uint32_t grainSeedBase = 0;
    uint32_t grainSeed = 0;
    float pixelPitchUm = 0;
    bool halationOn = false;
    bool couplersOn = false;
    bool grainOn = false;
    bool geometryEdited = false;
    bool effectsOn = false;
    bool localMapOn = false;
};

// Micrometres of film per picture pixel for a frame of longMm x shortMm.
float pixelPitchUm(int width, int height, double longMm, double shortMm);
// FNV-1a over the bytes: the grain and dust seeds.
uint32_t fnv1a32(const QByteArray &bytes);
