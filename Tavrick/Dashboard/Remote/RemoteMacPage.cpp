/*
 * Shows a watched machine in one of two states: a centred placeholder until its monitor has a
 * reading, then a module page with a banner above it whenever the link is not live. The link's
 * signals and the monitor's first reading run the page's refresh(), which makes the switch once;
 * nothing here goes back to the placeholder. Page and banner hold a reference to the same link,
 * which must outlive both, and take their sentences and offered actions from the RemoteMac
 * helpers. The buttons either connect the link again or open the sheet for a new code.
 */
#include "Dashboard/Remote/RemoteMacPage.h"

#include "App/Monitor/Monitor.h"
#include "Components/Labels/ElidedLabel.h"
#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "Dashboard/Pages/LivePages.h"
#include "Dashboard/Pages/OverviewPage.h"
#include "Components/Style/Tone.h"
#include "Dashboard/Remote/RemoteMacTexts.h"
#include "Models/Remote/WatchedMacLink.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrick {

namespace {

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Shared by the banner and the placeholder so that both buttons read the same. A free function has
// no tr(), so the translation context is named by hand.
QString tryAgainText() {
    //: The button that connects a watched machine afresh
    return QCoreApplication::translate("RemoteMacPage", "Try Again");
}

} // namespace

// ---- banner --------------------------------------------------------------------------------

RemoteStatusBanner::RemoteStatusBanner(WatchedMacLink& mac, QWidget* parent) : QWidget(parent), mac_(mac) {
    setObjectName(QStringLiteral("remoteStatusBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    auto* symbol = new QLabel(this);
    setSymbol(symbol, QStringLiteral("wifi.exclamationmark"), ColorName::secondary, 16);
    symbol->setAccessibleName({});
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(Fonts::callout());
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    retry_ = new QPushButton(tryAgainText(), this);
    retry_->setAccessibleName(retry_->text());
    retry_->setFont(Fonts::callout());
    retry_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1);
    row->addWidget(retry_, 0, Qt::AlignVCenter);
    connect(retry_, &QPushButton::clicked, this, [this] { mac_.connectLink(); });
    refresh();
}

// The banner listens to no signal of the link itself: the page calls this while the link is down,
// so the sentence may be out of date while the banner is hidden.
void RemoteStatusBanner::refresh() {
    const QString text = RemoteMac::stateText(mac_);
    setTextIfChanged(text_, text);
    text_->setAccessibleName(text);
    retry_->setVisible(RemoteMac::bannerOffersRetry(mac_.status()));
}

void RemoteStatusBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), resolve({ColorName::yellow, 0.15}, appearanceOf(this)));
}

// ---- page ----------------------------------------------------------------------------------

DashboardPage RemoteMacPage::shownPage(DashboardPage page) {
    // The constructor passes its page through here before storing it, so page_ never holds week or
    // connections.
    if (page == DashboardPage::week || page == DashboardPage::connections) return DashboardPage::overview;
    return page;
}

