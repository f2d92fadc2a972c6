#pragma once
// The two names of each print control: the photographic one and the darkroom
// one, for the two control vocabularies the user can choose between. Plain
// data, so widget-free code (history labels) shares them with the controls.

struct ControlNames {
    const char *photographic;
    const char *darkroom;

    const char *chosen(bool darkroomVocabulary) const { return darkroomVocabulary ? darkroom : photographic; }
};

namespace printcontrols {

inline constexpr ControlNames brightness{"Brightness", "Midtone density"};
inline constexpr ControlNames density{"Print exposure", "Density"};
inline constexpr ControlNames contrast{"Contrast", "Grade"};
inline constexpr ControlNames shadowGrade{"Shadow contrast", "Shadow grade"};
inline constexpr ControlNames highlightGrade{"Highlight contrast", "Highlight grade"};
inline constexpr ControlNames shadows{"Shadows", "Shadow density"};
inline constexpr ControlNames highlights{"Highlights", "Highlight density"};
inline constexpr ControlNames toe{"Blacks", "Toe"};
inline constexpr ControlNames shoulder{"Whites", "Shoulder"};
inline constexpr ControlNames toeWidth{"Blacks range", "Toe reach"};
inline constexpr ControlNames shoulderWidth{"Whites range", "Shoulder reach"};
inline constexpr ControlNames snap{"Midtone contrast", "Snap"};
inline constexpr ControlNames yellowFilter{"Temperature", "Yellow filter"};
inline constexpr ControlNames magentaFilter{"Tint", "Magenta filter"};
inline constexpr ControlNames preflash{"Highlight protection", "Pre-flash"};
// A local mask's dodge and burn controls.
inline constexpr ControlNames localBrightness{"Brightness", "Exposure"};
inline constexpr ControlNames localContrast{"Contrast", "Local grade"};

} // namespace printcontrols
