// Every view of both programs, built from the pictures' fixtures in each
// state they draw, laid out at the narrowest size it takes, at scale 1 and
// 2: every text it shows is whole. No painted line ends in an ellipsis or
// loses its last lines, no label or painted text is given less height than
// its text takes at its width or less width than a line it won't wrap, and no
// two texts lie over each other.

#include "RenderView/RenderRegistry.h"

#include "Support/ShortenedText.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tavrick {
namespace {

// Pictures of bad input (names of hundreds of characters) shorten outside
// text on purpose; the icons draw no text.
bool sweeps(const QString& name) {
    return !name.contains(QLatin1String("hostile")) && name != QLatin1String("bad-input") &&
           name != QLatin1String("product-icon");
}

// The kind of view a picture shows: the first word of its name ("status"
// for every status item), and for the windows of many pages the page too.
std::string viewOf(const QString& name) {
    const QString first = name.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('-'), 0, 0);
    const bool pages = first == QLatin1String("dashboard") || first == QLatin1String("lookback");
    return (pages ? name.section(QLatin1Char('@'), 0, 1) : first).toStdString();
}

// How many pictures of a view one test takes: a window of many pages draws
// slowly at twice the pixels under the sanitizers, the status items are many.
std::size_t partSize(const std::string& view) {
    if (view.starts_with("lookback")) return 3;
    if (view == "status") return 12;
    return std::numeric_limits<std::size_t>::max();
}

// The test a picture falls in: its view, and for a view split into parts,
// the part ("status#2").
std::map<QString, std::string> partOfPicture() {
    std::map<QString, std::string> parts;
    std::map<std::string, std::size_t> seen;
    for (const auto& renderer : render::renderers()) {
        if (!sweeps(renderer.name)) continue;
        const std::string view = viewOf(renderer.name);
        const std::size_t index = seen[view]++;
        const std::size_t size = partSize(view);
        parts[renderer.name] = size == std::numeric_limits<std::size_t>::max()
                                   ? view
                                   : view + "#" + std::to_string(index / size + 1);
    }
    return parts;
}

// The pictures grouped by their view, one test each (a few for the slow
// views), so a failure names its view and no test runs long.
std::vector<std::string> views() {
    std::vector<std::string> all;
    const std::map<QString, std::string> parts = partOfPicture();
    for (const auto& renderer : render::renderers()) {
        auto part = parts.find(renderer.name);
        if (part == parts.end()) continue;
        if (std::find(all.begin(), all.end(), part->second) == all.end()) all.push_back(part->second);
    }
    return all;
}

// A sentence, as against a name, a value or a list of them (outside text
// and figures, which give way to an ellipsis by design): four words or
// more, most of them in lower case, not a list joined with "·" or commas.
bool isSentence(const QString& text) {
    if (text.contains(QChar(0x00B7)) || text.contains(QLatin1Char(','))) return false;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto lower = std::count_if(words.begin(), words.end(), [](const QString& word) { return word[0].isLower(); });
    return words.size() >= 4 && lower * 2 >= words.size();
}

QStringList* heard = nullptr;
void hear(const QString& whole, const QString& shown) {
    if (heard && isSentence(whole)) heard->append(QStringLiteral("painted \"%1\" as \"%2\"").arg(whole, shown));
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    if (text.isEmpty()) text = widget->accessibleName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) name += QLatin1Char('#') + widget->objectName();
    return QStringLiteral("%1 \"%2\"").arg(name, text.left(80));
}

// The part of a widget its ancestors let show, in the root's coordinates.
QRect shownRect(const QWidget* widget, const QWidget* root) {
    QRect rect(widget->mapTo(root, QPoint()), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        rect &= QRect(up->mapTo(root, QPoint()), up->size());
    return rect & root->rect();
}

// A scroll area's bars and corner: the view's own content is in its viewport.
bool isScrollPart(const QWidget* widget) {
    if (qobject_cast<const QScrollBar*>(widget)) return true;
    // A spin box's or a field's own parts are the control's, sized by it.
    if (qobject_cast<const QAbstractSpinBox*>(widget->parentWidget()) || qobject_cast<const QLineEdit*>(widget->parentWidget()))
        return true;
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && widget != area->viewport();
}

// The widgets that draw on their own: shown, with nothing shown inside.
std::vector<QWidget*> leaves(QWidget* root) {
    std::vector<QWidget*> found;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(root) || isScrollPart(widget)) continue;
        if (shownRect(widget, root).isEmpty()) continue;
        const auto children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const bool inner = std::any_of(children.begin(), children.end(), [root](QWidget* child) {
            return !child->isWindow() && child->isVisibleTo(root);
        });
        if (!inner) found.push_back(widget);
    }
    return found;
}

// The width an empty field gives its hint: its contents inside the style's
// frame, less its text margins and the two pixels a field keeps each side.
int placeholderRoom(const QLineEdit* field) {
    QStyleOptionFrame panel;
    panel.initFrom(field);
    panel.rect = field->contentsRect();
    panel.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, field) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    if (field->hasFrame()) panel.features = QStyleOptionFrame::None;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &panel, field);
    const QMargins margins = field->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// What a widget asks for at the size it was given. A button's style asks
