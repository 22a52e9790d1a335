#include "Settings/OtherMacsTab.h"

#include "App/Monitor/Monitor.h"
#include "Components/Rows/Notice.h"
#include "Components/Support/ContextMenus.h"
#include "Dashboard/Remote/RemoteCodeSheet.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Models/Remote/WatchedMacs.h"
#include "Settings/AddMacDialog.h"
#include "Settings/RemoteSettingsModel.h"
#include "Settings/SettingsSymbols.h"
#include "Support/Buses.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavrick {

NoticeView::NoticeView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void NoticeView::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int NoticeView::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(Notice{QStringLiteral("exclamationmark.triangle"), text_}.heightForWidth(width)));
}

QSize NoticeView::sizeHint() const { return {440, heightForWidth(440)}; }

void NoticeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Notice{QStringLiteral("exclamationmark.triangle"), text_}.paint(painter, QRectF(rect()), appearanceOf(this));
}

WatchedMacRow::WatchedMacRow(WatchedMacLink& mac, QWidget* parent) : QWidget(parent), mac_(&mac), id_(mac.id()) {
    auto* layout = new QHBoxLayout(this);
    // Room for the dot before the name.
    layout->setContentsMargins(12 + 7 + 6, 4, 8, 4);
    layout->setSpacing(8);
    name_ = new SettingsForm::ElidedLabel;
    name_->setFont(SettingsForm::bodyFont());
    layout->addWidget(name_, 1);
    state_ = new SettingsForm::ElidedLabel;
    state_->setFont(SettingsForm::bodyFont());
    state_->setForegroundRole(QPalette::PlaceholderText);
    state_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    state_->setMaximumWidth(180);
    layout->addWidget(state_);
    menu_ = new QToolButton;
    menu_->setAutoRaise(true);
    menu_->setIcon(SettingsSymbols::icon(QStringLiteral("ellipsis.circle"), this));
    // Opened with popup(), never exec(): the menu must not hold the event loop.
    auto* menu = new QMenu(this);
    //: A watched machine's menu item: type the new code it shows
    menu->addAction(QCoreApplication::translate("RemoteSettings", "Enter New Code…"), this,
                    [this] { emit enterNewCode(id_); });
    //: A watched machine's menu item
    menu->addAction(QCoreApplication::translate("RemoteSettings", "Connect Again"), this,
                    [this] { emit connectAgain(id_); });
    menu->addSeparator();
    //: A watched machine's menu item: forget it and its code
    menu->addAction(QCoreApplication::translate("RemoteSettings", "Stop Watching"), this,
                    [this] { emit stopWatching(id_); });
    auto* menuRequests = new MenuRequests(*menu_);
    connect(menu_, &QToolButton::clicked, menu, [this, menu, menuRequests] {
        openContextMenu(*menu, menu_->mapToGlobal(QPoint(0, menu_->height())), menuRequests->fromKeyboard());
    });
    layout->addWidget(menu_);
    // At least a row's height; more when its texts wrap (the layout decides).
    layout->addStrut(SettingsForm::rowHeight - 12);
    connect(&mac, &WatchedMacLink::statusChanged, this, &WatchedMacRow::showStatus);
    connect(&mac, &WatchedMacLink::helloChanged, this, &WatchedMacRow::showStatus);
    connect(&mac, &WatchedMacLink::recordChanged, this, &WatchedMacRow::showStatus);
    showStatus();
}

QString WatchedMacRow::stateText() const { return state_->fullText(); }

void WatchedMacRow::showStatus() {
    if (!mac_) return;
    const QString name = RemoteSettingsModel::displayName(mac_->name(), 300);
    name_->setFullText(name);
    state_->setFullText(RemoteSettingsModel::shortState(mac_->status(), mac_->hello()));
    //: The accessible name of a watched machine's menu; %1 is its name
    menu_->setAccessibleName(QCoreApplication::translate("RemoteSettings", "Actions for %1").arg(name));
    setAccessibleName(name + QStringLiteral(", ") + state_->fullText());
    update();
}

void WatchedMacRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        menu_->setIcon(SettingsSymbols::icon(QStringLiteral("ellipsis.circle"), this));
}

void WatchedMacRow::paintEvent(QPaintEvent*) {
    if (!mac_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolve(RemoteSettingsModel::statusColor(mac_->status()), appearanceOf(this)));
    painter.drawEllipse(QRectF(12, height() / 2.0 - 3.5, 7, 7));
}

