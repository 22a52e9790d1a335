// The Other Computers tab and its dialogs over a keyring that never answers (its
// daemon stopped, as a hung keyring or an unlock prompt nobody answers
// would leave it): each action returns at once, the event loop goes on
// turning, the window shows that it waits for the keyring, then what came
// of it.

#include "SettingsRig.h"

#include "EventLoopWait.h"
#include "Sharing/PrivateKeyring.h"

#include "App/Settings/SettingsStore.h"
#include "Dashboard/Remote/RemoteCodeSheet.h"
#include "Models/Remote/PairingCodeCalls.h"
#include "Models/Remote/PairingCodes.h"
#include "Models/Remote/RemoteSharingService.h"
#include "Models/Remote/SecretServiceKeychain.h"
#include "Models/Remote/WatchedMacs.h"
#include "Settings/AddMacDialog.h"
#include "Settings/OtherMacsTab.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavrick {
namespace {

using test::PrivateSession;
using test::SettingsRig;

// A watched machine's menu item, as the user chooses it.
void choose(WatchedMacRow* row, const QString& item) {
    for (QMenu* menu : row->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == item) {
                action->trigger();
                return;
            }
    ADD_FAILURE() << "no menu item " << item.toStdString();
}

// Return pressed where the user types.
void pressReturn(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

// A keyring that answers, over the rig; the test stops it when it wants it silent.
struct KeyringRig {
    KeyringRig() {
        // A test before may have left it stopped or locked.
        PrivateSession::shared().pauseKeyring(false);
        EXPECT_TRUE(PrivateSession::shared().unlockDefault());
    }
    ~KeyringRig() { PrivateSession::shared().pauseKeyring(false); }

    std::shared_ptr<SecretServiceKeychain> keychain = std::make_shared<SecretServiceKeychain>(std::chrono::seconds(60));
    SettingsRig rig{keychain};
};

// The keychain's answer to everything asked before now: it runs its calls in order.
Keychain::ReadResult afterEverythingAsked(Keychain& keychain, const std::string& account) {
    return keychain.read(PairingCodes::service, account);
}

TEST(KeyringThatNeverAnswers, WatchWaitsForItAndSaysSoWhenItDidNotTakeTheCode) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    KeyringRig keyring;
    SettingsRig& rig = keyring.rig;
    OtherMacsTab tab(rig.context);
    tab.show();
    tab.openAddDialog();
    QPointer<AddMacDialog> dialog = tab.addDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->choose(RemoteSettingsModel::AddMacForm::byAddressTag);
    dialog->address()->setText("127.0.0.1:9");
    dialog->code()->setText("7kq2 m9xd 4rtw");
    const auto itemsBefore = session.items(PairingCodes::service, std::nullopt).size();

    session.pauseKeyring(true);
    dialog->watchButton()->click();
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_TRUE(dialog->isSaving());
    EXPECT_EQ(dialog->watchButton()->text(), "Saving…");
    EXPECT_FALSE(dialog->watchButton()->isEnabled());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->code()->isReadOnly());
    // Escape waits for the keyring too; nothing is added before it answers.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(rig.watched->watched().empty());
    EXPECT_TRUE(tab.rows().empty());

    // Its ten seconds pass: the keyring's refusal, the dialog open to try again.
    EXPECT_GE(rig.delays->run(PairingCodeCalls::deadline), 1);
    EXPECT_FALSE(dialog->isSaving());
    EXPECT_EQ(dialog->problem(), RemoteCodeSheet::keyringRefused());
    EXPECT_EQ(dialog->watchButton()->text(), "Watch");
    EXPECT_TRUE(dialog->watchButton()->isEnabled());
    EXPECT_TRUE(dialog->watchButton()->isDefault());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(rig.watched->watched().empty());
    EXPECT_FALSE(rig.settings->data(WatchedMacs::settingsKey).has_value());

    // The keyring wakes: the save that came too late lands, and its item
    // goes after it, since no machine was added for it.
    session.pauseKeyring(false);
    afterEverythingAsked(*keyring.keychain, PairingCodes::thisMachineAccount);
    EXPECT_EQ(session.items(PairingCodes::service, std::nullopt).size(), itemsBefore);

    // Return in the code, the keyring answering: Watch again (never Cancel),
    // added, and the dialog closes.
    pressReturn(dialog->code());
    ASSERT_TRUE(test::waitUntil([&] { return !dialog || !dialog->isVisible(); }));
    ASSERT_EQ(rig.watched->watched().size(), 1u);
    const std::string id = rig.watched->watched().front()->id();
    EXPECT_EQ(PairingCodes::pairingCode(*keyring.keychain, id), std::optional<std::string>("7KQ2-M9XD-4RTW"));
    EXPECT_EQ(tab.rows().size(), 1u);
}

