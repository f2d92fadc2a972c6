/*
 * Builds the steps of the photo editor's tour in the order in which they are shown. Small lambdas
 * wrap the callbacks of TourWindow, and step and filmStep turn a title, a text, a target and a
 * preparation into a Step. The callbacks do not run while the list is built, but when the overlay
 * opens a step. Opening one first picks the edit, then runs the step's own preparation, and only
 * then looks up the target. Because Back revisits steps, those around the browsing part set the
 * view they need themselves.
 */
#include "ui/tours/WalkthroughSteps.h"

namespace walkthrough {

namespace {

// The texts are rich text, so a literal ampersand or greater-than sign in them is written as an
// HTML entity. Titles are plain text and do not go through here.
QString rich(const char *text)
{
    // Decoded as UTF-8 because the texts hold characters such as › and •; read as Latin-1, each
    // would turn into three wrong ones.
    return QString::fromUtf8(text);
}

} // namespace

// Takes w by reference but copies it into the lambdas, so the returned steps do not need the
// caller's object to stay alive. What its callbacks refer to must still last as long as the tour.
std::vector<Step> stillsTourSteps(const TourWindow &w)
{
    auto anchor = [w](const char *key) -> std::function<QWidget *()> {
        // Looked up each time the step opens, not when the list is built. Without an anchor
        // callback the target is null and the card is centred. Only the pointer key is stored, so
        // the string must live as long as the steps, as literals do.
        return [w, key]() -> QWidget * { return w.anchor ? w.anchor(QLatin1String(key)) : nullptr; };
    };
    auto browse = [w](bool on) {
        // A window that gives no callback for this skips the call and the step still opens. Both
        // arguments get the same flag.
        if (w.setBrowsing)
            w.setBrowsing(on, on);
    };
    auto filterBar = [w](bool shown) {
        if (w.showFilterBar)
            w.showFilterBar(shown);
    };
    // Every step says which edit the picture shows while it is open: the
    // steps on Film Edit's controls show Film Edit, the others the edit the
    // picture was in, so going on or back from a film step returns to it.
    auto step = [w](const char *title, const char *text, std::function<QWidget *()> target = {},
                    std::function<void()> prepare = {}, bool logo = false, bool film = false) {
        // Wraps the step's own preparation, so even a step given none still sets the edit when it
        // opens.
        auto inEdit = [w, film, prepare = std::move(prepare)] {
            if (w.showFilmEdit)
                w.showFilmEdit(film);
            if (prepare)
                prepare();
        };
        // The values follow the order of Step's fields; a field added in the middle of Step would
        // shift them.
        return Step{QString::fromUtf8(title), rich(text), std::move(target), logo, std::move(inEdit)};
    };
    auto filmStep = [step](const char *title, const char *text, std::function<QWidget *()> target) {
        // The empty braces mean no preparation of its own, so a film step only switches to Film
        // Edit; the last argument is film.
        return step(title, text, std::move(target), {}, false, true);
    };

    // The position in this list is the index that showStep takes, counted from 0: index 15 opens
    // "Browse your photos". Inserting a step shifts the later ones, also for a test switch that
    // names an index.
    std::vector<Step> steps;
    // No target, so no hole is cut and the card, here with the logo, sits in the middle of the
    // window.
    steps.push_back(
        step("Welcome to Halvex",
             "Halvex develops your RAW photos the way film works: the light exposes a real film stock, "
             "the film is developed, and then it is printed on paper or scanned at a lab.<br><br>This "
             "quick tour shows you around and takes about two minutes. Skip it any time; it is always "
             "in <b>Help › Walkthrough</b>.",
             {}, {}, true));
    // The callables for the docks serve as targets directly. If the dock is hidden or floats in a
    // window of its own, the card is centred instead.
    steps.push_back(
        step("Your folders",
             "Pick a folder here to see its pictures, or press <b>Ctrl+O</b>, or drag pictures onto the "
             "window.<br><br>Editing never changes your pictures: edits live in a small <b>.halvex</b> "
             "file beside each picture, so they travel with it. Ratings and other metadata you save go "
             "into a RAW file's <b>.xmp</b> sidecar, or into the file itself for DNGs and JPEGs.",
             w.foldersDock));
    steps.push_back(
        step("The filmstrip",
             "Every picture in the folder. Click one to open it. Right-click for Export, Sync Settings, "
             "Merge to HDR and Show in ORVIK. Press <b>G</b> for a grid of the whole folder.",
             w.filmstripDock));
    // The doubled backslash is C++ escaping; the card shows a single one.
    steps.push_back(
        step("Your picture",
             "The picture as it develops, updating as you work.<br><br><b>Ctrl+0</b> fits it to the "
             "window, <b>Ctrl+Alt+0</b> zooms to 100%, <b>Ctrl+L</b> opens the loupe, and <b>\\</b> "
             "flips between before and after.",
             w.pictureArea));
    // Still an ordinary step. Next from here makes the first switch, showFilmEdit(true), before
    // the film control is looked up.
    steps.push_back(
        step("RAW Edit or Film Edit",
             "<b>RAW Edit</b>, where pictures open, works on the digital file like an ordinary RAW "
             "editor, with no film. <b>Film Edit</b> runs the picture through film and paper. Switch "
             "any time.<br><br>The two edits are separate, each with its own settings, masks, lens "
             "corrections and border included; only the crop and spot fixes are shared. <b>Same in RAW "
             "Edit and Film Edit</b> in Lens Corrections gives both the same lens corrections.",
             anchor("modes")));
    // First of five film steps in a row. Kept together, they change the edit only on entering and
    // leaving the run, not between one step and the next.
    steps.push_back(
        filmStep("Film Edit starts on Kodak Gold 200",
             "Pictures open in RAW Edit. Film Edit starts on Kodak Gold 200, scanned the way a lab's "
             "Fujifilm Frontier SP3000 scans it.<br><br>Change the film in the <b>Film &amp; Paper</b> "
             "panel; <b>Print on paper</b> prints it in the darkroom instead, or choose another lab "
             "scanner. New pictures open in Film Edit or on another film through <b>Presets › New "
             "Pictures Open With</b>, or <b>File › Settings</b>.",
             anchor("film")));
    // Has to stay a filmStep: as a plain step it would explain Negative Exposure over a picture in
    // RAW Edit or whatever edit was open before.
    steps.push_back(
        filmStep("If a film picture looks bright",
             "In Film Edit <b>Negative Exposure</b> is set automatically, the way a light meter sets a "
             "camera: middle tones toward middle gray, stopping before the brightest parts run past "
             "what the film holds. So some pictures come out brighter than you expect.<br><br>Negative "
             "Exposure is how much light the film got: less gives deeper shadows, richer colour and "
             "held highlights, and moving it turns the automatic setting off. <b>Print exposure</b> "
             "(<b>Density</b> in darkroom wording) in <b>The Print (Curves+)</b> makes the finished "
             "picture darker or lighter and keeps the film's look. For brightness alone, use Print "
             "exposure.",
             anchor("exposure")));
    steps.push_back(
        filmStep("Coupler amount",
             "Colour film's DIR couplers hold back neighbouring layers and the area around dense "
             "spots.<br><br>More gives richer, purer colour and crisper edges; less gives softer, more "
             "muted colour and gentler edges. <b>1</b> is the film as made and <b>0</b> turns the effect "
             "off. <b>Coupler diffusion</b> sets how far the effect spreads; try between 0.5 and 1.5.",
             anchor("couplers")));
    steps.push_back(
        filmStep("Film Character",
             "What makes it look like a real negative: <b>grain</b> (its amount, size and how it "
             "changes with tone), <b>halation</b> (the red glow around bright lights), scatter and the "
             "couplers. Reset Film Character puts the film's values back.",
             anchor("character")));
    // Last of the film run: Next calls showFilmEdit(false), and Back from "Presets" calls
    // showFilmEdit(true) again before the grain button is looked up.
    steps.push_back(
        filmStep("Grain on or off, in one click",
             "Film grain comes with every film stock. To turn it on or off at any time, click the "
             "<b>Grain</b> button at the top of the panels, beside the mask tools: lit up is on. Its "
             "amount and size are in <b>Film Character</b>. Grain is part of Film Edit; RAW Edit has "
             "none.",
             anchor("grain")));
    steps.push_back(
        step("Presets",
             "Ready-made looks by kind:<br>• <b>Lab scans</b> and <b>Dynamic</b>: the 90s drugstore "
             "lab, scanned or printed; Dynamic ones set the exposure per picture.<br>• <b>Film "
             "looks</b>: Portra 400, Kodachrome, Ektachrome slides, Aerochrome infrared, CineStill "
             "cinema film.<br>• <b>Moods</b>: Midwest emo, Magic pastel, Palm Springs, Gen-X soft club; "
             "Film versions go through film, RAW versions stay digital.<br>• <b>Color grades</b>: looks "
             "inspired by the movies Her, Joker, Fury Road and Moonlight, laid over your film.<br><br>"
             "Rest the pointer on one to preview it, click to apply it, and <b>Save</b> keeps your own.",
             anchor("presets")));
    steps.push_back(
        step("Tighten the curve",
             "In <b>The Print (Curves+)</b>, the <b>Tighten</b> button sets the black and white points "
             "from the histogram behind the curve, moving the curve's two ends in to where the picture's "
             "tones start.<br><br>It works on the chosen channel (RGB, Red, Green, Blue or Luma), keeps "
             "your added points, and the <b>↺</b> beside it puts the curve back.",
             anchor("tighten")));
    steps.push_back(
        step("Skin Tone",
             "Evens out blotchy skin only; under the <b>Color</b> tab, in both edits.<br>• 1: the "
             "eyedropper, then a click on skin.<br>• 2: <b>Hue uniformity</b>, <b>Saturation "
             "uniformity</b> and <b>Lightness uniformity</b>.<br>• 3: <b>Range</b> sets how much counts "
             "as skin; narrow it to spare lips and clothes.",
             anchor("skin")));
    // Like the steps before it, this one leaves browsing as it finds it and relies on the next
    // step to have switched it off on the way back.
    steps.push_back(
        step("The tool tabs",
             "<b>All</b> shows every panel; <b>Film</b>, <b>Crop</b>, <b>Color</b>, <b>Light</b> and "
             "<b>Presets</b> show only their own. Drag the tabs into any order; Halvex remembers "
             "it.<br><br>The <b>+</b> beside the tabs makes a user panel: its panels for RAW Edit and "
             "for Film Edit, their order, a name and a colour. Your user panels are in the <b>▾</b> menu "
             "beside it.",
             anchor("tabs")));
    // Back from the next step arrives with browsing on, so this step switches it off before its
    // target is looked up. That also serves the earlier steps when Back goes on from here.
    steps.push_back(
        step("Arrange your panels",
             "Make the Develop side yours:<br>• Turn on <b>Rearrange panels</b>, then drag any panel's "
             "title up or down. <b>Original order</b> puts them back.<br>• <b>Solo mode</b> keeps one "
             "panel open at a time.<br>• Right-click a panel's title for Expand All and Collapse All, or "
             "<b>Panel Color</b> to give it a color of its own, so the panels you use most stand "
             "out.<br>• Drag the whole Develop, Folders or Filmstrip panel by its title bar to another "
             "side of the window, or out as its own window. <b>F8</b> hides the Develop panel.",
             anchor("options"), [browse] { browse(false); }));
    steps.push_back(
        step("Browse your photos",
             "Press <b>B</b> (or <b>Browse</b> at the top) to flip through a folder at full size, as "
             "fast as you press the arrow keys, without opening each picture to edit.<br><br><b>F</b> "
             "fills the screen, <b>G</b> shows a grid, and <b>E</b> or a double-click opens the picture "
             "in Edit. Pictures you have edited show a green <b>EDITED</b> badge.",
             w.pictureArea, [browse, filterBar] {
                 // Back from "Search and filters" arrives with the filter bar open, so it is
                 // closed here.
                 filterBar(false);
                 browse(true);
             }));
    steps.push_back(
        step("Search and filters",
             "Type in the filmstrip's search box: words, or fields like <b>rating&gt;=4</b>, "
             "<b>iso:100-800</b> or <b>camera:x100</b>.<br><br>Or click <b>Filters</b> (Ctrl+Shift+F) "
             "for rules here at the top: pick a field, how it compares, and a value. Every list narrows "
             "as you type and shows how many pictures have each value. Stack as many rules as you like "
             "and match all or any. <b>Keywords</b> shows your keyword tree, and <b>Collections</b> "
             "keeps a set of rules to use again.",
             w.filterBar, [browse, filterBar] {
                 browse(true);
                 // The bar is this step's target: unless it is visible when measured, targetRect
                 // returns an empty rectangle and no hole is cut.
                 filterBar(true);
             }));
    steps.push_back(
        step("Info and metadata",
             "<b>I</b> shows a picture's information. Type in any field (title, caption, keywords, "
             "people, place, and ORVIK's fields like category and film) and it is saved when you leave "
             "it. Choose several pictures in the filmstrip and a change goes to all of them.<br><br>"
             "Keys: <b>0</b> to <b>5</b> stars, <b>X</b> rejects, <b>6</b> to <b>9</b> a color label. In "
             "the filmstrip, <b>Stacks</b> shows a RAW and its camera JPEG as one, and right-click › "
             "<b>Rename</b> renames pictures together, their sidecars and edits with them.",
             w.infoPanel, [browse, filterBar, w] {
                 filterBar(false);
                 browse(true);
                 // The info panel is the target and has to be visible to get a hole. Without this
                 // callback the panel stays as it is.
                 if (w.setInfoShown)
                     w.setInfoShown(true);
             }));
    // Nothing is pointed at, but the preparation still matters: it puts the browsing view behind
    // the card also when Back comes from the help step, which switches browsing off.
    steps.push_back(
        step("Working with ORVIK",
             "If you have <b>ORVIK</b>, Corvane Studio's photo library, the two work as one: Halvex "
             "reads and writes metadata exactly as ORVIK does, inside the file or in a RAW's "
             "<b>.xmp</b> sidecar. Neither overwrites the other's change: when the same field changed in "
             "both, you choose which to keep.<br><br>Saving metadata uses ORVIK's ExifTool, so ORVIK "
             "must be installed for it; without ORVIK, browsing, search and filters still work.",
             {}, [browse, filterBar] {
                 filterBar(false);
                 browse(true);
             }));
    // Ends the browsing part of the tour. The filter bar needs no call here, since the step before
    // has closed it.
    steps.push_back(
        step("Help notes, on or off",
             "Not sure what a slider does? Click <b>? Help</b> in the toolbar at the top, next to "
             "<b>RAW / Lab</b>. A small yellow <b>?</b> appears beside every slider and switch: click "
             "one for a short note on what it does and how to use it. Click <b>? Help</b> again to hide "
             "them all. It stays the way you leave it.",
             w.helpButton, [browse] { browse(false); }));
    // The defaults apply: no target, so a centred card, and no preparation beyond the call that
    // sets the edit.
    steps.push_back(
        step("When you're done",
             "• <b>Ctrl+E</b> exports.<br>• <b>Ctrl+Shift+C</b> and <b>Ctrl+Shift+V</b> copy and paste "
             "settings between pictures.<br>• <b>Ctrl+Z</b> undoes, and Edit › Snapshots saves versions "
             "to come back to.<br>• <b>Help › Keyboard Shortcuts</b> lists every key, and you can change "
             "them."));
    // Has to stay last: showStep unticks the box on the final step, and the text counts on that
    // when it says the tour won't come up by itself anymore.
    steps.push_back(
        step("You're all set",
             "Open a folder and get to editing. This tour won't come up by itself anymore unless you "
             "tick the box below. It is always in <b>Help › Walkthrough</b>.",
             {}, {}, true));
    return steps;
}

} // namespace walkthrough
