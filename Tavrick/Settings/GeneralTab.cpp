/*
 * Builds a form page of settings controls and keeps it in step with the settings store. Data goes
 * round in one loop: a user's pick runs a handler that writes one key, and an observer on that key
 * calls showSettings, which reads the store again and sets the controls. The constructor makes the
 * sections from top to bottom, fills the controls once, and starts observing last. The history
 * section gets the same store and observes its own key, so that key is absent from the list here.
 */
#include "Settings/GeneralTab.h"

#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Components/Support/SegmentedChoice.h"
#include "Settings/GeneralSettingsModel.h"
#include "Settings/HistorySection.h"
#include "Settings/LoginSettings.h"
#include "Support/Buses.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QToolButton>

namespace tavrick {

namespace {
// The handler's write, the read in showSettings and the observer share this key; were one to
// differ, the switch would stop following what it stores.
constexpr const char* internetChecksKey = "network.internetChecks";
}

// The settings pointer must not be null, and since only a reference is kept, the store must
// outlive the tab.
GeneralTab::GeneralTab(const SettingsContext& context, QWidget* parent)
    : FormPage(parent), settings_(*context.settings) {
    // First, where it is read before the switches it explains.
    waiting_ = SettingsForm::waitingCaption([] {
        // Passed as a function, not a finished text, so the lateness of both buses is looked up
        // whenever the caption asks.
        return GeneralSettingsModel::waitingForBuses(Buses::isLate(Buses::Kind::session),
                                                     Buses::isLate(Buses::Kind::system));
    });
    waiting_->setObjectName(QStringLiteral("waitingForBuses"));
    addSection(waiting_);

    auto* first = new FormSection;
    login_ = new LoginToggle(context.loginItem);
    first->addRow(login_);

    interval_ = new QComboBox;
    // Rows are added in the order of intervalChoices, so a row's index is also the index of its
    // choice: row 3 is 5 seconds. The handler below and showSettings both rely on this.
    for (const auto& choice : GeneralSettingsModel::intervalChoices()) interval_->addItem(choice.title);
    //: A picker of Settings ▸ General: how often the status items update
    first->addRow(SettingsForm::row(QCoreApplication::translate("GeneralSettings", "Update every"), interval_,
                                    //: Under "Update every" in Settings ▸ General
                                    QCoreApplication::translate("GeneralSettings",
                                                                "An open menu or the dashboard updates every second.")));
    // QComboBox emits activated for a user's pick but not for setCurrentIndex, so showing a stored
    // value never writes it back. With four choices, index 3 stores 5 seconds and index 4 would be
    // ignored.
    connect(interval_, &QComboBox::activated, this, [this](int index) {
        const auto choices = GeneralSettingsModel::intervalChoices();
        if (index >= 0 && static_cast<std::size_t>(index) < choices.size())
            GeneralSettingsModel::setInterval(settings_, choices[static_cast<std::size_t>(index)].seconds);
    });

    unit_ = new QComboBox;
    // showSettings selects row 1 for fahrenheit and row 0 otherwise, so the order of
    // allTemperatureUnits matters to it.
    for (const TemperatureUnit each : allTemperatureUnits) unit_->addItem(QString::fromStdString(title(each)));
    //: A picker of Settings ▸ General
    first->addRow(SettingsForm::row(QCoreApplication::translate("GeneralSettings", "Temperatures in"), unit_));
    connect(unit_, &QComboBox::activated, this, [this](int index) {
        // The unit's raw value is stored, not the row's number, so what is stored doesn't depend
        // on the order of the rows.
        if (index >= 0 && index < static_cast<int>(std::size(allTemperatureUnits)))
            settings_.setString(SettingsKeys::temperatureUnit, rawValue(allTemperatureUnits[index]));
    });

    // A segmented picker: three buttons side by side, one checked.
    auto* segments = new QWidget;
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    // The group only tracks which button is checked and doesn't own the buttons; the layout makes
    // them children of the segments widget.
    appearance_ = new QButtonGroup(this);
    appearance_->setExclusive(true);
    int id = 0;
    for (const AppAppearance each : allAppAppearances) {
        auto* button = new QToolButton;
        button->setText(QString::fromStdString(title(each)));
        button->setAccessibleName(button->text());
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumWidth(64);
        button->setFocusPolicy(Qt::StrongFocus);
        // The id is the position in allAppAppearances, which the click handler and showSettings
        // use as an index. Without an explicit id Qt would assign negative ones, and the handler's
        // range check would drop every click.
        appearance_->addButton(button, id++);
        segmentsLayout->addWidget(button);
    }
    //: The segmented picker of Settings ▸ General: light, dark or as the desktop
    const QString appearanceTitle = QCoreApplication::translate("GeneralSettings", "Appearance");
    makeSegmentedChoice(*segments, *appearance_, appearanceTitle);
    first->addRow(SettingsForm::row(appearanceTitle, segments));
    connect(appearance_, &QButtonGroup::idClicked, this, [this](int chosen) {
        if (chosen >= 0 && chosen < static_cast<int>(std::size(allAppAppearances)))
            settings_.setString(SettingsKeys::appearance, rawValue(allAppAppearances[chosen]));
    });
    addSection(first);

    helper_ = new HelperSection(context.helper);
    addSection(helper_);
    history_ = new HistorySection(settings_, context.monitor);
    addSection(history_);

    //: A section of Settings ▸ General
    auto* connections = new FormSection(QCoreApplication::translate("GeneralSettings", "Connections"));
    //: A switch of Settings ▸ General
    reverseDNS_ = new QCheckBox(QCoreApplication::translate("GeneralSettings", "Look up host names of addresses"));
    connections->addRow(SettingsForm::wholeRow(reverseDNS_));
    //: Under "Look up host names of addresses"
    connections->addRow(SettingsForm::wholeRow(SettingsForm::caption(QCoreApplication::translate(
        "GeneralSettings", "Reverse DNS asks your DNS server for the name of each address a connection goes to."))));
    //: A switch of Settings ▸ General
    internetChecks_ = new QCheckBox(QCoreApplication::translate("GeneralSettings", "Check the internet connection"));
    // Where "Turn On…" of the network's details brings the keyboard.
    internetChecks_->setObjectName(QStringLiteral("internetChecks"));
    connections->addRow(SettingsForm::wholeRow(internetChecks_));
    //: Under "Check the internet connection"
    connections->addRow(SettingsForm::wholeRow(SettingsForm::caption(QCoreApplication::translate(
        "GeneralSettings", "Tavrick pings 1.1.1.1 every 10 seconds for the internet's latency and outages, and "
                           "asks Cloudflare for this computer's public address every 10 minutes and whenever the "
                           "network changes. The router is pinged either way."))));
    // Unlike activated and idClicked, toggled is also emitted when code changes the box, so
    // showSettings has to block signals around setChecked.
    connect(reverseDNS_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.setBoolean(SettingsKeys::reverseDNS, on); });
    connect(internetChecks_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.setBoolean(internetChecksKey, on); });
    addSection(connections);
    addStretch();

    // The handlers are already connected here, so even this first fill depends on those blockers.
    showSettings();
    // A change to one of these five keys refreshes all the controls that showSettings covers, not
    // just its own.
    for (const char* key : {SettingsKeys::updateInterval, SettingsKeys::temperatureUnit, SettingsKeys::appearance,
                            SettingsKeys::reverseDNS, internetChecksKey})
        settings_.observe(key, this, [this] { showSettings(); });
}

