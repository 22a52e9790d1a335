// Pictures of the custom range popover's content: whole days in one month,
// a range across a month's end, days across the night the clocks go back, a
// locale whose weeks start on Monday, the month of the earliest day it
// offers (732 days back), and a pick half done.

#include "RenderRegistry.h"

#include "Dashboard/DashboardModel.h"
#include "Dashboard/LookBack/CustomRangeView.h"
#include "Support/Clock.h"

#include <QLocale>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace tavrick::render {

namespace {

struct Scene {
    const char* locale = "en_US@hours=h23";
    const char* qtLocale = "en_US";
    const char* zone = "UTC";
    // Days of October of `year` (a month before when negative), the range's
    // first and last; 0: the span shown is the last 24 hours.
    int year = 2026;
    int first = 0;
    int last = 0;
    int fromHour = 0;
    int toHour = 0;  // 24: to the end of the last day
    // A first click on this day, the pointer over `hover`.
    int halfPick = 0;
    int hover = 0;
    // Times typed after opening, when not negative.
    int editFrom = -1;
    int editTo = -1;
};

Date local(int year, int month, int day, int hour = 0) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::createDefault(), status));
    calendar->clear();
    calendar->set(year, month - 1, day, hour, 0, 0);
    return Date::fromUnix(calendar->getTime(status) / 1000.0);
}

Date october(int day, int hour = 0, int year = 2026) {
    return day > 0 ? local(year, 10, day, hour) : local(year, 9, 30 + day, hour);
}

// The popover's content as it opens over the scene's span. The model and its
// clock live as long as the picture is drawn.
std::unique_ptr<QWidget> customRange(const Scene& scene) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(scene.locale), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(scene.zone));
    QLocale::setDefault(QLocale(QString::fromLatin1(scene.qtLocale)));
    static std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    clock->setNow(october(13, 15).adding(17 * 60 + 12));
    static std::unique_ptr<DashboardModel> model;
    DashboardModel::Environment environment;
    environment.clock = clock;
    model = std::make_unique<DashboardModel>(DashboardPage::overview, std::move(environment));
    model->jump(TimeScale::day);
    if (scene.first != 0) {
        const int year = scene.year;
        const Date end =
            scene.toHour == 24 ? october(scene.last + 1, 0, year) : october(scene.last, scene.toHour, year);
        model->showRange(october(scene.first, scene.fromHour, year), end);
    }
    auto view = std::make_unique<CustomRangeView>(*model);
    if (scene.halfPick) {
        view->model().pick(october(scene.halfPick));
        view->model().calendar().setHovered(october(scene.hover));
        view->refresh();
    }
    if (scene.editFrom >= 0) {
        view->model().setFrom({scene.editFrom, 0});
        view->model().setTo({scene.editTo, 0});
        view->refresh();
    }
    return view;
}

void addScene(const char* name, const char* description, Scene scene) {
    static std::vector<std::unique_ptr<RegisterRenderer>> kept;
    kept.push_back(std::make_unique<RegisterRenderer>(name, description,
                                                      [scene](const RenderOptions&) { return customRange(scene); }));
}

struct RangeRegistrar {
    RangeRegistrar() {
        addScene("custom-range", "the custom range popover as it opens on the last 24 hours", Scene{});
        addScene("custom-range@month", "the custom range popover: whole days inside one month",
                 Scene{.first = 5, .last = 8, .toHour = 24});
        addScene("custom-range@month-end", "the custom range popover: a range across a month's end, with times",
                 Scene{.first = -2, .last = 3, .fromHour = 9, .toHour = 18});
        addScene("custom-range@dst", "the custom range popover: three days across the night the clocks go back",
                 Scene{.zone = "Europe/Berlin", .year = 2025, .first = 25, .last = 27, .toHour = 24});
        addScene(
            "custom-range@monday", "the custom range popover in German: weeks from Monday, a 24-hour clock",
            Scene{
                .locale = "de_DE", .qtLocale = "de_DE", .zone = "Europe/Berlin", .first = 5, .last = 11, .toHour = 24});
        addScene("custom-range@earliest", "the custom range popover 732 days back: no day before then",
                 Scene{.year = 2024, .first = 12, .last = 14, .toHour = 24});
        addScene("custom-range@half", "the custom range popover: a first day clicked, the pointer on an earlier day",
                 Scene{.first = 5, .last = 8, .toHour = 24, .halfPick = 9, .hover = 2});
        addScene("custom-range@hostile", "the custom range popover: September's long title, 12-hour times, no range",
                 Scene{.locale = "en_US",
                       .qtLocale = "en_US",
                       .first = -10,
                       .last = -10,
                       .fromHour = 8,
                       .toHour = 20,
                       .editFrom = 20,
                       .editTo = 8});
    }
};

const RangeRegistrar rangeRegistrar;

} // namespace

} // namespace tavrick::render
