#version 440
// Adds one halation ring, scaled by its weight, to the accumulator; the
// first ring starts from zero. Uniform block Accumulate (32 bytes):
// weight (x), reset (x = 1 for the first ring).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform  image2D accum;
#else
layout(binding = 1, rgba32f) uniform  image2D accum;
#endif
layout(std140, binding = 2) uniform Accumulate {
    vec4 weight;
    ivec4 reset;
} acc;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(accum))))
        return;
    vec3 sum = acc.reset.x != 0 ? vec3(0.0) : imageLoad(accum, p).rgb;
    imageStore(accum, p, vec4(sum + texelFetch(src, p, 0).rgb * acc.weight.x, 1.0));
}
