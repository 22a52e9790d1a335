#include "Desktop/WidgetGallery.h"

#include "Components/Support/ChoiceReading.h"
#include "Components/Support/ReaderAnnouncement.h"
#include "Style/ThemeColor.h"
#include "Timeline/Providers.h"
#include "Views/WidgetView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrick::widgets {

namespace {

constexpr int stageMargin = 16;

// The backdrop a preview sits on, its widget centred in it. Every stage of
// the gallery has the height of the tallest preview, so the names and the
// buttons under them stay in line.
class Stage : public QWidget {
public:
    explicit Stage(WidgetView* view) : view_(view) { view_->setParent(this); }

    void setStageHeight(int height) {
        setFixedSize(widgetSize(WidgetFamily::large).width() + 2 * stageMargin, height + 2 * stageMargin);
        place();
    }
    void place() {
        view_->move((width() - view_->width()) / 2, (height() - view_->height()) / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(resolve({ColorName::cardFill}, appearanceOf(this)));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }

private:
    WidgetView* view_;
};

// The gallery reads as the window it is, named by its title: Qt reads a
// plain widget shown as a window as an unnamed layer.
QAccessibleInterface* galleryElement(const QString&, QObject* object) {
    if (auto* gallery = qobject_cast<WidgetGallery*>(object)) return new QAccessibleWidget(gallery, QAccessible::Window);
    return nullptr;
}

} // namespace

WidgetGallery::WidgetGallery(QWidget* parent) : QWidget(parent, Qt::Window) {
    static const bool readable = [] {
        QAccessible::installFactory(&galleryElement);
        return true;
    }();
    (void)readable;
    //: The title of the window that lists the widgets to place.
    setWindowTitle(QCoreApplication::translate("Widgets", "Tavrick Widgets"));
    // Ctrl+W closes it, as every window; Escape does not: it is no dialog.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, this, &QWidget::close);
    // The three columns scroll on a screen narrower than they are.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Never a stop of the keyboard itself, which would show nothing of it:
    // the pickers and buttons take it, and the area scrolls to them.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(24);
    const Date now = Date::now();
    for (WidgetKind kind : allKinds) {
        const WidgetDescription description = describe(kind);
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        auto* view = new WidgetView(kind, description.families.front());
        const SnapshotEntry sample = SnapshotProvider::snapshot(now, true, {});
        view->setEntry(sample.date, sample.snapshot);
        view->setFixedSize(widgetSize(description.families.front()));
        previews_[static_cast<int>(kind)] = view;
        auto* stage = new Stage(view);
        stages_.push_back(stage);
        column->addWidget(stage, 0, Qt::AlignHCenter);

        auto* name = new QLabel(description.displayName);
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        column->addWidget(name);
        auto* text = new QLabel(description.description);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setMaximumWidth(widgetSize(WidgetFamily::large).width());
        text->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(text);

        auto* controls = new QHBoxLayout;
        auto* sizes = new QComboBox;
        //: The size chooser under a widget in the gallery.
        sizes->setAccessibleName(QCoreApplication::translate("Widgets", "Size of %1").arg(description.displayName));
        for (WidgetFamily family : description.families)
            sizes->addItem(title(family), static_cast<int>(family));
        // Read with what it sizes and the size it shows, and a new size told.
        readChoiceAloud(*sizes);
        connect(sizes, &QComboBox::currentIndexChanged, this, [this, view, sizes] {
            const auto family = static_cast<WidgetFamily>(sizes->currentData().toInt());
            view->setFamily(family);
            view->setFixedSize(widgetSize(family));
            fitStages();
        });
        //: Places a widget on the desktop.
        auto* add = new QPushButton(QCoreApplication::translate("Widgets", "Add"));
        //: The accessible name of the Add button; %1 is the widget's name.
        add->setAccessibleName(QCoreApplication::translate("Widgets", "Add %1").arg(description.displayName));
        connect(add, &QPushButton::clicked, this, [this, kind, sizes, add, name = description.displayName] {
            emit addRequested(kind, static_cast<WidgetFamily>(sizes->currentData().toInt()));
            // The widget shows on the desktop, out of the gallery's way: a
            // screen reader's user hears that it came.
            //: Told to a screen reader once a widget is placed; %1 is the widget's name.
            announceToReader(*add, QCoreApplication::translate("Widgets", "%1 is on the desktop.").arg(name));
        });
        controls->addWidget(sizes);
        controls->addStretch();
        controls->addWidget(add);
        column->addLayout(controls);
        column->addStretch();
        columns->addLayout(column);
    }
    fitStages();
    const QSize wanted = content->sizeHint();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() - QSize(40, 80) : wanted;
    preferred_ = QSize(std::min(wanted.width(), room.width()),
                       wanted.height() +
                           (wanted.width() > room.width() ? scroll->horizontalScrollBar()->sizeHint().height() : 0));
    resize(preferred_);
}

QSize WidgetGallery::sizeHint() const {
    return preferred_.isValid() ? preferred_ : QWidget::sizeHint();
}

void WidgetGallery::fitStages() {
    int tallest = 0;
    for (WidgetView* view : previews_) tallest = std::max(tallest, view->height());
    for (QWidget* stage : stages_) static_cast<Stage*>(stage)->setStageHeight(tallest);
    if (QWidget* content = stages_.empty() ? nullptr : stages_.front()->parentWidget()) content->adjustSize();
}

WidgetView* WidgetGallery::preview(WidgetKind kind) const {
    return previews_[static_cast<int>(kind)];
}

} // namespace tavrick::widgets
