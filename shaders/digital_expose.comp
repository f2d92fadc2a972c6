#version 440
// RAW Edit's exposure: the scene in working RGB through the polarising
// filter, the exposure gain and the exposure gradients.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform sampler2D src;
#ifdef HALVEX_RGBA16F
layout(binding = 1, rgba16f) uniform writeonly image2D dst;
#else
layout(binding = 1, rgba32f) uniform writeonly image2D dst;
#endif

layout(std140, binding = 2) uniform FilmUniforms {
    vec4 rgbToXYZ0;
    vec4 rgbToXYZ1;
    vec4 rgbToXYZ2;
    vec4 scale; // gain, polariser, polariser halo, 0
    ivec4 counts; // tcLut size, black and white, gradients, 0
} film;

layout(std430, binding = 3) readonly buffer Gradients {
    vec4 g[];
} gradients;

float lumaOf(vec3 c)
{
    return dot(c, vec3(0.2627, 0.6780, 0.0593));
}

vec3 readClamped(ivec2 p)
{
    ivec2 last = textureSize(src, 0) - ivec2(1);
    return texelFetch(src, clamp(p, ivec2(0), last), 0).rgb;
}

float skyWeight(vec3 c, float exposure)
{
    c = max(c, vec3(0.0));
    float blue = (c.b - c.r) / max(c.b + c.r, 1e-6);
    return smoothstep(0.12, 0.38, blue) * smoothstep(0.06, 0.25, lumaOf(c) * exposure);
}

// Half-way cases round away from zero.
float roundAway(float v)
{
    return sign(v) * floor(abs(v) + 0.5);
}

// The sky halo around dark objects: (strength, edge).
vec2 haloWeight(ivec2 p, vec3 c, float exposure, float halo)
{
    if (halo <= 0.0)
        return vec2(0.0);
    ivec2 extent = textureSize(src, 0);
    float r = max(3.0, float(max(extent.x, extent.y)) * (0.001 + 0.006 * halo));
    c = max(c, vec3(0.0));
    float Y = lumaOf(c);
    float best = 0.0;
    float edge = 0.0;
    const float distances[3] = float[3](0.25, 0.5, 1.0);
    for (int i = 0; i < 8; ++i) {
        float angle = 3.14159265358979 * float(i) / 8.0;
        vec2 direction = vec2(cos(angle), sin(angle));
        for (int k = 0; k < 3; ++k) {
            for (int side = 0; side < 2; ++side) {
                float s = side == 0 ? -1.0 : 1.0;
                vec2 offset = direction * (r * distances[k]) * s;
                ivec2 o = ivec2(int(roundAway(offset.x)), int(roundAway(offset.y)));
                vec3 a = max(readClamped(p + o), vec3(0.0));
                vec3 b = max(readClamped(p - o), vec3(0.0));
                float sky = skyWeight(a, exposure);
                float Ya = lumaOf(a);
                float Yb = lumaOf(b);
                float dark = (1.0 - skyWeight(b, exposure)) * (1.0 - smoothstep(0.55, 0.85, Yb / max(Ya, 1e-6)));
                float share = clamp((Y - Yb) / max(Ya - Yb, 1e-6), 0.0, 1.0);
                vec3 mixed = mix(b, a, share);
                float off = length(c - mixed) / max(length(c) + length(mixed), 1e-6);
                float like = 1.0 - smoothstep(0.12, 0.40, off);
                float g = sky * dark * share * like;
                if (!isnan(g))
                    best = max(best, g);
                float e = sky * dark;
                if (k == 0 && !isnan(e))
                    edge = max(edge, e);
            }
        }
    }
    return vec2(best, edge) * min(1.0, 1.25 * halo);
}

// The polarising filter; nothing changes when a <= 0.
vec3 polarize(ivec2 p, vec3 c, float a, float exposure, float halo)
{
    if (a <= 0.0)
        return c;
    c = max(c, vec3(0.0));
    float Y = lumaOf(c);
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    vec2 hw = haloWeight(p, c, exposure, halo);
    float sky = max(skyWeight(c, exposure), hw.x);
    float tint = sky * (1.0 - hw.y);
    float chroma = (mx - mn) / max(mx, 1e-6);
    float glare = smoothstep(0.04, 0.25, chroma) * (1.0 - sky);
    vec3 o = mix(vec3(Y), c, 1.0 + 0.84 * a * tint) * (1.0 - 0.86 * a * sky);
    o.b *= 1.0 + 0.17 * a * tint;
    float sheen = 0.7 * a * glare * mn;
    vec3 off = max(c - vec3(sheen), vec3(0.0));
    float back = Y > 1e-6 ? mix(1.0, Y / max(lumaOf(off), 1e-6), 0.5) : 1.0;
    o = mix(o, off * back, glare);
    float Yo = max(lumaOf(o), 1e-6);
    float Ye = Yo * exposure;
    float lifted = 0.18 * pow(max(Ye / 0.18, 1e-6), 1.0 + 0.42 * a) / exposure;
    o *= mix(1.0, lifted / Yo, smoothstep(0.002, 0.02, Ye));
    float Y2 = lumaOf(o);
    o = mix(vec3(Y2), o, 1.0 + 0.28 * a * (1.0 - hw.y));
    return max(o, vec3(0.0));
}

// The summed EV of the exposure gradients at a pixel centre.
float gradientEV(vec2 p, int count)
{
    float ev = 0.0;
    for (int i = 0; i < count; ++i) {
        vec4 g0 = gradients.g[3 * i];
        vec4 g1 = gradients.g[3 * i + 1];
        vec4 g2 = gradients.g[3 * i + 2];
        vec2 a = g0.xy;
        vec2 d = g0.zw - a;
        if (g2.y > 0.5) {
            vec2 v = g1.xy - a;
            float det = d.x * v.y - d.y * v.x;
            if (abs(det) <= 1e-6)
                continue;
            vec2 q = p - a;
            float s = (q.x * v.y - q.y * v.x) / det;
            float r = (d.x * q.y - d.y * q.x) / det;
            float radius = sqrt(s * s + r * r);
            float inner = 1.0 - clamp(g2.z, 0.0, 1.0);
            float t = clamp((radius - inner) / max(1.0 - inner, 0.0001), 0.0, 1.0);
            float w = 1.0 - t * t * (3.0 - 2.0 * t);
            ev += g2.x * (g2.w > 0.5 ? 1.0 - w : w);
        } else {
            float len2 = dot(d, d);
            if (len2 <= 1e-9)
                continue;
            float t = clamp(dot(p - a, d) / len2, 0.0, 1.0);
            ev += g2.x * (1.0 - t * t * (3.0 - 2.0 * t));
        }
    }
    return ev;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(dst))))
        return;
    vec3 rgb = texelFetch(src, p, 0).rgb;
    if (any(isnan(rgb)) || any(isinf(rgb)))
        rgb = vec3(0.0);
    rgb = polarize(p, max(rgb, vec3(0.0)), film.scale.y, film.scale.x, film.scale.z) * film.scale.x;
    if (film.counts.z > 0)
        rgb *= exp2(gradientEV(vec2(p) + vec2(0.5), film.counts.z));
    imageStore(dst, p, vec4(rgb, 1.0));
}
