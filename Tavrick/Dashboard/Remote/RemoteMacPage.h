#pragma once

#include "Dashboard/DashboardPage.h"
#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Remote/RemoteCodeSheet.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrick {

class ElidedLabel;
class WatchedMacLink;

// The strip over a watched machine's page while its link is down: what the
// link says on a light yellow ground, and "Try Again" unless it is
// connecting already.
class RemoteStatusBanner : public QWidget {
    Q_OBJECT
public:
    explicit RemoteStatusBanner(WatchedMacLink& mac, QWidget* parent = nullptr);

    QLabel* text() const { return text_; }
    QPushButton* retry() const { return retry_; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WatchedMacLink& mac_;
    QLabel* text_ = nullptr;
    QPushButton* retry_ = nullptr;
};

// A watched machine's live page. Until its first reading arrives: its name,
// what its link says and what can be done ("Try Again", or "Enter Its New
// Code…" when it refused this machine's code). From then on the module page
// chosen for it, drawn from its own monitor with the views that only serve
// this machine left out, under the banner while its link is down.
class RemoteMacPage : public QWidget {
    Q_OBJECT
public:
    // `context` is the window's; its monitor is replaced by the machine's.
    RemoteMacPage(const PageContext& context, WatchedMacLink& mac, DashboardPage page, RemoteCodeSheet::Save saveCode,
                  QWidget* parent = nullptr);
    ~RemoteMacPage() override;

    // The page a watched machine shows for a page asked for: This Week and
    // Connections, never offered for it, show its Overview.
    static DashboardPage shownPage(DashboardPage page);

    bool showsPlaceholder() const;
    ElidedLabel* placeholderName() const { return name_; }
    QLabel* placeholderState() const { return state_; }
    QPushButton* placeholderAction() const { return action_; }
    RemoteStatusBanner* banner() const { return banner_; }
    // The module page, once made.
    QWidget* content() const { return content_; }
    RemoteCodeSheet* codeSheet() const { return sheet_; }
    void openCodeSheet();

    void refresh();

private:
    void makeContent();

    PageContext context_;
    WatchedMacLink& mac_;
    DashboardPage page_;
    RemoteCodeSheet::Save saveCode_;
    RemoteStatusBanner* banner_ = nullptr;
    QWidget* placeholder_ = nullptr;
    ElidedLabel* name_ = nullptr;
    QLabel* state_ = nullptr;
    QPushButton* action_ = nullptr;
    QWidget* content_ = nullptr;
    QPointer<RemoteCodeSheet> sheet_;
};

} // namespace tavrick
