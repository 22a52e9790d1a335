/*
 * Builds the connections map pane as three stacked pages (the download offer, a busy bar, the map
 * with a list beside it) and fills the one that the geolocation model's state calls for. Model
 * signals and the query and flow setters queue one redraw for the next event loop turn, while
 * construction, showing and a new selection redraw at once. A redraw of the map page groups
 * recorded flows or live processes into places, then hands the same grouping and selection to the
 * canvas and the column. Clicks on either come back through setSelection, which draws both again.
 */
#include "Connections/ConnectionMapView.h"

#include "App/Settings/SettingsStore.h"

#include "Components/Rows/LinkButton.h"
#include "Components/Style/Fonts.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/ReaderAnnouncement.h"
#include "Connections/ConnectionSymbols.h"
#include "Connections/PlaceColumn.h"
#include "Connections/WorldMapCanvas.h"
#include "Models/Network/ConnectionModel.h"
#include "Models/Network/GeoModel.h"
#include "Models/Network/HostNames.h"
#include "Models/Network/TrafficMonitor.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

#include <utility>

namespace tavrick {

namespace {

// Plain drops the raised or sunken look, and the Mid role keeps the line fainter than text.
QFrame* divider(QWidget* parent, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Both text roles are set and the rest of the label's palette is kept. The colour is fixed for one
// appearance and does not follow a later change, so refreshNow resolves it again at each drawing.
void setColor(QLabel* label, ThemeColor color, Appearance appearance) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, resolve(color, appearance));
    palette.setColor(QPalette::Text, resolve(color, appearance));
    label->setPalette(palette);
}

// Starts the on-screen task: the connection model's address, fetched again
// when stale (it awaits; the view does not).
QCoro::Task<void> refreshAddress(QPointer<ConnectionModel> model) {
    // The guarded pointer is copied into the coroutine, so it does not depend on the caller's
    // variable. It is tested once, before the call; nothing here touches the model after the wait.
    if (model) co_await model->refreshAddressIfStale();
}

} // namespace

