#include "Dashboard/Remote/RemoteCodeSheet.h"

#include "Components/Style/Fonts.h"
#include "Components/Style/Tone.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/PairingCode.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavrick {

QString RemoteCodeSheet::prompt(const QString& macName) {
    //: Above the field of a watched machine's new pairing code: %1 the machine's name
    return tr("Enter the pairing code %1 shows in Tavrick's Settings ▸ Other Computers.").arg(macName);
}

bool RemoteCodeSheet::accepts(const QString& typed) { return PairingCode::normalize(typed.toStdString()).has_value(); }

QString RemoteCodeSheet::keyringRefused() {
    //: Under the pairing code's field when the keyring did not store it
    return tr("The keyring did not take the code: unlock it and try again.");
}

RemoteCodeSheet::Save RemoteCodeSheet::savesTo(WatchedMacs* watched, std::string id) {
    return [watched = QPointer<WatchedMacs>(watched), id = std::move(id)](const std::string& typed, Done done) {
        const bool asked = watched && watched->setCode(id, typed, [done](Keychain::Status status) {
            done(status == Keychain::success);
        });
        if (!asked) done(false);
    };
}

RemoteCodeSheet::RemoteCodeSheet(const QString& macName, Save save, QWidget* parent)
    : QDialog(parent), save_(std::move(save)) {
    setObjectName(QStringLiteral("remoteCodeSheet"));
    //: The title of the sheet that takes a watched machine's new pairing code
    setWindowTitle(tr("New Pairing Code"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(12);

    auto* sentence = new QLabel(prompt(macName), this);
    sentence->setTextFormat(Qt::PlainText);
    sentence->setWordWrap(true);
    sentence->setFont(Fonts::body());
    column->addWidget(sentence);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("pairingCode"));
    field_->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Fonts::body().pixelSize() > 0 ? Fonts::body().pixelSize() : 13);
    field_->setFont(mono);
    //: The label and spoken name of the pairing code's field
    const QString label = tr("Pairing code");
    field_->setAccessibleName(label);
    form->addRow(label, field_);
    column->addLayout(form);

    problem_ = new QLabel(this);
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setFont(Fonts::callout());
    setTone(problem_, ColorName::red);
    problem_->hide();
    column->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    // Return in the field is Connect, never Cancel, whatever had the focus.
    cancel_->setAutoDefault(false);
    //: The sheet's button that stores the new pairing code and connects
    connect_ = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    connect_->setDefault(true);
    connect_->setEnabled(false);
    cancel_->setAccessibleName(cancel_->text().remove(u'&'));
    connect_->setAccessibleName(connect_->text());
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Escape cancels, as in every dialog; so does Ctrl+W, as in every window.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, this, &QDialog::reject);
    connect(connect_, &QPushButton::clicked, this, &RemoteCodeSheet::connectNow);
    connect(field_, &QLineEdit::returnPressed, this, &RemoteCodeSheet::connectNow);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        connect_->setEnabled(!saving_ && accepts(text));
        problem_->hide();
    });
}

void RemoteCodeSheet::reject() {
    if (!saving_) QDialog::reject();
}

void RemoteCodeSheet::setSaving(bool saving) {
    saving_ = saving;
    //: The sheet's button while the keyring stores the new code
    connect_->setText(saving ? tr("Saving…") : tr("Connect"));
    connect_->setAccessibleName(connect_->text());
    connect_->setEnabled(!saving && accepts(field_->text()));
    cancel_->setEnabled(!saving);
    field_->setReadOnly(saving);
}

QString RemoteCodeSheet::problem() const { return problem_->isHidden() ? QString() : problem_->text(); }

void RemoteCodeSheet::connectNow() {
    const QString typed = field_->text();
    if (saving_ || !accepts(typed)) return;
    if (!save_) {
        accept();
        return;
    }
    problem_->hide();
    setSaving(true);
    save_(typed.toStdString(), [self = QPointer<RemoteCodeSheet>(this)](bool stored) {
        if (!self) return;
        self->setSaving(false);
        if (stored) {
            self->accept();
            return;
        }
        self->problem_->setText(keyringRefused());
        self->problem_->show();
        // The sentence wraps: the sheet grows to hold it.
        self->adjustSize();
        // Back to the code, where Return tries again.
        self->connect_->setDefault(true);
        self->field_->setFocus();
    });
}

} // namespace tavrick
