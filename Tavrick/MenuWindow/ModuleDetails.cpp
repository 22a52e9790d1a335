/*
 * Decides which cards stand for a module's details and shows them as a column that follows the
 * monitor. The choice is a plain function of the module and the current reading, which may be
 * null, and its result is a list of names and argument strings, without widgets. The column widget
 * asks for that list when it is built and again at each signal of a new reading, and remakes its
 * cards only when the list differs from the one on screen. The factory at the end hands such a
 * widget to its caller.
 */
#include "MenuWindow/ModuleDetails.h"

#include "App/Monitor/Monitor.h"
#include "Components/Cards/CardHeader.h"
#include "Components/Cards/MenuCard.h"
#include "Components/Style/ComponentWidget.h"
#include "Components/Style/Fonts.h"
#include "ModuleViews/MissingPart.h"
#include "ModuleViews/Storage/DriveHealthModel.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tavrick {

// The order of the pushes is the order on screen. A null reading is allowed: tests of the reading
// start with the pointer, so cards tied to a part drop out or give way to a sentence card, while
// the rest stay. For Module::cpu and null the result is CoreRings, TopProcesses, CulpritTotals and
// LoadAndUptime.
std::vector<DetailCard> moduleDetailCards(Module module, const SystemReading* reading) {
    const auto card = [](const char* view, const char* arguments) {
        return DetailCard{QString::fromLatin1(view), QString::fromLatin1(arguments)};
    };
    std::vector<DetailCard> cards;
    switch (module) {
    case Module::cpu:
        cards.push_back(card("CoreRings", ""));
        // A cpu part may be there with no clusters in it, so both are tested before the list gets
        // a card.
        if (reading && reading->cpu && !reading->cpu->clusters.empty())
            cards.push_back(card("ClusterList", "showsTitle: false"));
        cards.push_back(card("TopProcesses", "measure: cpu, count: 5"));
        cards.push_back(card("CulpritTotals", "kind: cpu, since: 3600, count: 5"));
        cards.push_back(card("LoadAndUptime", ""));
        break;
    case Module::gpu:
        if (reading && reading->gpu)
            cards.push_back(card("GPUSummary", "chartHeight: 52, window: 120"));
        else
            cards.push_back(card("NoGPUReading", ""));
        // The summary shows the Neural Engine's power only: a machine without
        // that channel would get an empty card.
        if (reading && reading->power && reading->power->ane)
            cards.push_back(card("NeuralEngineSummary", "chartHeight: 44, window: 120"));
        cards.push_back(card("TopProcesses", "measure: gpu, count: 5"));
        break;
    case Module::memory:
        cards.push_back(card("MemorySummary", "chartHeight: 44, window: 120, showsHeadline: false"));
        cards.push_back(card("TopProcesses", "measure: memory, count: 5"));
        cards.push_back(card("CulpritTotals", "kind: memory, since: 3600, count: 5"));
        break;
    case Module::disk:
        cards.push_back(card("VolumeList", ""));
        // Drives whose health only root may read get the view too: its
        // sentence says the helper reads them.
        if (reading && ((reading->drives && !reading->drives->empty()) || DriveHealthModel::needsHelper(*reading)))
            cards.push_back(card("DriveHealthView", "table: false"));
        cards.push_back(card("DiskActivity", "chartHeight: 44, window: 120"));
        cards.push_back(card("TopProcesses", "measure: disk, count: 5"));
        cards.push_back(card("CulpritTotals", "kind: disk, since: 3600, count: 5"));
        break;
    case Module::network:
        cards.push_back(card("InterfaceList", ""));
        cards.push_back(card("ConnectionView", ""));
        cards.push_back(card("TopTraffic", "count: 5"));
        cards.push_back(card("CulpritTotals", "kind: network, since: 3600, count: 5"));
        break;
    case Module::sensors:
        // Without a sensor chip the summary would stand empty: a sentence says so.
        if (reading && reading->sensors)
            cards.push_back(card("SensorSummary", "chartHeight: 44, window: 300"));
        else
            cards.push_back(card("NoSensorsReading", ""));
        // Fans are part of the sensors reading, so the card needs that part and at least one fan
        // in it. The two views joined by the plus sign make one card.
        if (reading && reading->sensors && !reading->sensors->fans.empty())
            cards.push_back(card("FanList+FanBoostLine", ""));
        break;
    case Module::power:
        cards.push_back(card("PowerSummary", "chartHeight: 44, window: 300"));
        // The battery is tested twice in this case, because its two cards stand apart with others
        // between them.
        if (reading && reading->battery) cards.push_back(card("BatteryDrain", "window: 14400, chartHeight: 44, count: 4"));
        if (reading && reading->accessories && !reading->accessories->empty())
            cards.push_back(card("AccessoryBatteries", "ringSize: 46, compact: false"));
        cards.push_back(card("SleepView", "count: 3, sleeps: 1"));
        if (reading && reading->power) cards.push_back(card("ChipPower", ""));
        if (reading && reading->battery) cards.push_back(card("BatteryDetails", ""));
        // Lists that would stand empty for ever give way to a sentence.
        if (processEnergyMissing(false)) {
            // This choice comes from processEnergyMissing and not from the reading, so it is made
            // the same way while the reading is still null.
            cards.push_back(card("NoProcessEnergy", ""));
        } else {
            cards.push_back(card("TopProcesses", "measure: energy, count: 5"));
            cards.push_back(card("CulpritTotals", "kind: energy, since: 3600, count: 5"));
        }
        break;
    }
    return cards;
}

