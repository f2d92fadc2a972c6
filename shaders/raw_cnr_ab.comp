#version 440
// Guided-filter coefficients of the two opponent channels against the guide,
// regularised by the noise expected at the local level.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D first;
layout(binding = 1) uniform sampler2D second;
layout(binding = 2, rgba32f) writeonly uniform image2D ab;
layout(std140, binding = 3) uniform Noise {
    vec4 noise;
} model;

float variance(float y) { return max(1e-12, model.noise.x * max(y, 0.0) + model.noise.y); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(ab))))
        return;
    vec4 m = texelFetch(first, p, 0);
    vec2 mp = texelFetch(second, p, 0).xy;
    float varI = max(0.0, m.y - m.x * m.x);
    float level = max(m.x, 0.0);
    float level0 = max(level * level * level, 1e-5);
    // A floor relative to the mean of the guide squared: without noise,
    // epsilon is tiny and a flat window's variance only rounding.
    float epsilon = max(variance(level0) / pow(level0, 4.0 / 3.0), 1e-6 * m.y);
    float a1 = (mp.x - m.x * m.z) / (varI + epsilon);
    float a2 = (mp.y - m.x * m.w) / (varI + epsilon);
    imageStore(ab, p, vec4(a1, m.z - a1 * m.x, a2, m.w - a2 * m.x));
}
