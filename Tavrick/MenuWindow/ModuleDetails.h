#pragma once

#include "MenuBar/MenuBarLayout.h"
#include "Readings/SystemReading.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tavrick {

class Monitor;

// What the detail panel shows for a module: a column of cards, each one of
// the module views with its arguments, left out when the reading lacks what
// it needs.
struct DetailCard {
    // The module view, e.g. "TopProcesses".
    QString view;
    // Its arguments as the view takes them, e.g. "measure: cpu, count: 5".
    QString arguments;
    bool operator==(const DetailCard&) const = default;
};

// The cards of a module's details for a reading (none before the first one).
std::vector<DetailCard> moduleDetailCards(Module module, const SystemReading* reading);

// Builds the details of a module that the detail panel shows, reading the
// live monitor. The panel owns what it gets and drops it when it hides.
using ModuleDetailsFactory = std::function<std::unique_ptr<QWidget>(Module module, Monitor& live)>;

// Stands in until the module views are wired in: the module's title and
// the names of the cards its details hold, followed as the readings change.
ModuleDetailsFactory placeholderModuleDetails();

} // namespace tavrick
