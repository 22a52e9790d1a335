#include "Tray/StatusItems.h"

#include "App/System/WindowAppearance.h"
#include "MenuBar/ProductIcon.h"
#include "MenuBar/StatusImage.h"
#include "Tray/StatusNotifierItem.h"
#include "Tray/TrayBus.h"

#include "Support/Buses.h"
#include "Support/Log.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace tavrick {

namespace {

// Tray hosts do not tint pictures, so the pictures are drawn for the panel's
// colour as well as it can be told: the desktop's palette when a platform
// theme gives one, otherwise dark, the colour of most panels out of the box
// (a light text would vanish on a light panel, a dark one on a dark panel).
Appearance panelAppearance() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Appearance::dark;
    const QPalette palette = QGuiApplication::palette();
    // The style's own palette is built anew on every call (the most costly
    // part of a small picture): kept while the style stays.
    static QPointer<QStyle> paletteStyle;
    static QPalette standardPalette;
    // Comparing two palettes entry by entry costs as much again, for each
    // size of each picture: the answer is kept for the palette it was given
    // for (an unchanged palette keeps its key) while the style stays.
    static std::optional<qint64> answeredKey;
    static Appearance answer = Appearance::dark;
    QStyle* style = QApplication::style();
    if (style && style != paletteStyle) {
        standardPalette = style->standardPalette();
        paletteStyle = style;
        answeredKey.reset();
    }
    if (!style) return Appearance::dark;
    if (answeredKey == palette.cacheKey()) return answer;
    const bool themed = palette != standardPalette;
    answer = !themed || palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
    answeredKey = palette.cacheKey();
    return answer;
}

QString joinedTexts(const StatusSegment& segment) {
    QStringList texts;
    for (const auto& text : {segment.top, segment.bottom})
        if (text && !text->empty()) texts << QString::fromStdString(*text);
    if (segment.battery && !segment.battery->text.empty())
        texts << QString::fromStdString(segment.battery->text) + QLatin1Char('%');
    return texts.join(QLatin1Char(' '));
}

} // namespace

StatusItems::Pictures StatusItems::Pictures::standard() {
    Pictures pictures;
    pictures.segment = [](const ModuleSegment& module, int side, bool monochrome) {
        return paintStatusImage(module.segment, side, StatusImageStyle{monochrome, panelAppearance()});
    };
    pictures.productIcon = [](int side) {
        return paintProductIcon(side, panelAppearance() == Appearance::dark ? Qt::white : Qt::black);
    };
    pictures.drawnForm = [](const StatusSegment& segment) { return drawnStatusSegment(segment); };
    return pictures;
}

StatusItems::StatusItems(Actions actions, Pictures pictures, QString busAddress, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), pictures_(std::move(pictures)), busAddress_(std::move(busAddress)),
      answers_(this) {
    registerStatusNotifierTypes();
    menu_.entries = {
        {1,
         //: The tray items' context menu: opens the settings window
         QCoreApplication::translate("StatusItems", "Settings…"),
         [this] {
             if (actions_.openSettings) actions_.openSettings();
         }},
        {3,
         //: The tray items' context menu: opens Tavrick's help page in the browser
         QCoreApplication::translate("StatusItems", "Tavrick Help"),
         [this] {
             if (actions_.openHelp) actions_.openHelp();
         }},
        {2,
         //: The tray items' context menu: ends the application
         QCoreApplication::translate("StatusItems", "Quit Tavrick"),
         [this] {
             if (actions_.quit) actions_.quit();
         }},
    };

    watchConnectionName_ = QStringLiteral("tavrick-tray-watch-%1").arg(reinterpret_cast<quintptr>(this));
    // Opened without waiting for the bus: until it answers, whether a
    // watcher is there is not known, and nothing is shown.
    askingWatcher_ = true;
    if (!busAddress_.isEmpty() || Buses::hasAnswered(Buses::Kind::session)) {
        openTrayConnection(busAddress_, watchConnectionName_, answers_,
                           [this](const QDBusConnection& bus) { watchBus(bus); });
        return;
    }
    // The session bus has not answered yet: the items do as without a host
    // once it is late, and go on it when it answers.
    Buses::whenLate(Buses::Kind::session, this, [this] {
        qCInfo(logApp, "No tray host: the session bus has not answered");
        askingWatcher_ = false;
        sync();
    });
    Buses::whenAnswered(Buses::Kind::session, this, [this](const QDBusConnection&) {
        askingWatcher_ = true;
        openTrayConnection(busAddress_, watchConnectionName_, answers_,
                           [this](const QDBusConnection& bus) { watchBus(bus); });
    });
}

