#include "Desktop/WidgetGallery.h"

#include "Timeline/Providers.h"
#include "Views/WidgetView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrick::widgets {

WidgetGallery::WidgetGallery(QWidget* parent) : QWidget(parent, Qt::Window) {
    //: The title of the window that lists the widgets to place.
    setWindowTitle(QCoreApplication::translate("Widgets", "Tavrick Widgets"));
    auto* columns = new QHBoxLayout(this);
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
        view->setFixedSize(widgetSize(WidgetFamily::large));
        previews_[static_cast<int>(kind)] = view;
        // Previews keep the room of the largest size, so choosing a size does
        // not move the buttons; the widget sits at the top of it.
        auto* holder = new QWidget;
        holder->setFixedSize(widgetSize(WidgetFamily::large));
        view->setParent(holder);
        view->setFixedSize(widgetSize(description.families.front()));
        column->addWidget(holder, 0, Qt::AlignHCenter);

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
        connect(sizes, &QComboBox::currentIndexChanged, this, [view, sizes] {
            const auto family = static_cast<WidgetFamily>(sizes->currentData().toInt());
            view->setFamily(family);
            view->setFixedSize(widgetSize(family));
        });
        //: Places a widget on the desktop.
        auto* add = new QPushButton(QCoreApplication::translate("Widgets", "Add"));
        //: The accessible name of the Add button; %1 is the widget's name.
        add->setAccessibleName(QCoreApplication::translate("Widgets", "Add %1").arg(description.displayName));
        connect(add, &QPushButton::clicked, this, [this, kind, sizes] {
            emit addRequested(kind, static_cast<WidgetFamily>(sizes->currentData().toInt()));
        });
        controls->addWidget(sizes);
        controls->addStretch();
        controls->addWidget(add);
        column->addLayout(controls);
        column->addStretch();
        columns->addLayout(column);
    }
}

WidgetView* WidgetGallery::preview(WidgetKind kind) const {
    return previews_[static_cast<int>(kind)];
}

} // namespace tavrick::widgets
