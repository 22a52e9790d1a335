#pragma once

#include "Dashboard/DashboardPage.h"
#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/PageLayout.h"

class QLabel;

namespace tavrick {

// Holds a page's place in the window until the page itself joins: its title,
// and when looking back the span and how far its history has loaded.
class PlaceholderPage : public PageColumn {
    Q_OBJECT
public:
    PlaceholderPage(const PageContext& context, DashboardPage page, bool looksBack, QWidget* parent = nullptr);
    void refresh();

private:
    PageContext context_;
    DashboardPage page_;
    bool looksBack_;
    QLabel* title_ = nullptr;
    QLabel* state_ = nullptr;
};

} // namespace tavrick
