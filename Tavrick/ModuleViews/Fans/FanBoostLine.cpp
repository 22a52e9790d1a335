/*
 * Shows one sentence about the current boost and hides itself when there is none. Changes of the
 * level, the curve or the temperature unit each run refresh(), which asks FanBoostLineModel for
 * the text anew.
 */
#include "ModuleViews/Fans/FanBoostLine.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Rows/Notice.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Support/ShownWhen.h"

#include <QVBoxLayout>

namespace tavrick {

FanBoostLine::FanBoostLine(FanBoostModel& model, SettingsStore* settings, QWidget* parent)
    : QWidget(parent), model_(&model), settings_(settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The symbol and caption of a notice: the fan, then the sentence.
    line_ = new ComponentWidget<Notice>();
    layout->addWidget(line_);
    connect(&model, &FanBoostModel::levelChanged, this, &FanBoostLine::refresh);
    connect(&model, &FanBoostModel::curveChanged, this, &FanBoostLine::refresh);
    if (settings_) settings_->observe(SettingsKeys::temperatureUnit, this, [this] { refresh(); });
    refresh();
}

void FanBoostLine::refresh() {
    const bool fahrenheit = settings_ && currentTemperatureUnit(*settings_) == TemperatureUnit::fahrenheit;
    // A destroyed model counts as no text, so the line disappears instead of showing an outdated
    // level.
    text_ = model_ ? FanBoostLineModel::text(model_->level(), model_->curve(), fahrenheit) : std::nullopt;
    setShownWhen(this, text_.has_value());
    // While hidden, the notice keeps its last sentence; text_ is what tells whether there is one.
    if (text_) line_->setComponent(Notice{QStringLiteral("fan"), *text_});
}

} // namespace tavrick
