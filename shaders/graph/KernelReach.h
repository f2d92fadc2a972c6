#pragma once
// How many rows above and below the row it writes a kernel reads from the
// pictures it samples or loads, so the CPU executor can run a recording in
// row bands: a band computes each step over its rows widened by the reach of
// the steps after it. Per-pixel kernels reach 0 rows; a blur down reaches its
// radius. A kernel whose reads are not bounded by rows (a resampling) has no
// reach and always runs over the whole picture.

#include "shaders/cpu/CpuKernel.h"

#include <QByteArray>

#include <optional>

namespace compute {

// Rows of reach of a dispatch, from its uniform blocks.
using KernelReach = int (*)(const CpuDispatch &dispatch);

// The reach of a kernel (the "_f16" builds share their plain name's); none
// for a kernel that is not declared.
std::optional<int> verticalReach(const QByteArray &kernel, const CpuDispatch &dispatch);

// Declares the reach of a kernel the table does not list (tests' own
// kernels); the name must stay valid for the process.
void registerKernelReach(const char *name, KernelReach reach);

} // namespace compute
