#pragma once

#include "App/Alerts/AlertKind.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tavrick {

class SettingsStore;

// What the Notifications tab shows: a section per group of alert kinds, a
// row per kind with its switch and, for six kinds, a threshold with its
// stepper; and the apps not watched.
namespace NotificationSettingsModel {

struct Row {
    AlertKind kind = AlertKind::appBusy;
    QString title;
    QString footnote;
    bool enabled = false;
    std::optional<AlertThreshold> threshold;
    // The stored threshold within the kind's range, and its label
    // ("95 °C", "10 % free"); empty without a threshold.
    double value = 0;
    QString valueText;
};

struct Section {
    AlertGroup group = AlertGroup::apps;
    QString title;
    QString note;
    std::vector<Row> rows;
};

// `actions`: whether the desktop's notifications show buttons and take
// clicks; without them the notes promise neither.
std::vector<Section> sections(const SettingsStore& settings, bool actions = true);
Row row(const SettingsStore& settings, AlertKind kind);
QString note(AlertGroup group, bool actions = true);
// The threshold shown for a stored value: inside the range, on a step from
// the lowest; the default for a missing or non-finite value.
double shownThreshold(const AlertThreshold& threshold, std::optional<double> stored);
// "2,400 %", "0.5 GB": the locale's number and the unit.
QString thresholdText(const AlertThreshold& threshold, double value);

void setEnabled(SettingsStore& settings, AlertKind kind, bool enabled);
// Stores the value brought into the range and onto a step.
void setThreshold(SettingsStore& settings, AlertKind kind, double value);
// Watch Again: every entry equal to the name goes; the rest stay sorted.
void watchAgain(SettingsStore& settings, const std::string& name);

} // namespace NotificationSettingsModel

} // namespace tavrick
