#pragma once

#include "Style/ThemeColor.h"
#include "History/HistoryEvent.h"
#include "Readings/Power/WakeCause.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tavrick {

// The phrases the application gives the event sentences: what woke the
// computer ("a timer"), why it slept ("the lid closed") and the title of an
// alert kind, in the application's language. Until the application installs
// its own, a wake cause reads as its key, a sleep reason in lower case and an
// alert kind as nothing.
struct EventPhrases {
    std::function<QString(const WakeCause&)> wake;
    std::function<QString(const std::string& reason)> sleepReason;
    std::function<std::optional<QString>(const std::string& alertKind)> alertTitle;

    static const EventPhrases& installed();
    static void install(EventPhrases phrases);
};

// The event's sentence ("Safari opened", "Slept 2h 5m, after the lid
// closed").
QString eventText(const HistoryEvent& event, const EventPhrases& phrases = EventPhrases::installed());
// The name of the symbol that marks the kind of event.
QString eventSymbolName(HistoryEvent::Kind kind);
// The colour of its mark.
ThemeColor eventColor(const HistoryEvent& event);

} // namespace tavrick
