// Local adjustments of the open picture: gradients and masks with their
// starting values, the selection, brush strokes, object points, the smart
// vignette and the mask view settings.

#include "document/Document.h"

#include "platform/AppSettings.h"
#include "recipe/RecipeJson.h"

#include <algorithm>

namespace {

// Edits here work on a copy of look.recipe, which goes to setRecipe either directly or through
// performPrepared as a named history step. selectedMask ties the methods together: adding
// something selects it, and brush strokes and object points go to the mask with that id. A new
// mask is selected before its recipe is handed over, and the old selection returns if the recipe
// is refused. The smart vignette is an object mask marked by its role, which takes brush strokes
// while smartVignetteEditing is on. The remaining setters change only tool and view state.
void makeHighlightLayer(LocalMask &m)
{
    m.effect = "highlights";
    m.stops = 0;
    m.recovery = -50;
}

QString shapeTitle(int shape)
{
    switch (shape) {
    case LocalMask::Oval:
        return QStringLiteral("Oval");
    case LocalMask::Gradient:
        return QStringLiteral("Gradient");
    case LocalMask::Brush:
        return QStringLiteral("Brush");
    default:
        return QStringLiteral("Polygon");
    }
}

// Any kind other than the three named is titled "Object".
QString aiKindTitle(const std::string &kind)
{
    if (kind == "subject")
        return QStringLiteral("Subject");
    if (kind == "people")
        return QStringLiteral("People");
    if (kind == "sky")
        return QStringLiteral("Sky");
    return QStringLiteral("Object");
}

std::string numbered(const QString &title, std::size_t number)
{
    return QStringLiteral("%1 %2").arg(title).arg(number).toStdString();
}

} // namespace

// The lambda holds prepared by reference, so it must run before this method returns. The result of
// setRecipe is dropped; callers that need to know of a refusal look at the recipe afterwards.
void Document::performPrepared(const std::string &label, const Recipe &prepared)
{
    history->perform(label, [this, &prepared] { setRecipe(prepared); });
}

// Turns fractions of the shown frame into picture coordinates. With a 3000 by 2000 output, (0.5,
// 0.3) becomes (1500, 600) and then goes through toSource. Without a map, or with an identity map,
// the points come back as they are.
std::vector<PointD> Document::toPicturePoints(std::vector<PointD> points) const
{
    if (!geometryMap || geometryMap->identity)
        return points;
    for (PointD &p : points)
        p = geometryMap->toSource(PointD{p.x * geometryMap->outputWidth, p.y * geometryMap->outputHeight});
    return points;
}

void Document::setMaskOverlay(bool on)
{
    if (!maskTools.setOverlay(on))
        return;
    scheduleRender();
    announce(Area::View);
}

void Document::setMaskOverlayColor(const QColor &colour)
{
    if (!maskTools.setOverlayColour(colour))
        return;
    scheduleRender();
    announce(Area::View);
}

void Document::setHideMaskLines(bool on)
{
    if (!maskTools.setLinesHidden(on))
        return;
    // With its lines hidden a mask cannot stay selected; selectMask keeps the other half of this
    // rule by showing the lines again.
    if (on)
        selectedMask.clear();
    announce(Area::View);
}

void Document::setBrushSize(double size)
{
    maskTools.setBrushSize(size);
    announce(Area::View);
}

void Document::setBrushFlow(double flow)
{
    maskTools.setBrushFlow(flow);
}

void Document::setBrushDensity(double density)
{
    maskTools.setBrushDensity(density);
}

void Document::setBrushErase(bool on)
{
    brushErase = on;
    announce(Area::View);
}

void Document::selectMask(const std::string &id)
{
    if (id == selectedMask)
        return;
    selectedMask = id;
    // A refused edit's note speaks of the mask selected when it was made.
    clearEditLimit();
    // Clearing the selection passes an empty id, which leaves the hidden state of the lines alone.
    if (!id.empty())
        maskTools.setLinesHidden(false);
    scheduleRender();
    announce(Area::View);
}

void Document::clearMaskSelection()
{
    brushErase = false;
    selectMask(std::string());
    // selectMask returns early when nothing was selected, so the change to brushErase needs its
    // own announcement.
    announce(Area::View);
}

// The smart vignette is itself an object mask, so this steps aside while it is being edited: the
// same selected mask is then answered by selectedBrushMask instead. The pointer leads into
// look.recipe.masks and must not be kept across a change of the recipe.
const LocalMask *Document::selectedObjectMask() const
{
    if (selectedMask.empty() || maskTools.linesHidden() || smartVignetteEditing)
        return nullptr;
    for (const LocalMask &m : look.recipe.masks)
        if (m.id == selectedMask && m.shape == LocalMask::Ai && m.aiKind == "object" && m.enabled)
            return &m;
    return nullptr;
}

