#pragma once

#include "Dashboard/DashboardPage.h"
#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Dashboard/LookBack/LookBackCards.h"

class QLabel;

namespace tavrick {

class ConnectionsLookBack;
class SpanStepper;

// The page a dashboard page turns into when it looks back over a span: a
// header with the span's title, its resolution and the stepper, then the
// page's cards drawn from the slice the window's loading keeps in the model.
// It loads nothing itself; its cards are made again when the slice, the
// problem, the facts or the temperature unit change.
class LookBackPage : public PageColumn {
    Q_OBJECT
public:
    LookBackPage(const PageContext& context, DashboardPage page, QWidget* parent = nullptr);

    DashboardPage page() const { return page_; }
    LookBackState state() const { return state_; }
    SpanStepper* stepper() const { return stepper_; }
    // The Connections page's list and map; none on the other pages.
    ConnectionsLookBack* connections() const { return connections_; }
    // The line under the subtitle about the history missing from the span;
    // empty when nothing is.
    QString missingText() const;
    // The inputs the cards are made from now.
    LookBackInputs inputs() const;

    void refresh();

private:
    void refreshHeader();
    void rebuild();
    // Shows the stepper, and lets a drag on a chart choose a span, only while
    // the machine shown can look back.
    void followCanLookBack();
    QWidget* makeItem(const LookBackItem& item, QWidget* parent) const;

    PageContext context_;
    DashboardPage page_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    // What the slice lacks: stretches without history, days not readable.
    QLabel* missing_ = nullptr;
    SpanStepper* stepper_ = nullptr;
    QWidget* body_ = nullptr;
    // Kept from one slice to the next, so its search and map stay.
    ConnectionsLookBack* connections_ = nullptr;
    LookBackState state_ = LookBackState::reading;
};

} // namespace tavrick
