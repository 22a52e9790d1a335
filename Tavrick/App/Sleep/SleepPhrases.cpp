#include "App/Sleep/SleepPhrases.h"

#include <QCoreApplication>
#include <QString>

namespace tavrick {

std::string wakeCausePhrase(const WakeCause& cause) {
    switch (cause.kind) {
    case WakeCause::Kind::scheduled:
        if (cause.process) return scheduledWakePhrase(*cause.process);
        //: What woke the computer: a wake scheduled by a process the system doesn't name. Completes "Woken by …".
        return QCoreApplication::translate("SleepPhrases", "a timer").toStdString();
    case WakeCause::Kind::person:
        //: What woke the computer: the person, by a key, the trackpad or the lid. Completes "Woken by …".
        return QCoreApplication::translate("SleepPhrases", "you").toStdString();
    case WakeCause::Kind::network:
        //: What woke the computer: Wi-Fi, the network or Bluetooth. Completes "Woken by …".
        return QCoreApplication::translate("SleepPhrases", "the network or Bluetooth").toStdString();
    case WakeCause::Kind::usb:
        //: What woke the computer. Completes "Woken by …".
        return QCoreApplication::translate("SleepPhrases", "a USB device").toStdString();
    case WakeCause::Kind::powerAdapter:
        //: What woke the computer: the power adapter plugged in or out. Completes "Woken by …".
        return QCoreApplication::translate("SleepPhrases", "the power adapter").toStdString();
    case WakeCause::Kind::unknown:
        break;
    }
    //: What woke the computer when the system's log doesn't say. Completes "Woken by …".
    return QCoreApplication::translate("SleepPhrases", "something Linux does not name").toStdString();
}

std::string scheduledWakePhrase(std::string_view process) {
    //: A wake scheduled by the system's scheduler of background tasks. Completes "Woken by …".
    if (process == "dasd") return QCoreApplication::translate("SleepPhrases", "background tasks").toStdString();
    //: A wake scheduled to keep the network services (service discovery, DNS) up. Completes "Woken by …".
    if (process == "mDNSResponder") return QCoreApplication::translate("SleepPhrases", "network upkeep").toStdString();
    //: A wake scheduled by the system's power management itself. Completes "Woken by …".
    if (process == "powerd") return QCoreApplication::translate("SleepPhrases", "the system").toStdString();
    //: A wake scheduled to manage the battery's charge. Completes "Woken by …".
    if (process == "PowerUIAgent") return QCoreApplication::translate("SleepPhrases", "battery charging").toStdString();
    //: A wake scheduled for push notifications. Completes "Woken by …".
    if (process == "apsd") return QCoreApplication::translate("SleepPhrases", "push notifications").toStdString();
    if (process == "backupd") return "Time Machine";
    //: A wake scheduled by Notification Center, by the name the system gives it in the user's language.
    if (process == "NotificationCenter")
        return QCoreApplication::translate("SleepPhrases", "Notification Center").toStdString();
    //: A wake scheduled by Software Update, by the name the system gives it in the user's language.
    if (process == "softwareupdated")
        return QCoreApplication::translate("SleepPhrases", "Software Update").toStdString();
    return std::string(process);
}

std::string sleepReasonPhrase(std::string_view reason) {
    struct Row {
        std::string_view reason;
        const char* phrase;
    };
    // The first rows are the reasons of the original log vocabulary; the
    // rest are those of the Linux log: what asked logind to sleep (the lid,
    // being idle, the power or sleep key) and the sleep states systemd
    // enters when a person or a program asks for them.
    static const Row rows[] = {
        //: Why the computer went to sleep: its lid was closed. Completes "Slept 2h 5m, after …".
        {"Clamshell Sleep", QT_TRANSLATE_NOOP("SleepPhrases", "the lid closed")},
        //: Why the computer went to sleep: no one used it for a while. Completes "Slept 2h 5m, after …".
        {"Idle Sleep", QT_TRANSLATE_NOOP("SleepPhrases", "it was idle")},
        //: Why the computer went to sleep: the person or an app put it to sleep. Completes "Slept 2h 5m, after …".
        {"Software Sleep", QT_TRANSLATE_NOOP("SleepPhrases", "it was put to sleep")},
        //: Why the computer went to sleep: its power button was pressed. Completes "Slept 2h 5m, after …".
        {"Power Button Sleep", QT_TRANSLATE_NOOP("SleepPhrases", "the power button")},
        //: Why the computer went to sleep: its battery ran low. Completes "Slept 2h 5m, after …".
        {"Low Power Sleep", QT_TRANSLATE_NOOP("SleepPhrases", "the battery ran low")},
        //: Why the computer went to sleep: it ran too hot. Completes "Slept 2h 5m, after …".
        {"Thermal Emergency Sleep", QT_TRANSLATE_NOOP("SleepPhrases", "it ran too hot")},
        //: Why the computer went to sleep: its lid was closed. Completes "Slept 2h 5m, after …".
        {"lid", QT_TRANSLATE_NOOP("SleepPhrases", "the lid closed")},
        //: Why the computer went to sleep: no one used it for a while. Completes "Slept 2h 5m, after …".
        {"idle", QT_TRANSLATE_NOOP("SleepPhrases", "it was idle")},
        //: Why the computer went to sleep: its power button was pressed. Completes "Slept 2h 5m, after …".
        {"power key", QT_TRANSLATE_NOOP("SleepPhrases", "the power button")},
        //: Why the computer went to sleep: its sleep key was pressed. Completes "Slept 2h 5m, after …".
        {"suspend key", QT_TRANSLATE_NOOP("SleepPhrases", "the sleep key")},
        //: Why the computer went to sleep: the person or an app put it to sleep. Completes "Slept 2h 5m, after …".
        {"suspend", QT_TRANSLATE_NOOP("SleepPhrases", "it was put to sleep")},
        //: Why the computer went to sleep: the person or an app put it to sleep. Completes "Slept 2h 5m, after …".
        {"hibernate", QT_TRANSLATE_NOOP("SleepPhrases", "it was put to sleep")},
        //: Why the computer went to sleep: the person or an app put it to sleep. Completes "Slept 2h 5m, after …".
        {"hybrid-sleep", QT_TRANSLATE_NOOP("SleepPhrases", "it was put to sleep")},
        //: Why the computer went to sleep: the person or an app put it to sleep. Completes "Slept 2h 5m, after …".
        {"suspend-then-hibernate", QT_TRANSLATE_NOOP("SleepPhrases", "it was put to sleep")},
    };
    for (const Row& row : rows)
        if (row.reason == reason) return QCoreApplication::translate("SleepPhrases", row.phrase).toStdString();
    return QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())).toLower().toStdString();
}

std::string sleepBlockerHelp(SleepBlocker::Kind kind) {
    switch (kind) {
    case SleepBlocker::Kind::display:
        //: Tooltip of an app keeping the display from sleeping.
        return QCoreApplication::translate("SleepPhrases", "Keeps the display on").toStdString();
    case SleepBlocker::Kind::idle:
        //: Tooltip of an app keeping the computer awake while idle.
        return QCoreApplication::translate("SleepPhrases", "Keeps the computer awake").toStdString();
    case SleepBlocker::Kind::system:
        break;
    }
    //: Tooltip of an app keeping the computer from sleeping at all.
    return QCoreApplication::translate("SleepPhrases", "Keeps the computer from sleeping").toStdString();
}

} // namespace tavrick
