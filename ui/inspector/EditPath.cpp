// The one edit path of the panel (copy the edited recipe, change it, commit)
// with its routing to a selected mask's own look, the refresh that brings
// every control back in step, and the control factories.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The recipe's values that a mask's look stands for, laid over the recipe.
void layLookOver(Recipe &r, const MaskLook &look)
{
    // This function, lookOf and putPictureValuesBack must cover the same fields. One that is laid
    // over but not put back would carry the mask's value into the picture.
    r.clarity = look.clarity;
    r.punch = look.punch;
    r.vibrance = look.vibrance;
    r.saturation = look.saturation;
    r.colorMix = look.colorMix;
    r.colorGrade = look.colorGrade;
    r.calibration = look.calibration;
    r.effects = look.effects;
    (r.noFilm ? r.digital : r.filmBasic) = look.basic;
    (r.noFilm ? r.rawCurves : r.curves) = look.curves;
    // Only these three defringe values belong to a mask; the rest of defringe stays the picture's.
    r.defringe.edgeHalo = look.edges.edgeHalo;
    r.defringe.edgeColor = look.edges.edgeColor;
    r.defringe.edgeWidth = look.edges.edgeWidth;
}

// The reverse of layLookOver. It starts from the mask's former look, so anything in it that has no
// counterpart in the recipe survives.
MaskLook lookOf(const Recipe &r, const MaskLook &before)
{
    MaskLook look = before;
    look.clarity = r.clarity;
    look.punch = r.punch;
    look.vibrance = r.vibrance;
    look.saturation = r.saturation;
    look.colorMix = r.colorMix;
    look.colorGrade = r.colorGrade;
    look.calibration = r.calibration;
    look.effects = r.effects;
    // The choice by noFilm must match the one in layLookOver: without film the mask's basic values
    // were laid over digital and its curves over rawCurves, so they are read back from there.
    look.basic = r.noFilm ? r.digital : r.filmBasic;
    look.curves = r.noFilm ? r.rawCurves : r.curves;
    look.edges.edgeHalo = r.defringe.edgeHalo;
    look.edges.edgeColor = r.defringe.edgeColor;
    look.edges.edgeWidth = r.defringe.edgeWidth;
    return look;
}

void putPictureValuesBack(Recipe &r, const Recipe &picture)
{
    r.clarity = picture.clarity;
    r.punch = picture.punch;
    r.vibrance = picture.vibrance;
    r.saturation = picture.saturation;
    r.colorMix = picture.colorMix;
    r.colorGrade = picture.colorGrade;
    r.calibration = picture.calibration;
    r.effects = picture.effects;
    // Both pairs are restored whatever noFilm says, so it does not matter which one the look was
    // laid over.
    r.digital = picture.digital;
    r.filmBasic = picture.filmBasic;
    r.curves = picture.curves;
    r.rawCurves = picture.rawCurves;
    r.defringe.edgeHalo = picture.defringe.edgeHalo;
    r.defringe.edgeColor = picture.defringe.edgeColor;
    r.defringe.edgeWidth = picture.defringe.edgeWidth;
}

QPixmap eyedropperIcon()
{
    QPixmap pix(36, 36);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // Puts the origin in the middle of the pixmap and turns it by 45 degrees, so the shapes below
    // can be given upright around (0, 0) and still come out slanted.
    p.translate(18, 18);
    p.rotate(45);
    const QColor c(230, 230, 230);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-5, -16, 10, 9), 4, 4);
    p.drawRect(QRectF(-7, -8, 14, 3));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 2.4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRoundedRect(QRectF(-3, -5, 6, 15), 1.5, 1.5);
    p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.drawLine(QPointF(0, 10), QPointF(0, 15));
    return pix;
}

} // namespace

QToolButton *pickerButton(const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setCheckable(true);
    b->setFixedSize(30, 28);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tooltip);
    b->setIcon(QIcon(eyedropperIcon()));
    // Half the pixmap's 36 pixels, which leaves detail to spare on high-density screens.
    b->setIconSize(QSize(18, 18));
    b->setStyleSheet(
        QStringLiteral("QToolButton { background: #333; border: 1px solid #444; border-radius: 4px; }"
                       "QToolButton:hover { background: #3b3b3b; }"
                       "QToolButton:checked { background: %1; border-color: %1; }")
            .arg(theme::accentColor().name()));
    return b;
}

// The pointer leads into r.masks and lasts only as long as that list is unchanged. Null means that
// the panels edit the picture: no id is set, its mask is gone, or it is a highlight layer.
// Deleting the edited mask thus returns the panels to the picture even while the id is still set.
const LocalMask *Inspector::editedMask(const Recipe &r) const
{
    if (editedMaskId.empty())
        return nullptr;
    for (const LocalMask &m : r.masks)
        if (m.id == editedMaskId && !m.isHighlightLayer())
            return &m;
    return nullptr;
}

