#version 440
// Half-size binning: each output pixel is the mean of a 2 x 2 group.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 q = 2 * p;
    vec4 sum = texelFetch(src, q, 0) + texelFetch(src, q + ivec2(1, 0), 0) + texelFetch(src, q + ivec2(0, 1), 0)
        + texelFetch(src, q + ivec2(1, 1), 0);
    imageStore(dst, p, sum * 0.25);
}
