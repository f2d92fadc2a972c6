#version 440
// Lens distortion: every output pixel samples the source bicubically
// (Catmull-Rom) where the lens model maps it.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
layout(binding = 1, rgba32f) writeonly uniform image2D dst;
layout(std430, binding = 2) readonly buffer Profile {
    float profile[];
};
layout(std140, binding = 3) uniform Lens {
    vec4 k;
    vec4 shape;  // radius, scale, profile step
    vec4 centre; // warp centre in pixels
    vec4 planes[6];
    ivec4 model; // model, profile samples, planes
} lens;

vec4 weights(float t)
{
    float t2 = t * t;
    float t3 = t2 * t;
    return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2);
}

vec3 bicubic(vec2 s)
{
    ivec2 last = textureSize(src, 0) - 1;
    vec2 i0 = floor(s);
    vec2 t = s - i0;
    vec4 wx = weights(t.x);
    vec4 wy = weights(t.y);
    ivec2 base = ivec2(i0) - 1;
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j) {
        vec3 row = vec3(0.0);
        for (int i = 0; i < 4; ++i)
            row += wx[i] * texelFetch(src, clamp(base + ivec2(i, j), ivec2(0), last), 0).rgb;
        sum += wy[j] * row;
    }
    return sum;
}

vec2 warpPosition(vec2 p, int plane)
{
    float m = lens.shape.x;
    float dx = (p.x - lens.centre.x) / m;
    float dy = (p.y - lens.centre.y) / m;
    float r2 = dx * dx + dy * dy;
    vec4 kr = lens.planes[2 * plane];
    vec4 kt = lens.planes[2 * plane + 1];
    float f = kr.x + r2 * (kr.y + r2 * (kr.z + r2 * kr.w));
    float sx = f * dx + 2.0 * kt.x * dx * dy + kt.y * (r2 + 2.0 * dx * dx);
    float sy = f * dy + 2.0 * kt.y * dx * dy + kt.x * (r2 + 2.0 * dy * dy);
    return vec2(lens.centre.x + m * sx, lens.centre.y + m * sy);
}

float radialScale(float r)
{
    float norm = lens.shape.x * lens.shape.y;
    if (!(norm > 0.0))
        return 1.0; // a model without a radius corrects nothing
    float u = r / norm;
    vec4 k = lens.k;
    float s = 1.0;
    int model = lens.model.x;
    if (model == 1) {
        s = (1.0 + u * u * (k.y + u * (k.z + u * k.w))) / (1.0 + k.x);
    } else if (model == 2) {
        s = (1.0 - k.x) + k.x * u * u;
    } else if (model == 3) {
        s = 1.0 + k.x * u * u + k.y * u * u * u * u;
    } else if (model == 4) {
        s = k.x * u * u * u + k.y * u * u + k.z * u + 1.0 - k.x - k.y - k.z;
    } else if (model == 5) {
        int count = max(lens.model.y, 1);
        float x = lens.shape.z > 0.0 ? u / lens.shape.z : 0.0;
        // Held inside the table before the conversion: a NaN or a far radius
        // must not become an index outside it.
        x = x >= 0.0 ? min(x, float(count - 1)) : 0.0;
        int i = int(x);
        if (i + 1 >= count)
            s = profile[count - 1];
        else
            s = profile[i] + (profile[i + 1] - profile[i]) * (x - float(i));
    }
    return s / lens.shape.y;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(dst);
    if (any(greaterThanEqual(p, size)))
        return;
    vec2 gid = vec2(p);
    bool warp = lens.model.x == 6;
    int planes = clamp(lens.model.z, 1, 3);
    vec2 c = vec2(float(size.x - 1) / 2.0, float(size.y - 1) / 2.0);
    vec2 d = gid - c;
    vec2 radial = c + d * radialScale(length(d));
    // One bicubic sample serves all three channels unless a warp moves them
    // apart. The count is a loop bound rather than a choice between calls:
    // a device that runs both sides of a choice would sample four times.
    int samples = warp && planes > 1 ? 3 : 1;
    vec3 rgb = vec3(0.0);
    for (int i = 0; i < samples; ++i) {
        vec2 s = radial;
        if (warp)
            s = warpPosition(gid, min(i, planes - 1));
        vec3 v = bicubic(s);
        if (samples == 1)
            rgb = v;
        else
            rgb[i] = v[i];
    }
    imageStore(dst, p, vec4(rgb, 1.0));
}
