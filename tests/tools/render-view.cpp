// Draws a view of the interface offscreen from fixture data into a PNG, the
// way to look at the interface without a desktop:
//
//   render-view NAME [--dark] [--scale S] OUT.png
//   render-view --list
//
// Views join by registering a renderer (RenderView/RenderRegistry.h).

#include "RenderView/RenderRegistry.h"

#include "Components/Charts/HistoryChart.h"
#include "Components/Formatting/EnglishPluralForms.h"
#include "Style/ThemeColor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: render-view NAME [--dark] [--scale S] OUT.png\n       render-view --list\n");
    return 2;
}

// Hovering and dragging, as a picture asks for them once the charts are laid out.
void applyPointers(QWidget* root) {
    for (auto* chart : root->findChildren<tavrick::HistoryChart*>()) {
        const double plot = chart->width() - chart->model().scaleWidth();
        const QVariant pointer = chart->property("renderPointerFraction");
        if (pointer.isValid()) chart->setPointer(plot * pointer.toDouble());
        const QVariantList drag = chart->property("renderDragFractions").toList();
        if (drag.size() == 2) chart->setDragged(std::make_pair(plot * drag[0].toDouble(), plot * drag[1].toDouble()));
    }
}

// The keyboard's place, as a picture asks for it ("renderKeyboardFocus":
// the object name of the widget the keyboard came to with Tab;
// "renderCurrentColumn": in a table, the column it then moved to).
void applyKeyboardFocus(QWidget* root) {
    const QString name = root->property("renderKeyboardFocus").toString();
    if (name.isEmpty()) return;
    auto* target = root->findChild<QWidget*>(name);
    if (!target) return;
    // A window kept off the screen is never made active by the platform.
    QApplication::setActiveWindow(root);
    target->setFocus(Qt::TabFocusReason);
    const QVariant column = root->property("renderCurrentColumn");
    if (auto* view = qobject_cast<QAbstractItemView*>(target); view && column.isValid() && view->model())
        view->setCurrentIndex(view->model()->index(std::max(0, view->currentIndex().row()), column.toInt()));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tavrick::EnglishPluralForms::install();
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && args[0] == QLatin1String("--list")) {
        for (const auto& renderer : tavrick::render::renderers())
            std::printf("%-16s %s\n", qPrintable(renderer.name), qPrintable(renderer.description));
        return 0;
    }
    tavrick::render::RenderOptions options;
    QString name;
    QString out;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dark")) {
            options.dark = true;
        } else if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) {
            bool ok = false;
            options.scale = args[++i].toDouble(&ok);
            if (!ok || !std::isfinite(options.scale) || options.scale < 0.5 || options.scale > 4) return usage();
        } else if (args[i].startsWith(QLatin1String("--"))) {
            return usage();
        } else if (name.isEmpty()) {
            name = args[i];
        } else if (out.isEmpty()) {
            out = args[i];
        } else {
            return usage();
        }
    }
    if (name.isEmpty() || out.isEmpty()) return usage();
    const auto* renderer = tavrick::render::rendererNamed(name);
    if (!renderer) {
        std::fprintf(stderr, "render-view: no view named %s (see --list)\n", qPrintable(name));
        return 2;
    }

    const auto appearance = options.dark ? tavrick::Appearance::dark : tavrick::Appearance::light;
    QApplication::setPalette(tavrick::applicationPalette(appearance));
    std::unique_ptr<QWidget> widget = renderer->make(options);
    widget->setPalette(tavrick::applicationPalette(appearance));
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->show();
    if (widget->layout()) widget->layout()->activate();
    widget->adjustSize();
    // adjustSize takes the height of the size hint, which views whose height
    // follows their width compute for a narrower width than the one drawn.
    if (widget->layout() && widget->layout()->hasHeightForWidth()) {
        const int fitted = widget->layout()->totalHeightForWidth(widget->width());
        if (fitted > 0) widget->resize(widget->width(), fitted);
    }
    QApplication::processEvents();
    applyPointers(widget.get());
    applyKeyboardFocus(widget.get());
    QApplication::processEvents();

    const QSize size = widget->size();
    QImage image(QSize(qRound(size.width() * options.scale), qRound(size.height() * options.scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(options.scale);
    image.fill(tavrick::resolve({tavrick::ColorName::windowBackground}, appearance));
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "render-view: cannot write %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
