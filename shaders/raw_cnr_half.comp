#version 440
// Half-resolution inputs of the guided filter: the guide's mean and square,
// the two opponent channels, and their products with the guide.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1) uniform sampler2D guide;
layout(binding = 2, rgba32f) writeonly uniform image2D first;
layout(binding = 3, rgba32f) writeonly uniform image2D second;

vec3 cbrt3(vec3 v) { return sign(v) * pow(abs(v), vec3(1.0 / 3.0)); }

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(first))))
        return;
    ivec2 size = textureSize(src, 0);
    float g = 0.0;
    float a = 0.0;
    float b = 0.0;
    float count = 0.0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            ivec2 q = 2 * p + ivec2(dx, dy);
            if (q.x >= size.x || q.y >= size.y)
                continue;
            float i = texelFetch(guide, q, 0).x;
            vec3 c = cbrt3(texelFetch(src, q, 0).rgb);
            g += i;
            a += c.r - i;
            b += c.b - i;
            count += 1.0;
        }
    }
    g /= count;
    a /= count;
    b /= count;
    imageStore(first, p, vec4(g, g * g, a, b));
    imageStore(second, p, vec4(g * a, g * b, 0.0, 0.0));
}
