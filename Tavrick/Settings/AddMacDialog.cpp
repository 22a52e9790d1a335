#include "Settings/AddMacDialog.h"

#include "Dashboard/Remote/RemoteCodeSheet.h"
#include "Models/Remote/WatchedMacs.h"
#include "Remote/PairingCode.h"
#include "Settings/OtherMacsTab.h"
#include "Settings/SettingsForm.h"
#include "Support/Text.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace tavrick {

namespace {

// Pasted text loses its control and direction characters: what the field
// shows is what is used.
void keepPlain(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        const QString plain = QString::fromStdString(removingControlCharacters(text.toStdString()));
        if (plain != text) field->setText(plain);
    });
}

QLineEdit* codeField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    keepPlain(field);
    field->setMinimumWidth(200);
    // The code's own form, as the other machine shows it.
    field->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    field->setFont(mono);
    field->setMaxLength(64);
    //: The field of the pairing code another machine shows
    field->setAccessibleName(QCoreApplication::translate("AddRemoteMac", "Pairing code"));
    return field;
}

} // namespace

AddMacDialog::AddMacDialog(WatchedMacs* watched, QWidget* parent) : QDialog(parent), watched_(watched) {
    //: The title of the dialog that adds a machine to watch
    setWindowTitle(QCoreApplication::translate("AddRemoteMac", "Add a Computer"));
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(SettingsForm::margin, SettingsForm::margin, SettingsForm::margin, SettingsForm::margin);
    column->setSpacing(12);

    //: The header of the machines to choose from in Add a Computer
    auto* first = new FormSection(QCoreApplication::translate("AddRemoteMac", "Computer to watch"));
    auto* options = new QWidget;
    optionsLayout_ = new QVBoxLayout(options);
    optionsLayout_->setContentsMargins(12, 6, 12, 6);
    optionsLayout_->setSpacing(4);
    auto* scroll = new QScrollArea;
    scroll->setWidget(options);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(220);
    // The choices take the keyboard; the list scrolls to the one it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    options->setAutoFillBackground(false);
    //: The accessible name of the list of machines found and "By address…"
    scroll->setAccessibleName(QCoreApplication::translate("AddRemoteMac", "Computer"));
    first->addRow(scroll);
    choices_ = new QButtonGroup(this);
    address_ = new QLineEdit;
    //: The prompt of the address field in Add a Computer: a name and an address
    //: as examples; it shows whole on one line of the field, so keep it as short
    address_->setPlaceholderText(QCoreApplication::translate("AddRemoteMac", "studio.local or 100.64.0.7"));
    //: The field of a typed address in Add a Computer
    address_->setAccessibleName(QCoreApplication::translate("AddRemoteMac", "Address"));
    address_->setMaxLength(300);
    address_->setMinimumWidth(240);
    keepPlain(address_);
    first->addRow(SettingsForm::row(address_->accessibleName(), address_));
    foundFooter_ = first->footer();
    column->addWidget(first);

    auto* second = new FormSection;
    code_ = codeField(this);
    second->addRow(SettingsForm::row(code_->accessibleName(), code_));
    //: Under the pairing code's field in Add a Computer
    problem_ = new NoticeView;
    problemRow_ = SettingsForm::wholeRow(problem_);
    problemRow_->hide();
    second->addRow(problemRow_);
    second->setFooter(QCoreApplication::translate("AddRemoteMac", "The code that computer shows in Tavrick's Settings ▸ Other Computers."));
    column->addWidget(second);
    column->addStretch(1);

    auto* buttons = new QDialogButtonBox;
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    // Return in the form is Watch, never Cancel, whatever had the focus.
    cancel_->setAutoDefault(false);
    //: The button that adds the machine and connects to it
    watch_ = buttons->addButton(QCoreApplication::translate("AddRemoteMac", "Watch"), QDialogButtonBox::AcceptRole);
    watch_->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Escape cancels, as in every dialog; so does Ctrl+W, as in every window.
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, this, &QDialog::reject);
    connect(watch_, &QPushButton::clicked, this, &AddMacDialog::watch);
    connect(address_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.address = text.toStdString();
        showForm();
    });
    connect(code_, &QLineEdit::textChanged, this, [this](const QString& text) {
        form_.code = text.toStdString();
        problemRow_->hide();
        showForm();
    });
    connect(choices_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && static_cast<std::size_t>(id) < options_.size()) choose(options_[static_cast<std::size_t>(id)]);
    });
    if (watched_) connect(watched_, &WatchedMacs::foundChanged, this, [this] {
        form_.foundChanged(watched_->found());
        showFound();
    });
    form_.opened(watched_ ? watched_->found() : std::vector<std::string>{});
    showFound();
}

