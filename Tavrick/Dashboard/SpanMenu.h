#pragma once

#include "Components/Support/FocusRingedButton.h"
#include "Dashboard/TimeScale.h"

#include <QToolButton>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tavrick {

class DashboardModel;

// The toolbar's menu that chooses how much of the history the charts show:
// the offered scales at the present, then (when the machine shown keeps a
// history) yesterday, the previous week and month, and a custom range. It
// holds no span of its own: every choice is a call on the model.
class SpanMenu : public FocusRingedButton<QToolButton> {
    Q_OBJECT
public:
    SpanMenu(DashboardModel& model, QWidget* parent = nullptr);

    void setOffered(std::vector<TimeScale> offered);
    const std::vector<TimeScale>& offered() const { return offered_; }
    // Opens the custom range's popover in place of the standard one, a new
    // range popover below this button.
    void setOpenCustomRange(std::function<void(QWidget* anchor)> open) { openCustomRange_ = std::move(open); }
    void openCustomRange();
    // Fills the menu as the model stands (also before it opens).
    void rebuild();
    QMenu* items() const { return menu_; }
    void refresh();

protected:
    // Light and dark: the clock is drawn again in the new text colour.
    void changeEvent(QEvent* event) override;

private:
    DashboardModel& model_;
    std::vector<TimeScale> offered_;
    QMenu* menu_ = nullptr;
    std::function<void(QWidget*)> openCustomRange_;
};

} // namespace tavrick
