// The eyedropper tools: the white-balance picker with its refinement,
// automatic white balance, the colour mixer's targeted drag, the skin-tone
// picker and the colour pick of a mask's range. Each measurement runs on the
// render thread; its completion checks that the picture is still the one
// picked on and makes one labelled history step. An engine failure in a
// measurement becomes the Document's error.

#include "document/Document.h"

#include <cmath>

namespace {

// What a failed measurement says: the engine's own words, or a plain
// sentence when it gave none.
template <class Answer> QString failureText(const Answer &answer)
{
    // An empty text means success to the callers, so a failure without words of its own must be
    // given some.
    return answer.ok || !answer.error.isEmpty() ? answer.error : QStringLiteral("The measurement failed.");
}

// Besides a missing answer this turns away NaN and infinity. std::clamp lets a NaN through, so it
// would otherwise reach the Look.
bool finitePair(const std::optional<std::pair<double, double>> &v)
{
    return v && std::isfinite(v->first) && std::isfinite(v->second);
}

bool finiteTriple(const std::optional<std::array<double, 3>> &v)
{
    return v && std::isfinite((*v)[0]) && std::isfinite((*v)[1]) && std::isfinite((*v)[2]);
}

QString balancedText(double temperature, double tint)
{
    return QStringLiteral("White balanced on the spot picked: %1 K, tint %2")
        .arg(std::lround(temperature))
        .arg(QString::number(tint, 'f', 0));
}

// Differences in kelvin mean less the higher the temperature; mired evens this out. 5000 K is 200
// mired and 10000 K is 100.
double mired(double kelvin)
{
    return 1000000.0 / kelvin;
}

// The pickers that arming another one puts away.
struct Disarm {
    // The colour mixer is not among these: its state is a tool number rather than a switch, and
    // setPickingRangeColor puts it away itself.
    bool whiteBalance = false;
    bool rangeColor = false;
    bool printNeutral = false;
    bool skinTone = false;
};

void disarm(Document::PickerState &pickers, Disarm which)
{
    if (which.whiteBalance)
        pickers.whiteBalance = false;
    if (which.rangeColor)
        pickers.rangeColor = false;
    if (which.printNeutral)
        pickers.printNeutral = false;
    if (which.skinTone)
        pickers.skinTone = false;
}

// Arms or puts away one picker; arming it puts away the others named. False
// when the picker already was so.
bool switchPicker(Document::PickerState &pickers, bool Document::PickerState::*picker, bool on, Disarm others)
{
    if (pickers.*picker == on)
        return false;
    pickers.*picker = on;
    if (on)
        disarm(pickers, others);
    return true;
}

} // namespace

// Whether a measurement's answer is for the picture still open and came back
// whole; a failed one is taken as the task's error.
template <class Answer> bool Document::answerCounts(const Answer &answer, const QString &path)
{
    // The path comes first, so a measurement that failed on a picture already left does not show
    // its error on the one now open.
    if (path != currentPath)
        return false;
    const QString error = failureText(answer);
    if (!error.isEmpty()) {
        takeTaskError(error);
        return false;
    }
    return true;
}

void Document::takeTaskError(const QString &error)
{
    errorText = error;
    announce(everyArea);
}

void Document::armedHint(bool armed, const QString &hint)
{
    statusText = armed ? hint : statusSummary();
    announce(everyArea);
}

void Document::setPickingWhiteBalance(bool on)
{
    if (!switchPicker(pickerState, &PickerState::whiteBalance, on,
                      {.rangeColor = true, .printNeutral = true}))
        return;
    armedHint(on,
              QStringLiteral("Click something in the picture that should be neutral grey or white (not blown "
                             "out). Escape cancels."));
}

void Document::setColorMixerPicking(int tool)
{
    // Held to 0 to 3, which also keeps the lookup in the list of words below within its bounds. 0
    // puts the tool away.
    tool = std::clamp(tool, 0, 3);
    if (pickerState.colorMixer == tool)
        return;
    pickerState.colorMixer = tool;
    if (tool > 0)
        disarm(pickerState,
               {.whiteBalance = true, .rangeColor = true, .printNeutral = true, .skinTone = true});
    // The order must match the choice in dragColorMixer: 1 is hue, 2 saturation and 3 luminance.
    static const char *const kinds[] = {"", "hue", "saturation", "luminance"};
    armedHint(tool > 0,
              QStringLiteral("Click and drag up or down on a color in the picture to change its %1. "
                             "Escape puts the tool away.")
                  .arg(QLatin1String(kinds[tool])));
}

