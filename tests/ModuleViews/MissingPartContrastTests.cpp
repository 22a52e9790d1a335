#include "Style/ThemeColor.h"
#include "ModuleViews/MissingPart.h"

#include "FocusMarks.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

// The most a label's drawn text stands out from the card under it: its
// strongest pixel against the card's colour.
double drawnContrast(QLabel* label, QColor card) {
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(card);
    {
        QPainter painter(&image);
        label->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, test::contrast(image.pixelColor(x, y), card));
    return best;
}

// Every sentence that stands for a part Linux gives nothing for, of this
// machine and a watched one, is drawn readable on its card: 4.5:1 at
// least, light and dark.
TEST(MissingPart, EverySentenceReadsOnItsCard) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QColor card =
            test::over(resolve({ColorName::cardFill}, appearance), resolve({ColorName::windowBackground}, appearance));
        for (const MissingPart part : {MissingPart::gpu, MissingPart::sensors, MissingPart::frequencies,
                                       MissingPart::power, MissingPart::systemPower, MissingPart::chipPower})
            for (const bool remote : {false, true}) {
                QWidget holder;
                QPalette palette = applicationPalette(appearance);
                palette.setColor(QPalette::Window, card);
                holder.setPalette(palette);
                auto* layout = new QVBoxLayout(&holder);
                QLabel* label = missingPartLabel(part, remote, &holder);
                layout->addWidget(label);
                holder.resize(300, 80);
                holder.show();
                const QString text = label->text();
                EXPECT_TRUE(text.startsWith(QStringLiteral("Linux gives no"))) << text.toStdString();
                EXPECT_EQ(label->palette().color(label->foregroundRole()), resolve({ColorName::secondary}, appearance))
                    << text.toStdString();
                EXPECT_GE(drawnContrast(label, card), 4.5)
                    << text.toStdString() << (appearance == Appearance::dark ? ", dark" : ", light");
            }
    }
}

} // namespace
} // namespace tavrick
