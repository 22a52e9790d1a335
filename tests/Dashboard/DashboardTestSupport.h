/*
 * Gives a dashboard test a fixed locale and zone, a record of Qt's warnings, and waits that end by
 * hand. The two scopes change process-wide state when made and put the former state back when
 * destroyed. The scheduler shares each wait between its own list and the handle it returns, so a
 * test can end a wait its owner still holds, and dropping the handle cancels it.
 */
#pragma once

#include "QStringPrinting.h"

#include "Models/Remote/DelayScheduler.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <ostream>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrick::test {

// A locale and a time zone for one test, whatever the machine's.
class CalendarScope {
public:
    CalendarScope(const char* locale, const char* zone)
        : previousLocale_(icu::Locale::getDefault()), previousZone_(icu::TimeZone::createDefault()) {
        // ICU does nothing when it is handed a failed status, so this must start as success.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~CalendarScope() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale_, status);
        // ICU takes ownership here, so the zone saved by the constructor is neither deleted nor
        // used again by this class.
        icu::TimeZone::adoptDefault(previousZone_);
    }
    CalendarScope(const CalendarScope&) = delete;
    CalendarScope& operator=(const CalendarScope&) = delete;

private:
    icu::Locale previousLocale_;
    icu::TimeZone* previousZone_;
};

// Qt's warnings during a test, which must stay none.
struct WarningTrap {
    // Static because Qt takes a plain function as its handler, which cannot capture the trap;
    // hence one trap at a time.
    static inline QStringList caught;
    static inline QtMessageHandler previous = nullptr;
    WarningTrap() {
        caught.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
                // The offscreen platform cannot place windows by their hints.
                if (!text.startsWith(QLatin1String("This plugin does not support"))) caught << text;
            }
            if (previous && type != QtDebugMsg && type != QtInfoMsg) previous(type, context, text);
        });
    }
    ~WarningTrap() { qInstallMessageHandler(previous); }
};

// Waits that end when the test says so.
class ManualDelays final : public DelayScheduler {
public:
    struct Entry {
        double seconds = 0;
        std::function<void()> action;
        bool cancelled = false;
    };
    class Handle final : public Pending {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
        ~Handle() override { entry_->cancelled = true; }

    private:
        std::shared_ptr<Entry> entry_;
    };

    std::unique_ptr<Pending> after(double seconds, std::function<void()> action) override {
        auto entry = std::make_shared<Entry>(Entry{seconds, std::move(action), false});
        entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // The waits still pending, oldest first.
    std::vector<std::shared_ptr<Entry>> pending() const {
        std::vector<std::shared_ptr<Entry>> out;
        for (const auto& entry : entries)
            if (!entry->cancelled && entry->action) out.push_back(entry);
        return out;
    }
    // Ends the oldest pending wait; false when there is none.
    bool fire() {
        for (const auto& entry : entries) {
            if (entry->cancelled || !entry->action) continue;
            // The action leaves its entry before it runs: it may start new waits, which can move
            // the list's storage, and a nested call must not find it still pending.
            auto action = std::move(entry->action);
            entry->action = nullptr;
            action();
            return true;
        }
        return false;
    }

    std::vector<std::shared_ptr<Entry>> entries;
};

} // namespace tavrick::test