const LocalMask *Document::selectedBrushMask() const
{
    if (selectedMask.empty() || maskTools.linesHidden())
        return nullptr;
    for (const LocalMask &m : look.recipe.masks) {
        if (m.id != selectedMask || !m.enabled)
            continue;
        if (m.shape == LocalMask::Brush || (smartVignetteEditing && m.role == "vignette"))
            return &m;
    }
    return nullptr;
}

const LocalMask *Document::findSmartVignette() const
{
    for (const LocalMask &m : look.recipe.masks)
        if (m.role == "vignette")
            return &m;
    return nullptr;
}

void Document::addGradient(bool oval)
{
    Recipe r = look.recipe;
    // Eight gradients is the limit, ovals included; a ninth request does nothing.
    if (r.exposureGradients.size() >= 8)
        return;
    ExposureGradient g;
    g.id = newId();
    // Both shapes share one count, so an oval added after a single gradient is named "Oval 2".
    g.name =
        numbered(oval ? QStringLiteral("Oval") : QStringLiteral("Gradient"), r.exposureGradients.size() + 1);
    g.exposureEV = -1;
    g.enabled = true;
    g.feather.reset();
    g.inverted.reset();
    std::vector<PointD> points;
    if (oval) {
        points = {{0.5, 0.5}, {0.75, 0.5}, {0.5, 0.75}};
        g.shape = 1;
    } else {
        points = {{0.5, 0.3}, {0.5, 0.55}};
        // A straight gradient is marked by having no shape value at all, where an oval has 1.
        g.shape.reset();
    }
    points = toPicturePoints(std::move(points));
    g.pointCount = int(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        g.points[i] = points[i];
    r.exposureGradients.push_back(g);
    const std::string before = selectedMask;
    selectedMask = g.id;
    maskTools.setLinesHidden(false);
    // The selection was moved first so that whatever setRecipe sets off already finds the new
    // gradient selected.
    if (!setRecipe(r))
        selectedMask = before;
}

void Document::addMask(int shape, bool highlightLayer, bool wholeFrame)
{
    Recipe r = look.recipe;
    LocalMask m;
    m.id = newId();
    // A shape number outside the range is moved to its nearest end, Polygon or Brush.
    m.shape = std::clamp(shape, int(LocalMask::Polygon), int(LocalMask::Brush));
    // Highlight layers and ordinary masks are numbered apart, but shapes are not: with two
    // ordinary masks present, a new oval becomes "Oval 3".
    const std::size_t alike =
        std::size_t(std::count_if(r.masks.begin(), r.masks.end(), [&](const LocalMask &o) {
            return o.isHighlightLayer() == highlightLayer;
        }));
    m.name = numbered(wholeFrame ? QStringLiteral("Layer") : shapeTitle(m.shape), alike + 1);
    switch (m.shape) {
    case LocalMask::Polygon:
        m.points = {{0.35, 0.35}, {0.65, 0.35}, {0.65, 0.65}, {0.35, 0.65}};
        break;
    case LocalMask::Oval:
        m.points = {{0.5, 0.5}, {0.72, 0.5}, {0.5, 0.72}};
        break;
    case LocalMask::Gradient:
        m.points = {{0.5, 0.1}, {0.5, 0.5}};
        break;
    // A brush mask starts without points, since its area comes from the strokes painted later.
    default:
        m.stops = -0.5;
        m.feather = 0.01;
        break;
    }
    if (wholeFrame) {
        // A polygon well outside the frame covers it whatever the crop.
        m.points = {{-1, -1}, {2, -1}, {2, 2}, {-1, 2}};
        m.feather = 0;
    } else {
        m.points = toPicturePoints(std::move(m.points));
    }
    // Must follow the switch, because it overrides the starting stops: a brush's -0.5 becomes 0
    // and recovery does the work at -50.
    if (highlightLayer)
        makeHighlightLayer(m);
    r.masks.push_back(m);
    const std::string before = selectedMask;
    selectedMask = m.id;
    maskTools.setLinesHidden(false);
    if (!setRecipe(r))
        selectedMask = before;
}

void Document::addAiMask(const std::string &kind, bool highlightLayer)
{
    Recipe r = look.recipe;
    LocalMask m;
    m.id = newId();
    m.shape = LocalMask::Ai;
    m.aiKind = kind;
    m.feather = 0;
    m.stops = kind == "sky" ? 0.4 : -0.3;
    // Counts only masks of the same kind and layer type, so a first sky next to two subjects is
    // "Sky 1".
    const std::size_t alike =
        std::size_t(std::count_if(r.masks.begin(), r.masks.end(), [&](const LocalMask &o) {
            return o.aiKind == kind && o.isHighlightLayer() == highlightLayer;
        }));
    m.name = numbered(aiKindTitle(kind), alike + 1);
    if (highlightLayer)
        makeHighlightLayer(m);
    r.masks.push_back(m);
    const std::string before = selectedMask;
    selectedMask = m.id;
    maskTools.setLinesHidden(false);
    // So the user sees what the model found.
    const bool overlay = maskTools.overlay();
    maskTools.setOverlay(true);
    performPrepared(highlightLayer ? "Add AI Layer" : "Add AI Mask", r);
    // performPrepared reports nothing back, so success is read from the recipe: the last mask must
    // carry the new id. Otherwise both the selection and the overlay setting are put back.
    if (look.recipe.masks.empty() || look.recipe.masks.back().id != m.id) { // refused
        selectedMask = before;
        maskTools.setOverlay(overlay);
    }
}

void Document::addSmartVignette()
{
    // There is one smart vignette per picture; asking again selects the existing one and leaves
    // the recipe and history alone.
    if (const LocalMask *existing = findSmartVignette()) {
        selectedMask = existing->id;
        smartVignetteEditing = false;
        announce(Area::Look | Area::View);
        return;
    }
    Recipe r = look.recipe;
    LocalMask m;
    m.id = newId();
    m.name = "Smart Vignette";
    m.shape = LocalMask::Ai;
    m.aiKind = "object";
    m.role = "vignette";
    m.inverted = true;
    m.stops = 0.8;
    m.feather = 0.12;
    r.masks.push_back(m);
    const std::string before = selectedMask;
    selectedMask = m.id;
    smartVignetteEditing = false;
    maskTools.setLinesHidden(false);
    performPrepared("Add Smart Vignette", r);
    if (look.recipe.masks.empty() || look.recipe.masks.back().id != m.id)
        selectedMask = before; // refused
}

void Document::removeSmartVignette()
{
    Recipe r = look.recipe;
    std::erase_if(r.masks, [](const LocalMask &m) { return m.role == "vignette"; });
    smartVignetteEditing = false;
    performPrepared("Remove Smart Vignette", r);
}

// Selecting the vignette is what lets strokes reach it, since the brush methods go by
// selectedMask. Switching off keeps the selection.
void Document::setSmartVignetteEditing(bool on)
{
    smartVignetteEditing = on;
    if (on)
        if (const LocalMask *v = findSmartVignette())
            selectedMask = v->id;
    announce(Area::View);
}

void Document::addObjectPoint(PointD point, bool include)
{
    Recipe r = look.recipe;
    for (LocalMask &m : r.masks) {
        if (m.id != selectedMask || m.shape != LocalMask::Ai || m.aiKind != "object")
            continue;
        // Points that had no label count as included.
        m.labels.resize(m.points.size(), 1);
        m.points.push_back(point);
        m.labels.push_back(include ? 1 : 0);
    }
    performPrepared(include ? "Add to Object" : "Leave Out of Object", r);
}

void Document::removeGradient(const std::string &id)
{
    Recipe r = look.recipe;
    std::erase_if(r.exposureGradients, [&](const ExposureGradient &g) { return g.id == id; });
    // A removed id must not stay selected, so it is cleared before the new recipe goes in.
    if (selectedMask == id)
        selectedMask.clear();
    setRecipe(r);
}

void Document::removeMask(const std::string &id)
{
    Recipe r = look.recipe;
    std::erase_if(r.masks, [&](const LocalMask &m) { return m.id == id; });
    if (selectedMask == id)
        selectedMask.clear();
    setRecipe(r);
}

// The stroke takes size, flow and density as they are now; later changes to the brush affect the
// next stroke only. The point is stored as given, without toPicturePoints.
void Document::startBrushStroke(PointD point, bool erase)
{
    Recipe r = look.recipe;
    bool painted = false;
    for (LocalMask &m : r.masks) {
        if (m.id != selectedMask ||
            !(m.shape == LocalMask::Brush || (smartVignetteEditing && m.role == "vignette")))
            continue;
        BrushStroke s;
        s.points = {point};
        s.radius = maskTools.brushSize();
        s.erase = erase;
        s.flow = maskTools.brushFlow();
        s.density = maskTools.brushDensity();
        m.strokes.push_back(std::move(s));
        painted = true;
    }
    if (painted)
        setRecipe(r);
}

// Lengthens the last stroke, so startBrushStroke must have come first. A mask without strokes is
// skipped, because back() needs at least one, and with no match setRecipe is not called.
void Document::extendBrushStroke(PointD point)
{
    Recipe r = look.recipe;
    bool painted = false;
    for (LocalMask &m : r.masks) {
        if (m.id != selectedMask || m.strokes.empty() ||
            !(m.shape == LocalMask::Brush || (smartVignetteEditing && m.role == "vignette")))
            continue;
        m.strokes.back().points.push_back(point);
        painted = true;
    }
    if (painted)
        setRecipe(r);
}