void Document::setPickingSkinTone(bool on)
{
    if (!switchPicker(pickerState, &PickerState::skinTone, on,
                      {.whiteBalance = true, .rangeColor = true, .printNeutral = true}))
        return;
    armedHint(on, QStringLiteral("Click some skin in the picture. Escape cancels."));
}

void Document::setPickingPrintNeutral(bool on)
{
    if (!switchPicker(pickerState, &PickerState::printNeutral, on,
                      {.whiteBalance = true, .rangeColor = true}))
        return;
    armedHint(on,
              QStringLiteral("Click something in the print that should print neutral grey or white. Escape "
                             "cancels."));
}

// Arming the range-colour picker puts every other picker away; the status
// line is left alone, as the range editor's button says what to do.
void Document::setPickingRangeColor(bool on)
{
    if (pickerState.rangeColor == on)
        return;
    pickerState.rangeColor = on;
    if (on) {
        const PickerState &p = pickerState;
        // Read before disarm, because p refers to the live state and would show every picker as
        // off afterwards.
        const bool otherArmed = p.whiteBalance || p.printNeutral || p.skinTone || p.colorMixer != 0;
        disarm(pickerState, {.whiteBalance = true, .printNeutral = true, .skinTone = true});
        pickerState.colorMixer = 0;
        // The put-away picker's hint would stay on the status line.
        if (otherArmed)
            statusText = statusSummary();
    }
    announce(everyArea);
}

void Document::pickWhiteBalance(PointD point)
{
    // The picker is put away at the click, not when the answer comes, so one arming gives one
    // pick. A refinement left from an earlier pick ends here too.
    pickerState.whiteBalance = false;
    pickerState.refinement.reset();
    askEngine([point](DocumentEngine &e) { return e.pickWhiteBalance(point); },
              [this, path = currentPath, point](auto answer) {
                  takeWhiteBalancePick(answer.value, failureText(answer), path, point);
              });
    announce(everyArea);
}

void Document::takeWhiteBalancePick(std::optional<std::pair<double, double>> result, const QString &error,
                                    const QString &path, PointD point)
{
    if (path != currentPath)
        return;
    if (!error.isEmpty()) {
        takeTaskError(error);
        return;
    }
    // Finding nothing usable at the spot is not an error: the user gets a hint, and neither the
    // Look nor the history changes.
    if (!finitePair(result)) {
        statusText = QStringLiteral(
            "Nothing to balance on there: pick something grey or white that is not black or blown out.");
        balanceReport = statusText;
        announce(everyArea);
        return;
    }
    const double temperature = std::clamp(result->first, 1500.0, 50000.0);
    const double tint = std::clamp(result->second, -150.0, 150.0);
    history->perform("White Balance Picker", [&] { setCustomWhiteBalance(temperature, tint); });
    // The first measurement was made on a picture decoded with the old balance, so it may be
    // measured up to twice more once the new values are in the decode.
    pickerState.refinement = WhiteBalanceRefinement{currentPath, point, temperature, tint, 2};
    statusText = balancedText(temperature, tint);
    balanceReport = statusText;
    // When the picture on screen is decoded with these values already (the
    // pick changed nothing), no decode will land to start the refinement.
    continueWhiteBalanceRefine();
    announce(everyArea);
}

// Called after a pick and again after every decoded picture. It either drops the refinement, waits
// by leaving the record as it is, or starts the next measurement.
void Document::continueWhiteBalanceRefine()
{
    auto &record = pickerState.refinement;
    if (!record || record->measuring)
        return;
    // Once the user has changed the balance, or the passes are used up, the picked values are no
    // longer to be touched.
    if (record->path != currentPath || look.whiteBalance != 6 ||
        std::abs(look.customTemperature - record->temperature) > 0.01 ||
        std::abs(look.customTint - record->tint) > 0.01 || record->passesLeft <= 0) {
        record.reset();
        return;
    }
    // Not ready yet. The record stays, and takeDecodedPicture calls again when the decode has
    // landed.
    if (decoding || requestedKey || !shownPicture)
        return;
    // Measure again only on the picture decoded with the picked balance.
    const DecodeKey &key = shownPicture->key;
    if (key.whiteBalance != "custom" || std::abs(key.temperature - record->temperature) > 0.5 ||
        std::abs(key.tint - record->tint) > 0.05)
        return;
    // Counted down before the measurement, so the refinement ends even when its values never
    // settle.
    --record->passesLeft;
    refineWhiteBalance();
}

