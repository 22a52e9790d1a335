#include "Dashboard/LookBack/SpanStepper.h"

#include "Components/Support/KeyboardKeeper.h"
#include "Components/Support/ReaderAnnouncement.h"
#include "Dashboard/DashboardModel.h"
#include "Dashboard/LookBack/LookBackTexts.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QToolButton>

namespace tavrick {

SpanStepper::SpanStepper(DashboardModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("spanStepper"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    auto make = [this, row](const QString& text, const QString& name, const QKeySequence& keys) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setAccessibleName(name);
        button->setShortcut(keys);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(button);
        return button;
    };
    //: The stepper's button that shows the span before (a chevron pointing back, then the word)
    earlier_ = make(tr("‹ Earlier"), tr("Earlier"), QKeySequence(Qt::CTRL | Qt::Key_Left));
    //: The stepper's button that returns to the present
    now_ = make(tr("Now"), tr("Now"), QKeySequence(Qt::CTRL | Qt::Key_T));
    //: The stepper's button that shows the span after (the word, then a chevron pointing forward)
    later_ = make(tr("Later ›"), tr("Later"), QKeySequence(Qt::CTRL | Qt::Key_Right));
    // The span a press brings is told, as a sighted user sees it in the
    // title: a shortcut leaves the keyboard where it was.
    connect(earlier_, &QToolButton::clicked, model_, [this] {
        model_->stepBack();
        tellSpan();
    });
    connect(later_, &QToolButton::clicked, model_, [this] {
        model_->stepForward();
        tellSpan();
    });
    connect(now_, &QToolButton::clicked, model_, [this] {
        model_->setCustom(std::nullopt);
        model_->setAnchor(std::nullopt);
        tellSpan();
    });
    for (auto signal : {&DashboardModel::scaleChanged, &DashboardModel::anchorChanged, &DashboardModel::customChanged})
        connect(model_, signal, this, &SpanStepper::refresh);
    refresh();
}

void SpanStepper::tellSpan() { announceToReader(*this, model_->spanTitle()); }

void SpanStepper::refresh() {
    const bool custom = model_->custom().has_value();
    const bool atPresent = model_->isAtPresent();
    earlier_->setToolTip(earlierToolTip(model_->scale(), custom));
    later_->setToolTip(laterToolTip(model_->scale(), custom));
    now_->setToolTip(nowToolTip());
    // At the present only Earlier acts: the keyboard on Now or Later goes
    // there rather than out of the stepper.
    setEnabledKeepingKeyboard(*now_, !atPresent, *earlier_);
    setEnabledKeepingKeyboard(*later_, !atPresent, *earlier_);
}

} // namespace tavrick
