#pragma once

#include "Dashboard/Pages/PageContext.h"
#include "Dashboard/Pages/PageLayout.h"
#include "Readings/SampleParts.h"

#include <QString>

#include <initializer_list>

namespace tavrick {

class SamplingModifier;

// A live module page: cards of module views in a page column. The module
// views update themselves at each reading; the page builds its cards again
// only when what it shows changes shape (the span, a part that comes or
// goes), so scrolling and the views' state survive the ticks. While it can
// be seen it keeps the monitor sampling its parts every second.
class ModulePage : public PageColumn {
    Q_OBJECT
public:
    // The cards are built by the first refresh(), once the page is whole.
    ModulePage(const PageContext& context, SampleParts parts, QWidget* parent = nullptr);
    // Looks at the monitor and the span; builds the cards again when their
    // shape changed.
    void refresh();
    // How many times the cards were built (tests).
    int builds() const { return builds_; }

protected:
    // What decides the cards: the same text, the same cards.
    virtual QString shape() const = 0;
    virtual void build() = 0;

    // The charts' span in seconds.
    double window() const;
    const PageContext& context() const { return context_; }
    Monitor& monitor() const { return *context_.monitor; }
    SettingsStore* settings() const;
    // Cards side by side, top-aligned, 16 px apart, sharing the width, as
    // tall as the tallest.
    QWidget* row(std::initializer_list<QWidget*> cards);
    DashboardCard* card(const QString& title = {});
    DashboardCard* card(const QString& title, std::initializer_list<QWidget*> content);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clear();
    // A card whose views all took themselves away (their part is missing)
    // goes too, rather than stand empty, and so does a row of such cards.
    static void fitCard(DashboardCard* card);
    void applyZoom();

    PageContext context_;
    QString built_;
    bool hasBuilt_ = false;
    int builds_ = 0;
    SamplingModifier* demand_ = nullptr;
};

} // namespace tavrick
