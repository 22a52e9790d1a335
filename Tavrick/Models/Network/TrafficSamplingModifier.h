#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QWidget;

namespace tavrick {

class TrafficMonitor;

// Holds a demand on the traffic monitor while the view's window can be seen,
// with socket rows when the view shows them. Owned by the view's widget.
class TrafficSamplingModifier final : public QObject {
    Q_OBJECT
public:
    // With a null widget nothing is watched: setVisible() alone decides.
    TrafficSamplingModifier(QWidget* widget, TrafficMonitor& traffic, bool connections);
    ~TrafficSamplingModifier() override;

    // What the visibility reader reports; each visible spell is a new demand.
    void setVisible(bool visible);
    const std::optional<QUuid>& demand() const { return demand_; }

private:
    QPointer<TrafficMonitor> traffic_;
    bool connections_;
    std::optional<QUuid> demand_;
};

} // namespace tavrick
