// The kernels with a C++ body, one line each: HALVEX_CPU_KERNEL(name, serial).
// A body lives beside its GLSL file as shaders/<name>.cpp and defines
// compute::kernels::<name>. Included twice by the kernel table; no guard.
HALVEX_CPU_KERNEL(effects_mix, false)
HALVEX_CPU_KERNEL(print_and_scan, false)
HALVEX_CPU_KERNEL(digital_print, false)
