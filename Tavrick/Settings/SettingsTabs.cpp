#include "Settings/SettingsTabs.h"

#include "Components/Style/FocusRing.h"

#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>

namespace tavrick {

namespace {

class RingedTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void initStyleOption(QStyleOptionTab* option, int tabIndex) const override {
        QTabBar::initStyleOption(option, tabIndex);
        // The ring below stands for the style's mark.
        option->state &= ~QStyle::State_HasFocus;
    }

    void paintEvent(QPaintEvent* event) override {
        QTabBar::paintEvent(event);
        if (!hasFocus() || currentIndex() < 0) return;
        QPainter painter(this);
        FocusRing::paint(painter, tabRect(currentIndex()), FocusRing::color(palette(), chosenTabGround()));
    }

private:
    // The colour the style fills the chosen tab with, which the ring stands
    // on: styles draw it each their own way (a light grey in a dark one).
    QColor chosenTabGround() const {
        QStyleOptionTab option;
        initStyleOption(&option, currentIndex());
        option.rect = QRect(QPoint(0, 0), option.rect.size());
        QImage drawn(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(palette().color(QPalette::Window));
        QPainter painter(&drawn);
        style()->drawControl(QStyle::CE_TabBarTabShape, &option, &painter, this);
        painter.end();
        return drawn.pixelColor(option.rect.center());
    }
};

} // namespace

SettingsTabs::SettingsTabs(QWidget* parent) : QTabWidget(parent) {
    auto* bar = new RingedTabBar(this);
    bar->setObjectName(QStringLiteral("settingsTabBar"));
    setTabBar(bar);
}

} // namespace tavrick