// Each model is connected only when the context holds it, so the view also works with some of them
// absent. The widgets must all exist before the refreshNow at the end, which writes to them
// without testing for null.
ConnectionMapView::ConnectionMapView(ConnectionMapContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    // Page 0 is the prompt, 1 the busy page and 2 the map, in the order of the Content values:
    // refreshNow casts the value to the page index, so a page inserted between them would shift
    // the others.
    stack_ = new QStackedLayout(this);

    // The download prompt.
    auto* prompt = new QWidget(this);
    auto* promptLayout = new QVBoxLayout(prompt);
    promptLayout->setAlignment(Qt::AlignCenter);
    promptLayout->setSpacing(6);
    promptIcon_ = new QLabel(prompt);
    // The offer's title and text say what the map symbol shows.
    setAccessibleView(*promptIcon_, AccessibleView::decoration());
    promptIcon_->setAlignment(Qt::AlignCenter);
    promptTitle_ = new QLabel(ConnectionMapModel::promptTitle(), prompt);
    promptTitle_->setFont(Fonts::title2(QFont::Bold));
    promptTitle_->setAlignment(Qt::AlignCenter);
    promptText_ = new QLabel(ConnectionMapModel::promptText(GeoModel::downloadSize()), prompt);
    promptText_->setWordWrap(true);
    promptText_->setAlignment(Qt::AlignCenter);
    promptText_->setFont(Fonts::body());
    // The fixed width settles where the text wraps; a wrapping label centred by its layout would
    // otherwise choose a width from its size hint.
    promptText_->setFixedWidth(440);
    promptText_->setTextFormat(Qt::PlainText);
    promptFailure_ = new QLabel(prompt);
    promptFailure_->setWordWrap(true);
    promptFailure_->setAlignment(Qt::AlignCenter);
    promptFailure_->setTextFormat(Qt::PlainText);
    promptFailure_->setFixedWidth(440);
    //: Button of the offer to download the location database.
    downloadButton_ = new QPushButton(tr("Download Database"), prompt);
    downloadButton_->setDefault(true);
    // The links are buttons drawn as links: Tab reaches them, Space or
    // Return opens them, and a screen reader can press them.
    //: A link to the location database's provider, under the download button.
    aboutLink_ = makeLinkButton(tr("About DB-IP"), prompt);
    connect(aboutLink_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(GeoModel::attributionURL()); });
    promptLayout->addWidget(promptIcon_);
    promptLayout->addSpacing(4);
    promptLayout->addWidget(promptTitle_);
    promptLayout->addWidget(promptText_, 0, Qt::AlignHCenter);
    promptLayout->addWidget(promptFailure_, 0, Qt::AlignHCenter);
    promptLayout->addSpacing(8);
    promptLayout->addWidget(downloadButton_, 0, Qt::AlignHCenter);
    promptLayout->addWidget(aboutLink_, 0, Qt::AlignHCenter);
    connect(downloadButton_, &QPushButton::clicked, this, [this] {
        // Read before download() runs, because the page switch that follows hides the button and
        // takes the focus from it. The remembered widget of an earlier download is dropped at the
        // same time.
        downloadHadKeyboard_ = downloadButton_->hasFocus();
        keyboardWhileDownloading_ = nullptr;
        if (context_.geo) context_.geo->download();
    });
    stack_->addWidget(prompt);

    // While downloading.
    auto* downloading = new QWidget(this);
    auto* downloadingLayout = new QVBoxLayout(downloading);
    downloadingLayout->setAlignment(Qt::AlignCenter);
    downloadingLayout->setSpacing(10);
    auto* busy = new QProgressBar(downloading);
    // Equal limits make Qt show a moving busy indicator instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(160, 6);
    //: Accessible name of the progress bar while the location database downloads.
    busy->setAccessibleName(tr("Downloading"));
    downloadingText_ = new QLabel(ConnectionMapModel::downloadingText(GeoModel::downloadSize()), downloading);
    downloadingText_->setAlignment(Qt::AlignCenter);
    downloadingLayout->addWidget(busy, 0, Qt::AlignHCenter);
    downloadingLayout->addWidget(downloadingText_);
    stack_->addWidget(downloading);

    // The map with its column.
    auto* ready = new QWidget(this);
    auto* readyLayout = new QHBoxLayout(ready);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    readyLayout->setSpacing(0);
    canvas_ = new WorldMapCanvas(ready);
    // The stretch gives the map all the width that the fixed side column and the divider leave.
    readyLayout->addWidget(canvas_, 1);
    readyLayout->addWidget(divider(ready, QFrame::VLine));
    auto* side = new QWidget(ready);
    side->setFixedWidth(static_cast<int>(PlaceColumn::columnWidth));
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    scroll_ = new QScrollArea(side);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column is resized with the viewport, so it takes the width of the side rather than its
    // own.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The places take the keyboard themselves, and the area scrolls to them.
    scroll_->setFocusPolicy(Qt::NoFocus);
    column_ = new PlaceColumn(scroll_);
    scroll_->setWidget(column_);
    sideLayout->addWidget(scroll_, 1);
    sideLayout->addWidget(divider(side, QFrame::HLine));
    auto* footer = new QWidget(side);
    auto* footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(12, 12, 12, 12);
    footerLayout->setSpacing(4);
    // The captions are plain text, so characters such as < in them are shown as they are and not
    // read as markup.
    auto captionLabel = [footer] {
        auto* label = new QLabel(footer);
        label->setFont(Fonts::caption());
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    footnote_ = captionLabel();
    homeNote_ = captionLabel();
    auto* creditRow = new QHBoxLayout();
    creditRow->setSpacing(4);
    credit_ = makeLinkButton(ConnectionMapModel::creditText(), footer);
    connect(credit_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(GeoModel::attributionURL()); });
    built_ = captionLabel();
    // This label shares one row with the credit link and the small bar, so it stays on one line.
    built_->setWordWrap(false);
    refreshing_ = new QProgressBar(footer);
    refreshing_->setRange(0, 0);
    refreshing_->setTextVisible(false);
    refreshing_->setFixedSize(40, 4);
    //: Accessible name of the small progress bar while a newer location database downloads.
    refreshing_->setAccessibleName(tr("Updating the location database"));
    creditRow->addWidget(credit_);
    creditRow->addWidget(built_);
    creditRow->addWidget(refreshing_);
    creditRow->addStretch(1);
    footerLayout->addWidget(footnote_);
    footerLayout->addWidget(homeNote_);
    footerLayout->addLayout(creditRow);
    sideLayout->addWidget(footer);
    readyLayout->addWidget(side);
    stack_->addWidget(ready);

    // The canvas sends a plain id and the column an optional one, so of the two only the column
    // can clear the selection.
    connect(canvas_, &WorldMapCanvas::placeClicked, this, [this](const std::string& id) { setSelection(id); });
    connect(column_, &PlaceColumn::placeChosen, this, [this](const std::optional<std::string>& id) { setSelection(id); });

    if (context_.traffic) {
        // Several of these signals can arrive for one change; scheduleRefresh folds those of the
        // same turn into a single drawing.
        connect(context_.traffic, &TrafficMonitor::processesChanged, this, &ConnectionMapView::scheduleRefresh);
        connect(context_.traffic, &TrafficMonitor::updatedChanged, this, &ConnectionMapView::scheduleRefresh);
    }
    if (context_.hostNames) connect(context_.hostNames, &HostNames::namesChanged, this, &ConnectionMapView::scheduleRefresh);
    if (context_.geo) {
        connect(context_.geo, &GeoModel::stateChanged, this, &ConnectionMapView::scheduleRefresh);
        connect(context_.geo, &GeoModel::builtChanged, this, &ConnectionMapView::scheduleRefresh);
        connect(context_.geo, &GeoModel::isRefreshingChanged, this, &ConnectionMapView::scheduleRefresh);
    }
    if (context_.connection)
        connect(context_.connection, &ConnectionModel::publicAddressChanged, this, &ConnectionMapView::scheduleRefresh);
    if (context_.settings)
        context_.settings->observe(ConnectionModel::internetChecksKey, this, [this] {
            // Checks just turned on while the map shows: look for this
            // machine's place at once, as on coming on screen.
            if (checksInternet() && isVisible() && context_.connection)
                refreshAddress(QPointer<ConnectionModel>(context_.connection));
            // Needed when the checks go off as well, since the note about this machine's place
            // depends on the setting. An address fetched above arrives later and causes its own
            // refresh through publicAddressChanged.
            scheduleRefresh();
        });
    // Called directly, so the right page and its texts are in place before the widget is first
    // shown.
    refreshNow();
}