OtherMacsTab::OtherMacsTab(const SettingsContext& context, QWidget* parent) : FormPage(parent), context_(context) {
    // First, where it is read before the switch and the lists it explains:
    // the pairing codes are kept in the keyring (session bus), and this
    // computer is announced to others, and others found, through Avahi
    // (system bus).
    waiting_ = SettingsForm::waitingCaption([] {
        QStringList sentences;
        if (Buses::isLate(Buses::Kind::session))
            sentences << Buses::missingSentence(
                Buses::Kind::session,
                //: What waits for the session bus, in Settings ▸ Other Computers
                QCoreApplication::translate("RemoteSettings", "the pairing codes in the keyring"));
        if (Buses::isLate(Buses::Kind::system))
            sentences << Buses::missingSentence(
                Buses::Kind::system,
                //: What waits for the system bus, in Settings ▸ Other Computers
                QCoreApplication::translate("RemoteSettings",
                                            "announcing this computer on the network and finding the others"));
        return sentences.join(QLatin1Char(' '));
    });
    waiting_->setObjectName(QStringLiteral("waitingForBuses"));
    addSection(waiting_);
    //: A section of Settings ▸ Other Computers: letting others watch this machine
    auto* mine = new FormSection(QCoreApplication::translate("RemoteSettings", "This Computer"));
    //: The switch that lets paired machines watch this one
    switch_ = new QCheckBox(QCoreApplication::translate("RemoteSettings", "Let other computers watch this one"));
    mine->addRow(SettingsForm::wholeRow(switch_));

    auto* codeValue = new QWidget;
    auto* codeLayout = new QHBoxLayout(codeValue);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    code_ = new QLabel(QStringLiteral("–"));
    code_->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    mono.setWeight(QFont::Medium);
    code_->setFont(mono);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    codeLayout->addWidget(code_);
    //: In place of this machine's pairing code while the keyring is asked for it (it may ask to be unlocked)
    codeWait_ = new QLabel(QCoreApplication::translate("RemoteSettings", "Waiting for the keyring…"));
    codeWait_->setTextFormat(Qt::PlainText);
    codeWait_->setFont(SettingsForm::bodyFont());
    codeWait_->setForegroundRole(QPalette::PlaceholderText);
    codeWait_->hide();
    codeLayout->addWidget(codeWait_);
    copy_ = new QToolButton;
    copy_->setAutoRaise(true);
    copy_->setIcon(SettingsSymbols::icon(QStringLiteral("doc.on.doc"), this));
    //: The tooltip and name of the button that copies this machine's pairing code
    copy_->setToolTip(QCoreApplication::translate("RemoteSettings", "Copy the code"));
    copy_->setAccessibleName(copy_->toolTip());
    codeLayout->addWidget(copy_);
    //: The row of this machine's pairing code
    codeRow_ = SettingsForm::row(QCoreApplication::translate("RemoteSettings", "Pairing code"), codeValue);
    code_->setAccessibleName(QCoreApplication::translate("RemoteSettings", "Pairing code"));
    mine->addRow(codeRow_);

    address_ = new QLabel;
    address_->setTextFormat(Qt::PlainText);
    address_->setWordWrap(true);
    address_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    address_->setForegroundRole(QPalette::PlaceholderText);
    address_->setFont(SettingsForm::bodyFont());
    address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    address_->setMaximumWidth(320);
    //: The row of the addresses another machine can type to reach this one
    addressRow_ = SettingsForm::row(QCoreApplication::translate("RemoteSettings", "Address"), address_);
    //: The tooltip of the Address row
    addressRow_->setToolTip(QCoreApplication::translate(
        "RemoteSettings", "What to type in Add Computer ▸ By address on a computer that doesn't find this one by itself: over "
                          "a VPN, such as Tailscale, give its address there."));
    mine->addRow(addressRow_);

    watchers_ = new SettingsForm::ElidedLabel;
    watchers_->setFont(SettingsForm::bodyFont());
    watchers_->setForegroundRole(QPalette::PlaceholderText);
    watchers_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    watchers_->setMaximumWidth(320);
    //: The row of the machines watching this one now
    watchersRow_ = SettingsForm::row(QCoreApplication::translate("RemoteSettings", "Watching now"), watchers_);
    mine->addRow(watchersRow_);

    notice_ = new NoticeView;
    noticeRow_ = SettingsForm::wholeRow(notice_);
    mine->addRow(noticeRow_);

    //: The button that makes a new pairing code, after a confirmation
    newCode_ = new QPushButton(QCoreApplication::translate("RemoteSettings", "New Code…"));
    newCodeRow_ = SettingsForm::wholeRow(newCode_);
    mine->addRow(newCodeRow_);
    //: Under the sharing switch in Settings ▸ Other Computers
    mine->setFooter(QCoreApplication::translate(
        "RemoteSettings",
        "A computer given the code sees what Tavrick shows here: usage, temperatures, power, the processes and busiest "
        "apps, the network's interfaces (with the Wi-Fi name and addresses), the volumes, devices and what keeps "
        "this computer awake. It cannot change anything. The connection is encrypted, and only computers on this computer's "
        "networks (or its VPN's) can try."));
    addSection(mine);

    //: A section of Settings ▸ Other Computers: the machines this one watches
    auto* theirs = new FormSection(QCoreApplication::translate("RemoteSettings", "Computers You Watch"));
    watchedList_ = new QWidget;
    watchedLayout_ = new QVBoxLayout(watchedList_);
    watchedLayout_->setContentsMargins(0, 0, 0, 0);
    watchedLayout_->setSpacing(0);
    theirs->addRow(watchedList_);
    //: The button that opens Add a Computer
    add_ = new QPushButton(QCoreApplication::translate("RemoteSettings", "Add Computer…"));
    theirs->addRow(SettingsForm::wholeRow(add_));
    //: Under the watched machines in Settings ▸ Other Computers
    theirs->setFooter(QCoreApplication::translate(
        "RemoteSettings",
        "Each shows in the menu and in the dashboard's sidebar, from what it sends while Tavrick runs on it."));
    addSection(theirs);
    addStretch();

    connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
        if (context_.sharing) context_.sharing->setSharing(on);
        showSharing();
    });
    connect(copy_, &QToolButton::clicked, this, &OtherMacsTab::copyCode);
    connect(newCode_, &QPushButton::clicked, this, &OtherMacsTab::confirmNewCode);
    connect(add_, &QPushButton::clicked, this, &OtherMacsTab::openAddDialog);
    if (auto* sharing = context_.sharing) {
        for (auto signal : {&RemoteSharingService::sharingChanged, &RemoteSharingService::codeChanged,
                            &RemoteSharingService::watchersChanged, &RemoteSharingService::problemChanged,
                            &RemoteSharingService::portChanged})
            connect(sharing, signal, this, &OtherMacsTab::showSharing);
        connect(sharing, &RemoteSharingService::keychainWaitChanged, this, &OtherMacsTab::showSharing);
    }
    if (context_.watched) connect(context_.watched, &WatchedMacs::watchedChanged, this, &OtherMacsTab::showWatched);
    if (context_.monitor)
        connect(context_.monitor, &Monitor::readingChanged, this, [this] {
            if (isVisible()) showAddresses();
        });
    showSharing();
    showWatched();
}

