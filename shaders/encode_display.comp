#version 440
// The 8-bit display image: encoded, optionally masked to the shape with an
// anti-aliased edge (premultiplied), optionally dithered with triangular
// noise of one level. Uniform block Encode (64 bytes): modes (x encoding:
// 1 sRGB, 2 gamma 1.8, else none; y 1 to mask; z 1 to dither), columns and
// offsetSize (the shape), shaped (not read).
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba8) uniform writeonly image2D dst;
layout(std140, binding = 2) uniform Encode {
    ivec4 modes;
    vec4 columns;
    vec4 offsetSize;
    ivec4 shaped;
} encoding;

float hash(uvec2 p, uint salt)
{
    uint h = p.x * 1664525u + p.y * 22695477u + salt * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    h *= 3266489917u;
    h ^= h >> 16;
    return float(h & 65535u) / 65535.0;
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(dst))))
        return;
    vec3 c = max(texelFetch(src, g, 0).rgb, vec3(0.0));
    if (encoding.modes.x == 1)
        c = mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
    else if (encoding.modes.x == 2)
        c = pow(c, vec3(0.55531454));

    float alpha = 1.0;
    if (encoding.modes.y == 1) {
        vec2 o = vec2(g) + 0.5;
        vec2 s = encoding.columns.xy * o.x + encoding.columns.zw * o.y + encoding.offsetSize.xy;
        float inside = min(min(s.x, s.y), min(encoding.offsetSize.z - s.x, encoding.offsetSize.w - s.y));
        alpha = clamp(inside + 0.5, 0.0, 1.0);
    }
    vec4 rgba = vec4(clamp(c, 0.0, 1.0) * alpha, alpha);
    if (encoding.modes.z == 1) {
        uvec2 p = uvec2(g);
        vec3 n = vec3(hash(p, 1u) + hash(p, 2u), hash(p, 3u) + hash(p, 4u), hash(p, 5u) + hash(p, 6u)) - 1.0;
        rgba.rgb = clamp(rgba.rgb + n / 255.0, 0.0, 1.0);
    }
    imageStore(dst, g, floor(rgba * 255.0 + 0.5) / 255.0);
}
