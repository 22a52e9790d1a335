#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tavrick {

class ConnectionModel;
class WindowVisibilityReader;

// Makes a view one viewer of the connection model while its window can be
// seen: the checks run only while someone looks. Owned by the view's widget.
class ConnectionChecksModifier final : public QObject {
    Q_OBJECT
public:
    // With a null widget nothing is watched: setVisible() alone decides.
    ConnectionChecksModifier(QWidget* widget, ConnectionModel& model);
    ~ConnectionChecksModifier() override;

    // What the visibility reader reports.
    void setVisible(bool visible);
    bool isHolding() const { return holding_; }

private:
    QPointer<ConnectionModel> model_;
    bool holding_ = false;
};

} // namespace tavrick