void Document::refineWhiteBalance()
{
    auto &record = pickerState.refinement;
    if (!record)
        return;
    // Keeps a decode that lands during the measurement from starting a second one.
    record->measuring = true;
    askEngine([point = record->point](DocumentEngine &e) { return e.pickWhiteBalance(point); },
              [this, path = record->path](auto answer) {
                  takeWhiteBalanceRefinement(answer.value, failureText(answer), path);
              });
}

void Document::takeWhiteBalanceRefinement(std::optional<std::pair<double, double>> result,
                                          const QString &error, const QString &path)
{
    auto &record = pickerState.refinement;
    if (!record)
        return;
    record->measuring = false;
    // Any doubt ends the refinement and leaves the picked values standing. The error is shown only
    // when the picture it concerns is still open.
    if (path != currentPath || record->path != path || !error.isEmpty() || !finitePair(result)) {
        if (path == currentPath && !error.isEmpty())
            takeTaskError(error);
        record.reset();
        return;
    }
    const double temperature = std::clamp(result->first, 1500.0, 50000.0);
    const double tint = std::clamp(result->second, -150.0, 150.0);
    // Close enough to stop: from 5000 K, a result of 5020 K is 0.8 mired away and ends it, while
    // 5030 K is 1.2 away and goes on. The tint has to be within half a unit as well.
    if (std::abs(mired(temperature) - mired(record->temperature)) < 1 &&
        std::abs(tint - record->tint) < 0.5) {
        // The text names the values already in the Look, not the slightly different ones just
        // measured.
        statusText = balancedText(record->temperature, record->tint);
        balanceReport = statusText;
        record.reset();
        announce(everyArea);
        return;
    }
    if (look.whiteBalance == 6 && std::abs(look.customTemperature - record->temperature) <= 0.01 &&
        std::abs(look.customTint - record->tint) <= 0.01) {
        // The record takes the new values before the Look does, so that continueWhiteBalanceRefine
        // finds the two equal when the next decode lands.
        record->temperature = temperature;
        record->tint = tint;
        // The refined values replace the picked ones inside the pick's step.
        history->withoutRecording([&] { setCustomWhiteBalance(temperature, tint); });
        statusText = balancedText(temperature, tint);
        balanceReport = statusText;
        announce(everyArea);
        return;
    }
    // The balance was changed while the measurement ran, so its result is dropped.
    record.reset();
}

void Document::autoWhiteBalance()
{
    askEngine([](DocumentEngine &e) { return e.autoWhiteBalance(); },
              [this, path = currentPath](auto answer) {
                  if (!answerCounts(answer, path))
                      return;
                  const auto &result = answer.value;
                  if (!finitePair(result)) {
                      statusText =
                          QStringLiteral("Auto white balance found nothing to go by in this picture.");
                      balanceReport = statusText;
                      announce(everyArea);
                      return;
                  }
                  const double temperature = std::clamp(result->first, 1500.0, 50000.0);
                  // The tint is held to a much narrower range than the picker's 150 either way.
                  const double tint = std::clamp(result->second, -25.0, 25.0);
                  history->perform("Auto White Balance", [&] { setCustomWhiteBalance(temperature, tint); });
                  statusText = QStringLiteral("Auto white balance: %1 K, tint %2")
                                   .arg(std::lround(temperature))
                                   .arg(QString::number(tint, 'f', 0));
                  balanceReport = statusText;
                  announce(everyArea);
              });
}