TEST(KeyringThatNeverAnswers, EnterNewCodeWaitsForItAndStopWatchingDoesNot) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    KeyringRig keyring;
    SettingsRig& rig = keyring.rig;
    std::optional<Keychain::Status> added;
    ASSERT_TRUE(rig.watched->add(WatchedMac::typed("127.0.0.1:9"), "ABCD-EFGH-JKMN",
                                 [&added](Keychain::Status status) { added = status; }));
    ASSERT_TRUE(test::waitUntil([&] { return added.has_value(); }));
    ASSERT_EQ(added, Keychain::success);
    OtherMacsTab tab(rig.context);
    tab.show();
    ASSERT_EQ(tab.rows().size(), 1u);
    WatchedMacRow* row = tab.rows().begin()->second;
    const std::string id = row->id();

    session.pauseKeyring(true);
    choose(row, "Enter New Code…");
    QPointer<RemoteCodeSheet> sheet = tab.findChild<RemoteCodeSheet*>();
    ASSERT_NE(sheet, nullptr);
    sheet->field()->setText("QQQQ-RRRR-SSSS");
    sheet->connectButton()->click();
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_TRUE(sheet->isSaving());
    EXPECT_EQ(sheet->connectButton()->text(), "Saving…");
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    sheet->reject();
    EXPECT_TRUE(sheet->isVisible());

    // Its ten seconds pass: the keyring's refusal, the sheet open to try again.
    EXPECT_GE(rig.delays->run(PairingCodeCalls::deadline), 1);
    EXPECT_FALSE(sheet->isSaving());
    EXPECT_EQ(sheet->problem(), RemoteCodeSheet::keyringRefused());
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
    EXPECT_TRUE(sheet->connectButton()->isDefault());
    EXPECT_TRUE(sheet->isVisible());
    sheet->cancelButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !sheet || !sheet->isVisible(); }));

    // Stop Watching, the keyring still silent: the row goes at once, and
    // the code once the keyring answers, after the late save before it.
    choose(row, "Stop Watching");
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_TRUE(tab.rows().empty());
    EXPECT_TRUE(rig.watched->watched().empty());
    EXPECT_EQ(rig.settings->data(WatchedMacs::settingsKey), std::optional<std::string>("[]"));
    session.pauseKeyring(false);
    EXPECT_EQ(afterEverythingAsked(*keyring.keychain, id).status, Keychain::itemNotFound);
    EXPECT_TRUE(session.items(PairingCodes::service, id).isEmpty());
}

TEST(KeyringThatNeverAnswers, SharingWaitsForItsCodeAndANewCodeWithoutHoldingTheWindow) {
    REQUIRE_KEYRING();
    PrivateSession& session = PrivateSession::shared();
    KeyringRig keyring;
    SettingsRig& rig = keyring.rig;
    const std::string kept = "ABCD-EFGH-JKMN";
    ASSERT_TRUE(PairingCodes::savePairingCode(*keyring.keychain, kept, PairingCodes::thisMachineAccount));
    OtherMacsTab tab(rig.context);
    tab.show();

    // Switched on with the keyring silent: the code row waits, sharing has
    // not started, and nothing can make a new code meanwhile.
    session.pauseKeyring(true);
    tab.sharingSwitch()->click();
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_TRUE(rig.sharing->readsCode());
    EXPECT_FALSE(rig.sharing->hasServer());
    EXPECT_EQ(tab.codeText(), "Waiting for the keyring…");
    EXPECT_FALSE(tab.newCodeButton()->isEnabled());
    // Its ten seconds pass: the keychain's failure.
    EXPECT_GE(rig.delays->run(PairingCodeCalls::deadline), 1);
    EXPECT_FALSE(rig.sharing->readsCode());
    EXPECT_EQ(tab.problemText(), "The keyring didn't give Tavrick this computer's pairing code.");
    EXPECT_EQ(tab.codeText(), "–");
    EXPECT_FALSE(rig.sharing->hasServer());

    // The keyring wakes; switched off and on, sharing starts with the kept code.
    session.pauseKeyring(false);
    tab.sharingSwitch()->click();
    tab.sharingSwitch()->click();
    ASSERT_TRUE(test::waitUntil([&] { return rig.sharing->hasServer(); }));
    EXPECT_EQ(tab.codeText(), QString::fromStdString(kept));
    EXPECT_TRUE(tab.problemText().isEmpty());
    EXPECT_TRUE(tab.newCodeButton()->isEnabled());

    // A new code, confirmed, with the keyring silent again.
    session.pauseKeyring(true);
    tab.newCodeButton()->click();
    auto* confirmation = tab.findChild<QMessageBox*>();
    ASSERT_NE(confirmation, nullptr);
    QAbstractButton* make = nullptr;
    for (QAbstractButton* button : confirmation->buttons())
        if (button->text() == "New Code") make = button;
    ASSERT_NE(make, nullptr);
    make->click();
    EXPECT_TRUE(test::eventLoopTurns());
    EXPECT_TRUE(rig.sharing->savesNewCode());
    EXPECT_EQ(tab.newCodeButton()->text(), "Saving…");
    EXPECT_FALSE(tab.newCodeButton()->isEnabled());
    EXPECT_EQ(tab.codeText(), QString::fromStdString(kept));
    // Its ten seconds pass: the old code stays in force, and in the keyring
    // too once it answers, after the late save of the new one.
    EXPECT_GE(rig.delays->run(PairingCodeCalls::deadline), 1);
    EXPECT_EQ(tab.problemText(), "The keyring didn't save the new code: the old one is still in force.");
    EXPECT_EQ(tab.codeText(), QString::fromStdString(kept));
    EXPECT_EQ(tab.newCodeButton()->text(), "New Code…");
    EXPECT_TRUE(tab.newCodeButton()->isEnabled());
    session.pauseKeyring(false);
    EXPECT_EQ(afterEverythingAsked(*keyring.keychain, PairingCodes::thisMachineAccount).value,
              std::optional<std::string>(kept));
}

} // namespace
} // namespace tavrick