void StatusItems::watchBus(const QDBusConnection& bus) {
    if (!bus.isConnected()) {
        qCWarning(logApp, "No session bus for the tray: %s", qPrintable(bus.lastError().message()));
        askingWatcher_ = false;
        sync();
        return;
    }
    serviceWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(watcherService), bus,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                ownerChangeHeard_ = true;
                if (newOwner.isEmpty())
                    watcherVanished();
                else
                    watcherAppeared();
            });
    // Asked without waiting for the bus; the answer comes on the loop.
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QString::fromLatin1(watcherService);
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        askingWatcher_ = false;
        const QDBusPendingReply<bool> reply = *pending;
        if (ownerChangeHeard_) return;
        if (!reply.isError() && reply.value()) {
            watcherAppeared();
            return;
        }
        // No watcher: the plain icons, where a tray shows them.
        sync();
        if (label_ && hasHost()) label_->refresh();
    });
}

StatusItems::~StatusItems() {
    // The label may outlive the items: it must not ask them any more.
    if (label_) label_->setShownWhen({});
    fallbacks_.clear();
    slots_.clear();
    answers_.close();
    delete serviceWatcher_;
    serviceWatcher_ = nullptr;
    closeTrayConnection(watchConnectionName_);
}

namespace {

// Plain tray icons need a widget application and a tray on the screen.
bool trayAvailable() {
    // Asking the platform may ask the session bus, and wait for it.
    if (!Buses::hasAnswered(Buses::Kind::session)) return false;
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

bool StatusItems::hasHost() const {
    return hasWatcher_ || (!askingWatcher_ && trayAvailable());
}

void StatusItems::follow(StatusLabel& label) {
    if (label_) {
        label_->setShownWhen({});
        disconnect(label_, nullptr, this, nullptr);
    }
    label_ = &label;
    label.setShownWhen([this] { return hasHost(); });
    connect(&label, &StatusLabel::contentChanged, this, [this] {
        if (label_) show(label_->content());
    });
    show(label.content());
}

std::vector<QString> StatusItems::ids() const {
    std::vector<QString> ids;
    for (const Slot& slot : slots_) ids.push_back(slot.id);
    return ids;
}

StatusItems::RegistrationPlan StatusItems::planRegistration(const std::vector<QString>& registered,
                                                            const std::vector<QString>& wanted) {
    RegistrationPlan plan;
    std::ptrdiff_t last = -1;
    std::size_t i = 0;
    for (; i < wanted.size(); ++i) {
        const auto found = std::find(registered.begin(), registered.end(), wanted[i]);
        if (found == registered.end() || found - registered.begin() < last) break;
        last = found - registered.begin();
        plan.keep.push_back(wanted[i]);
    }
    plan.add.assign(wanted.begin() + static_cast<std::ptrdiff_t>(i), wanted.end());
    return plan;
}

void StatusItems::show(const StatusLabelContent& content) {
    std::vector<Slot> wanted;
    if (content.iconOnly) {
        Slot slot;
        slot.id = QString::fromLatin1(productId);
        slot.title = QStringLiteral("Tavrick");
        slot.category = QStringLiteral("ApplicationStatus");
        wanted.push_back(std::move(slot));
    } else {
        for (const ModuleSegment& module : content.items) {
            Slot slot;
            slot.id = QString::fromLatin1(productId) + QLatin1Char('.') + QString::fromStdString(module.name);
            //: The title of a tray item that shows one module, as the tray's settings list it; %1 is the
            //: module's title ("CPU", "Memory"...)
            slot.title = QCoreApplication::translate("StatusItems", "Tavrick %1").arg(QString::fromStdString(module.title));
            slot.category = QStringLiteral("Hardware");
            slot.module = module;
            slot.monochrome = content.monochrome;
            wanted.push_back(std::move(slot));
        }
    }

    // Keep what is drawn and on the bus for every item that stays; what
    // changed is drawn again once something can show it.
    for (Slot& slot : wanted) {
        auto old = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& each) { return each.id == slot.id; });
        if (old == slots_.end()) continue;
        slot.item = std::move(old->item);
        slot.pixmaps = std::move(old->pixmaps);
        slot.toolTip = std::move(old->toolTip);
        slot.painted = old->painted && old->monochrome == slot.monochrome && drawsAlike(old->module, slot.module);
    }
    slots_ = std::move(wanted);
    sync();
}

