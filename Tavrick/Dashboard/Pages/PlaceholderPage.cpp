#include "Dashboard/Pages/PlaceholderPage.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/ThemeColor.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/Pages/Tone.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrick {

PlaceholderPage::PlaceholderPage(const PageContext& context, DashboardPage page, bool looksBack, QWidget* parent)
    : PageColumn(parent), context_(context), page_(page), looksBack_(looksBack) {
    setObjectName(QStringLiteral("placeholderPage-") + QLatin1String(rawValue(page)));
    auto* card = new DashboardCard({}, columnWidget());
    title_ = new QLabel(card);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Fonts::title2(QFont::DemiBold));
    state_ = new QLabel(card);
    state_->setTextFormat(Qt::PlainText);
    state_->setFont(Fonts::callout());
    state_->setWordWrap(true);
    setTone(state_, ColorName::secondary);
    card->content()->addWidget(title_);
    card->content()->addWidget(state_);
    addWidget(card);
    connect(context_.model, &DashboardModel::lookBackChanged, this, &PlaceholderPage::refresh);
    connect(context_.model, &DashboardModel::lookBackProblemChanged, this, &PlaceholderPage::refresh);
    refresh();
}

void PlaceholderPage::refresh() {
    const QString name = title(page_);
    if (!looksBack_) {
        title_->setText(name);
        //: The place of a dashboard page that is not part of this build yet
        state_->setText(tr("This page is not part of this build yet."));
        return;
    }
    //: A looked-back page's title: %1 the page, %2 the span such as "Last 7 Days"
    title_->setText(tr("%1 · %2").arg(name, context_.model->pageTitle()));
    if (const auto& problem = context_.model->lookBackProblem())
        state_->setText(*problem);
    else if (const auto& slice = context_.model->lookBack())
        //: The look-back placeholder once the span's history has loaded: %1 its number of series
        state_->setText(tr("The history of this span is loaded (%1 series).").arg(slice->values.size()));
    else
        //: Shown while the span's history is read
        state_->setText(tr("Reading the history…"));
}

} // namespace tavrick
