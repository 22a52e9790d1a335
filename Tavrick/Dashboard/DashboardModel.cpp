/*
 * Keeps the dashboard's state and turns changes to it into signals. Setters store a value and pass
 * its signal to tell(), which emits at once or, while a Batch lives, holds it; the two look-back
 * setters emit directly. Steps that touch several values wrap the setters in one Batch. When the
 * span is worked out, a custom range comes before an anchor and an anchor before the present.
 */
#include "Dashboard/DashboardModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavrick {

DashboardModel::Batch::Batch(DashboardModel& model) : model_(model) { ++model_.batchDepth_; }

DashboardModel::Batch::~Batch() {
    // Batches nest: openYear() opens one and jump() another inside it, so the depth runs 1, 2, 1,
    // 0 and signals leave only at 0.
    if (--model_.batchDepth_ > 0) return;
    // Each change told once, with every value already final.
    const std::vector<Signal> held = std::exchange(model_.held_, {});
    // The held list was emptied beforehand, so a slot that sets another value emits at once or
    // fills a batch of its own, without touching the list walked here.
    for (Signal signal : held) (model_.*signal)();
}

void DashboardModel::tell(Signal signal) {
    if (batchDepth_ == 0) {
        (this->*signal)();
        return;
    }
    // A repeated signal keeps the place of its first call. It stays held even if the value is set
    // back before the batch ends.
    if (std::find(held_.begin(), held_.end(), signal) == held_.end()) held_.push_back(signal);
}