// What the buses would say were they late as given, whatever they are:
// pictures and tests show the sentences without a silent bus. The next
// change of a bus says again what really waits.
void GeneralTab::showWaiting(bool sessionLate, bool systemLate) {
    const QString text = GeneralSettingsModel::waitingForBuses(sessionLate, systemLate);
    waiting_->setText(text);
    waiting_->setVisible(!text.isEmpty());
}

// Copies the stored values into the controls and writes nothing. Each blocker lives in its own
// braces, so signals are held back only while that one control is set.
void GeneralTab::showSettings() {
    {
        const QSignalBlocker block(interval_);
        const auto index = GeneralSettingsModel::intervalIndex(settings_);
        // Index -1 clears the picker: a stored 4 seconds matches none of 1, 2, 3 and 5, so no row
        // is selected.
        interval_->setCurrentIndex(index ? static_cast<int>(*index) : -1);
    }
    {
        const QSignalBlocker block(unit_);
        unit_->setCurrentIndex(currentTemperatureUnit(settings_) == TemperatureUnit::fahrenheit ? 1 : 0);
    }
    const AppAppearance appearance = currentAppAppearance(settings_);
    // No blocker is needed, as setChecked doesn't emit idClicked. The exclusive group unchecks the
    // previous button by itself.
    for (int i = 0; i < static_cast<int>(std::size(allAppAppearances)); ++i)
        if (allAppAppearances[i] == appearance) appearance_->button(i)->setChecked(true);
    {
        const QSignalBlocker block(reverseDNS_);
        // Without the blocker, a new, unchecked box with nothing stored would turn on, emit
        // toggled and store the default as if the user had chosen it.
        reverseDNS_->setChecked(settings_.boolean(SettingsKeys::reverseDNS, true));
    }
    {
        const QSignalBlocker block(internetChecks_);
        // Never registered: off until the user turns it on.
        internetChecks_->setChecked(settings_.boolean(internetChecksKey, false));
    }
}

} // namespace tavrick
