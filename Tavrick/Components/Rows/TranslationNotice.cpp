#include "Components/Rows/TranslationNotice.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/TextPainting.h"
#include "Components/Style/ThemeColor.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrlQuery>

#include <QtMath>

#include <cmath>

namespace tavrick {

namespace {

class NoticeTexts {
    Q_DECLARE_TR_FUNCTIONS(NoticeTexts)
};

QString& languageSetting() {
    static QString language;
    return language;
}

QString noticeText() {
    //: Notice at the bottom of Settings ▸ About when Tavrick runs in a language other than English
    return NoticeTexts::tr("This translation was made with AI.");
}

QString linkText() {
    //: Link under the AI translation notice in Settings ▸ About: opens an email to the developer about a translation problem
    return NoticeTexts::tr("Report a problem…");
}

} // namespace

TranslationNotice::TranslationNotice(QString language, QWidget* parent) : QWidget(parent), language_(std::move(language)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setVisible(isShown(language_));
    if (reportLink(language_)) setCursor(Qt::PointingHandCursor);
}

bool TranslationNotice::isShown(const QString& language) {
    return !language.isEmpty() && !language.startsWith(QStringLiteral("en"));
}

std::optional<QUrl> TranslationNotice::reportLink(const QString& language) {
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(QString::fromLatin1(supportAddress));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"),
                       QStringLiteral("Tavrick translation (") + language + QStringLiteral(")"));
    url.setQuery(query);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QString TranslationNotice::interfaceLanguage() {
    return languageSetting();
}

void TranslationNotice::setInterfaceLanguage(const QString& language) {
    languageSetting() = language;
}

QSize TranslationNotice::sizeHint() const {
    if (!isShown(language_)) return QSize(0, 0);
    const QFont font = Fonts::caption();
    const double width = std::max(textWidth(noticeText(), font), textWidth(linkText(), font));
    return QSize(qCeil(width) + 2, qCeil(2 * lineHeight(font) + 4));
}

QRectF TranslationNotice::linkRect() const {
    const QFont font = Fonts::caption();
    const double line = lineHeight(font);
    const double width = textWidth(linkText(), font);
    return QRectF((this->width() - width) / 2, line + 4, width, line);
}

void TranslationNotice::paintEvent(QPaintEvent*) {
    if (!isShown(language_)) return;
    QPainter painter(this);
    const Appearance appearance = appearanceOf(this);
    const QFont font = Fonts::caption();
    const double line = lineHeight(font);
    drawTextLine(painter, QRectF(0, 0, width(), line), noticeText(), font, resolve({ColorName::secondary}, appearance),
                 Qt::AlignHCenter);
    if (reportLink(language_))
        drawTextLine(painter, linkRect(), linkText(), font, resolve({ColorName::blue}, appearance), Qt::AlignHCenter);
}

void TranslationNotice::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && linkRect().contains(event->position()))
        if (const auto link = reportLink(language_)) QDesktopServices::openUrl(*link);
}

} // namespace tavrick