RemoteMacPage::RemoteMacPage(const PageContext& context, WatchedMacLink& mac, DashboardPage page,
                             RemoteCodeSheet::Save saveCode, QWidget* parent)
    : QWidget(parent), context_(context), mac_(mac), page_(shownPage(page)), saveCode_(std::move(saveCode)) {
    setObjectName(QStringLiteral("remoteMacPage"));
    // context_ is the page's own copy, so these changes leave the window's context as it was. They
    // must come before the first refresh(), which may already build a module page from it.
    context_.monitor = &mac_.monitor();
    context_.isRemote = true;
    // Its facts may name no product: its own name stands in.
    context_.machineName = [mac = QPointer<WatchedMacLink>(&mac_)] { return mac ? mac->name() : std::string(); };

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    banner_ = new RemoteStatusBanner(mac_, this);
    // Without an explicit hide the banner would appear together with its parent; refresh() shows
    // it when needed.
    banner_->hide();
    stack->addWidget(banner_);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName(QStringLiteral("remotePlaceholder"));
    auto* centre = new QVBoxLayout(placeholder_);
    centre->setContentsMargins(40, 40, 40, 40);
    centre->setSpacing(8);
    centre->addStretch(1);
    // A column of fixed width, so that the state's sentence wraps inside it.
    auto* box = new QWidget(placeholder_);
    box->setFixedWidth(440);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    auto* symbol = new QLabel(box);
    setSymbol(symbol, QStringLiteral("desktopcomputer"), ColorName::secondary, 44);
    lines->addWidget(symbol, 0, Qt::AlignHCenter);
    lines->addSpacing(4);
    // A name from outside: one line, shortened to the column.
    name_ = new ElidedLabel(box);
    name_->setFont(Fonts::title2(QFont::DemiBold));
    name_->setAlignment(Qt::AlignCenter);
    lines->addWidget(name_);
    state_ = new QLabel(box);
    state_->setTextFormat(Qt::PlainText);
    state_->setFont(Fonts::body());
    state_->setAlignment(Qt::AlignCenter);
    state_->setWordWrap(true);
    setTone(state_, ColorName::secondary);
    lines->addWidget(state_);
    lines->addSpacing(6);
    action_ = new QPushButton(box);
    action_->setFocusPolicy(Qt::StrongFocus);
    lines->addWidget(action_, 0, Qt::AlignHCenter);
    centre->addWidget(box, 0, Qt::AlignHCenter);
    // One part of the spare height goes above the column and two below: of 300 spare pixels, 100
    // and 200, which puts it above the middle.
    centre->addStretch(2);
    stack->addWidget(placeholder_, 1);

    // The action is chosen from the link's status at the moment of the click, not from the
    // button's label.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (RemoteMac::placeholderAction(mac_.status()) == RemoteMac::PlaceholderAction::newCode)
            openCodeSheet();
        else
            mac_.connectLink();
    });
    // The list deduces a single pointer type, so a signal added here must take the same parameters
    // as the others.
    for (auto signal : {&WatchedMacLink::statusChanged, &WatchedMacLink::helloChanged,
                        &WatchedMacLink::lastHeardChanged, &WatchedMacLink::recordChanged})
        connect(&mac_, signal, this, &RemoteMacPage::refresh);
    // The first reading turns the placeholder into the page; later ones
    // change nothing here (the page follows the monitor itself).
    connect(&mac_.monitor(), &Monitor::readingChanged, this, [this] {
        if (!content_) refresh();
    });
    // The monitor may already hold a reading, in which case the module page is made at once.
    refresh();
}

// The sheet's parent is the window, so destroying the page would not take it along; sheet_ is null
// if it has already been deleted.
RemoteMacPage::~RemoteMacPage() {
    // An open sheet goes with the page.
    if (sheet_) delete sheet_.data();
}

bool RemoteMacPage::showsPlaceholder() const { return !content_; }

void RemoteMacPage::makeContent() {
    if (page_ == DashboardPage::overview)
        content_ = new OverviewPage(context_, this);
    else
        content_ = makeLivePage(context_, page_, this);
    // makeLivePage() may give no page; the lines below need one.
    if (!content_) content_ = new OverviewPage(context_, this);
    content_->setAccessibleName(title(page_));
    // The cast relies on the QVBoxLayout the constructor installs. The page is added last, beneath
    // the banner.
    static_cast<QVBoxLayout*>(layout())->addWidget(content_, 1);
}

void RemoteMacPage::refresh() {
    if (!content_ && mac_.monitor().reading()) {
        placeholder_->hide();
        makeContent();
    }
    if (content_) {
        const bool down = !mac_.isLive();
        if (down) banner_->refresh();
        // Equal values mean the banner is in the wrong state: down and hidden shows it, live and
        // not hidden hides it. isHidden() tells the banner's own setting even while the page is
        // off screen, where isVisible() would be false.
        if (banner_->isHidden() == down) banner_->setVisible(down);
        return;
    }
    const QString name = RemoteMac::name(mac_);
    if (name_->fullText() != name) name_->setFullText(name);
    name_->setAccessibleName(name);
    setTextIfChanged(state_, RemoteMac::stateText(mac_));
    state_->setAccessibleName(state_->text());
    switch (RemoteMac::placeholderAction(mac_.status())) {
    case RemoteMac::PlaceholderAction::none: action_->hide(); break;
    case RemoteMac::PlaceholderAction::tryAgain:
        action_->setText(tryAgainText());
        action_->show();
        break;
    case RemoteMac::PlaceholderAction::newCode:
        //: The button that asks for a watched machine's new pairing code
        action_->setText(tr("Enter Its New Code…"));
        action_->show();
        break;
    }
    action_->setAccessibleName(action_->text());
}

void RemoteMacPage::openCodeSheet() {
    if (sheet_) {
        sheet_->raise();
        return;
    }
    // The sheet gets a copy of saveCode_, so a later sheet can save as well.
    sheet_ = new RemoteCodeSheet(RemoteMac::name(mac_), saveCode_, window());
    // Closing deletes the sheet, which clears sheet_, so the next request makes a new one.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

} // namespace tavrick