ConnectionMapView::~ConnectionMapView() = default;

void ConnectionMapView::setQuery(const std::string& query) {
    if (query == query_) return;
    query_ = query;
    scheduleRefresh();
}

// Nothing is compared with the previous flows, so each call asks for a drawing. The flows hold
// byte totals, and `seconds` turns them into rates: 6000 bytes over 60 seconds become 100 per
// second.
void ConnectionMapView::setFlows(std::optional<std::vector<ConnectionFlow>> flows, double seconds,
                                 std::map<std::string, std::string> paths) {
    flows_ = std::move(flows);
    seconds_ = seconds;
    paths_ = std::move(paths);
    scheduleRefresh();
}

// Draws at once so that a click is answered without waiting a turn. The id is not checked against
// the places: one whose place has left the grouping stays stored and is passed on at each drawing,
// so it applies again if the place returns.
void ConnectionMapView::setSelection(std::optional<std::string> id) {
    if (id == selection_) return;
    selection_ = std::move(id);
    refreshNow();
}

// Without a geolocation model this is the prompt. refreshNow relies on that: past its prompt and
// downloading branches it uses context_.geo without a test.
ConnectionMapModel::Content ConnectionMapView::content() const {
    return context_.geo ? ConnectionMapModel::contentFor(context_.geo->state()) : ConnectionMapModel::Content::prompt;
}

