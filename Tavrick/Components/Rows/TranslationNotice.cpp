#include "Components/Rows/TranslationNotice.h"

#include "Components/Rows/LinkButton.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Tone.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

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

TranslationNotice::TranslationNotice(QString language, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    text_ = new QLabel(noticeText(), this);
    text_->setFont(Fonts::caption());
    text_->setAlignment(Qt::AlignHCenter);
    text_->setWordWrap(true);
    setTone(text_, ColorName::secondary);
    column->addWidget(text_);
    // The link is a button drawn as a link: Tab reaches it, Space or Return
    // opens it, and a screen reader can press it.
    if (const auto url = reportLink(language)) {
        link_ = makeLinkButton(linkText(), this);
        connect(link_, &QPushButton::clicked, this, [url = *url] { QDesktopServices::openUrl(url); });
        column->addWidget(link_, 0, Qt::AlignHCenter);
    }
    // Room to spare goes below the link, not between it and the notice.
    column->addStretch(1);
    setVisible(isShown(language));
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

} // namespace tavrick
