// The drawer's timing checks: the shortest and longest a cue may last and
// the fastest it may ask to be read, as marked on the timeline and the list;
// and how Burmese typed in visual order is repaired.
#include "shell/SettingsDrawer.h"
#include "shell/DrawerParts.h"


using namespace drawer;

namespace {
const QString shortestTitle = QStringLiteral("Shortest Cue");
const QString longestTitle = QStringLiteral("Longest Cue");
const QString speedTitle = QStringLiteral("Fastest Reading Speed");
const QString visualOrderTitle = QStringLiteral("I type Burmese in visual order");

QString seconds(double s)
{
    return QStringLiteral("%1 s").arg(s, 0, 'f', 1);
}
} // namespace

void SettingsDrawer::buildTimingSection(QVBoxLayout* list)
{
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // Tenths of a second and whole characters per second.
    auto steps = [](PreferenceKey key, double unit) {
        const PreferenceEntry& e = PreferenceSchema::entry(key);
        return int(std::lround((e.maximum - e.minimum) / unit));
    };
    auto change = [this](auto edit) {
        CueLimits limits = _state.cueLimits.limits();
        edit(limits);
        _state.cueLimits.setLimits(limits);
    };
    auto* shortest = addSlider(column, shortestTitle, PreferenceKey::CueMinDuration, steps(PreferenceKey::CueMinDuration, 0.1),
                               seconds, [change](double v) {
                                   change([v](CueLimits& l) { l.minDurationMs = std::llround(v * 1000); });
                               });
    auto* longest = addSlider(column, longestTitle, PreferenceKey::CueMaxDuration, steps(PreferenceKey::CueMaxDuration, 0.5),
                              seconds, [change](double v) {
                                  change([v](CueLimits& l) { l.maxDurationMs = std::llround(v * 1000); });
                              });
    auto* speed = addSlider(column, speedTitle, PreferenceKey::CueMaxCharsPerSecond,
                            steps(PreferenceKey::CueMaxCharsPerSecond, 1),
                            [](double v) { return QStringLiteral("%1 characters/s").arg(std::lround(v)); },
                            [change](double v) { change([v](CueLimits& l) { l.maxCharsPerSecond = v; }); });
    for (DrawerSlider* slider : {shortest, longest, speed}) {
        connect(slider, &DrawerSlider::committed, this, [this] {
            PreferenceValues prefs = storedPreferences();
            _state.cueLimits.store(prefs);
            prefs.syncInBackground();
        });
    }

    list->addWidget(buildDrawerSection({rows}, false, {}, QStringLiteral("TIMING CHECKS")));
    list->addWidget(divider(_content));

    auto* burmese = new QWidget;
    auto* burmeseColumn = new QVBoxLayout(burmese);
    burmeseColumn->setContentsMargins(0, 0, 0, 0);
    addSwitch(burmeseColumn, visualOrderTitle, QStringLiteral("ေ and ြ before their consonant: အ ေ မ is အမေ"),
              [this](bool on) {
                  _state.myanmarTyping.setAsked(true);
                  _state.myanmarTyping.setVisualOrder(on);
              });
    connect(&_state.myanmarTyping, &MyanmarTypingSetting::typingChanged, this, [this] { refreshTimingSection(); });
    list->addWidget(buildDrawerSection({burmese}, false, {}, QStringLiteral("BURMESE INPUT")));
    list->addWidget(divider(_content));
    refreshTimingSection();
}

void SettingsDrawer::refreshTimingSection()
{
    const CueLimits& limits = _state.cueLimits.limits();
    _sliders.value(shortestTitle)->setValue(double(limits.minDurationMs) / 1000);
    _sliders.value(longestTitle)->setValue(double(limits.maxDurationMs) / 1000);
    _sliders.value(speedTitle)->setValue(limits.maxCharsPerSecond);
    _switches.value(visualOrderTitle)->setChecked(_state.myanmarTyping.visualOrder());
}
