#pragma once

#include "Components/Culprits/CulpritTotalsModel.h"

#include <QWidget>

namespace tavrick {

// The apps that used the most of one kind: a section title with the span
// covered and a list that always takes `count` rows.
class CulpritTotalsView : public QWidget {
public:
    explicit CulpritTotalsView(CulpritTotalsModel model = {}, QWidget* parent = nullptr);

    const CulpritTotalsModel& model() const { return model_; }
    void setModel(CulpritTotalsModel model);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF listRect() const;
    void announce();

    CulpritTotalsModel model_;
};

} // namespace tavrick
