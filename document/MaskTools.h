#pragma once
// The masks' tools as the user left them, kept in the settings between
// runs: the overlay that tints the selected mask and its colour, whether
// the masks' lines are hidden, and the brush's size, flow and density.

#include <QColor>

class MaskTools {
public:
    // Reads the stored tools; values out of range are brought in.
    void read();

    // Each setter keeps its value; the switches answer whether it changed.
    bool setOverlay(bool on);
    bool setOverlayColour(const QColor &colour); // an invalid colour changes nothing
    bool setLinesHidden(bool on);
    void setBrushSize(double size);
    void setBrushFlow(double flow);
    void setBrushDensity(double density);

    bool overlay() const { return overlayOn; }
    const QColor &overlayColour() const { return colour; }
    bool linesHidden() const { return hideLines; }
    double brushSize() const { return size; }
    double brushFlow() const { return flow; }
    double brushDensity() const { return density; }

private:
    bool overlayOn = false;
    QColor colour{255, 40, 60, 255};
    bool hideLines = false;
    double size = 0.05;
    double flow = 1;
    double density = 1;
};
