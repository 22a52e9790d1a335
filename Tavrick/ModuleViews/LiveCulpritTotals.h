#pragma once

#include "Components/Culprits/CulpritTotalsView.h"
#include "History/Culprits/Culprit.h"

#include <QPointer>

namespace tavrick {

class Monitor;

// The apps that used the most of one kind over the last `since` seconds of
// a monitor's minutes, kept current as readings and minutes arrive.
class LiveCulpritTotals : public CulpritTotalsView {
public:
    LiveCulpritTotals(Monitor& monitor, CulpritKind kind, double since, int count, QWidget* parent = nullptr);
    void refresh();

private:
    QPointer<Monitor> monitor_;
    CulpritKind kind_;
    double since_;
    int count_;
};

} // namespace tavrick
