#include "Settings/MenuBarTab.h"

#include "App/Monitor/Monitor.h"
#include "App/Settings/AppSettings.h"
#include "App/Settings/SettingsStore.h"
#include "Style/ThemeColor.h"
#include "Components/Support/AccessibleView.h"
#include "Components/Support/ChoiceReading.h"
#include "Components/Support/ContextMenus.h"
#include "Components/Support/SegmentedChoice.h"
#include "MenuBar/MenuBarConfiguration.h"
#include "Settings/MenuBarSettingsModel.h"
#include "Settings/SettingsSymbols.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tavrick {

namespace {

// The preview is a picture to a screen reader, named as the status items
// it shows are.
QAccessibleInterface* previewAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String(StatusPreview::staticMetaObject.className()))
        if (auto* preview = qobject_cast<StatusPreview*>(object))
            return new QAccessibleWidget(preview, QAccessible::Graphic);
    return nullptr;
}

} // namespace

StatusPreview::StatusPreview(QWidget* parent) : QWidget(parent) {
    static const bool readable = [] {
        QAccessible::installFactory(&previewAccessible);
        return true;
    }();
    (void)readable;
    //: What a screen reader says the picture of the status items in Settings ▸ Menu Bar is, after its name
    setAccessibleDescription(QCoreApplication::translate("MenuBarSettings", "Preview"));
}

void StatusPreview::setImage(QImage image) {
    image_ = std::move(image);
    updateGeometry();
    update();
}

QSize StatusPreview::sizeHint() const {
    const double ratio = image_.isNull() ? 1 : image_.devicePixelRatio();
    const double width = image_.isNull() ? 40 : image_.width() / ratio;
    return {static_cast<int>(std::ceil(std::min(width, 460.0))) + 20, 22 + 8};
}

void StatusPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ratio = image_.isNull() ? 1 : image_.devicePixelRatio();
    QSizeF size = image_.isNull() ? QSizeF(0, 0) : QSizeF(image_.width() / ratio, image_.height() / ratio);
    // A bar too wide for the window is drawn smaller, never cut.
    const double room = width() - 20;
    if (size.width() > room && size.width() > 0) size *= room / size.width();
    const QRectF capsule((width() - size.width() - 20) / 2, (height() - 30) / 2.0, size.width() + 20, 30);
    QPainterPath path;
    path.addRoundedRect(capsule, 15, 15);
    painter.fillPath(path, resolve(ThemeColor{ColorName::quaternary}, appearanceOf(this)));
    if (!image_.isNull())
        painter.drawImage(QRectF(capsule.left() + 10, capsule.top() + 4 + (22 - size.height()) / 2, size.width(),
                                 size.height()),
                          image_);
}

ModuleLayoutRow::ModuleLayoutRow(Module module, MenuBarConfiguration& configuration, QWidget* parent)
    : QWidget(parent), module_(module), configuration_(configuration) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 12, 4);
    layout->setSpacing(10);
    const QString name = QString::fromStdString(moduleTitle(module));
    handle_ = new QToolButton;
    handle_->setAutoRaise(true);
    handle_->setCursor(Qt::OpenHandCursor);
    //: The drag handle of a module's row; %1 is the module
    handle_->setAccessibleName(QCoreApplication::translate("MenuBarSettings", "Move %1").arg(name));
    //: The tooltip of a module row's drag handle
    handle_->setToolTip(QCoreApplication::translate("MenuBarSettings", "Drag, or press Alt+Up or Alt+Down, to move"));
    handle_->installEventFilter(this);
    // Pressed (Space, or a click without a drag), the handle offers the moves.
    auto* handleRequests = new MenuRequests(*handle_);
    connect(handle_, &QToolButton::clicked, this, [this, handleRequests] {
        showMoveMenu(handle_->mapToGlobal(QPoint(0, handle_->height())), handleRequests->fromKeyboard());
    });
    layout->addWidget(handle_);
    symbol_ = new QLabel;
    // The module's name stands beside it.
    setAccessibleView(*symbol_, AccessibleView::decoration());
    layout->addWidget(symbol_);
    paintSymbols();
    auto* title = new QLabel(name);
    title->setTextFormat(Qt::PlainText);
    title->setFont(SettingsForm::bodyFont());
    layout->addWidget(title, 1);
    style_ = new QComboBox;
    for (const SegmentStyle each : allSegmentStyles) style_->addItem(QString::fromStdString(segmentStyleTitle(each)));
    //: The accessible name of a module's style picker; %1 is the module
    style_->setAccessibleName(QCoreApplication::translate("MenuBarSettings", "Style of %1").arg(name));
    // A screen reader on Linux reads a picker by its value and its label:
    // the module's name labels its style.
    title->setBuddy(style_);
    readChoiceAloud(*style_);
    layout->addWidget(style_);
    //: The check box that puts a module in the tray (kept apart from the style named Bar)
    bar_ = new QCheckBox(QCoreApplication::translate("MenuBarSettings", "Bar", "Layout.Bar"));
    //: The accessible name of a module's Bar check box; %1 is the module
    bar_->setAccessibleName(QCoreApplication::translate("MenuBarSettings", "%1 in the bar").arg(name));
    layout->addWidget(bar_);
    //: The check box that gives a module a card in the menu
    menu_ = new QCheckBox(QCoreApplication::translate("MenuBarSettings", "Menu"));
    //: The accessible name of a module's Menu check box; %1 is the module
    menu_->setAccessibleName(QCoreApplication::translate("MenuBarSettings", "%1 in the menu").arg(name));
    layout->addWidget(menu_);
    // At least a row's height; more when its texts wrap (the layout decides).
    layout->addStrut(SettingsForm::rowHeight - 12);
    showLayout();

    connect(style_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(allSegmentStyles.size()))
            configuration_.setStyle(allSegmentStyles[static_cast<std::size_t>(index)], module_);
    });
    connect(bar_, &QCheckBox::clicked, this, [this](bool on) {
        configuration_.setInBar(on, module_);
        showLayout();
    });
    connect(menu_, &QCheckBox::clicked, this, [this](bool on) {
        configuration_.setInMenu(on, module_);
        showLayout();
    });
    // Alt+Up and Alt+Down move the row from its handle and check boxes; the
    // style picker keeps them, for they open and close its list.
    for (QWidget* control : {static_cast<QWidget*>(bar_), static_cast<QWidget*>(menu_)})
        control->installEventFilter(this);
}