namespace {

// The placeholder's column of cards, built again only when the list changes.
class PlaceholderDetails : public QWidget {
public:
    // The layout has to be set before the first rebuild, which reaches it through layout(). That
    // first call fills the column at once, without waiting for the next signal.
    PlaceholderDetails(Module module, Monitor& monitor) : module_(module), monitor_(&monitor) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        rebuild();
        // Passing this as the context ends the connection with the widget, so the lambda can't run
        // on a deleted one.
        connect(&monitor, &Monitor::readingChanged, this, [this] { rebuild(); });
    }

private:
    void rebuild() {
        // The guarded pointer turns null when the monitor is destroyed; the cards then stay as
        // they were.
        if (!monitor_) return;
        const auto& reading = monitor_->reading();
        std::vector<DetailCard> cards = moduleDetailCards(module_, reading ? &*reading : nullptr);
        // Cards hold fixed texts and no measured figures, so a reading with new values alone gives
        // an equal list and stops here. The first call gets past this, as shown_ starts empty and
        // each module has at least one card.
        if (cards == shown_) return;
        shown_ = std::move(cards);
        // takeAt gives up the item, but deleting an item leaves its widget alive, so both are
        // deleted. The widget goes first because it is reached through the item.
        while (QLayoutItem* item = layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const DetailCard& card : shown_) {
            auto* frame = new MenuCard(this);
            frame->contentLayout()->addWidget(new ComponentWidget<CardHeader>(CardHeader{card.view, std::nullopt}));
            // A view without arguments, such as CoreRings, gets a header and no empty line under
            // it.
            if (!card.arguments.isEmpty()) {
                auto* arguments = new QLabel(card.arguments);
                // Keeps QLabel from guessing at rich text, so the arguments appear exactly as
                // written.
                arguments->setTextFormat(Qt::PlainText);
                arguments->setFont(Fonts::caption());
                arguments->setForegroundRole(QPalette::PlaceholderText);
                frame->contentLayout()->addWidget(arguments);
            }
            layout()->addWidget(frame);
        }
    }

    Module module_;
    QPointer<Monitor> monitor_;
    // The list the column shows now, kept to compare with the next one.
    std::vector<DetailCard> shown_;
};

} // namespace

// The lambda captures nothing, so the factory can be copied and called any number of times. Each
// call makes a new widget without a parent, owned by the caller through the pointer.
ModuleDetailsFactory placeholderModuleDetails() {
    return [](Module module, Monitor& live) -> std::unique_ptr<QWidget> {
        return std::make_unique<PlaceholderDetails>(module, live);
    };
}

} // namespace tavrick
