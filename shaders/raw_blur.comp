#version 440
// One axis of a tap filter on a single plane; mode 1 divides aux by the
// result, mode 2 multiplies aux by it (the steps of a deconvolution).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D aux;
layout(binding = 2, r32f) writeonly uniform image2D dst;
layout(std140, binding = 3) uniform Blur {
    vec4 taps[2];
    ivec4 params; // radius, direction (0 rows, 1 columns), mode
} blur;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 last = textureSize(src, 0) - 1;
    int r = clamp(blur.params.x, 0, 3);
    ivec2 step = blur.params.y == 0 ? ivec2(1, 0) : ivec2(0, 1);
    float sum = 0.0;
    for (int i = -r; i <= r; ++i) {
        int t = i + r;
        sum += blur.taps[t >> 2][t & 3] * texelFetch(src, clamp(p + step * i, ivec2(0), last), 0).x;
    }
    float v = sum;
    if (blur.params.z == 1)
        v = texelFetch(aux, p, 0).x / max(sum, 1e-6);
    else if (blur.params.z == 2)
        v = texelFetch(aux, p, 0).x * sum;
    imageStore(dst, p, vec4(v, 0.0, 0.0, 1.0));
}
