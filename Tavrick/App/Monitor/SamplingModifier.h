#pragma once

#include "Readings/SampleParts.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

class QWidget;

namespace tavrick {

class Monitor;

// Holds a demand on a monitor for the parts a view shows while the view's
// window can be seen, and releases it when the window is hidden or the view
// goes. Each visible spell is a demand of its own under a fresh id. Owned by
// the view's widget.
class SamplingModifier final : public QObject {
    Q_OBJECT
public:
    // With a null widget nothing is watched: setVisible() alone decides.
    SamplingModifier(QWidget* widget, Monitor& monitor, SampleParts parts, bool fast);
    ~SamplingModifier() override;

    // What the visibility reader reports.
    void setVisible(bool visible);
    // A view whose content changes may ask for other parts: a held demand is
    // released and made again with them.
    void setParts(SampleParts parts, bool fast);

    const std::optional<QUuid>& demand() const { return demand_; }
    SampleParts parts() const { return parts_; }
    bool fast() const { return fast_; }

private:
    QPointer<Monitor> monitor_;
    SampleParts parts_;
    bool fast_;
    std::optional<QUuid> demand_;
};

} // namespace tavrick
