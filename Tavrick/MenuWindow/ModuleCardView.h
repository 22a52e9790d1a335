#pragma once

#include "Components/Cards/MenuCard.h"
#include "MenuBar/MenuBarLayout.h"
#include "MenuWindow/ModuleCardModels.h"

#include <QWidget>

#include <functional>
#include <variant>

namespace tavrick {

// The content of one module's card: works out its model from the input and
// paints it. Set a new input on every reading; the widget is kept.
class ModuleCardView : public QWidget {
public:
    explicit ModuleCardView(Module module, QWidget* parent = nullptr);

    Module module() const { return module_; }
    void setInput(const CardInput& input);

    // The card's fixed height at its content width.
    int contentHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The tooltip at a point of the card, empty where there is none.
    QString toolTipAt(QPoint point) const;

    using Model = std::variant<CPUCardModel, GPUCardModel, MemoryCardModel, DiskCardModel, NetworkCardModel,
                               SensorsCardModel, PowerCardModel>;
    const Model& model() const { return model_; }
    // What a screen reader reads of the card: the values it shows.
    const QString& spoken() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Module module_;
    Model model_;
};

// A module's card in the menu: the card frame around the module's content,
// highlighted while the detail panel shows that module. A click, Return or
// Space opens the module's page of the dashboard; the keyboard coming to it
// shows its details as resting the pointer on it does, and Right goes into
// them.
class ModuleCardFrame : public MenuCard {
public:
    ModuleCardFrame(Module module, QWidget* parent = nullptr);

    Module module() const { return view_->module(); }
    ModuleCardView* view() const { return view_; }
    // Shows a reading: the content draws it, and the card is read aloud with it.
    void setInput(const CardInput& input);
    std::function<void(Module)> onActivate;
    // The keyboard came to the card (Tab, Shift+Tab, a shortcut; not a
    // click), and the focus left it.
    std::function<void(Module)> onKeyboardFocus;
    std::function<void(Module)> onFocusLeft;
    // Right on the card: true when the keyboard went into its details.
    std::function<bool(Module)> onEnterDetails;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void activate();
    void announce();

    ModuleCardView* view_;
};

} // namespace tavrick
