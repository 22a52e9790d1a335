#pragma once

#include "ModuleViews/Network/TopTrafficModel.h"
#include "ModuleViews/TiledView.h"

#include <QPointer>

namespace tavrick {

class BusyIndicator;
class TrafficSamplingModifier;

// The processes moving the most data over the network now, `count` rows.
// Bound to the traffic monitor, it keeps it sampling (without socket rows)
// while its window can be seen and follows its changes; unbound, it shows
// what it is given.
class TopTraffic : public TiledView {
    Q_OBJECT
public:
    TopTraffic(TrafficMonitor* traffic, int count, QWidget* parent = nullptr);
    ~TopTraffic() override;

    const TopTrafficModel& model() const { return model_; }
    TrafficSamplingModifier* sampling() const { return sampling_; }
    int count() const { return count_; }
    // Turns in the first row until the first sample is in.
    BusyIndicator* busyIndicator() const { return busy_; }
    void setTraffic(const std::vector<TrafficMonitor::ProcessTraffic>& processes, const std::optional<Date>& updated,
                    bool failed);

protected:
    std::vector<Piece> layoutPieces(double width) const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeBusyIndicator();

    QPointer<TrafficMonitor> traffic_;
    int count_;
    TopTrafficModel model_;
    TrafficSamplingModifier* sampling_ = nullptr;
    BusyIndicator* busy_ = nullptr;
};

} // namespace tavrick