AddMacDialog::~AddMacDialog() { stopBrowsing(); }

void AddMacDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    startBrowsing();
}

void AddMacDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    stopBrowsing();
}

void AddMacDialog::startBrowsing() {
    if (browsing_ || !watched_) return;
    browsing_ = true;
    watched_->startBrowsing();
}

void AddMacDialog::stopBrowsing() {
    if (!browsing_) return;
    browsing_ = false;
    if (watched_) watched_->stopBrowsing();
}

void AddMacDialog::choose(const std::string& option) {
    form_.choice = option;
    showForm();
}

void AddMacDialog::showFound() {
    const std::vector<std::string> found = watched_ ? watched_->found() : std::vector<std::string>{};
    std::vector<std::string> options = found;
    options.push_back(RemoteSettingsModel::AddMacForm::byAddressTag);
    if (options != options_) {
        for (QAbstractButton* button : choices_->buttons()) {
            choices_->removeButton(button);
            delete button;
        }
        options_ = options;
        const QFontMetrics metrics(SettingsForm::bodyFont());
        for (std::size_t i = 0; i < options_.size(); ++i) {
            const bool byAddress = options_[i] == RemoteSettingsModel::AddMacForm::byAddressTag;
            const QString full = byAddress
                                     //: The option of Add a Computer for a machine that is not found: type its address
                                     ? QCoreApplication::translate("AddRemoteMac", "By address…")
                                     : RemoteSettingsModel::displayName(options_[i], 300);
            auto* button = new QRadioButton(metrics.elidedText(full, Qt::ElideRight, 320));
            button->setFont(SettingsForm::bodyFont());
            button->setAccessibleName(full);
            button->setEnabled(!saving_);
            if (full.size() > 40) button->setToolTip(full);
            choices_->addButton(button, static_cast<int>(i));
            optionsLayout_->addWidget(button);
        }
    }
    foundFooter_->setText(RemoteSettingsModel::foundFooter(!found.empty(), !watched_ || watched_->canBrowse(),
                                                           watched_ && watched_->browsingWaitsForBus()));
    foundFooter_->show();
    showForm();
}

void AddMacDialog::showForm() {
    for (std::size_t i = 0; i < options_.size(); ++i) {
        QAbstractButton* button = choices_->button(static_cast<int>(i));
        if (button && form_.choice == options_[i] && !button->isChecked()) button->setChecked(true);
    }
    // The field keeps its text while hidden.
    address_->parentWidget()->setVisible(form_.showsAddress());
    watch_->setEnabled(!saving_ && form_.canWatch());
}

QLabel* AddMacDialog::foundFooter() const { return foundFooter_; }

QString AddMacDialog::problem() const { return problemRow_->isHidden() ? QString() : problem_->text(); }

void AddMacDialog::reject() {
    if (!saving_) QDialog::reject();
}

void AddMacDialog::setSaving(bool saving) {
    saving_ = saving;
    watch_->setText(saving
                        //: The Watch button of Add a Computer while the keyring stores the code
                        ? QCoreApplication::translate("AddRemoteMac", "Saving…")
                        : QCoreApplication::translate("AddRemoteMac", "Watch"));
    watch_->setAccessibleName(watch_->text());
    cancel_->setEnabled(!saving);
    address_->setReadOnly(saving);
    code_->setReadOnly(saving);
    for (QAbstractButton* button : choices_->buttons()) button->setEnabled(!saving);
    showForm();
}

void AddMacDialog::watch() {
    const auto record = form_.record();
    if (!record || saving_) return;
    if (!watched_) {
        accept();
        return;
    }
    problemRow_->hide();
    setSaving(true);
    const bool asked = watched_->add(*record, form_.code, [self = QPointer<AddMacDialog>(this)](Keychain::Status status) {
        if (!self) return;
        self->setSaving(false);
        if (status == Keychain::success) {
            self->accept();
            return;
        }
        self->problem_->setText(RemoteCodeSheet::keyringRefused());
        self->problemRow_->show();
        // Back to the code, where Return tries again.
        self->watch_->setDefault(true);
        self->code_->setFocus();
    });
    if (!asked) setSaving(false);
}

} // namespace tavrick
