#pragma once
// The print look as a 3-D lookup table: the recipe reduced to what a table
// can carry, its lattice rendered through the film renderer, and the text of
// a .cube file.

#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "motion/LutLattice.h"
#include "recipe/Recipe.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QRhi;

// A film renderer with the pack its setups come from (borrowed). Used from
// one thread.
class LookRenderer {
public:
    LookRenderer(std::unique_ptr<compute::Executor> executor, FilmPack &pack);
    LookRenderer(QRhi *rhi, FilmPack &pack);

    FilmRenderer &renderer() { return *m_renderer; }
    FilmPack &pack() { return m_pack; }

private:
    friend void renderLutLattice(LookRenderer &, LutLattice &, const Recipe &, unsigned, int, int);
    std::unique_ptr<FilmRenderer> m_renderer;
    FilmPack &m_pack;
    int m_uploadedSize = 0;
    int m_uploadedType = 0;
    bool m_uploaded = false;
};

// Without what depends on the place in the picture or on its content.
Recipe lutRecipe(Recipe recipe);

// An n-point lattice of the input type's values through the look, each
// output encoded with the display encoding. Leaves `lattice` untouched when
// it throws.
void renderLutLattice(LookRenderer &renderer, LutLattice &lattice, const Recipe &recipe, unsigned size,
                      int inputType, int displayEncoding);

// The .cube text: title, "# " comments, the Input and Output lines, the size,
// the domain lines when asked for, then one row per lattice point.
QByteArray writeCubeLut(const LutLattice &lattice, const QByteArray &title, const QList<QByteArray> &comments,
                        bool domainLines);

// Writes the text through a temporary file that replaces `path` only when
// complete; throws with the reason otherwise.
void saveCubeLut(const QString &path, const QByteArray &text);
