#version 440
// Vibrance and saturation in Oklab, kept inside the output gamut, in place.
// Uniform block Presence (112 bytes): amounts (x vibrance, y saturation),
// then the columns of working RGB -> Oklab LMS and of its inverse.
layout(local_size_x = 16, local_size_y = 16) in;

#ifdef HALVEX_RGBA16F
layout(binding = 0, rgba16f) uniform image2D print;
#else
layout(binding = 0, rgba32f) uniform image2D print;
#endif

layout(std140, binding = 1) uniform Presence {
    vec4 amounts;
    vec4 rgbToLMS0;
    vec4 rgbToLMS1;
    vec4 rgbToLMS2;
    vec4 lmsToRGB0;
    vec4 lmsToRGB1;
    vec4 lmsToRGB2;
} presence;

float sstep(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float cbrtSigned(float x)
{
    return sign(x) * pow(abs(x), 1.0 / 3.0);
}

vec3 oklabOf(vec3 rgb)
{
    vec3 lms = presence.rgbToLMS0.xyz * rgb.r + presence.rgbToLMS1.xyz * rgb.g + presence.rgbToLMS2.xyz * rgb.b;
    vec3 q = vec3(cbrtSigned(lms.x), cbrtSigned(lms.y), cbrtSigned(lms.z));
    return vec3(0.2104542553 * q.x + 0.7936177850 * q.y - 0.0040720468 * q.z,
                1.9779984951 * q.x - 2.4285922050 * q.y + 0.4505937099 * q.z,
                0.0259040371 * q.x + 0.7827717662 * q.y - 0.8086757660 * q.z);
}

vec3 rgbOf(vec3 lab)
{
    vec3 q = vec3(lab.x + 0.3963377774 * lab.y + 0.2158037573 * lab.z,
                  lab.x - 0.1055613458 * lab.y - 0.0638541728 * lab.z,
                  lab.x - 0.0894841775 * lab.y - 1.2914855480 * lab.z);
    vec3 lms = q * q * q;
    return presence.lmsToRGB0.xyz * lms.x + presence.lmsToRGB1.xyz * lms.y + presence.lmsToRGB2.xyz * lms.z;
}

bool inside(float L, vec2 hue, float chroma, float top)
{
    vec3 rgb = rgbOf(vec3(L, hue * chroma));
    return all(greaterThanEqual(rgb, vec3(-0.000001))) && all(lessThanEqual(rgb, vec3(top + 0.000001)));
}

float ease(float x, float knee)
{
    return x <= knee ? x : knee + (1.0 - knee) * tanh((x - knee) / (1.0 - knee));
}

void main()
{
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(g, imageSize(print))))
        return;
    vec4 pixel = imageLoad(print, g);
    vec3 rgb = max(pixel.rgb, vec3(0.0));
    vec3 lab = oklabOf(rgb);
    float L = lab.x;
    float chroma = length(lab.yz);
    if (L <= 0.00001 || chroma <= 0.000001)
        return;
    vec2 hue = lab.yz / chroma;
    float top = max(1.0, max(rgb.r, max(rgb.g, rgb.b)));

    // The gamut's chroma limit at this lightness and hue.
    float lo = 0.0, hi = 0.6;
    for (int i = 0; i < 16; ++i) {
        float mid = 0.5 * (lo + hi);
        if (inside(L, hue, mid, top))
            lo = mid;
        else
            hi = mid;
    }
    float cMax = max(lo, chroma);
    float r = chroma / cMax;

    float v = presence.amounts.x;
    float factor;
    if (v > 0.0) {
        float angle = degrees(atan(lab.z, lab.y));
        float skin = 1.0 - sstep(18.0, 40.0, abs(angle - 55.0));
        factor = 1.0 + v * 1.4 * (1.0 - r) * (1.0 - r) * (1.0 - 0.6 * skin);
    } else {
        factor = max(1.0 + v * (0.35 + 0.65 * r), 0.0);
    }
    factor *= max(1.0 + presence.amounts.y, 0.0);

    float wanted = chroma * factor;
    float c = wanted > chroma ? max(ease(wanted / cMax, 0.8) * cMax, chroma) : wanted;
    imageStore(print, g, vec4(max(rgbOf(vec3(L, hue * c)), vec3(0.0)), pixel.a));
}