void ModuleLayoutRow::paintSymbols() {
    handle_->setIcon(SettingsSymbols::icon(QStringLiteral("line.3.horizontal"), this));
    symbol_->setPixmap(SettingsSymbols::pixmap(MenuBarSettingsModel::moduleSymbol(module_),
                                               palette().color(QPalette::WindowText), 16, 2));
}

void ModuleLayoutRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintSymbols();
}

void ModuleLayoutRow::showLayout() {
    const MenuBarLayout& layout = configuration_.layout();
    const QSignalBlocker blockStyle(style_);
    const QSignalBlocker blockBar(bar_);
    const QSignalBlocker blockMenu(menu_);
    const SegmentStyle style = layout.style(module_);
    for (std::size_t i = 0; i < allSegmentStyles.size(); ++i)
        if (allSegmentStyles[i] == style) style_->setCurrentIndex(static_cast<int>(i));
    const bool inBar = layout.inBar.count(module_) > 0;
    style_->setEnabled(inBar);
    bar_->setChecked(inBar);
    menu_->setChecked(layout.inMenu.count(module_) > 0);
}

void ModuleLayoutRow::step(int by) {
    MenuBarSettingsModel::move(configuration_, module_, by);
    // The keyboard stays on the row it moved.
    handle_->setFocus();
}

void ModuleLayoutRow::contextMenuEvent(QContextMenuEvent* event) {
    showMoveMenu(event->globalPos(), fromKeyboard(*event));
}

void ModuleLayoutRow::showMoveMenu(QPoint at, bool keyboard) {
    // Not exec(): the menu must never hold the event loop of the window.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    //: A module row's menu item in Settings ▸ Menu Bar
    QAction* up = menu->addAction(QCoreApplication::translate("MenuBarSettings", "Move Up"), this, [this] { step(-1); });
    up->setEnabled(MenuBarSettingsModel::canMove(configuration_.layout(), module_, -1));
    //: A module row's menu item in Settings ▸ Menu Bar
    QAction* down =
        menu->addAction(QCoreApplication::translate("MenuBarSettings", "Move Down"), this, [this] { step(+1); });
    down->setEnabled(MenuBarSettingsModel::canMove(configuration_.layout(), module_, +1));
    openContextMenu(*menu, at, keyboard);
}

bool ModuleLayoutRow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            step(key->key() == Qt::Key_Up ? -1 : +1);
            return true;
        }
        return false;
    }
    if (watched != handle_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        pressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!(mouse->buttons() & Qt::LeftButton)) return false;
        if ((mouse->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return false;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(mimeType), QByteArray(rawValue(module_).data(),
                                                                static_cast<int>(rawValue(module_).size())));
        drag->setMimeData(data);
        drag->setPixmap(grab());
        drag->setHotSpot(handle_->geometry().center());
        drag->exec(Qt::MoveAction);
        return true;
    }
    return false;
}

