/*
 * Multiplies the bridge onto the right of a colour matrix that the uniforms hold as three columns,
 * so that a colour meets the bridge first. The columns are joined to a matrix, multiplied and
 * split back in place.
 */
#include "engine/render/WhiteBridge.h"

#include "shaders/blocks/MatrixColumn.h"

namespace whitebridge {

namespace {

Matrix3 fromColumns(const float4 &c0, const float4 &c1, const float4 &c2)
{
    return {c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z};
}

void toColumns(const Matrix3 &m, float4 &c0, float4 &c1, float4 &c2)
{
    c0 = matrixColumn(m, 0);
    c1 = matrixColumn(m, 1);
    c2 = matrixColumn(m, 2);
}

} // namespace

void fold(FilmSetup &setup, const Matrix3 &bridge, bool refined)
{
    if (setup.digital) {
        DigitalUniforms &d = setup.digitalUniforms;
        const Matrix3 refinement =
            refined ? fromColumns(d.balance0, d.balance1, d.balance2) : identityMatrix();
        toColumns(refinement * bridge, d.balance0, d.balance1, d.balance2);
        return;
    }
    // The product replaces its own input, so a second fold of the same setup would apply the
    // bridge twice; fold into a freshly prepared setup.
    FilmUniforms &f = setup.film;
    toColumns(fromColumns(f.rgbToXYZ0, f.rgbToXYZ1, f.rgbToXYZ2) * bridge, f.rgbToXYZ0, f.rgbToXYZ1,
              f.rgbToXYZ2);
}

void foldPrepared(FilmSetup &setup, const Matrix3 &bridge, const std::string &toneMapper)
{
    if (bridge == identityMatrix())
        return;
    const bool refined =
        (toneMapper == "rtmatched2" || toneMapper == "rtmatched3") && setup.digitalUniforms.flags.z == 4;
    fold(setup, bridge, refined);
}

} // namespace whitebridge
