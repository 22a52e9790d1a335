#pragma once

#include "App/Alerts/AlertKind.h"
#include "App/Alerts/AlertPost.h"
#include "App/Settings/SettingsStore.h"

#include "TestSupport.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <vector>

namespace tavrick::test {

// English texts in UTC for one test, whatever the machine's locale.
class EnglishLocale {
public:
    EnglishLocale() : previousLocale_(icu::Locale::getDefault()), previousZone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    ~EnglishLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale_, status);
        icu::TimeZone::adoptDefault(previousZone_);
    }
    EnglishLocale(const EnglishLocale&) = delete;
    EnglishLocale& operator=(const EnglishLocale&) = delete;

private:
    icu::Locale previousLocale_;
    icu::TimeZone* previousZone_;
};

// A settings file of the test's own with the alert defaults registered.
struct AlertSettings {
    TempDir dir;
    SettingsStore store{dir.path() / "Tavrick.conf"};
    AlertSettings() { registerAlertDefaults(store); }
    void enable(AlertKind kind, bool on = true) { store.setBoolean(enabledKey(kind), on); }
};

} // namespace tavrick::test