bool StatusItems::drawsAlike(const std::optional<ModuleSegment>& a, const std::optional<ModuleSegment>& b) const {
    if (a == b) return true;
    if (!a || !b || !pictures_.drawnForm) return false;
    // The tooltip shows the title and the texts, which the drawn form keeps.
    return a->module == b->module && a->name == b->name && a->title == b->title &&
           pictures_.drawnForm(a->segment) == pictures_.drawnForm(b->segment);
}

void StatusItems::paint(Slot& slot) {
    StatusIconPixmaps pixmaps;
    pixmaps.reserve(static_cast<qsizetype>(pictureSizes.size()));
    for (int side : pictureSizes) {
        const QImage image = slot.module ? (pictures_.segment ? pictures_.segment(*slot.module, side, slot.monochrome)
                                                              : QImage())
                                         : (pictures_.productIcon ? pictures_.productIcon(side) : QImage());
        if (!image.isNull()) pixmaps.append(StatusIconPixmap::fromImage(image));
    }
    // An unchanged picture keeps the same data, so that comparing it later costs nothing.
    if (pixmaps != slot.pixmaps) slot.pixmaps = std::move(pixmaps);
    slot.toolTip.title = slot.module ? QString::fromStdString(slot.module->title) : productIconAccessibleName();
    slot.toolTip.description = slot.module ? joinedTexts(slot.module->segment) : QString();
    slot.painted = true;
}

void StatusItems::paintStale() {
    for (Slot& slot : slots_)
        if (!slot.painted) paint(slot);
}

void StatusItems::sync() {
    // Until the bus tells whether a watcher is there, nothing is shown.
    if (askingWatcher_) return;
    if (hasWatcher_) {
        fallbacks_.clear();
        fallbackIds_.clear();
        paintStale();
        syncItems();
    } else {
        syncFallbacks();
    }
}

StatusNotifierItem* StatusItems::makeItem(const Slot& slot) {
    auto* item = new StatusNotifierItem({slot.id, slot.title, slot.category}, menu_, busAddress_);
    item->onActivate = [this](std::optional<QPoint> at) {
        if (actions_.openMenu) actions_.openMenu(at);
    };
    return item;
}

void StatusItems::syncItems() {
    // Hosts draw the item registered last first: register from the end of
    // the layout's order to its start.
    std::vector<QString> wanted;
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) wanted.push_back(slot->id);
    const RegistrationPlan plan = planRegistration(registered_, wanted);

    for (Slot& slot : slots_) {
        const bool kept = std::find(plan.keep.begin(), plan.keep.end(), slot.id) != plan.keep.end();
        // An item that must move is taken off the bus and comes back under
        // a new name, so that the host places it anew.
        if (!kept) slot.item.reset();
    }
    registered_ = plan.keep;
    for (const QString& id : plan.add) {
        auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& each) { return each.id == id; });
        slot->item.reset(makeItem(*slot));
        registered_.push_back(id);
        registrationQueue_.push_back(slot->item.get());
    }
    for (Slot& slot : slots_) {
        if (!slot.item) continue;
        slot.item->setPixmaps(slot.pixmaps);
        slot.item->setToolTip(slot.toolTip);
    }
    registerNext();
}

