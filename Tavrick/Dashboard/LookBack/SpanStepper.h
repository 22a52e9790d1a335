#pragma once

#include <QWidget>

class QToolButton;

namespace tavrick {

class DashboardModel;

// Three buttons that move the shown span one step into the past, one step
// towards the present, or back to the present. It keeps no span of its own:
// every press goes to the shared model, and its states follow the model.
// The shortcuts belong to the buttons, so they act only while the stepper is
// on screen and its button enabled.
class SpanStepper : public QWidget {
    Q_OBJECT
public:
    explicit SpanStepper(DashboardModel* model, QWidget* parent = nullptr);

    QToolButton* earlier() const { return earlier_; }
    QToolButton* now() const { return now_; }
    QToolButton* later() const { return later_; }

    void refresh();

private:
    void tellSpan();

    DashboardModel* model_;
    QToolButton* earlier_ = nullptr;
    QToolButton* now_ = nullptr;
    QToolButton* later_ = nullptr;
};

} // namespace tavrick
