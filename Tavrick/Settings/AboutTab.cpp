/*
 * Builds the About page once, as a single column, and afterwards changes only its warning. The
 * constructor creates the labels, links and notices, subscribes to the monitor's sourcesChanged
 * and calls showSources() for the first state. From then on each signal runs showSources() again,
 * which sets the warning's text and hides the notice when there is nothing to say. The monitor may
 * be absent: it is held in a QPointer and tested before each use.
 */
#include "Settings/AboutTab.h"

#include "App/Monitor/Monitor.h"
#include "Components/Rows/LinkButton.h"
#include "Components/Rows/TranslationNotice.h"
#include "Components/Style/Fonts.h"
#include "Components/Style/Tone.h"
#include "MenuBar/ProductIcon.h"
#include "Settings/GeneralSettingsModel.h"
#include "Settings/OtherMacsTab.h"
#include "Settings/SettingsForm.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QUrl>
#include <QVBoxLayout>

namespace tavrick {

namespace {

// The application's icon, drawn from its own SVG at the screen's scale.
class ProductIconView : public QWidget {
public:
    explicit ProductIconView(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(96, 96);
        //: The accessible name of the application's icon in Settings ▸ About
        setAccessibleName(productIconAccessibleName());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Rendered from the vector source at each paint, so the icon stays sharp when the window
        // moves to a screen of another scale.
        QSvgRenderer renderer(productIconSvg().toUtf8());
        renderer.render(&painter, QRectF(rect()));
    }
};

// One stop of the keyboard, read as a link.
QPushButton* link(const QString& url, const QString& title, const QFont& font) {
    auto* button = makeLinkButton(title);
    // Underlined, as a link in a text is.
    QFont underlined = font;
    underlined.setUnderline(true);
    button->setFont(underlined);
    // The address is captured by value because the click comes long after this function has
    // returned. With the button as context, the connection ends with it.
    QObject::connect(button, &QPushButton::clicked, button, [url] { QDesktopServices::openUrl(QUrl(url)); });
    return button;
}

} // namespace

AboutTab::AboutTab(const SettingsContext& context, QWidget* parent) : QWidget(parent), monitor_(context.monitor) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(10);
    column->addWidget(new ProductIconView, 0, Qt::AlignHCenter);
    // The product's name is never translated.
    auto* name = new QLabel(QStringLiteral("Tavrick"));
    name->setFont(Fonts::system(22, QFont::DemiBold));
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    // An empty version or build reads as a question mark: an empty version with build 7 gives
    // "Version ? (7)".
    version_ = new SettingsForm::ElidedLabel(GeneralSettingsModel::versionLine(context.version, context.build));
    version_->setForegroundRole(QPalette::PlaceholderText);
    version_->setFont(SettingsForm::bodyFont());
    version_->setAlignment(Qt::AlignHCenter);
    column->addWidget(version_);
    //: The product's tagline in Settings ▸ About
    auto* tagline = new QLabel(QCoreApplication::translate("AboutSettings", "Everything about your computer, in the menu bar."));
    tagline->setFont(SettingsForm::bodyFont());
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setWordWrap(true);
    column->addWidget(tagline);
    // Must exist before showSources() runs at the end of the constructor.
    warning_ = new NoticeView;
    column->addWidget(warning_);
    const QString page = QString::fromLatin1(productPage);
    // The title drops the scheme for reading, while the click opens the full address. The
    // alignment keeps the button at its own width, so the empty space beside it is not clickable.
    column->addWidget(link(page, QString(page).remove(QStringLiteral("https://")), SettingsForm::bodyFont()), 0,
                      Qt::AlignHCenter);
    //: The credit of the IP geolocation database in Settings ▸ About
    column->addWidget(link(QStringLiteral("https://db-ip.com"),
                           QCoreApplication::translate("AboutSettings", "IP geolocation by DB-IP (CC BY 4.0)"),
                           SettingsForm::captionFont()),
                      0, Qt::AlignHCenter);
    //: The credit of the world map's outlines in Settings ▸ About
    column->addWidget(link(QStringLiteral("https://www.naturalearthdata.com"),
                           QCoreApplication::translate("AboutSettings", "Map outlines from Natural Earth (public domain)"),
                           SettingsForm::captionFont()),
                      0, Qt::AlignHCenter);
    auto* translation = new TranslationNotice(TranslationNotice::interfaceLanguage());
    column->addSpacing(6);
    column->addWidget(translation);
    // Takes the spare height, so the column stays together at the top of a tall window.
    column->addStretch(1);
    if (monitor_) connect(monitor_, &Monitor::sourcesChanged, this, &AboutTab::showSources);
    showSources();
}

// The full text, even when the label shows it shortened.
QString AboutTab::versionText() const { return version_->fullText(); }

// Asks isHidden() rather than isVisible(), so a warning that is set counts even while the tab
// itself is not on screen.
QString AboutTab::warningText() const { return warning_->isHidden() ? QString() : warning_->text(); }

void AboutTab::showSources() {
    // Without a monitor the default Sources are judged. When ioreport is there but smc is not, the
    // text names the missing sensors and the notice shows; with both, the text is empty and the
    // notice takes no room.
    const QString text = GeneralSettingsModel::sourcesWarning(monitor_ ? monitor_->sources() : Monitor::Sources{});
    warning_->setText(text);
    warning_->setVisible(!text.isEmpty());
}

} // namespace tavrick
