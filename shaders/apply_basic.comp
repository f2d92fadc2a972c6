#version 440
// The print's tone controls, in place. Each step runs only when its gate
// field is non-zero. Uniform block Basic (64 bytes):
//   a: contrast, lightness (-100..100), highlights, shadows
//   b: whites, whites range, blacks, blacks range
//   c: deepness, highlights intensity, highlights range, shadows range
//   d: wide exposure (stops), deepen highlights, highlights strength, 0
layout(local_size_x = 16, local_size_y = 16) in;

#ifdef HALVEX_RGBA16F
layout(binding = 0, rgba16f) uniform image2D print;
#else
layout(binding = 0, rgba32f) uniform image2D print;
#endif

layout(std140, binding = 1) uniform Basic {
    vec4 a;
    vec4 b;
    vec4 c;
    vec4 d;
} basic;

float sstep(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float seen(vec3 rgb)
{
    return pow(clamp(dot(rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0), 1.0 / 2.2);
}

float srgbEncode(float v)
{
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

float srgbDecode(float v)
{
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}

// Two quadratic Bezier segments through toe and shoulder.
float bezierAt(vec2 p0, vec2 p1, vec2 p2, float v)
{
    float A = p0.x - 2.0 * p1.x + p2.x;
    float B = 2.0 * (p1.x - p0.x);
    float C = p0.x - v;
    float t = clamp(-2.0 * C / max(B + sqrt(max(B * B - 4.0 * A * C, 0.0)), 0.000001), 0.0, 1.0);
    return (1.0 - t) * (1.0 - t) * p0.y + 2.0 * (1.0 - t) * t * p1.y + t * t * p2.y;
}

float lightness(float v, float br)
{
    vec2 toe, shoulder;
    if (br > 0.0) {
        toe = vec2(0.1, 0.1 + br / 150.0);
        shoulder = vec2(0.7, min(1.0, 0.7 + br / 300.0));
    } else {
        toe = vec2(max(0.0, 0.1 - br / 150.0), 0.1);
        shoulder = vec2(0.7 - br / 300.0, 0.7);
    }
    vec2 middle = (toe + shoulder) * 0.5;
    if (v > middle.x)
        return bezierAt(middle, shoulder, vec2(1.0), v);
    return bezierAt(vec2(0.0), toe, middle, v);
}

float baseL(float x, float m1, float m2)
{
    if (x <= 0.0)
        return 0.0;
    float k = sqrt((m1 - 1.0) * (m1 - m2) * 0.5) / (1.0 - m2);
    float l = (m1 - m2) / (1.0 - m2) + k;
    return m2 * x + (1.0 - m2) * (2.0 - pow(x, k)) * pow(x, l);
}

float baseU(float x, float m1, float m2)
{
    return 1.0 - baseL(1.0 - x, m1, m2);
}

float upper(float x, float m, float hr)
{
    if (hr > 1.0)
        return baseU(x, m, 2.0 * (hr - 1.0) / m);
    float x1 = (1.0 - hr) / m;
    float x2 = x1 + hr;
    if (x >= x2)
        return 1.0;
    if (x < x1)
        return x * m;
    return (1.0 - hr) + hr * baseU((x - x1) / hr, m, 0.0);
}

float lower(float x, float m, float sr)
{
    return 1.0 - upper(1.0 - x, m, sr);
}

float lower2(float x, float m, float sr)
{
    float x1 = sr / 1.5 + 0.00001;
    if (x > x1 || sr < 0.001)
        return 1.0 - (1.0 - x) * m;
    float y1 = 1.0 - (1.0 - x1) * m;
    float q = 1.0 - x / x1;
    return y1 + m * (x - x1) - (1.0 - m) * q * q * q * q;
}

// The deepness curve.
float baseCurve(float x, float b, float sr)
{
    if (b == 0.0)
        return x;
    if (b < 0.0) {
        float m = 0.5;
        float slope = 1.0 + b;
        float y = -b + m * slope;
        if (x > m)
            return y + (x - m) * slope;
        return y * lower2(x / m, slope * m / y, 2.0 - sr);
    }
    float slope = 1.0 / (1.0 - b);
    float m = b + 0.25 * (1.0 - b);
    float y = (m - b) * slope;
    if (x <= m)
        return lower(x / m, slope * m / y, sr) * y;
    return y + (x - m) * slope;
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(print))))
        return;
    vec4 pixel = imageLoad(print, g);
    vec3 rgb = max(pixel.rgb, vec3(0.0));
    vec4 a = basic.a, b = basic.b, c = basic.c, d = basic.d;

    if (d.x != 0.0) { // wide exposure: a power curve on the outer channels keeps the hue
        float target = clamp(0.46 * exp2(d.x / 2.2), 0.06, 0.9);
        float gam = log(target) / -0.77652878;
        float hi = max(rgb.r, max(rgb.g, rgb.b));
        float lo = min(rgb.r, min(rgb.g, rgb.b));
        float hi2 = hi > 1.0 ? hi : pow(clamp(hi, 0.0, 1.0), gam);
        float lo2 = pow(clamp(lo, 0.0, 1.0), gam);
        if (hi - lo > 0.0000001)
            rgb = max(lo2 + (rgb - lo) * (hi2 - lo2) / (hi - lo), vec3(0.0));
        else
            rgb = vec3(hi2);
    }
    if (c.x != 0.0) { // deepness
        float Yb = dot(rgb, vec3(0.299, 0.587, 0.114));
        if (Yb > 0.000001)
            rgb *= max(baseCurve(Yb, c.x, 0.75), 0.0) / Yb;
    }
    if (a.x != 0.0) { // contrast about the seen middle grey 0.46
        float s = seen(rgb);
        if (s > 0.00001) {
            float gm = exp2(0.7 * a.x);
            float s2 = s < 0.46 ? 0.46 * pow(s / 0.46, gm) : 1.0 - 0.54 * pow(max(1.0 - s, 0.0) / 0.54, gm);
            rgb *= pow(s2 / s, 2.2);
        }
    }
    if (a.y != 0.0) { // lightness on the sRGB-encoded channels
        for (int i = 0; i < 3; ++i)
            rgb[i] = srgbDecode(lightness(srgbEncode(clamp(rgb[i], 0.0, 1.0)), a.y));
    }
    if (a.z != 0.0) { // highlights
        float k = clamp(c.y, 0.0, 1.0);
        float hr = (c.z - 0.5) * 0.5;
        float w = sstep(mix(0.3, 0.12, k) - hr, mix(0.8, 0.92, k) - 0.5 * hr, seen(rgb));
        rgb *= exp2(a.z * 0.72 * (1.0 + 1.3 * k) * (1.0 + clamp(d.z, 0.0, 1.0)) * w);
    }
    if (d.y != 0.0) { // deepen highlights
        float Yh = max(dot(rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0);
        float ph = pow(clamp(Yh, 0.0, 1.0), 1.0 / 2.2);
        if (ph > 0.4 && ph < 1.0 && Yh > 0.000001) {
            float t = (ph - 0.4) / 0.6;
            float k = d.y > 0.0 ? d.y * 7.5 : d.y * 7.0;
            float t1 = t + k * t * t * (1.0 - t) * (1.0 - t) * (2.0 * t - 1.0);
            float p1 = 0.4 + 0.6 * clamp(t1, 0.0, 1.0);
            rgb *= pow(p1 / ph, 2.2);
        }
    }
    if (a.w != 0.0) { // shadows
        float s = seen(rgb);
        float sr = (c.w - 0.5) * 0.6;
        rgb *= exp2(a.w * (1.0 - sstep(0.1 + 0.3 * sr, 0.55 + sr, s)) * sstep(0.0, 0.05, s));
    }
    if (b.x != 0.0) { // whites
        float s = seen(rgb);
        float t = 2.0 * clamp(b.y, 0.0, 1.0);
        float lo = t <= 1.0 ? mix(0.7, 0.3, t) : mix(0.3, 0.02, t - 1.0);
        float hi = t <= 1.0 ? mix(1.0, 0.95, t) : mix(0.95, 0.75, t - 1.0);
        float steepest = 1.5 / (hi - lo);
        float stops = min(1.4, 0.8 / (0.315 * steepest * 0.5 * (lo + hi)));
        rgb *= exp2(b.x * stops * sstep(lo, hi, s));
    }
    if (b.z != 0.0) { // blacks
        vec3 moved;
        if (b.z < 0.0) {
            float bp = -b.z * 0.015;
            moved = max(rgb - bp, vec3(0.0)) / (1.0 - bp);
        } else {
            float lift = b.z * 0.012;
            moved = rgb * (1.0 - lift) + lift;
        }
        float reach = 2.0 * clamp(b.w, 0.0, 1.0);
        float s = seen(rgb);
        if (reach < 1.0)
            moved = mix(rgb, moved, 1.0 - sstep(mix(0.05, 1.0, reach), mix(0.25, 1.6, reach), s));
        else if (reach > 1.0)
            moved *= exp2(b.z * 0.8 * (reach - 1.0) *
                          (1.0 - sstep(mix(0.35, 0.5, reach - 1.0), mix(0.95, 1.0, reach - 1.0), s)));
        rgb = moved;
    }
    imageStore(print, g, vec4(max(rgb, vec3(0.0)), pixel.a));
}
