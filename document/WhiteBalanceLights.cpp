/*
 * Maps a reference light's name to numbers through two separate tables: a temperature for eight
 * names, and a full white point for four of them. Their temperatures differ slightly, as with D50
 * at 5003 and 5001.8 K, so one cannot stand in for the other.
 */
#include "document/WhiteBalanceLights.h"

#include <map>

double lightTemperature(const std::string &light)
{
    static const std::map<std::string, double> table{
        {"D50", 5003}, {"D55", 5503},    {"D65", 6504},      {"BB3200", 3200},
        {"T", 2856},   {"TH-KG3", 3400}, {"TH-KG3-L", 3400}, {"K75P", 5400},
    };
    const auto found = table.find(light);
    // The fallback equals the D55 entry.
    return found != table.end() ? found->second : 5503;
}

std::optional<FixedLight> fixedLight(const std::string &light)
{
    if (light == "D50")
        return FixedLight{5001.8f, 9.601f, {0.34567f, 0.35850f}};
    if (light == "D55")
        return FixedLight{5501.5f, 10.011f, {0.33242f, 0.34743f}};
    if (light == "D65")
        return FixedLight{6503.01f, 9.786f, {0.31271f, 0.32902f}};
    if (light == "BB3200")
        return FixedLight{3186.04f, -0.403f, {0.42336f, 0.39895f}};
    return std::nullopt;
}