// for more than its text (a least width, a frame): its text is what counts.
// An empty field shows its hint on one line, cut where it runs out of room.
void checkRoom(QWidget* widget, QStringList& faults) {
    if (const auto* field = qobject_cast<const QLineEdit*>(widget);
        field && field->text().isEmpty() && !field->placeholderText().isEmpty()) {
        const int wide = QFontMetrics(field->font()).horizontalAdvance(field->placeholderText());
        const int room = placeholderRoom(field);
        if (wide > room)
            faults << QStringLiteral("%1 shows its hint \"%2\" in %3, it takes %4")
                          .arg(describe(field), field->placeholderText())
                          .arg(room)
                          .arg(wide);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString text = button->text();
        text.remove(QLatin1Char('&'));
        if (text.isEmpty()) return;
        const QFontMetrics metrics(button->font());
        const int wide = metrics.horizontalAdvance(text) + button->iconSize().width() * !button->icon().isNull();
        if (wide > button->width() || metrics.height() > button->height())
            faults << QStringLiteral("%1 is %2x%3, its text takes %4x%5")
                          .arg(describe(button))
                          .arg(button->width())
                          .arg(button->height())
                          .arg(wide)
                          .arg(metrics.height());
        return;
    }
    const QSizePolicy policy = widget->sizePolicy();
    const QSize least = widget->minimumSizeHint();
    if (policy.horizontalPolicy() != QSizePolicy::Ignored && least.width() > widget->width())
        faults << QStringLiteral("%1 is %2 wide, its text takes %3").arg(describe(widget)).arg(widget->width()).arg(least.width());
    if (policy.verticalPolicy() == QSizePolicy::Ignored) return;
    // A wrapping label needs the height of its lines at its width, whether
    // or not it tells its layout so.
    const auto* label = qobject_cast<const QLabel*>(widget);
    const bool wraps = label && label->wordWrap() && !label->text().isEmpty();
    const int needed = widget->hasHeightForWidth() || wraps ? widget->heightForWidth(widget->width()) : least.height();
    if (needed > widget->height())
        faults << QStringLiteral("%1 is %2 high, its text takes %3 at its width %4")
                      .arg(describe(widget))
                      .arg(widget->height())
                      .arg(needed)
                      .arg(widget->width());
}

bool drawsText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return !label->text().isEmpty();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return !button->text().isEmpty();
    return !widget->accessibleName().isEmpty();
}

QStringList faultsOf(const render::NamedRenderer& renderer) {
    QStringList faults;
    heard = &faults;
    {
        std::unique_ptr<QWidget> widget = renderer.make(render::RenderOptions{});
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        if (widget->layout()) widget->layout()->activate();
        // The narrowest the view takes, at the height it asks for there.
        const QSize least = widget->minimumSizeHint().expandedTo(widget->minimumSize());
        const int width = least.width() > 0 ? least.width() : widget->sizeHint().width();
        int height = widget->layout() && widget->layout()->hasHeightForWidth()
                         ? widget->layout()->totalHeightForWidth(width)
                         : widget->sizeHint().height();
        height = std::max(height, least.height());
        widget->resize(width, height);
        // Shown at that size, as a window opens: what arrives after it (a
        // reply, a text set late) must take its room by itself.
        widget->show();
        QApplication::processEvents();
        QApplication::processEvents();
        // A text set during those steps (a size measured in the background)
        // has asked for its room; the layouts take it before anything is
        // drawn, as on screen.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const qreal scale = widget->devicePixelRatioF();
        QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

        const std::vector<QWidget*> shown = leaves(widget.get());
        for (QWidget* leaf : shown) checkRoom(leaf, faults);
        std::vector<std::pair<QWidget*, QRect>> texts;
        for (QWidget* leaf : shown)
            if (drawsText(leaf)) texts.emplace_back(leaf, shownRect(leaf, widget.get()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j)
                if (texts[i].second.intersects(texts[j].second))
                    faults << QStringLiteral("%1 at (%2,%3 %4x%5) lies over %6 at (%7,%8 %9x%10)")
                                  .arg(describe(texts[i].first))
                                  .arg(texts[i].second.x())
                                  .arg(texts[i].second.y())
                                  .arg(texts[i].second.width())
                                  .arg(texts[i].second.height())
                                  .arg(describe(texts[j].first))
                                  .arg(texts[j].second.x())
                                  .arg(texts[j].second.y())
                                  .arg(texts[j].second.width())
                                  .arg(texts[j].second.height());
    }
    heard = nullptr;
    faults.removeDuplicates();
    return faults;
}

class WholeText : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { setShortenedTextListener(&hear); }
    void TearDown() override { setShortenedTextListener(nullptr); }
};

TEST_P(WholeText, AtScale1) {
    const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    int swept = 0;
    const std::map<QString, std::string> parts = partOfPicture();
    for (const auto& renderer : render::renderers()) {
        auto part = parts.find(renderer.name);
        if (part == parts.end() || part->second != GetParam()) continue;
        ++swept;
        const QStringList faults = faultsOf(renderer);
        EXPECT_TRUE(faults.isEmpty()) << renderer.name.toStdString() << " at scale " << scale << ":\n  "
                                      << faults.join(QStringLiteral("\n  ")).toStdString();
    }
    EXPECT_GT(swept, 0);
}

// The same at twice the pixels, where text is laid out unhinted: a program of
// its own, since the scale is the screen's, read once when it starts.
TEST_P(WholeText, AtScale2) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const QString filter = QStringLiteral("--gtest_filter=*WholeText.AtScale1/") +
                           QString::fromStdString(test.substr(test.find('/') + 1));
    child.start(QCoreApplication::applicationFilePath(), {filter});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Views, WholeText, ::testing::ValuesIn(views()), testName);

} // namespace
} // namespace tavrick
