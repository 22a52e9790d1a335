#pragma once

#include "Components/Charts/HistoryChartModel.h"
#include "Components/Events/EventViews.h"
#include "Dashboard/DashboardPage.h"
#include "History/Culprits/Culprit.h"
#include "History/HistorySlice.h"
#include "Dashboard/LookBack/TimelineRows.h"
#include "Readings/MacFacts.h"
#include "Readings/SystemReading.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrick {

// What a look-back page reads to draw its cards.
struct LookBackInputs {
    DashboardPage page = DashboardPage::overview;
    std::shared_ptr<const HistorySlice> slice;
    std::optional<MacFacts> facts;
    std::optional<SystemReading> reading;
    // The "temperatureUnit" setting: "fahrenheit" or anything else for Celsius.
    QString unitName = QStringLiteral("celsius");
};

// One piece of a card: a chart, a lane of event marks, a list of busiest
// apps, a list of events, the Overview's timeline rows or a line of text.
struct LookBackItem {
    // `volumes`: the space on the volumes over the slice, drawn from the monitor;
    // `timeline`: `timeline` rows with the lane of `lane`'s events;
    // `line`: `text` in the callout font, secondary.
    enum class Kind { chart, lane, culprits, events, volumes, timeline, line };
    Kind kind = Kind::chart;
    HistoryChartModel chart;
    QString text;
    EventsLane lane;
    CulpritKind culprits = CulpritKind::cpu;
    int count = 0;
    EventList events;
    std::vector<TimelineRow> timeline;
};

// A card: an optional title over its items stacked; `sideBySide` lays its
// two items out as a row of two untitled cards instead; `grid` lays them
// out in as many columns as fit. `spacing`: the items this far apart
// rather than the card's own spacing.
struct LookBackCard {
    QString title;
    std::vector<LookBackItem> items;
    bool sideBySide = false;
    bool grid = false;
    std::optional<int> spacing = std::nullopt;
};

// What the page shows under its header.
enum class LookBackState { reading, problem, nothingRecorded, cards };
LookBackState lookBackState(const HistorySlice* slice, bool hasProblem);
QString readingText();
QString nothingRecordedText();

// The slice's events that are worth listing: all but process starts and ends.
std::vector<HistoryEvent> notableEvents(const HistorySlice& slice);
// The events of the given kinds, in their order.
std::vector<HistoryEvent> eventsOfKinds(const std::vector<HistoryEvent>& events,
                                        std::initializer_list<HistoryEvent::Kind> kinds);

// The series of the slice's values that decide the optional cards.
std::vector<std::string> clusterNames(const HistorySlice& slice);
std::vector<SensorGroup> sensorGroups(const HistorySlice& slice);
std::vector<std::int64_t> fanNumbers(const HistorySlice& slice);
std::vector<std::pair<std::string, std::string>> accessoryPairs(const HistorySlice& slice);

// A cluster's title and colour by the current reading: its raw name and gray
// once the reading no longer lists it.
QString clusterTitle(const std::string& name, const std::optional<SystemReading>& reading);
ThemeColor clusterColor(const std::string& name, const std::optional<SystemReading>& reading);

// The cards of the page for a slice that holds data.
std::vector<LookBackCard> lookBackCards(const LookBackInputs& inputs);

} // namespace tavrick