bool Inspector::maskEdited() const
{
    return editedMask(document.currentLook().recipe) != nullptr;
}

// Gives the recipe the controls should show: the picture's own, or a copy with the edited mask's
// look laid over it. That copy is a member which a later call may overwrite, so keep a copy, not
// the reference, across edits.
const Recipe &Inspector::editedRecipe()
{
    const Recipe &picture = document.currentLook().recipe;
    const LocalMask *mask = editedMask(picture);
    if (!mask)
        return picture;
    // Many refreshers ask for this in one refresh, so the copy is made once and reused. Outside a
    // refresh the flag stays false and each call builds it anew.
    if (refreshing && maskRecipeFresh)
        return maskRecipe;
    maskRecipe = picture;
    layLookOver(maskRecipe, mask->look);
    maskRecipeFresh = refreshing;
    return maskRecipe;
}

void Inspector::commit(const Recipe &edited)
{
    const Recipe &picture = document.currentLook().recipe;
    if (!editedMask(picture)) {
        document.setRecipe(edited);
        return;
    }
    // Splits the edited recipe in two. Say the picture's clarity is 10, the mask's 30, and the
    // slider moves to 40: the mask's look takes 40 and the picture's clarity goes back to 10.
    // Values that are not part of a look stay as edited and so change the picture.
    Recipe copy = edited;
    for (LocalMask &m : copy.masks)
        if (m.id == editedMaskId)
            m.look = lookOf(edited, m.look);
    putPictureValuesBack(copy, picture);
    document.setRecipe(copy);
}

void Inspector::edit(const std::function<void(Recipe &)> &change)
{
    // A copy, because editedRecipe may return the document's own recipe, which must change only
    // through setRecipe.
    Recipe copy = editedRecipe();
    change(copy);
    commit(copy);
}

void Inspector::refresh()
{
    refreshControls(true, Document::everyArea);
}

void Inspector::refreshAreas(Document::Areas areas)
{
    using A = Document::Area;
    // Any area besides Picture and History calls for a full refresh. Picture with History gives
    // false, and then only the controls registered for those two areas run.
    const bool whole = bool(areas & ~(Document::Areas(A::Picture) | A::History));
    refreshControls(whole, areas);
}

void Inspector::refreshControls(bool whole, Document::Areas areas)
{
    // A refresh inside a refresh (a control that edits while shown) reads the
    // Recipe anew and leaves its copy to the outer one.
    const bool outer = !refreshing;
    refreshing = true;
    maskRecipeFresh = false;
    // Resets the flags on every way out, the early return below included. Only the outermost
    // refresh does so, since an inner one would otherwise end the outer one's refreshing state too
    // soon.
    struct Done {
        Inspector *self;
        bool outer;
        ~Done()
        {
            if (outer)
                self->refreshing = self->maskRecipeFresh = false;
        }
    } done{this, outer};
    const std::string &selected = document.selectedMaskId();
    // While a mask is edited, selecting another moves the panels to it. Selecting nothing or a
    // highlight layer leaves the edited mask as it is.
    if (!editedMaskId.empty() && !selected.empty() && selected != editedMaskId)
        for (const LocalMask &m : document.currentLook().recipe.masks)
            if (m.id == selected && !m.isHighlightLayer()) {
                editedMaskId = selected;
                break;
            }
    for (const SpecBinding &b : specBindings) {
        if (!whole && !(b.readsRender && (areas & Document::Area::Picture)))
            continue;
        const ControlSpec s = b.spec();
        const double v = b.get();
        b.slider->setName(darkroomVocabulary ? s.darkroomName : s.photographicName);
        // The spec is asked for anew at each refresh and its range may have changed, so the range
        // goes in before the value, which could lie outside the old one.
        b.slider->setRange(s.min, s.max);
        b.slider->setDefault(s.toShown(b.defaultValue()));
        b.slider->setValue(s.toShown(v));
        b.slider->setTip(s.tooltip(darkroomVocabulary, v));
    }
    if (!whole) {
        if (areas & Document::Area::Picture)
            for (const std::size_t i : renderRefreshers)
                refreshers[i]();
        if (areas & Document::Area::History)
            for (const std::size_t i : historyRefreshers)
                refreshers[i]();
        return;
    }
    // A refresher must not add to this list while it runs, as that would invalidate the loop's
    // iterators.
    for (const Refresher &f : refreshers)
        f();
}

int Inspector::currentTabId() const
{
    // Gives 0 when there is no tab bar or no current tab, whose index Qt reports as -1.
    return tabBar && tabBar->currentIndex() >= 0 ? tabBar->tabData(tabBar->currentIndex()).toInt() : 0;
}

