// The kernels with a C++ body, one line each: HALVEX_CPU_KERNEL(name, serial).
// A body lives beside its GLSL file as shaders/<name>.cpp and defines
// compute::kernels::<name>. Included twice by the kernel table; no guard.
HALVEX_CPU_KERNEL(effects_mix, false)
HALVEX_CPU_KERNEL(apply_basic, false)
HALVEX_CPU_KERNEL(apply_presence, false)
HALVEX_CPU_KERNEL(apply_curves, false)
HALVEX_CPU_KERNEL(apply_geometry, false)
HALVEX_CPU_KERNEL(histogram_rgb, true)
HALVEX_CPU_KERNEL(encode_display, false)
HALVEX_CPU_KERNEL(scene_drag_gain, false)
HALVEX_CPU_KERNEL(effects_bloom_select, false)
HALVEX_CPU_KERNEL(effects_blur, false)
HALVEX_CPU_KERNEL(effects_bloom_composite, false)
HALVEX_CPU_KERNEL(effects_glow_select, false)
HALVEX_CPU_KERNEL(effects_halation_select, false)
HALVEX_CPU_KERNEL(effects_light_combine, false)
