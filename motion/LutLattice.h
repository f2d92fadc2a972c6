#pragma once
// The print look baked into an n x n x n lattice: what the frame pipeline
// grades with and what a .cube file holds.

#include <vector>

struct LutLattice {
    int size = 0;      // points per axis
    int inputType = 0; // the InputType its input values are read as
    int display = 0;   // the DisplayEncoding applied to its output values
    // size³ RGB triples, red index fastest, then green, then blue.
    std::vector<float> colours;
};
