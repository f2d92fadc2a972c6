/*
 * Holds plain settings with their defaults and no processing code; a default GlowLook has only
 * bloom enabled.
 */
#pragma once
// Bloom, glow and halation laid on the finished picture; also the effects of
// the video look.

#include <string>

struct GlowLook {
    struct Bloom {
        bool enabled = true;
        double amount = 100;
        double size = 45;
        double threshold = 80;
        double softness = 100;
        std::string blend = "lighten"; // "lighten", "screen" or "add"
        double haze = 0;

        bool operator==(const Bloom &) const = default;
    };
    struct Glow {
        bool enabled = false;
        double amount = 30;
        double size = 40;
        double threshold = 50;

        bool operator==(const Glow &) const = default;
    };
    // Colour weights with red strongest, so the default is a reddish orange.
    struct Tint {
        double r = 1;
        double g = 0.3;
        double b = 0.05;

        bool operator==(const Tint &) const = default;
    };
    struct Halation {
        bool enabled = false;
        double amount = 40;
        double size = 52;
        double threshold = 83;
        Tint tint;
        bool haloOnly = false;

        bool operator==(const Halation &) const = default;
    };

    Bloom bloom;
    Glow glow;
    Halation halation;

    // Compares every member exactly, including the settings of disabled parts: two looks that
    // differ only in the amount of a glow that is off are unequal.
    bool operator==(const GlowLook &) const = default;
};