void Document::pickColorMixerHue(PointD point)
{
    pickerState.dragActive = false;
    pickerState.pendingDrag = 0;
    // The mix as it stands at the press. Each movement of the drag is worked out from this, not
    // from the values the last movement left.
    pickerState.base = look.recipe.colorMix;
    askEngine([point](DocumentEngine &e) { return e.mixerWeightsAt(point); },
              [this, path = currentPath](auto answer) {
                  if (!answerCounts(answer, path))
                      return;
                  const auto &result = answer.value;
                  if (!result)
                      return;
                  // One weight that is not finite is enough to give up the pick, since each of
                  // them goes into a slider value.
                  for (float w : *result)
                      if (!std::isfinite(w))
                          return;
                  pickerState.weights = *result;
                  pickerState.dragActive = true;
                  // The drag may have begun before the weights arrived; the latest amount is
                  // applied now.
                  if (pickerState.pendingDrag != 0)
                      dragColorMixer(pickerState.pendingDrag);
              });
}

void Document::dragColorMixer(double amount)
{
    const int tool = pickerState.colorMixer;
    if (tool == 0)
        return;
    // Without weights nothing can be changed yet, so the amount is kept. A later one replaces it,
    // as amounts count from the press and do not add up.
    if (!pickerState.dragActive) {
        pickerState.pendingDrag = amount;
        return;
    }
    if (!std::isfinite(amount))
        return;
    Recipe r = look.recipe;
    auto pick = [tool](ColorMix &m) -> std::array<double, 8> & {
        return tool == 1 ? m.hue : tool == 2 ? m.saturation : m.luminance;
    };
    std::array<double, 8> &values = pick(r.colorMix);
    const std::array<double, 8> &base = pick(pickerState.base);
    // With a weight of 0.5, a base of 10 and an amount of 30, the value becomes 25. Dragging back
    // to 0 gives 10 again, even if the value had reached its limit of 100 on the way.
    for (std::size_t k = 0; k < 8; ++k)
        values[k] = std::clamp(std::round(double(pickerState.weights[k]) * amount + base[k]), -100.0, 100.0);
    setRecipe(r);
}

void Document::endColorMixerDrag()
{
    pickerState.dragActive = false;
    // With the amount at 0, weights that arrive after the release do not move the mix.
    pickerState.pendingDrag = 0;
}

void Document::pickSkinTone(PointD point)
{
    pickerState.skinTone = false;
    askEngine([point](DocumentEngine &e) { return e.pickSkinTone(point); },
              [this, path = currentPath](auto answer) {
                  if (!answerCounts(answer, path))
                      return;
                  const auto &result = answer.value;
                  if (!finiteTriple(result)) {
                      announce(everyArea);
                      return;
                  }
                  const auto [L, a, b] = *result;
                  // The Recipe is copied when the answer arrives, not at the click, so edits made
                  // in between are kept.
                  Recipe r = look.recipe;
                  r.skinTone.picked = true;
                  // The factor turns radians into degrees. With a and b both 15 the hue is 45
                  // degrees and the chroma about 21.2.
                  r.skinTone.hue = std::atan2(b, a) * 57.29577951308232;
                  r.skinTone.chroma = std::hypot(a, b);
                  r.skinTone.lightness = L;
                  history->perform("Pick Skin Tone", [&] { setRecipe(r); });
                  statusText = statusSummary();
                  announce(everyArea);
              });
    announce(everyArea);
}

void Document::pickRangeColor(PointD point)
{
    pickerState.rangeColor = false;
    // The mask id and the path both travel: an id alone could name a mask
    // of another picture by the time the colour comes back.
    askEngine([point](DocumentEngine &e) { return e.pickRangeColor(point); },
              [this, path = currentPath, id = selectedMask](auto answer) {
                  if (!answerCounts(answer, path))
                      return;
                  const auto &result = answer.value;
                  if (!finiteTriple(result)) {
                      announce(everyArea);
                      return;
                  }
                  Recipe r = look.recipe;
                  // The mask is looked up by the id selected at the click, so choosing another one
                  // meanwhile does not redirect the colour. If the mask has been deleted, none
                  // matches and the masks stay as they are.
                  for (LocalMask &m : r.masks) {
                      if (m.id != id)
                          continue;
                      // Picking a colour also switches the range to the colour kind, whatever kind
                      // it had.
                      m.range.kind = "color";
                      m.range.l = (*result)[0];
                      m.range.a = (*result)[1];
                      m.range.b = (*result)[2];
                      m.range.picked = true;
                  }
                  history->perform("Pick Range Color", [&] { setRecipe(r); });
              });
    announce(everyArea);
}

double Document::jobProgress() const
{
    // With no engine there is no job to wait for, so the progress reads as complete.
    return engine ? engine->jobProgress() : 1.0;
}