void StatusItems::registerNext() {
    // One at a time, each after the watcher answered the one before: the
    // items sit on separate connections, whose calls the bus may reorder.
    if (registering_) return;
    while (!registrationQueue_.empty() && !registrationQueue_.front()) registrationQueue_.pop_front();
    if (registrationQueue_.empty()) return;
    StatusNotifierItem* item = registrationQueue_.front();
    if (!item->isSettled()) {
        // Its name is still being asked for: registered once the bus answers.
        if (waitingForName_ != item) {
            waitingForName_ = item;
            connect(
                item, &StatusNotifierItem::settled, this,
                [this] {
                    waitingForName_ = nullptr;
                    registerNext();
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    registrationQueue_.pop_front();
    if (!item->isReady()) {
        registerNext();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(watcherService),
                                                       QString::fromLatin1(watcherPath),
                                                       QString::fromLatin1(watcherService),
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << item->serviceName();
    registering_ = true;
    auto* pending = new QDBusPendingCallWatcher(item->connection().asyncCall(call), this);
    const std::uint64_t generation = watcherGeneration_;
    const QString id = item->description().id;
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, generation, id] {
        pending->deleteLater();
        if (pending->isError())
            qCWarning(logApp, "The tray did not take item %s: %s", qPrintable(id), qPrintable(pending->error().message()));
        // A pause before the next: a tray that stores each new item's id as
        // it arrives can lose some of several that arrive at once.
        QTimer::singleShot(registrationSpacingMs, this, [this, generation] {
            if (generation != watcherGeneration_) return;
            registering_ = false;
            registerNext();
        });
    });
}

void StatusItems::watcherAppeared() {
    // A new watcher knows none of the items: register every one again, in order.
    hasWatcher_ = true;
    ++watcherGeneration_;
    registering_ = false;
    registrationQueue_.clear();
    registered_.clear();
    fallbacks_.clear();
    fallbackIds_.clear();
    qCInfo(logApp, "A tray watcher is on the bus; registering %zu items", slots_.size());
    // Items already on the bus keep their names; they are only announced again.
    for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) {
        if (!slot->item) continue;
        registered_.push_back(slot->id);
        registrationQueue_.push_back(slot->item.get());
    }
    // The label built nothing while no host could show it: the latest
    // content first (it may show it here already), then whatever is stale.
    if (label_) label_->refresh();
    paintStale();
    syncItems();
}

void StatusItems::watcherVanished() {
    hasWatcher_ = false;
    ++watcherGeneration_;
    registering_ = false;
    registrationQueue_.clear();
    registered_.clear();
    qCInfo(logApp, "The tray watcher left the bus");
    sync();
}

QMenu* StatusItems::fallbackMenu() {
    if (!fallbackMenu_) {
        fallbackMenu_ = std::make_unique<QMenu>();
        fallbackMenu_->setProperty(WindowAppearance::statusItemProperty, true);
        for (const TrayMenuEntry& entry : menu_.entries) {
            const int id = entry.id;
            fallbackMenu_->addAction(entry.label, this, [this, id] { menu_.trigger(id); });
        }
    }
    return fallbackMenu_.get();
}

void StatusItems::syncFallbacks() {
    // Without a tray nothing shows the pictures, and nothing draws them.
    if (!trayAvailable()) {
        fallbacks_.clear();
        fallbackIds_.clear();
        return;
    }
    paintStale();
    // Trays put the icon docked last first, like hosts of the items: when
    // the items change, dock them all again from the end of the order.
    if (ids() != fallbackIds_) {
        fallbacks_.clear();
        fallbacks_.resize(slots_.size());
        for (std::size_t i = slots_.size(); i-- > 0;) {
            auto& icon = fallbacks_[i].icon;
            icon = std::make_unique<QSystemTrayIcon>();
            icon->setContextMenu(fallbackMenu());
            connect(icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger) return;
                if (actions_.openMenu) actions_.openMenu(QCursor::pos());
            });
        }
        fallbackIds_ = ids();
    }
    for (std::size_t i = slots_.size(); i-- > 0;) {
        const Slot& slot = slots_[i];
        Fallback& fallback = fallbacks_[i];
        const bool fresh = !fallback.icon->isVisible();
        if (fresh || slot.pixmaps != fallback.pixmaps) {
            QIcon picture;
            for (const StatusIconPixmap& pixmap : slot.pixmaps)
                picture.addPixmap(QPixmap::fromImage(pixmap.toImage()));
            fallback.icon->setIcon(picture);
            fallback.pixmaps = slot.pixmaps;
        }
        const QString toolTip = slot.toolTip.description.isEmpty()
                                    ? slot.toolTip.title
                                    : slot.toolTip.title + QLatin1Char('\n') + slot.toolTip.description;
        if (fresh || toolTip != fallback.toolTip) {
            fallback.icon->setToolTip(toolTip);
            fallback.toolTip = toolTip;
        }
        if (fresh) fallback.icon->show();
    }
}

} // namespace tavrick