ModuleRows::ModuleRows(MenuBarConfiguration& configuration, QWidget* parent)
    : QWidget(parent), configuration_(configuration), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setAcceptDrops(true);
    for (const Module module : allModules) rows_[module] = new ModuleLayoutRow(module, configuration_, this);
    showLayout();
}

void ModuleRows::showLayout() {
    const auto& order = configuration_.layout().order;
    // The rows stay; only their places change, so focus and state survive.
    while (layout_->count() > 0) delete layout_->takeAt(0);
    for (const Module module : order) {
        ModuleLayoutRow* row = rows_.at(module);
        layout_->addWidget(row);
        row->show();
        row->showLayout();
        // A screen reader reads the rows in the order of the row's
        // children: last raised, last read, as they stand.
        row->raise();
    }
    for (auto& [module, row] : rows_)
        if (std::find(order.begin(), order.end(), module) == order.end()) row->hide();
    // Tab follows the order shown.
    QWidget* previous = nullptr;
    for (const Module module : order) {
        ModuleLayoutRow* row = rows_.at(module);
        for (QWidget* each : {static_cast<QWidget*>(row->handle()), static_cast<QWidget*>(row->style()),
                              static_cast<QWidget*>(row->bar()), static_cast<QWidget*>(row->menu())}) {
            if (previous) setTabOrder(previous, each);
            previous = each;
        }
    }
    update();
}

std::size_t ModuleRows::dropIndex(int y) const {
    const auto& order = configuration_.layout().order;
    std::size_t index = 0;
    for (const Module module : order) {
        const QRect place = rows_.at(module)->geometry();
        if (y < place.center().y()) return index;
        ++index;
    }
    return order.size();
}

void ModuleRows::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(ModuleLayoutRow::mimeType))) event->acceptProposedAction();
}

void ModuleRows::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(ModuleLayoutRow::mimeType))) return;
    event->acceptProposedAction();
    const std::size_t index = dropIndex(event->position().toPoint().y());
    const auto& order = configuration_.layout().order;
    dropLine_ = index < order.size() ? rows_.at(order[index])->geometry().top()
                                     : (order.empty() ? 0 : rows_.at(order.back())->geometry().bottom());
    update();
}

void ModuleRows::dragLeaveEvent(QDragLeaveEvent*) {
    dropLine_ = -1;
    update();
}

void ModuleRows::dropEvent(QDropEvent* event) {
    dropLine_ = -1;
    const QByteArray raw = event->mimeData()->data(QString::fromLatin1(ModuleLayoutRow::mimeType));
    const auto module = moduleFromRaw(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
    const auto& order = configuration_.layout().order;
    const auto at = module ? std::find(order.begin(), order.end(), *module) : order.end();
    if (at != order.end()) {
        event->acceptProposedAction();
        MenuBarSettingsModel::drop(configuration_, static_cast<std::size_t>(at - order.begin()),
                                   dropIndex(event->position().toPoint().y()));
    }
    update();
}

void ModuleRows::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    painter.setPen(QPen(resolve(ThemeColor{ColorName::separator}, appearance), 1));
    bool first = true;
    for (const Module module : configuration_.layout().order) {
        const QRect place = rows_.at(module)->geometry();
        if (!first) painter.drawLine(QPointF(12, place.top() + 0.5), QPointF(width() - 12, place.top() + 0.5));
        first = false;
    }
    if (dropLine_ >= 0) {
        painter.setPen(QPen(resolve(ThemeColor{ColorName::blue}, appearance), 2));
        painter.drawLine(QPointF(8, dropLine_), QPointF(width() - 8, dropLine_));
    }
}

