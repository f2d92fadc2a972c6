#version 440
// One axis of a separable Lanczos resize. A negative result is lifted to the
// smallest positively weighted tap, or to 0 when that tap is not negative.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;
layout(std430, binding = 2) readonly buffer Weights {
    float weights[];
};
layout(std430, binding = 3) readonly buffer First {
    int first[];
};
layout(std140, binding = 4) uniform Scale {
    ivec4 params; // taps, direction (0 rows, 1 columns)
} scale;

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    ivec2 size = textureSize(src, 0);
    int taps = scale.params.x;
    bool columns = scale.params.y != 0;
    int o = columns ? p.y : p.x;
    int extent = columns ? size.y : size.x;
    vec3 sum = vec3(0.0);
    vec3 lo = vec3(3.0e38);
    for (int i = 0; i < taps; ++i) {
        int at = clamp(first[o] + i, 0, extent - 1);
        float w = weights[o * taps + i];
        vec3 v = texelFetch(src, columns ? ivec2(p.x, at) : ivec2(at, p.y), 0).rgb;
        sum += w * v;
        if (w > 0.0)
            lo = min(lo, v);
    }
    vec3 lifted = max(sum, min(lo, vec3(0.0)));
    vec3 result = mix(sum, lifted, lessThan(sum, vec3(0.0)));
    imageStore(dst, p, vec4(result, 1.0));
}
