#pragma once

#include "Components/Cards/MenuCard.h"
#include "Components/Cards/RingGauge.h"
#include "Models/Remote/WatchedMacLink.h"
#include "Readings/SystemReading.h"
#include "Remote/RemoteHello.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tavrick {

// What a watched machine's card in the menu shows: its dot, name and short
// state, and while it is connected with a reading five small rings of that
// reading: CPU, GPU, memory, the hottest sensor group and power.
struct RemoteMacCardModel {
    static constexpr double ringSize = 46;
    static constexpr double ringLine = 4;

    QString name;
    QString state;
    ThemeColor dot;
    // Empty unless connected with a reading.
    std::vector<RingGauge> rings;

    static RemoteMacCardModel make(const WatchedMacLink::Status& status, const std::string& name,
                                   const std::optional<RemoteHello>& hello,
                                   const std::optional<SystemReading>& reading, bool fahrenheit);
    static RemoteMacCardModel make(const WatchedMacLink& mac, bool fahrenheit);

    // What a screen reader reads of the card: the name, the state and the
    // rings as shown.
    QString accessibleName() const;
};

// A watched machine's card: the model painted in the menu's card frame. A
// click, Return or Space opens the machine's pages in the dashboard.
class RemoteMacCard : public MenuCard {
public:
    explicit RemoteMacCard(WatchedMacLink& mac, QWidget* parent = nullptr);

    WatchedMacLink& mac() const { return mac_; }
    const RemoteMacCardModel& model() const { return model_; }
    // Takes the machine's state and reading anew; true when the card's
    // height changed.
    bool refresh(bool fahrenheit);
    int contentHeight() const;
    std::function<void(WatchedMacLink&)> onActivate;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void activate();

private:
    WatchedMacLink& mac_;
    RemoteMacCardModel model_;
};

} // namespace tavrick