QString OtherMacsTab::codeText() const { return codeWait_->isHidden() ? code_->text() : codeWait_->text(); }
QString OtherMacsTab::addressText() const { return address_->text(); }
QString OtherMacsTab::watchersText() const { return watchers_->fullText(); }
QString OtherMacsTab::problemText() const { return noticeRow_->isHidden() ? QString() : notice_->text(); }

void OtherMacsTab::showEvent(QShowEvent* event) {
    FormPage::showEvent(event);
    showAddresses();
}

void OtherMacsTab::changeEvent(QEvent* event) {
    FormPage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) copy_->setIcon(SettingsSymbols::icon(QStringLiteral("doc.on.doc"), this));
}

void OtherMacsTab::showSharing() {
    RemoteSharingService* sharing = context_.sharing;
    const bool on = sharing && sharing->isOn();
    {
        const QSignalBlocker block(switch_);
        switch_->setChecked(on);
    }
    switch_->setEnabled(sharing != nullptr);
    for (QWidget* row : {codeRow_, addressRow_, watchersRow_, newCodeRow_}) row->setVisible(on);
    if (!sharing) {
        noticeRow_->hide();
        return;
    }
    code_->setText(RemoteSettingsModel::codeText(sharing->code()));
    // Until the keyring answers (an unlock prompt may be open) the row says so.
    const bool waiting = sharing->readsCode() && !sharing->code();
    code_->setHidden(waiting);
    codeWait_->setVisible(waiting);
    copy_->setEnabled(!waiting);
    newCode_->setText(sharing->savesNewCode()
                          //: The New Code button while the keyring stores the new code
                          ? QCoreApplication::translate("RemoteSettings", "Saving…")
                          : QCoreApplication::translate("RemoteSettings", "New Code…"));
    newCode_->setEnabled(!sharing->readsCode() && !sharing->savesNewCode());
    watchers_->setFullText(RemoteSettingsModel::watchersText(sharing->watchers()));
    const auto& problem = sharing->problem();
    notice_->setText(problem ? QString::fromStdString(*problem) : QString());
    noticeRow_->setVisible(on && problem.has_value());
    showAddresses();
}

