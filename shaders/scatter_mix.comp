#version 440
// Short-range scatter in the emulsion: a narrow core blur and a wide tail
// blur mixed per channel, then mixed into the exposure by the amount.
// Uniform block Scatter (32 bytes): tailWeight (xyz), amount (x).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D core;
layout(binding = 2) uniform sampler2D tail;
#ifdef HALVEX_RGBA16F
layout(binding = 3, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 3, rgba32f) uniform writeonly image2D dst;
#endif
layout(std140, binding = 4) uniform Scatter {
    vec4 tailWeight;
    vec4 amount;
} scatter;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 w = scatter.tailWeight.xyz;
    vec3 scattered = (vec3(1.0) - w) * texelFetch(core, p, 0).rgb + w * texelFetch(tail, p, 0).rgb;
    imageStore(dst, p, vec4(mix(texelFetch(src, p, 0).rgb, scattered, scatter.amount.x), 1.0));
}
