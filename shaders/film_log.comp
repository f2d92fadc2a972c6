#version 440
// Layer exposures to log10 exposure.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 e = max(texelFetch(src, p, 0).rgb, vec3(0.0)) + vec3(1e-10);
    imageStore(dst, p, vec4(log2(e) * 0.30103, 1.0));
}