void OtherMacsTab::showAddresses() {
    if (!context_.sharing || !context_.sharing->isOn()) return;
    const auto local = context_.localHostName ? context_.localHostName() : RemoteSettingsModel::localHostName();
    const std::optional<SystemReading> none;
    address_->setText(RemoteSettingsModel::addresses(context_.monitor ? context_.monitor->reading() : none, local,
                                                     context_.sharing->port()));
}

void OtherMacsTab::showWatched() {
    WatchedMacs* watched = context_.watched;
    std::map<std::string, WatchedMacRow*> kept;
    // Rows of machines still watched stay as they are; only new ones are made.
    while (watchedLayout_->count() > 0) delete watchedLayout_->takeAt(0);
    if (watched) {
        for (const auto& mac : watched->watched()) {
            WatchedMacRow* row = nullptr;
            if (auto found = rows_.find(mac->id()); found != rows_.end()) {
                row = found->second;
                rows_.erase(found);
            } else {
                row = new WatchedMacRow(*mac, watchedList_);
                connect(row, &WatchedMacRow::enterNewCode, this, [this](const std::string& id) {
                    WatchedMacLink* link = context_.watched ? context_.watched->mac(id) : nullptr;
                    if (!link) return;
                    auto* dialog = new RemoteCodeSheet(RemoteSettingsModel::displayName(link->name(), 60),
                                                       RemoteCodeSheet::savesTo(context_.watched, id), window());
                    dialog->setAttribute(Qt::WA_DeleteOnClose);
                    dialog->open();
                });
                connect(row, &WatchedMacRow::connectAgain, this, [this](const std::string& id) {
                    if (WatchedMacLink* link = context_.watched ? context_.watched->mac(id) : nullptr)
                        link->connectLink();
                });
                connect(row, &WatchedMacRow::stopWatching, this, [this](const std::string& id) {
                    // Not inside the menu's own signal: the row goes with the machine.
                    QMetaObject::invokeMethod(
                        this, [this, id] { if (context_.watched) context_.watched->remove(id); }, Qt::QueuedConnection);
                });
            }
            kept[mac->id()] = row;
            watchedLayout_->addWidget(row);
        }
    }
    for (auto& [id, row] : rows_) delete row;
    rows_ = std::move(kept);
    watchedList_->setVisible(!rows_.empty());
}

void OtherMacsTab::copyCode() {
    const std::optional<std::string> none;
    auto data = RemoteSettingsModel::codeMimeData(context_.sharing ? context_.sharing->code() : none);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setMimeData(data.release());
}

void OtherMacsTab::confirmNewCode() {
    auto* box = new QMessageBox(window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    //: The title of the confirmation that makes a new pairing code
    box->setText(QCoreApplication::translate("RemoteSettings", "Make a new pairing code?"));
    //: The message of the confirmation that makes a new pairing code
    box->setInformativeText(
        QCoreApplication::translate("RemoteSettings", "Computers watching this one stop until they are given the new code."));
    //: The confirmation's button that makes a new pairing code
    QPushButton* make =
        box->addButton(QCoreApplication::translate("RemoteSettings", "New Code"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    QPointer<OtherMacsTab> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, make](QAbstractButton* clicked) {
        if (self && clicked == make && self->context_.sharing) self->context_.sharing->newCode();
    });
    box->open();
}

void OtherMacsTab::openAddDialog() {
    if (adding_) {
        adding_->raise();
        return;
    }
    adding_ = new AddMacDialog(context_.watched, window());
    adding_->setAttribute(Qt::WA_DeleteOnClose);
    adding_->open();
}

} // namespace tavrick
