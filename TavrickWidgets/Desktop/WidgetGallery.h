#pragma once

#include "Timeline/WidgetKind.h"

#include <QWidget>

#include <vector>

namespace tavrick::widgets {

class WidgetView;

// The window that offers the three widgets, each drawn from the sample
// machine in the size chosen under it, with a button that places it.
class WidgetGallery : public QWidget {
    Q_OBJECT

public:
    explicit WidgetGallery(QWidget* parent = nullptr);

    WidgetView* preview(WidgetKind kind) const;
    // All three columns, or as many as the screen holds.
    QSize sizeHint() const override;

signals:
    void addRequested(tavrick::widgets::WidgetKind kind, tavrick::widgets::WidgetFamily family);

private:
    void fitStages();

    WidgetView* previews_[3] = {};
    std::vector<QWidget*> stages_;
    QSize preferred_;
};

} // namespace tavrick::widgets