// isHidden looks at the widget's own flag, not at whether a parent is hidden, and it is also true
// for a widget not shown yet. The attribute tells the two apart, as Qt sets it once show or hide
// has been called.
bool ConnectionMapView::isPutAway() const {
    return isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// A request dropped here is not lost, because showEvent draws with whatever the models hold by
// then.
void ConnectionMapView::scheduleRefresh() {
    // Put away behind the table the map waits: showing it draws it anew.
    if (isPutAway() || refreshQueued_) return;
    refreshQueued_ = true;
    // A zero timer runs after the current events are handled, and with `this` as its context it is
    // cancelled if the view is destroyed. A refreshNow in the meantime lowers the flag, so a
    // signal followed by a click draws once, not twice. The view may also have been put away
    // since, hence the second test.
    QTimer::singleShot(0, this, [this] {
        if (std::exchange(refreshQueued_, false) && !isPutAway()) refreshNow();
    });
}

// The function in the context wins over the setting, even when it answers false; without either,
// the checks count as off.
bool ConnectionMapView::checksInternet() const {
    if (context_.checksInternet) return context_.checksInternet();
    return context_.settings && context_.settings->boolean(ConnectionModel::internetChecksKey, false);
}

// A publicAddress function replaces the connection model altogether: when it gives nothing, the
// model is not asked. Nothing comes back without an address or a geolocation model, or when the
// database has no answer.
std::optional<GeoLocation> ConnectionMapView::home() {
    std::optional<std::string> address;
    if (context_.publicAddress) address = context_.publicAddress();
    else if (context_.connection && context_.connection->publicAddress())
        address = context_.connection->publicAddress()->address;
    if (!address || !context_.geo) return std::nullopt;
    return context_.geo->location(*address);
}

// Switches the page first, then settles the keyboard focus, then fills just the page on show.
// Lowering the flag at the start turns a call still queued by scheduleRefresh into a no-op.
void ConnectionMapView::refreshNow() {
    refreshQueued_ = false;
    const Appearance appearance = appearanceOf(this);
    const ConnectionMapModel::Content shown = content();
    // Taken before the switch below, since the focus steps need to know which page is being left.
    const bool wasPrompt = stack_->currentIndex() == static_cast<int>(ConnectionMapModel::Content::prompt);
    stack_->setCurrentIndex(static_cast<int>(shown));
    // Runs after the switch, so this is the widget Qt moved the focus to, or null. It is taken
    // only on the way from the prompt: later refreshes during the same download must not overwrite
    // it, or a move by the user would go unnoticed in the comparison below.
    if (shown == ConnectionMapModel::Content::downloading && wasPrompt && downloadHadKeyboard_)
        keyboardWhileDownloading_ = QApplication::focusWidget();
    // Back to the prompt after a failure: the keyboard returns to the button
    // it pressed, where the failure is read with it.
    const bool keyboardBack = shown == ConnectionMapModel::Content::prompt && !wasPrompt && downloadHadKeyboard_ &&
                              QApplication::focusWidget() == keyboardWhileDownloading_.data();
    // Has to come after keyboardBack, which reads the flag. Both a finished and a failed download
    // end here, so the next one starts afresh.
    if (shown != ConnectionMapModel::Content::downloading) downloadHadKeyboard_ = false;
    // A failure shown again after another try is told again.
    if (shown != ConnectionMapModel::Content::prompt) promptFailure_->clear();
    if (shown == ConnectionMapModel::Content::prompt) {
        promptIcon_->setPixmap(
            ConnectionSymbols::pixmap(QStringLiteral("map"), resolve(ThemeColor{ColorName::secondary}, appearance), 40,
                                      devicePixelRatioF()));
        const QString failure = context_.geo ? ConnectionMapModel::failureText(context_.geo->state()) : QString();
        // A failure is told as it comes (the keyboard back on the button
        // pressed), and read with the button afterwards.
        const bool fresh = !failure.isEmpty() && failure != promptFailure_->text();
        // Stored after the comparison above, so a later refresh with the same failure, after a
        // palette change for instance, does not announce it again.
        promptFailure_->setText(failure);
        promptFailure_->setVisible(!failure.isEmpty());
        downloadButton_->setAccessibleDescription(failure.isEmpty() ? promptText_->text()
                                                                    : failure + u' ' + promptText_->text());
        if (keyboardBack) downloadButton_->setFocus(Qt::OtherFocusReason);
        if (fresh) announceToReader(*promptFailure_, failure);
        setColor(promptFailure_, ThemeColor{ColorName::red}, appearance);
        setColor(promptText_, ThemeColor{ColorName::secondary}, appearance);
        // Emptied so that grouping() does not report places that are no longer on show.
        grouping_ = {};
        return;
    }
    if (shown == ConnectionMapModel::Content::downloading) {
        setColor(downloadingText_, ThemeColor{ColorName::secondary}, appearance);
        grouping_ = {};
        return;
    }
    // Recorded flows take precedence over live ones. An empty list still counts as a recorded
    // span, one with no connections in it; only a missing list leads to the live processes.
    if (flows_) {
        grouping_ = ConnectionMap::places(*flows_, paths_, query_, *context_.geo, seconds_, context_.services);
    } else if ((context_.traffic || context_.fixedProcesses) && context_.hostNames) {
        // The fixed sample replaces the monitor's even when both are given. It is held by
        // reference, so the grouping reads the list without copying it.
        const auto& processes = context_.fixedProcesses ? *context_.fixedProcesses : context_.traffic->processes();
        grouping_ = ConnectionMap::livePlaces(processes, query_, *context_.hostNames, *context_.geo, context_.services);
    } else {
        grouping_ = {};
    }
    // Without a home the map is still drawn, with its places but no lines.
    const std::optional<GeoLocation> here = home();
    canvas_->setScene(ConnectionMapModel::scene(grouping_.places, here, selection_));
    // True once there is a sample to group, so the text of an empty list can differ between
    // waiting for the first sample and having found no connections.
    const bool sampled = context_.fixedProcesses || (context_.traffic && context_.traffic->updated().has_value());
    column_->setPlaces(grouping_.places, selection_, ConnectionMapModel::emptyListText(flows_.has_value(), sampled));
    const QString footnote = ConnectionMap::footnote(grouping_.onNetworks, grouping_.unplaced);
    footnote_->setText(footnote);
    // A hidden label takes no room in its layout, so the footer shrinks to the notes that say
    // something.
    footnote_->setVisible(!footnote.isEmpty());
    const QString homeText = ConnectionMapModel::homeText(here.has_value(), checksInternet());
    homeNote_->setText(homeText);
    homeNote_->setVisible(!homeText.isEmpty());
    const QString built = ConnectionMapModel::builtText(context_.geo->built());
    built_->setText(built);
    built_->setVisible(!built.isEmpty());
    refreshing_->setVisible(context_.geo->isRefreshing());
    for (QLabel* label : {footnote_, homeNote_, built_}) setColor(label, ThemeColor{ColorName::secondary}, appearance);
}

void ConnectionMapView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // On screen: a stale database is fetched again, then this machine's
    // public address, so that lines can start here.
    if (context_.geo) context_.geo->refreshIfStale();
    if (context_.connection) refreshAddress(QPointer<ConnectionModel>(context_.connection));
    // Catches up on the changes that scheduleRefresh passed over while the view was put away. The
    // two fetches above may finish later and then refresh through their signals.
    refreshNow();
}

void ConnectionMapView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label colours and the prompt's icon are resolved for one appearance, so they have to be
    // made again. The refresh sets palettes on child labels, not on this widget, and so does not
    // bring it back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) scheduleRefresh();
}

} // namespace tavrick
