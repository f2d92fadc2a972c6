// The kernels with a C++ body, one line each: HALVEX_CPU_KERNEL(name, serial).
// A body lives beside its GLSL file as shaders/<name>.cpp and defines
// compute::kernels::<name>. Included twice by the kernel table; no guard.
HALVEX_CPU_KERNEL(effects_mix, false)
HALVEX_CPU_KERNEL(film_expose, false)
HALVEX_CPU_KERNEL(digital_expose, false)
HALVEX_CPU_KERNEL(film_log, false)
HALVEX_CPU_KERNEL(film_develop, false)
HALVEX_CPU_KERNEL(couplers_amount, false)
HALVEX_CPU_KERNEL(film_develop_couplers, false)
HALVEX_CPU_KERNEL(scatter_mix, false)
HALVEX_CPU_KERNEL(accumulate_scaled, false)
HALVEX_CPU_KERNEL(halation_add, false)
HALVEX_CPU_KERNEL(film_grain_layer, false)
HALVEX_CPU_KERNEL(grain_convolve, false)
HALVEX_CPU_KERNEL(grain_convolve_add, false)
HALVEX_CPU_KERNEL(grain_mirror, false)
HALVEX_CPU_KERNEL(grain_even_mean, false)
HALVEX_CPU_KERNEL(grain_restore_mean, false)