MenuBarTab::MenuBarTab(const SettingsContext& context, QWidget* parent)
    : FormPage(parent), settings_(*context.settings), monitor_(context.monitor),
      configuration_(*context.configuration) {
    //: A section of Settings ▸ Menu Bar: the status items
    auto* item = new FormSection(QCoreApplication::translate("MenuBarSettings", "Menu Bar Item"));
    preview_ = new StatusPreview;
    item->addRow(SettingsForm::wholeRow(preview_));

    auto* segments = new QWidget;
    auto* segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    show_ = new QButtonGroup(this);
    const QString choices[] = {
        //: A choice of "Show" in Settings ▸ Menu Bar: a tray item per module
        QCoreApplication::translate("MenuBarSettings", "The Modules"),
        //: A choice of "Show" in Settings ▸ Menu Bar: only the product icon
        QCoreApplication::translate("MenuBarSettings", "Tavrick's Icon")};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton;
        button->setText(choices[i]);
        button->setAccessibleName(choices[i]);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::StrongFocus);
        show_->addButton(button, i);
        segmentsLayout->addWidget(button);
    }
    //: A segmented picker of Settings ▸ Menu Bar
    const QString showTitle = QCoreApplication::translate("MenuBarSettings", "Show");
    makeSegmentedChoice(*segments, *show_, showTitle);
    item->addRow(SettingsForm::row(showTitle, segments));
    connect(show_, &QButtonGroup::idClicked, this,
            [this](int id) { settings_.setBoolean(SettingsKeys::menuBarIconOnly, id == 1); });

    //: A switch of Settings ▸ Menu Bar: the tray items in one colour, like the desktop's own
    monochrome_ = new QCheckBox(QCoreApplication::translate("MenuBarSettings", "Monochrome, like the panel's items"));
    monochromeRow_ = SettingsForm::wholeRow(monochrome_);
    item->addRow(monochromeRow_);
    connect(monochrome_, &QCheckBox::toggled, this,
            [this](bool on) { settings_.setBoolean(SettingsKeys::menuBarMonochrome, on); });

    sensorGroup_ = new QComboBox;
    for (const SensorGroup group : MenuBarSettingsModel::offeredSensorGroups())
        sensorGroup_->addItem(QString::fromStdString(displayName(group)));
    //: A picker of Settings ▸ Menu Bar: which temperature the Sensors item shows
    sensorRow_ = SettingsForm::row(QCoreApplication::translate("MenuBarSettings", "Temperature shown"), sensorGroup_);
    item->addRow(sensorRow_);
    connect(sensorGroup_, &QComboBox::activated, this, [this](int index) {
        const auto groups = MenuBarSettingsModel::offeredSensorGroups();
        if (index >= 0 && static_cast<std::size_t>(index) < groups.size())
            settings_.setString(SettingsKeys::menuBarSensorsGroup, rawValue(groups[static_cast<std::size_t>(index)]));
    });
    addSection(item);

    //: A section of Settings ▸ Menu Bar: the modules' order and places
    modules_ = new FormSection(QCoreApplication::translate("MenuBarSettings", "Modules"));
    rows_ = new ModuleRows(configuration_);
    modules_->addRow(rows_);
    addSection(modules_);
    addStretch();

    connect(&configuration_, &MenuBarConfiguration::layoutChanged, this, [this] {
        rows_->showLayout();
        namePreview();
        drawPreview();
    });
    for (const char* key : {SettingsKeys::menuBarIconOnly, SettingsKeys::menuBarMonochrome,
                            SettingsKeys::menuBarSensorsGroup, SettingsKeys::temperatureUnit})
        settings_.observe(key, this, [this] { showSettings(); });
    if (monitor_)
        connect(monitor_, &Monitor::readingChanged, this, [this] {
            if (isVisible()) drawPreview();
        });
    showSettings();
}

void MenuBarTab::showSettings() {
    const bool iconOnly = settings_.boolean(SettingsKeys::menuBarIconOnly, false);
    show_->button(iconOnly ? 1 : 0)->setChecked(true);
    monochromeRow_->setVisible(!iconOnly);
    sensorRow_->setVisible(!iconOnly);
    {
        const QSignalBlocker block(monochrome_);
        monochrome_->setChecked(settings_.boolean(SettingsKeys::menuBarMonochrome, false));
    }
    {
        const QSignalBlocker block(sensorGroup_);
        const auto index = MenuBarSettingsModel::sensorGroupIndex(settings_);
        sensorGroup_->setCurrentIndex(index ? static_cast<int>(*index) : -1);
    }
    modules_->setFooter(MenuBarSettingsModel::footer(iconOnly));
    namePreview();
    drawPreview();
}

void MenuBarTab::namePreview() {
    if (!monitor_) return;
    const QString name = MenuBarSettingsModel::previewName(configuration_.layout(), *monitor_, settings_);
    if (preview_->accessibleName() != name) preview_->setAccessibleName(name);
}

void MenuBarTab::drawPreview() {
    if (!monitor_) return;
    preview_->setImage(MenuBarSettingsModel::preview(configuration_.layout(), *monitor_, settings_,
                                                     appearanceOf(this) == Appearance::dark, devicePixelRatioF()));
}

void MenuBarTab::showEvent(QShowEvent* event) {
    FormPage::showEvent(event);
    drawPreview();
}

void MenuBarTab::changeEvent(QEvent* event) {
    FormPage::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) drawPreview();
}

} // namespace tavrick
