#version 440
// Noise statistics: the mean luminance of a 3 x 3 group of cells and the
// deviation of its centre cell, on a grid of samples `spacing` cells apart.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D samples;
layout(std140, binding = 2) uniform Samples {
    ivec4 grid; // cell size, spacing, cell columns, cell rows
} params;

float cellValue(ivec2 cell, ivec2 size)
{
    int c = params.grid.x;
    float sum = 0.0;
    int count = 0;
    for (int dy = 0; dy < c; ++dy) {
        for (int dx = 0; dx < c; ++dx) {
            ivec2 q = cell * c + ivec2(dx, dy);
            if (q.x >= size.x || q.y >= size.y)
                continue;
            vec3 rgb = texelFetch(src, q, 0).rgb;
            float y = 0.2627 * rgb.r + 0.678 * rgb.g + 0.0593 * rgb.b;
            sum += isnan(y) || isinf(y) ? 0.0 : y; // as the CPU estimate counts them
            ++count;
        }
    }
    return count > 0 ? sum / float(count) : 0.0;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(samples))))
        return;
    ivec2 size = textureSize(src, 0);
    ivec2 centre = ivec2(1) + params.grid.y * p;
    float mean = 0.0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            mean += cellValue(centre + ivec2(dx, dy), size);
    mean /= 9.0;
    imageStore(samples, p, vec4(mean, abs(cellValue(centre, size) - mean), 0.0, 0.0));
}
