#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tavrick {

// The note at the bottom of Settings ▸ About that the interface was
// translated with AI, with a link to report a problem by mail. Shown only
// when the interface is in a language other than English.
class TranslationNotice : public QWidget {
public:
    // Where reports of translation problems go.
    static constexpr const char* supportAddress = "translations@oskerval.app";

    // `language` is the code of the interface's language ("de"); empty when
    // the interface is not translated.
    explicit TranslationNotice(QString language, QWidget* parent = nullptr);

    static bool isShown(const QString& language);
    // mailto:<address>?subject=Tavrick translation (<language>); none when it
    // cannot be made.
    static std::optional<QUrl> reportLink(const QString& language);

    // The language the application shows its interface in, as it set it
    // when it loaded a translation.
    static QString interfaceLanguage();
    static void setInterfaceLanguage(const QString& language);

    // The notice and its link, a button drawn as a link that Tab reaches
    // and Space or Return opens; none when no link can be made.
    QLabel* text() const { return text_; }
    QPushButton* link() const { return link_; }

private:
    QLabel* text_ = nullptr;
    QPushButton* link_ = nullptr;
};

} // namespace tavrick
