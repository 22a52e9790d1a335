#pragma once

#include "MenuBar/MenuBarLayout.h"
#include "Settings/SettingsContext.h"
#include "Settings/SettingsForm.h"

#include <QButtonGroup>
#include <QImage>

#include <map>

class QCheckBox;
class QLabel;
class QComboBox;
class QToolButton;
class QVBoxLayout;

namespace tavrick {

// The status items drawn as they are now, on a capsule.
class StatusPreview : public QWidget {
    Q_OBJECT
public:
    explicit StatusPreview(QWidget* parent = nullptr);
    void setImage(QImage image);
    const QImage& image() const { return image_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// One module's row: the drag handle, its symbol and name, its style, and
// whether it is in the bar and in the menu. Alt+Up and Alt+Down move it.
class ModuleLayoutRow : public QWidget {
    Q_OBJECT
public:
    ModuleLayoutRow(Module module, MenuBarConfiguration& configuration, QWidget* parent = nullptr);
    Module module() const { return module_; }
    QComboBox* style() const { return style_; }
    QCheckBox* bar() const { return bar_; }
    QCheckBox* menu() const { return menu_; }
    QToolButton* handle() const { return handle_; }
    // Shows the layout's state of the module.
    void showLayout();

    static constexpr const char* mimeType = "application/x-tavrick-module";

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(int by);
    // The row's Move Up and Move Down, at a point on screen.
    void showMoveMenu(QPoint at, bool fromKeyboard);
    void paintSymbols();

    Module module_;
    QLabel* symbol_ = nullptr;
    MenuBarConfiguration& configuration_;
    QToolButton* handle_ = nullptr;
    QComboBox* style_ = nullptr;
    QCheckBox* bar_ = nullptr;
    QCheckBox* menu_ = nullptr;
    QPoint pressedAt_;
};

// The rows of the modules in the layout's order; a row dragged by its
// handle and dropped between two rows moves there.
class ModuleRows : public QWidget {
    Q_OBJECT
public:
    explicit ModuleRows(MenuBarConfiguration& configuration, QWidget* parent = nullptr);
    ModuleLayoutRow* row(Module module) const { return rows_.at(module); }
    // The row index a drop at this height lands before.
    std::size_t dropIndex(int y) const;
    void showLayout();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    MenuBarConfiguration& configuration_;
    QVBoxLayout* layout_ = nullptr;
    std::map<Module, ModuleLayoutRow*> rows_;
    int dropLine_ = -1;
};

// The Menu Bar tab: what the status items show, previewed as they are
// drawn, and the modules' order, styles, bar and menu.
class MenuBarTab : public FormPage {
    Q_OBJECT
public:
    explicit MenuBarTab(const SettingsContext& context, QWidget* parent = nullptr);

    StatusPreview* preview() const { return preview_; }
    QButtonGroup* show() const { return show_; }
    QCheckBox* monochrome() const { return monochrome_; }
    QComboBox* sensorGroup() const { return sensorGroup_; }
    ModuleRows* rows() const { return rows_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showSettings();
    // Names the preview as the status items are named: it changes with the
    // layout and the settings, never with a reading.
    void namePreview();
    void drawPreview();

    SettingsStore& settings_;
    Monitor* monitor_;
    MenuBarConfiguration& configuration_;
    StatusPreview* preview_ = nullptr;
    QButtonGroup* show_ = nullptr;
    QWidget* monochromeRow_ = nullptr;
    QWidget* sensorRow_ = nullptr;
    QCheckBox* monochrome_ = nullptr;
    QComboBox* sensorGroup_ = nullptr;
    ModuleRows* rows_ = nullptr;
    FormSection* modules_ = nullptr;
};

} // namespace tavrick