DashboardModel::DashboardModel(std::optional<DashboardPage> selection, Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {
    // now() dereferences the clock unchecked, so an empty one is replaced here.
    if (!environment_.clock) environment_.clock = SystemClock::shared();
    setSelection(selection);
}

void DashboardModel::setSelection(std::optional<DashboardPage> page) {
    if (selection_ == page) return;
    selection_ = page;
    tell(&DashboardModel::selectionChanged);
}

void DashboardModel::setRemote(std::optional<QUuid> id) {
    if (remote_ == id) return;
    remote_ = id;
    tell(&DashboardModel::remoteChanged);
    // canLookBack() reads remote_, so this has to follow the assignment.
    watchedChanged();
}

void DashboardModel::setRemotePage(DashboardPage page) {
    if (remotePage_ == page) return;
    remotePage_ = page;
    tell(&DashboardModel::remotePageChanged);
}

void DashboardModel::setExpanded(std::set<QUuid> ids) {
    if (expanded_ == ids) return;
    expanded_ = std::move(ids);
    tell(&DashboardModel::expandedChanged);
}

void DashboardModel::setConnectionsMap(bool on) {
    if (connectionsMap_ == on) return;
    connectionsMap_ = on;
    tell(&DashboardModel::connectionsMapChanged);
}

void DashboardModel::setScaleValue(TimeScale scale) {
    if (scale_ == scale) return;
    scale_ = scale;
    tell(&DashboardModel::scaleChanged);
}

void DashboardModel::setAnchor(std::optional<Date> anchor) {
    if (anchor_ == anchor) return;
    anchor_ = anchor;
    tell(&DashboardModel::anchorChanged);
}

void DashboardModel::setCustom(std::optional<DateInterval> range) {
    // Equal when their starts and durations are.
    const auto same = [](const std::optional<DateInterval>& a, const std::optional<DateInterval>& b) {
        // Two empty ranges are equal; an empty and a set one differ.
        if (!a || !b) return !a && !b;
        return a->start == b->start && a->duration() == b->duration();
    };
    if (same(custom_, range)) return;
    custom_ = range;
    tell(&DashboardModel::customChanged);
}

void DashboardModel::setLookBack(std::shared_ptr<const HistorySlice> slice) {
    lookBack_ = std::move(slice);
    emit lookBackChanged();
}

void DashboardModel::setLookBackProblem(std::optional<QString> problem) {
    if (lookBackProblem_ == problem) return;
    lookBackProblem_ = std::move(problem);
    emit lookBackProblemChanged();
}

std::optional<SidebarItem> DashboardModel::sidebarSelection() const {
    // selection_ keeps this machine's page underneath while a watched one is shown.
    if (remote_) return SidebarItem::watched(*remote_, remotePage_);
    if (selection_) return SidebarItem::thisMac(*selection_);
    return std::nullopt;
}

void DashboardModel::setSidebarSelection(std::optional<SidebarItem> item) {
    const Batch batch(*this);
    // An empty choice leaves machine and page as they were.
    if (!item) return;
    if (item->kind == SidebarItem::Kind::remote) {
        setRemote(item->remote);
        setRemotePage(item->page);
        // Unfolds the machine's group; told even when it was unfolded.
        expanded_.insert(item->remote);
        tell(&DashboardModel::expandedChanged);
        return;
    }
    setRemote(std::nullopt);
    setSelection(item->page);
}

void DashboardModel::show(DashboardPage page, bool onRemote) {
    if (onRemote)
        setRemotePage(page);
    else
        setSelection(page);
}

void DashboardModel::open(DashboardPage page) {
    {
        // The inner block ends the batch before the callbacks run, so observers have heard the new
        // page by the time openWindow is called.
        const Batch batch(*this);
        setRemote(std::nullopt);
        setSelection(page);
    }
    if (environment_.stopDetailPanels) environment_.stopDetailPanels();
    if (environment_.openWindow) environment_.openWindow();
}

void DashboardModel::openRemote(const QUuid& id) {
    // The batch inside this call has ended when it returns, so no block is needed as in open().
    setSidebarSelection(SidebarItem::watched(id, DashboardPage::overview));
    if (environment_.stopDetailPanels) environment_.stopDetailPanels();
    if (environment_.openWindow) environment_.openWindow();
}

void DashboardModel::openYear(DashboardPage page) {
    {
        const Batch batch(*this);
        jump(TimeScale::year);
        setRemote(std::nullopt);
        setSelection(page);
    }
    if (environment_.stopDetailPanels) environment_.stopDetailPanels();
    if (environment_.openWindow) environment_.openWindow();
}

std::optional<WatchedMacInfo> DashboardModel::watchedMac() const {
    if (!remote_ || !environment_.watched) return std::nullopt;
    return environment_.watched(*remote_);
}

bool DashboardModel::canLookBack() const {
    if (!remote_) return true;
    const auto mac = watchedMac();
    // False for a watched machine the list does not hold.
    return mac && mac->hasHello && mac->answersHistory;
}

void DashboardModel::watchedChanged() {
    const bool can = canLookBack();
    // Compares answers, not machines: moving between two machines that both answer history tells
    // nothing.
    if (can == toldCanLookBack_) return;
    toldCanLookBack_ = can;
    tell(&DashboardModel::canLookBackChanged);
}

double DashboardModel::window() const {
    // An anchor plays no part in the length; only a custom range overrides the scale.
    if (custom_) return custom_->duration();
    return span(scale_);
}

DateInterval DashboardModel::shownRange() const {
    if (custom_) return *custom_;
    if (!anchor_) {
        // Without an anchor the range slides, its end being the time of the call.
        const Date end = now();
        return {end.adding(-span(scale_)), end};
    }
    return interval(scale_, *anchor_);
}

namespace {
// Both ends count as inside.
bool holds(const DateInterval& span, Date date) { return span.start <= date && date <= span.end; }
} // namespace

void DashboardModel::setScale(TimeScale scale) {
    const Batch batch(*this);
    setScaleValue(scale);
    setCustom(std::nullopt);
    // An anchor survives a change of scale unless the new interval reaches the present. With now
    // on the 20th and an interval from the 1st to the 31st, an anchor on the 5th is dropped.
    if (anchor_ && holds(interval(scale, *anchor_), now())) setAnchor(std::nullopt);
}

void DashboardModel::jump(TimeScale scale) {
    const Batch batch(*this);
    setScaleValue(scale);
    setAnchor(std::nullopt);
    setCustom(std::nullopt);
}

void DashboardModel::show(TimeScale scale, Date at) {
    const Batch batch(*this);
    setScaleValue(scale);
    setCustom(std::nullopt);
    const Date current = now();
    // A date in the future also leads back to the present, so no anchor past now is set here.
    if (holds(interval(scale, at), current) || at > current)
        setAnchor(std::nullopt);
    else
        setAnchor(at);
}

void DashboardModel::stepBack() {
    const Batch batch(*this);
    if (custom_) {
        const double length = custom_->duration();
        // Moves by the range's own length: 10:00 to 12:00 becomes 08:00 to 10:00.
        setCustom(DateInterval{custom_->start.adding(-length), custom_->start});
        return;
    }
    const DateInterval current = interval(scale_, anchor_.value_or(now()));
    // One second before the start falls in the preceding interval. At the present, the interval
    // around now is the one stepped back from.
    setAnchor(current.start.adding(-1));
}

void DashboardModel::stepForward() {
    const Batch batch(*this);
    if (custom_) {
        const double length = custom_->duration();
        const DateInterval next{custom_->end, custom_->end.adding(length)};
        // A range that would run past now is dropped rather than cut. At 13:00, stepping on from
        // 10:00 to 12:00 would end at 14:00, so the custom range is cleared.
        if (next.end > now())
            setCustom(std::nullopt);
        else
            setCustom(next);
        return;
    }
    if (!anchor_) return;
    // show() clears the anchor once the interval reached holds now, so stepping forward ends at
    // the present.
    show(scale_, interval(scale_, *anchor_).end);
}

void DashboardModel::showRange(Date from, Date to) {
    const Batch batch(*this);
    // The end is cut to now before the length is weighed, so a range never
    // ends up shorter than a minute, or reversed, by the cut.
    if (!std::isfinite(from.sinceReferenceDate) || !std::isfinite(to.sinceReferenceDate)) return;
    const Date current = now();
    const Date end = to > current ? current : to;
    // Exactly 60 seconds passes. From 12:00:00 to 13:00:00 asked at 12:00:30 leaves 30 seconds,
    // and the span shown stays unchanged.
    if (!(end.secondsSince(from) >= 60)) return;
    setAnchor(std::nullopt);
    setCustom(DateInterval{from, end});
}

QString DashboardModel::pageTitle() const {
    if (custom_) return customRangeTitle(*custom_, false, now());
    // Qualified because the member of the same name hides the free function.
    if (!anchor_) return tavrick::pageTitle(scale_);
    return anchoredPageTitle(interval(scale_, *anchor_), scale_, now());
}

// Takes the same three cases in the same order as pageTitle(), so both titles describe one span.
QString DashboardModel::spanTitle() const {
    if (custom_) return customRangeTitle(*custom_, true, now());
    if (!anchor_) return menuTitle(scale_);
    return anchoredSpanTitle(interval(scale_, *anchor_), scale_, now());
}

} // namespace tavrick
