#pragma once

#include "History/WidgetSnapshot.h"
#include "Style/ThemeColor.h"
#include "Support/Date.h"
#include "Timeline/WidgetKind.h"
#include "Timeline/WidgetMeasure.h"

#include <QHash>
#include <QPixmap>
#include <QRectF>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tavrick::widgets {

// Draws one widget of a kind and family from a timeline entry: the widget's
// view when the entry has a snapshot, the empty view when it has none. It
// paints everything itself from the view-models of WidgetModels.h; a new
// entry redraws it in place.
class WidgetView : public QWidget {
public:
    WidgetView(WidgetKind kind, WidgetFamily family, QWidget* parent = nullptr);

    WidgetKind kind() const { return kind_; }
    WidgetFamily family() const { return family_; }
    WidgetMeasure measure() const { return measure_; }
    const std::optional<WidgetSnapshot>& snapshot() const { return snapshot_; }

    void setFamily(WidgetFamily family);
    void setMeasure(WidgetMeasure measure);
    // The entry to draw, and the folder its app icons lie in (none: every
    // app gets the generic icon).
    void setEntry(Date date, std::optional<WidgetSnapshot> snapshot,
                  std::optional<std::filesystem::path> iconFolder = std::nullopt);

    // Where a click at `point` leads: a watched machine's row in Other
    // Computers, else the widget's own link (none for Other Computers).
    std::optional<QUrl> linkAt(QPointF point) const;

    // What it shows, as one text to read after its title.
    QString spokenText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadIcons(const std::optional<std::filesystem::path>& folder);
    void updateAccessibleText();
    void paintEmpty(QPainter& painter, QRectF area, Appearance appearance) const;
    void paintOverview(QPainter& painter, QRectF area, Appearance appearance) const;
    void paintBusiestApps(QPainter& painter, QRectF area, Appearance appearance) const;
    void paintOtherMacs(QPainter& painter, QRectF area, Appearance appearance) const;
    double paintBusiestList(QPainter& painter, QRectF area, Appearance appearance, WidgetMeasure measure, int count,
                            bool showsTitle) const;

    WidgetKind kind_;
    WidgetFamily family_;
    WidgetMeasure measure_ = WidgetMeasure::cpu;
    Date date_;
    std::optional<WidgetSnapshot> snapshot_;
    // Decoded once per entry, not per paint.
    QHash<QString, QPixmap> icons_;
    // The rows of Other Computers as last painted, for clicks.
    mutable std::vector<std::pair<QRectF, QUrl>> rowLinks_;
};

} // namespace tavrick::widgets
