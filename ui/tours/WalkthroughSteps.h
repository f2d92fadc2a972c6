#pragma once
// The 22 steps of the stills editor's tour. The main window hands in what
// the steps point at and the view changes they make, so the list is built
// (and tested) without a main window.

#include "ui/tours/WalkthroughOverlay.h"

#include <functional>
#include <vector>

namespace walkthrough {

// What the tour needs of the main window. Any member may be empty: its steps
// then point at nothing or change nothing.
struct TourWindow {
    std::function<QWidget *()> foldersDock;
    std::function<QWidget *()> filmstripDock;
    std::function<QWidget *()> pictureArea; // the stacked canvas, grid and browse view
    std::function<QWidget *()> filterBar;
    std::function<QWidget *()> infoPanel;                // the browse view's
    std::function<QWidget *()> helpButton;               // the toolbar's "? Help"
    std::function<QWidget *(const QString &key)> anchor; // the develop panel's, revealed
    std::function<void(bool browsing, bool openBrowsed)> setBrowsing;
    std::function<void(bool shown)> showFilterBar;
    std::function<void(bool shown)> setInfoShown;
    // The steps on Film Edit's controls show the picture in Film Edit (true);
    // the others put back the edit it was in (false).
    std::function<void(bool film)> showFilmEdit;
};

std::vector<Step> stillsTourSteps(const TourWindow &window);

} // namespace walkthrough
