#version 440
// Development-inhibitor amounts of the DIR couplers from the developed
// silver (the density, or what is left of the maximum on a positive).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D density;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 2) uniform Couplers {
    vec4 matrix0;
    vec4 matrix1;
    vec4 matrix2;
} couplers;
layout(std140, binding = 3) uniform DevelopUniforms {
    vec4 axis;        // first log exposure, step, edge scale in use, diffusion kept
    vec4 gammaFactor; // per-channel gamma on log exposure
    vec4 densityMax;
    vec4 couplers;    // amount, positive stock
} develop;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 d = texelFetch(density, p, 0).rgb;
    vec3 silver = develop.couplers.y != 0.0 ? develop.densityMax.xyz - d : d;
    vec3 amounts = silver.r * couplers.matrix0.xyz + silver.g * couplers.matrix1.xyz + silver.b * couplers.matrix2.xyz;
    imageStore(dst, p, vec4(amounts, 1.0));
}
