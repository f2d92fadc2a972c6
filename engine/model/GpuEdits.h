#pragma once
// The process-wide switch that lets edits run on the GPU. It holds its
// start-up value from the first line of main on: false when HALVEX_CPU_EDITS
// is set (to anything, the empty value included), else true. The Document
// and the settings dialog change it later; the scene update and the controls
// that show where edits run read it.

void setGpuEdits(bool on);
bool gpuEditsEnabled();
