#pragma once

#include "Settings/SettingsContext.h"
#include "Settings/SettingsForm.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace tavrick {

class NoticeView;

// The About tab: the product's icon, name, version and tagline, a warning
// when a source of the readings is missing, the links and the credits.
class AboutTab : public QWidget {
    Q_OBJECT
public:
    explicit AboutTab(const SettingsContext& context, QWidget* parent = nullptr);
    QString versionText() const;
    QString warningText() const;

    static constexpr const char* productPage = "https://oskerval.app/tavrick/";

private:
    void showSources();

    QPointer<Monitor> monitor_;
    SettingsForm::ElidedLabel* version_ = nullptr;
    NoticeView* warning_ = nullptr;
};

} // namespace tavrick