// Scopes the panels to a mask, or back to the picture with an empty id. The id is set first
// because the refresh reads it. It should be the selected mask's, as refreshControls would
// otherwise switch to the selected one.
void Inspector::setEditedMask(const std::string &maskId)
{
    editedMaskId = maskId;
    if (searchBox && !searchBox->text().isEmpty())
        searchBox->clear();
    showTab(currentTabId());
    refresh();
    if (!maskId.empty())
        for (Section *s : createdSections)
            if (s->key() == QLatin1String("Dodge & Burn") || s->key() == QLatin1String("Basic"))
                s->setExpanded(true);
    verticalScrollBar()->setValue(0);
}

ParamSlider *Inspector::slider(const QString &name, double min, double max, double defaultValue, int decimals,
                               const QString &unit, double Recipe::*field, const QString &tooltip)
{
    return boundSlider(
        name, min, max, defaultValue, decimals, unit, [field](Recipe &r) -> double & { return r.*field; },
        tooltip);
}

ParamSlider *Inspector::boundSlider(const QString &name, double min, double max, double defaultValue,
                                    int decimals, const QString &unit,
                                    std::function<double &(Recipe &)> field, const QString &tooltip)
{
    auto *s = new ParamSlider(name, min, max, defaultValue, decimals, unit);
    s->setTip(tooltip);
    // The accessor returns a reference, so one function serves for writing here and for reading in
    // the refresher.
    connect(s, &ParamSlider::valueChanged, this,
            [this, field](double v) { edit([&](Recipe &r) { field(r) = v; }); });
    // The const_cast only satisfies the accessor's signature. The recipe may be the document's
    // own, so nothing may be written through it here.
    refreshers.push_back([this, s, field] { s->setValue(field(const_cast<Recipe &>(editedRecipe()))); });
    return s;
}

ToggleRow *Inspector::toggle(const QString &name, bool Recipe::*field, const QString &tooltip)
{
    auto *row = new ToggleRow(name);
    row->setToolTip(tooltip);
    connect(row, &ToggleRow::toggled, this,
            [this, field](bool on) { edit([&](Recipe &r) { r.*field = on; }); });
    // Reads the picture's recipe even while a mask is edited. That fits fields outside a look,
    // whose edits commit passes on to the picture.
    refreshers.push_back([this, row, field] { row->setChecked(document.currentLook().recipe.*field); });
    return row;
}

ParamSlider *Inspector::specSlider(std::function<ControlSpec()> spec, std::function<double()> get,
                                   std::function<void(double)> set, std::function<double()> defaultValue)
{
    const ControlSpec s = spec();
    auto *slider = new ParamSlider(darkroomVocabulary ? s.darkroomName : s.photographicName, s.min, s.max, 0,
                                   s.decimals, s.unit);
    const std::size_t i = specBindings.size();
    specBindings.push_back(
        {slider, std::move(spec), std::move(get), std::move(set), std::move(defaultValue)});
    // Captures the index and not a reference, because adding later bindings can move the elements.
    // The value is brought in step by the loop over specBindings, so no refresher is added.
    connect(slider, &ParamSlider::valueChanged, this, [this, i](double shown) {
        const SpecBinding &b = specBindings[i];
        b.set(b.spec().fromShown(shown));
    });
    return slider;
}

ParamSlider *Inspector::skinToneSlider(QBoxLayout *layout, const QString &name, double min, double max,
                                       double defaultValue, double Recipe::SkinTone::*field,
                                       const QString &tooltip)
{
    auto *s = new ParamSlider(name, min, max, defaultValue, 0, QString());
    s->setTip(tooltip);
    // No refresher is registered here, unlike in calibrationSlider, so a refresh reaches this
    // slider only if the caller adds one.
    connect(s, &ParamSlider::valueChanged, this,
            [this, field](double v) { edit([&](Recipe &r) { r.skinTone.*field = v; }); });
    layout->addWidget(s);
    return s;
}

ParamSlider *Inspector::calibrationSlider(QBoxLayout *layout, const QString &name, double Calibration::*field,
                                          const QString &tooltip)
{
    auto *s = new ParamSlider(name, -100, 100, 0, 0, QString());
    s->setTip(tooltip);
    connect(s, &ParamSlider::valueChanged, this,
            [this, field](double v) { edit([&](Recipe &r) { r.calibration.*field = v; }); });
    // Calibration is part of a look, so this reads editedRecipe and shows the mask's value while
    // one is edited.
    refreshers.push_back([this, s, field] { s->setValue(editedRecipe().calibration.*field); });
    layout->addWidget(s);
    return s;
}
