// The mail settings dialogs, driven offscreen through their controls.

#include "support/SmtpGate.h"
#include "support/SmtpSink.h"

#include "core/AppState.h"
#include "core/SettingsStore.h"
#include "log/LogFileMaker.h"
#include "mail/AlertQueue.h"
#include "mail/AlertSender.h"
#include "mail/MailWorker.h"
#include "mail/SmtpPassword.h"
#include "ui/MailAddressForm.h"
#include "ui/MailSettingsForm.h"
#include "ui/MessageForm.h"
#include "ui/MessageService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// A fresh store and state per test, like a program start.
struct Fixture {
    QTemporaryDir home;
    SettingsStore store{home.filePath(QStringLiteral("Norvik3.conf"))};
    // AppState is large; keep it off the stack.
    std::unique_ptr<AppState> statePtr = std::make_unique<AppState>();
    AppState& state = *statePtr;
    MessageService messages;
    MailWorker worker;
    QWidget mainWindow;

    Fixture() {
        messages.setTestMode(true);
        state.ProgramFolder = home.path();
        mainWindow.resize(800, 600);
        mainWindow.show();
    }

    std::unique_ptr<MailSettingsForm> open() {
        auto form = std::make_unique<MailSettingsForm>(state, store, worker, messages, &mainWindow);
        form->show();
        return form;
    }

    // What the next start would load.
    MailSettings reloaded() const {
        const auto fresh = std::make_unique<AppState>();
        fresh->ProgramFolder = home.path();
        store.LoadConfiguration(*fresh);
        return fresh->Mail;
    }
};

template <typename T> T* find(QWidget* parent, const QString& name) {
    T* w = parent->findChild<T*>(name);
    if (!w)
        qWarning("no control %s", qPrintable(name));
    return w;
}

// The visible sub-dialog of type T, or nullptr.
template <typename T> T* visibleChild(QWidget* parent) {
    for (T* child : parent->findChildren<T*>()) {
        if (child->isVisible())
            return child;
    }
    return nullptr;
}

QStringList rowsOf(QWidget* form) {
    QStringList out;
    auto* list = find<QTreeWidget>(form, QStringLiteral("lstSendAddress"));
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0) + QLatin1Char(';') + list->topLevelItem(i)->text(1);
    return out;
}

void click(QWidget* parent, const QString& name) {
    find<QAbstractButton>(parent, name)->click();
}

} // namespace

class TestMailSettings : public QObject {
    Q_OBJECT

  private slots:
    void fillingFollowsTheSettings();
    void enablingRules();
    void addressListButtonsAndMessages();
    void addressWithControlCharacterIsRefused();
    void okStoresEverythingAndEmptiedTextsStayEmpty();
    void invalidHoursAreRefused_data();
    void invalidHoursAreRefused();
    void serverWithLoginIsRefused_data();
    void serverWithLoginIsRefused();
    void cancelKeepsTheSettings();
    void messageDialogSavesAtOnce();
    void browsePicksAFile();
    void testMailUsesTheValuesOnScreen();
    void testMailSkipsAddressWithControlCharacter();
    void testMailButtonShowsTheSendUnderWay();
    void closingDuringATestMailDiscardsItsResult();
    void testMailAndAlertMailsTakeTurns();
    void opensCentredOnTheMainWindow();
    void loginSettingsAndPasswordOutsideTheSettingsFile();
};

void TestMailSettings::fillingFollowsTheSettings() {
    Fixture f;
    f.state.Mail.MailSend = true;
    f.state.Mail.LampAlarmSend = false;
    f.state.Mail.FilterAlarmSend = true;
    f.state.Mail.FilterAlarmTime = 1500;
    f.state.Mail.ErrorAlarmSend = false;
    f.state.Mail.FanErrorSend = false;
    f.state.Mail.SMTPServer = QStringLiteral("mail.example.com:587");
    f.state.Mail.SendAddress[2] = QStringLiteral("o'brien@example.com;CC");
    f.state.Mail.SendAddress[5] = QStringLiteral("a@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();
    QCOMPARE(form->windowTitle(), QStringLiteral("Mail Settings"));
    QVERIFY(find<QCheckBox>(w, "chkSendMail")->isChecked());
    QVERIFY(!find<QLineEdit>(w, "txtLampTime")->isEnabled());
    QVERIFY(find<QLineEdit>(w, "txtFilterTime")->isEnabled());
    QCOMPARE(find<QLineEdit>(w, "txtFilterTime")->text(), QStringLiteral("1500"));
    QCOMPARE(find<QLineEdit>(w, "txtLampTime")->text(), QStringLiteral("2000"));
    QVERIFY(find<QCheckBox>(w, "chkErrorAlarm")->isEnabled());
    QVERIFY(!find<QCheckBox>(w, "chkCoverError")->isEnabled());
    QVERIFY(!find<QPushButton>(w, "cmdDisconnectMessage")->isEnabled());
    QVERIFY(!find<QCheckBox>(w, "chkFanError")->isChecked());
    QVERIFY(find<QCheckBox>(w, "chkOtherError")->isChecked());
    QCOMPARE(find<QLineEdit>(w, "txtSMTPServer")->text(), QStringLiteral("mail.example.com:587"));
    QCOMPARE(rowsOf(w), QStringList({"o'brien@example.com;CC", "a@example.com;TO"}));
    QVERIFY(find<QTreeWidget>(w, "lstSendAddress")->selectedItems().isEmpty());
    QVERIFY(!find<QPushButton>(w, "cmdEdit")->isEnabled());
    QVERIFY(!find<QPushButton>(w, "cmdDelete")->isEnabled());
}

void TestMailSettings::enablingRules() {
    Fixture f; // MailSend false, alarms off, ErrorAlarmSend true by default
    auto form = f.open();
    QWidget* w = form.get();
    const QStringList below = {"chkLampAlarm",         "txtLampTime",   "chkFilterAlarm",
                               "txtFilterTime",        "chkErrorAlarm", "chkCoverError",
                               "cmdCoverErrorMessage", "chkDisconnect", "cmdDisconnectMessage"};
    for (const QString& name : below)
        QVERIFY2(!find<QWidget>(w, name)->isEnabled(), qPrintable(name));

    // Ticking "Send Mail" enables the hour fields whatever their boxes say.
    click(w, "chkSendMail");
    for (const QString& name : below)
        QVERIFY2(find<QWidget>(w, name)->isEnabled(), qPrintable(name));
    QVERIFY(!find<QCheckBox>(w, "chkLampAlarm")->isChecked());

    click(w, "chkErrorAlarm"); // cleared
    QVERIFY(!find<QWidget>(w, "chkAirFlowError")->isEnabled());
    QVERIFY(!find<QWidget>(w, "cmdAirFlowErrorMessage")->isEnabled());
    QVERIFY(find<QWidget>(w, "txtLampTime")->isEnabled());
    click(w, "chkErrorAlarm"); // ticked again
    QVERIFY(find<QWidget>(w, "chkAirFlowError")->isEnabled());

    click(w, "chkLampAlarm"); // ticked
    QVERIFY(find<QWidget>(w, "txtLampTime")->isEnabled());
    click(w, "chkLampAlarm"); // cleared
    QVERIFY(!find<QWidget>(w, "txtLampTime")->isEnabled());
    click(w, "chkFilterAlarm");
    click(w, "chkFilterAlarm");
    QVERIFY(!find<QWidget>(w, "txtFilterTime")->isEnabled());

    // Send Mail cleared: everything below is disabled again; "When Error
    // Occurred" ticked meanwhile does not enable the kinds.
    click(w, "chkSendMail");
    for (const QString& name : below)
        QVERIFY2(!find<QWidget>(w, name)->isEnabled(), qPrintable(name));
    auto* error = find<QCheckBox>(w, "chkErrorAlarm");
    error->setChecked(false);
    error->setChecked(true);
    QVERIFY(!find<QWidget>(w, "chkCoolError")->isEnabled());
}

void TestMailSettings::addressListButtonsAndMessages() {
    Fixture f;
    f.state.Mail.SendAddress[1] = QStringLiteral("a@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();
    auto* list = find<QTreeWidget>(w, "lstSendAddress");

    click(w, "cmdAdd");
    auto* address = visibleChild<MailAddressForm>(w);
    QVERIFY(address);
    QCOMPARE(address->windowTitle(), QStringLiteral("Mail Address Setting"));
    QVERIFY(find<QRadioButton>(address, "optTO")->isChecked());
    QVERIFY(find<QLineEdit>(address, "txtMailAddress")->text().isEmpty());
    find<QLineEdit>(address, "txtMailAddress")->setText(QStringLiteral("   "));
    click(address, "cmdOK");
    QCOMPARE(f.messages.lastText(), QStringLiteral("An address is not specified."));
    QVERIFY(address->isVisible());
    find<QLineEdit>(address, "txtMailAddress")->setText(QStringLiteral("a@example.com"));
    click(address, "optCC");
    click(address, "cmdOK");
    QCOMPARE(f.messages.lastText(), QStringLiteral("An address overlaps."));
    QCOMPARE(f.messages.shown().last().kind, MessageKind::Information);
    QVERIFY(address->isVisible());
    find<QLineEdit>(address, "txtMailAddress")->setText(QStringLiteral("A@example.com"));
    click(address, "cmdOK");
    QVERIFY(!address->isVisible());
    QCOMPARE(rowsOf(w), QStringList({"a@example.com;TO", "A@example.com;CC"}));
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first()->text(0), QStringLiteral("A@example.com"));
    QVERIFY(find<QWidget>(w, "cmdEdit")->isEnabled());
    QVERIFY(find<QWidget>(w, "cmdDelete")->isEnabled());

    // Cancel changes nothing.
    click(w, "cmdAdd");
    address = visibleChild<MailAddressForm>(w);
    QVERIFY(address);
    find<QLineEdit>(address, "txtMailAddress")->setText(QStringLiteral("x@example.com"));
    click(address, "cmdCancel");
    QCOMPARE(rowsOf(w).size(), 2);

    // Edit: the row's values, no duplicate check, kind follows the option.
    list->clearSelection();
    QVERIFY(!find<QWidget>(w, "cmdEdit")->isEnabled());
    list->topLevelItem(1)->setSelected(true);
    QVERIFY(find<QWidget>(w, "cmdEdit")->isEnabled());
    click(w, "cmdEdit");
    address = visibleChild<MailAddressForm>(w);
    QVERIFY(address);
    QCOMPARE(find<QLineEdit>(address, "txtMailAddress")->text(), QStringLiteral("A@example.com"));
    QVERIFY(find<QRadioButton>(address, "optCC")->isChecked());
    find<QLineEdit>(address, "txtMailAddress")->setText(QStringLiteral("a@example.com"));
    click(address, "optBCC");
    click(address, "cmdOK");
    QVERIFY(!address->isVisible());
    QCOMPARE(rowsOf(w), QStringList({"a@example.com;TO", "a@example.com;BCC"}));

    // Ten rows: no more.
    for (int i = 3; i <= 10; ++i) {
        click(w, "cmdAdd");
        address = visibleChild<MailAddressForm>(w);
        QVERIFY(address);
        find<QLineEdit>(address, "txtMailAddress")
            ->setText(QStringLiteral("r%1@example.com").arg(i));
        click(address, "cmdOK");
        QVERIFY(!address->isVisible());
    }
    QCOMPARE(list->topLevelItemCount(), 10);
    f.messages.clearShown();
    click(w, "cmdAdd");
    QCOMPARE(f.messages.lastText(), QStringLiteral("It can not register any further."));
    QVERIFY(!visibleChild<MailAddressForm>(w));

    // Delete removes the selected row at once; then Add works again.
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    click(w, "cmdDelete");
    QCOMPARE(list->topLevelItemCount(), 9);
    QCOMPARE(rowsOf(w).first(), QStringLiteral("a@example.com;BCC"));
    QVERIFY(!find<QWidget>(w, "cmdDelete")->isEnabled());
    QVERIFY(!find<QWidget>(w, "cmdEdit")->isEnabled());
    click(w, "cmdAdd");
    address = visibleChild<MailAddressForm>(w);
    QVERIFY(address);
    click(address, "cmdCancel");
}

void TestMailSettings::addressWithControlCharacterIsRefused() {
    const QString refused = QStringLiteral(
        "An e-mail address cannot contain tabs, line breaks or other control characters.");
    Fixture f;
    f.state.Mail.SendAddress[1] = QStringLiteral("old\tbcc\thidden@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();

    click(w, "cmdAdd");
    auto* address = visibleChild<MailAddressForm>(w);
    QVERIFY(address);
    auto* text = find<QLineEdit>(address, "txtMailAddress");
    for (const QString& bad :
         {QStringLiteral("spy@x\tbcc\tspy2@x"), QStringLiteral("a@example.com\r\n"),
          QStringLiteral("a@exam\x01ple.com"), QStringLiteral("a@example.com\u0085")}) {
        f.messages.clearShown();
        text->setText(bad);
        QCOMPARE(text->text(), bad); // the field holds it as set
        click(address, "cmdOK");
        QCOMPARE(f.messages.shown().size(), 1);
        QCOMPARE(f.messages.shown().last().kind, MessageKind::Information);
        QCOMPARE(f.messages.lastText(), refused);
        QVERIFY(address->isVisible());
    }
    QCOMPARE(rowsOf(w), QStringList{"old\tbcc\thidden@example.com;TO"});
    text->setText(QStringLiteral("jörg@example.com"));
    click(address, "cmdOK");
    QVERIFY(!address->isVisible());
    QCOMPARE(rowsOf(w).last(), QStringLiteral("jörg@example.com;TO"));

    // A stored address is refused as well once it is edited, until mended.
    auto* list = find<QTreeWidget>(w, "lstSendAddress");
    list->clearSelection();
    list->topLevelItem(0)->setSelected(true);
    click(w, "cmdEdit");
    address = visibleChild<MailAddressForm>(w);
    QVERIFY(address);
    f.messages.clearShown();
    click(address, "cmdOK");
    QCOMPARE(f.messages.lastText(), refused);
    QVERIFY(address->isVisible());
    find<QLineEdit>(address, "txtMailAddress")->setText(QStringLiteral("old@example.com"));
    click(address, "cmdOK");
    QVERIFY(!address->isVisible());
    QCOMPARE(rowsOf(w), QStringList({"old@example.com;TO", QStringLiteral("jörg@example.com;TO")}));
}

void TestMailSettings::okStoresEverythingAndEmptiedTextsStayEmpty() {
    Fixture f;
    for (int i = 1; i <= 5; ++i)
        f.state.Mail.SendAddress[i] = QStringLiteral("r%1@example.com;TO").arg(i);
    f.state.Mail.SMTPServer = QStringLiteral("old.example.com");
    f.state.Mail.Subject = QStringLiteral("Old subject");
    QVERIFY(f.store.saveMailSettings(f.state.Mail));

    auto form = f.open();
    QWidget* w = form.get();
    auto* list = find<QTreeWidget>(w, "lstSendAddress");
    for (int row : {4, 0}) {
        list->clearSelection();
        list->topLevelItem(row)->setSelected(true);
        click(w, "cmdDelete");
    }
    click(w, "chkSendMail");
    click(w, "chkLampAlarm");
    find<QLineEdit>(w, "txtLampTime")->setText(QStringLiteral("2500"));
    click(w, "chkTempError");
    find<QLineEdit>(w, "txtSMTPServer")->clear();
    find<QLineEdit>(w, "txtSubject")->setText(QStringLiteral("Neue Störung"));
    // Mail is never sent without a sender: "OK" says so and stays open.
    click(w, "cmdOK");
    QVERIFY(form->isVisible());
    QVERIFY(f.messages.lastText().contains(QStringLiteral("\"From Address\"")));
    find<QLineEdit>(w, "txtFromAddress")->setText(QStringLiteral("n@example.com"));
    click(w, "cmdOK");
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Accepted));

    for (const MailSettings& mail : {f.state.Mail, f.reloaded()}) {
        QVERIFY(mail.MailSend);
        QVERIFY(mail.LampAlarmSend);
        QCOMPARE(mail.LampAlarmTime, qint16(2500));
        QVERIFY(!mail.TempErrorSend);
        QVERIFY(mail.CoverErrorSend);
        QCOMPARE(mail.SMTPServer, QString());
        QCOMPARE(mail.Subject, QStringLiteral("Neue Störung"));
        QCOMPARE(mail.SendAddress[1], QStringLiteral("r2@example.com;TO"));
        QCOMPARE(mail.SendAddress[2], QStringLiteral("r3@example.com;TO"));
        QCOMPARE(mail.SendAddress[3], QStringLiteral("r4@example.com;TO"));
        for (int i = 4; i <= 10; ++i)
            QCOMPARE(mail.SendAddress[i], QString());
    }
}

void TestMailSettings::invalidHoursAreRefused_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty lamp") << "txtLampTime"
                                << "";
    QTest::newRow("letters lamp") << "txtLampTime"
                                  << "12ab";
    QTest::newRow("too large lamp") << "txtLampTime"
                                    << "32768";
    QTest::newRow("negative filter") << "txtFilterTime"
                                     << "-1";
    QTest::newRow("huge filter") << "txtFilterTime"
                                 << "99999999999";
    QTest::newRow("fraction filter") << "txtFilterTime"
                                     << "1.5";
}

void TestMailSettings::invalidHoursAreRefused() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    Fixture f;
    f.state.Mail.MailSend = true;
    f.state.Mail.LampAlarmSend = true;
    f.state.Mail.FilterAlarmSend = true;
    f.state.Mail.FromAddress = QStringLiteral("n@example.com");
    QVERIFY(f.store.saveMailSettings(f.state.Mail));
    auto form = f.open();
    QWidget* w = form.get();
    find<QLineEdit>(w, field)->setText(text);
    find<QLineEdit>(w, "txtSMTPServer")->setText(QStringLiteral("changed.example.com"));
    click(w, "cmdOK");
    QVERIFY(form->isVisible());
    QVERIFY(f.messages.lastText().contains(QStringLiteral("whole number from 0 to 32767")));
    QCOMPARE(f.state.Mail.SMTPServer, QString());
    QCOMPARE(f.reloaded().SMTPServer, QString());
    QCOMPARE(f.reloaded().LampAlarmTime, qint16(2000));

    find<QLineEdit>(w, field)->setText(QStringLiteral("32767"));
    click(w, "cmdOK");
    QVERIFY(!form->isVisible());
    QCOMPARE(f.reloaded().SMTPServer, QStringLiteral("changed.example.com"));
}

void TestMailSettings::serverWithLoginIsRefused_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("smtp URL") << "smtp://ops:s3cret@mail.example.com:587";
    QTest::newRow("smtps URL, user only") << "SMTPS://ops@mail.example.com";
    QTest::newRow("no scheme") << "ops:s3cret@mail.example.com";
}

void TestMailSettings::serverWithLoginIsRefused() {
    QFETCH(QString, server);
    Fixture f;
    auto form = f.open();
    QWidget* w = form.get();
    find<QLineEdit>(w, "txtSMTPServer")->setText(server);
    click(w, "cmdOK");
    QVERIFY(form->isVisible());
    QCOMPARE(f.messages.lastText(), ServerUserInfoText);
    QCOMPARE(f.reloaded().SMTPServer, QString());
    // Nor does a test mail go out with it.
    f.messages.clearShown();
    click(w, "cmdSendTest");
    QCOMPARE(f.messages.lastText(), ServerUserInfoText);

    find<QLineEdit>(w, "txtSMTPServer")->setText(QStringLiteral("smtp://mail.example.com:587/x@y"));
    click(w, "cmdOK");
    QVERIFY(!form->isVisible());
    QCOMPARE(f.reloaded().SMTPServer, QStringLiteral("smtp://mail.example.com:587/x@y"));
}

void TestMailSettings::cancelKeepsTheSettings() {
    Fixture f;
    f.state.Mail.SendAddress[1] = QStringLiteral("a@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();
    click(w, "chkSendMail");
    find<QLineEdit>(w, "txtFromAddress")->setText(QStringLiteral("x@example.com"));
    find<QTreeWidget>(w, "lstSendAddress")->topLevelItem(0)->setSelected(true);
    click(w, "cmdDelete");
    click(w, "cmdCancel");
    QVERIFY(!form->isVisible());
    QVERIFY(!f.state.Mail.MailSend);
    QCOMPARE(f.state.Mail.FromAddress, QString());
    QCOMPARE(f.state.Mail.SendAddress[1], QStringLiteral("a@example.com;TO"));
    QVERIFY(!QFile::exists(f.store.filePath()));
}

void TestMailSettings::messageDialogSavesAtOnce() {
    Fixture f;
    f.state.Mail.MailSend = true;
    f.state.Mail.LampErrorText = QStringLiteral("Old text");
    auto form = f.open();
    QWidget* w = form.get();
    click(w, "cmdLampErrorMessage");
    auto* message = visibleChild<MessageForm>(w);
    QVERIFY(message);
    QCOMPARE(message->windowTitle(), QStringLiteral("Message Setting"));
    auto* text = find<QLineEdit>(message, "txtMessage");
    QCOMPARE(text->text(), QStringLiteral("Old text"));
    text->setText(QStringLiteral("Lamp's gone; replace it"));
    click(message, "cmdOK");
    QVERIFY(!message->isVisible());
    click(w, "cmdCancel");
    QCOMPARE(f.state.Mail.LampErrorText, QStringLiteral("Lamp's gone; replace it"));
    QCOMPARE(f.reloaded().LampErrorText, QStringLiteral("Lamp's gone; replace it"));

    // Cancel in the message dialog changes nothing; an emptied text is stored
    // empty and stays empty after a restart.
    form = f.open();
    w = form.get();
    click(w, "cmdDisconnectMessage");
    message = visibleChild<MessageForm>(w);
    QVERIFY(message);
    find<QLineEdit>(message, "txtMessage")->setText(QStringLiteral("never"));
    click(message, "cmdCancel");
    QCOMPARE(f.state.Mail.DisconnectText, QString());
    click(w, "cmdLampErrorMessage");
    message = visibleChild<MessageForm>(w);
    QVERIFY(message);
    find<QLineEdit>(message, "txtMessage")->clear();
    click(message, "cmdOK");
    QCOMPARE(f.state.Mail.LampErrorText, QString());
    QCOMPARE(f.reloaded().LampErrorText, QString());
}

void TestMailSettings::browsePicksAFile() {
    Fixture f;
    QFile file(f.home.filePath(QStringLiteral("report.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto form = f.open();
    QWidget* w = form.get();
    auto* path = find<QLineEdit>(w, "txtFilePath");

    click(w, "cmdBrowse");
    auto* dialog = visibleChild<QFileDialog>(w);
    QVERIFY(dialog);
    QVERIFY(dialog->nameFilters().contains(QStringLiteral("All Files (*)")));
    dialog->setDirectory(f.home.path());
    dialog->selectFile(file.fileName());
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    QCOMPARE(QFileInfo(path->text()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());

    // Cancel keeps what the field holds.
    const QString before = path->text();
    click(w, "cmdBrowse");
    dialog = visibleChild<QFileDialog>(w);
    QVERIFY(dialog);
    dialog->reject();
    QCOMPARE(path->text(), before);
}

void TestMailSettings::testMailUsesTheValuesOnScreen() {
    SmtpSink sink;
    SmtpSink refusing(SmtpSink::Refuse);
    QVERIFY2(sink.isReady(), qPrintable(sink.errorString()));
    QVERIFY2(refusing.isReady(), qPrintable(refusing.errorString()));
    Fixture f;
    f.state.MailLog = std::make_unique<LogFileMaker>(f.home.filePath(QStringLiteral("MailLog")));
    f.state.Mail.SMTPServer = refusing.server(); // the saved value is not used
    f.state.Mail.SendAddress[1] = QStringLiteral("saved@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();
    find<QLineEdit>(w, "txtSMTPServer")->setText(sink.server());
    find<QLineEdit>(w, "txtFromAddress")->setText(QStringLiteral("screen@example.com"));
    find<QLineEdit>(w, "txtSubject")->setText(QStringLiteral("Test ✓"));
    auto* list = find<QTreeWidget>(w, "lstSendAddress");
    list->topLevelItem(0)->setText(1, QStringLiteral("CC"));
    new QTreeWidgetItem(list, {QStringLiteral("hidden@example.com"), QStringLiteral("BCC")});

    click(w, "cmdSendTest");
    QTRY_COMPARE(f.messages.shown().size(), 1);
    QCOMPARE(f.messages.shown().last().kind, MessageKind::Information);
    QCOMPARE(f.messages.lastText(), QStringLiteral("Mail Send Success."));
    QVERIFY(sink.waitForMails(1));
    const ReceivedMail mail = sink.mails().first();
    QCOMPARE(mail.mailFrom, QStringLiteral("screen@example.com"));
    QCOMPARE(mail.header("Subject"), QStringList{"Test ✓"});
    QCOMPARE(mail.header("Cc"), QStringList{"saved@example.com"});
    QVERIFY(!mail.hasHeader("To"));
    QVERIFY(!mail.hasHeader("Bcc"));
    QCOMPARE(mail.rcptTos, QStringList({"saved@example.com", "hidden@example.com"}));
    QCOMPARE(mail.text.trimmed(), QStringLiteral("This is test mail."));
    QVERIFY(!QDir(f.home.filePath(QStringLiteral("MailLog"))).exists());

    find<QLineEdit>(w, "txtSMTPServer")->setText(refusing.server());
    click(w, "cmdSendTest");
    QTRY_COMPARE(f.messages.shown().size(), 2);
    QCOMPARE(f.messages.shown().last().kind, MessageKind::Critical);
    QCOMPARE(f.messages.lastText(), QStringLiteral("Mail Send Error!! (message refused)"));

    // An empty list still calls the library, which refuses a mail without
    // recipients.
    find<QLineEdit>(w, "txtSMTPServer")->setText(sink.server());
    list->clear();
    f.messages.clearShown();
    click(w, "cmdSendTest");
    QTRY_COMPARE(f.messages.shown().size(), 1);
    QCOMPARE(f.messages.lastText(), QStringLiteral("Mail Send Error!! (no recipient)"));
    QCOMPARE(sink.mails().size(), 1);
}

void TestMailSettings::testMailSkipsAddressWithControlCharacter() {
    SmtpSink sink;
    QVERIFY2(sink.isReady(), qPrintable(sink.errorString()));
    Fixture f;
    f.state.MailLog = std::make_unique<LogFileMaker>(f.home.filePath(QStringLiteral("MailLog")));
    f.state.Mail.SendAddress[1] = QStringLiteral("spy@x\tbcc\tspy2@x;TO");
    f.state.Mail.SendAddress[2] = QStringLiteral("good@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();
    find<QLineEdit>(w, "txtSMTPServer")->setText(sink.server());
    find<QLineEdit>(w, "txtFromAddress")->setText(QStringLiteral("n@example.com"));

    click(w, "cmdSendTest");
    QTRY_COMPARE(f.messages.shown().size(), 1);
    QCOMPARE(f.messages.lastText(), QStringLiteral("Mail Send Success."));
    QVERIFY(sink.waitForMails(1));
    QCOMPARE(sink.mails().first().rcptTos, QStringList{"good@example.com"});
    QCOMPARE(sink.mails().first().header("To"), QStringList{"good@example.com"});

    QFile log(f.state.MailLog->currentFileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and the empty rest after its CR LF
    QVERIFY(
        lines.first().endsWith("],Recipient Skipped (control character): spy@x\\tbcc\\tspy2@x\r"));
}

void TestMailSettings::testMailButtonShowsTheSendUnderWay() {
    SmtpSink sink;
    QVERIFY2(sink.isReady(), qPrintable(sink.errorString()));
    SmtpGate gate(sink.port()); // a server that answers late
    QVERIFY(gate.isReady());
    Fixture f;
    f.state.Mail.SendAddress[1] = QStringLiteral("a@example.com;TO");
    auto form = f.open();
    QWidget* w = form.get();
    find<QLineEdit>(w, "txtSMTPServer")->setText(gate.server());
    find<QLineEdit>(w, "txtFromAddress")->setText(QStringLiteral("n@example.com"));
    auto* button = find<QPushButton>(w, "cmdSendTest");

    click(w, "cmdSendTest");
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Sending..."));
    QTRY_COMPARE(gate.held(), 1);
    QVERIFY(!button->isEnabled());
    QVERIFY(f.messages.shown().isEmpty());
    // The rest of the dialog stays usable meanwhile.
    click(w, "chkSendMail");
    QVERIFY(find<QCheckBox>(w, "chkSendMail")->isChecked());

    gate.open();
    QTRY_COMPARE(f.messages.shown().size(), 1);
    QCOMPARE(f.messages.lastText(), QStringLiteral("Mail Send Success."));
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Mail Send Test"));
    QTRY_COMPARE(sink.mails().size(), 1);
    QCOMPARE(gate.accepted(), 1);
}

void TestMailSettings::closingDuringATestMailDiscardsItsResult() {
    SmtpGate gate; // says nothing until dropped
    QVERIFY(gate.isReady());
    Fixture f;
    f.state.Mail.SendAddress[1] = QStringLiteral("a@example.com;TO");
    f.state.Mail.FromAddress = QStringLiteral("n@example.com");
    int results = 0;
    connect(&f.worker, &MailWorker::sent, this, [&results] { ++results; });
    for (const char* closer : {"cmdCancel", "cmdOK"}) {
        QPointer<MailSettingsForm> form =
            OpenMailSettings(&f.mainWindow, f.state, f.store, f.worker, f.messages);
        find<QLineEdit>(form, "txtSMTPServer")->setText(gate.server());
        click(form, "cmdSendTest");
        QTRY_COMPARE(gate.held(), 1);
        click(form, closer);
        QTRY_VERIFY2(form.isNull(), closer); // deleted on close

        const int before = results;
        gate.drop();
        QTRY_COMPARE(results, before + 1);
        QVERIFY2(f.messages.shown().isEmpty(), closer);
        gate.hold();
    }
}

void TestMailSettings::testMailAndAlertMailsTakeTurns() {
    SmtpSink sink;
    QVERIFY2(sink.isReady(), qPrintable(sink.errorString()));
    SmtpGate gate(sink.port());
    QVERIFY(gate.isReady());
    Fixture f;
    f.state.MailLog = std::make_unique<LogFileMaker>(f.home.filePath(QStringLiteral("MailLog")));
    f.state.ProjectorCount = 1;
    f.state.Projectors[1].ProjectorName = QStringLiteral("Hall");
    f.state.Mail.SendAddress[1] = QStringLiteral("a@example.com;TO");
    f.state.Mail.FromAddress = QStringLiteral("n@example.com");
    AlertSender sender(f.state, f.worker);
    auto form = f.open();
    QWidget* w = form.get();
    auto* server = find<QLineEdit>(w, "txtSMTPServer");

    // An alert mail is under way; the test mail waits behind it.
    f.state.Mail.SMTPServer = gate.server();
    QVERIFY(EnqueueAlertMessage(f.state, QStringLiteral("t;1;alert one")));
    sender.RunSendPass();
    QTRY_COMPARE(gate.held(), 1);
    server->setText(sink.server());
    click(w, "cmdSendTest");
    QTest::qWait(500); // room for a second call, which must not happen
    QCOMPARE(sink.mails().size(), 0);
    QVERIFY(f.messages.shown().isEmpty());
    gate.open();
    QTRY_COMPARE(f.messages.shown().size(), 1);
    QCOMPARE(f.messages.lastText(), QStringLiteral("Mail Send Success."));
    QTRY_VERIFY(!sender.mailSending());
    QTRY_COMPARE(sink.mails().size(), 2);
    QVERIFY(sink.mails()[0].text.contains(QStringLiteral("Message:alert one")));
    QCOMPARE(sink.mails()[1].text.trimmed(), QStringLiteral("This is test mail."));

    // And the other way round.
    gate.hold();
    server->setText(gate.server());
    click(w, "cmdSendTest");
    QTRY_COMPARE(gate.held(), 1);
    f.state.Mail.SMTPServer = sink.server();
    QVERIFY(EnqueueAlertMessage(f.state, QStringLiteral("t;1;alert two")));
    sender.RunSendPass();
    QVERIFY(sender.mailSending());
    QTest::qWait(500);
    QCOMPARE(sink.mails().size(), 2);
    QVERIFY(sender.mailSending());
    gate.open();
    QTRY_VERIFY(!sender.mailSending());
    QTRY_COMPARE(sink.mails().size(), 4);
    QCOMPARE(sink.mails()[2].text.trimmed(), QStringLiteral("This is test mail."));
    QVERIFY(sink.mails()[3].text.contains(QStringLiteral("Message:alert two")));
    QCOMPARE(f.messages.shown().size(), 2);
    QVERIFY(IsAlertQueueEmpty(f.state));
}

void TestMailSettings::opensCentredOnTheMainWindow() {
    Fixture f;
    f.mainWindow.move(100, 80);
    QPointer<MailSettingsForm> form =
        OpenMailSettings(&f.mainWindow, f.state, f.store, f.worker, f.messages);
    QVERIFY(form);
    QCOMPARE(QApplication::activeModalWidget(), form.data());
    QCOMPARE(form->windowTitle(), QStringLiteral("Mail Settings"));
    // Window frames added on showing may shift it by a few pixels.
    const QPoint offset = form->frameGeometry().center() - f.mainWindow.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 8,
             qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    form->reject();
    QTRY_VERIFY(form.isNull());
}

void TestMailSettings::loginSettingsAndPasswordOutsideTheSettingsFile() {
    Fixture f;
    f.state.Mail.SMTPUser = QStringLiteral("old@example.com");
    f.state.Mail.SMTPSecurity = QStringLiteral("starttls");
    f.state.Mail.SMTPPort = QStringLiteral("2525");
    f.state.Mail.SMTPCAFile = QStringLiteral("/etc/site-ca.pem");
    QVERIFY(f.store.saveMailSettings(f.state.Mail));
    const QString passwordFile = f.home.filePath(QStringLiteral("Norvik3.smtp-password"));
    const QString password = QStringLiteral("sécret:\"quoted\"'");
    {
        auto form = f.open();
        QWidget* w = form.get();
        QCOMPARE(find<QLineEdit>(w, "txtSMTPUser")->text(), QStringLiteral("old@example.com"));
        QCOMPARE(find<QComboBox>(w, "cmbSMTPSecurity")->currentData().toString(),
                 QStringLiteral("starttls"));
        QCOMPARE(find<QLineEdit>(w, "txtSMTPPort")->text(), QStringLiteral("2525"));
        QCOMPARE(find<QLineEdit>(w, "txtSMTPCAFile")->text(), QStringLiteral("/etc/site-ca.pem"));
        QCOMPARE(find<QLabel>(w, "lblPasswordState")->text(),
                 QStringLiteral("No password is stored."));
        QVERIFY(!find<QPushButton>(w, "cmdRemovePassword")->isEnabled());
        QVERIFY(!find<QCheckBox>(w, "chkRecoverySend")->isChecked());

        find<QLineEdit>(w, "txtSMTPUser")->setText(QStringLiteral("ops@example.com"));
        auto* security = find<QComboBox>(w, "cmbSMTPSecurity");
        security->setCurrentIndex(security->findData(QStringLiteral("tls")));
        find<QLineEdit>(w, "txtSMTPPort")->clear();
        find<QLineEdit>(w, "txtSMTPCAFile")->clear();
        find<QLineEdit>(w, "txtSMTPPassword")->setText(password);
        click(w, "chkRecoverySend");
        click(w, "cmdOK");
        QVERIFY(!form->isVisible());
    }
    for (const MailSettings& mail : {f.state.Mail, f.reloaded()}) {
        QCOMPARE(mail.SMTPUser, QStringLiteral("ops@example.com"));
        QCOMPARE(mail.SMTPSecurity, QStringLiteral("tls"));
        QCOMPARE(mail.SMTPPort, QString()); // emptied texts stay empty
        QCOMPARE(mail.SMTPCAFile, QString());
        QVERIFY(mail.RecoverySend);
    }
    // No secret service here: the password lands in its own file, owner only.
    QTRY_VERIFY(QFile::exists(passwordFile));
    QCOMPARE(QFileInfo(passwordFile).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                  QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
             QFileDevice::Permissions());
    QCOMPARE(SmtpPassword::readFile(passwordFile).value_or(QString()), password);
    QFile conf(f.store.filePath());
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QByteArray settingsText = conf.readAll();
    QVERIFY(!settingsText.contains("cret"));
    QVERIFY(!settingsText.contains("quoted"));
    QVERIFY(settingsText.contains("SMTPUser=ops@example.com"));

    // Shown as stored; "Remove Password" takes it away at "OK".
    auto form = f.open();
    QWidget* w = form.get();
    QVERIFY(find<QLabel>(w, "lblPasswordState")
                ->text()
                .startsWith(QStringLiteral("A password is stored (password file).")));
    click(w, "cmdRemovePassword");
    QCOMPARE(find<QLabel>(w, "lblPasswordState")->text(),
             QStringLiteral("The password is removed at OK."));
    click(w, "cmdOK");
    QTRY_VERIFY(!QFile::exists(passwordFile));
}

QTEST_MAIN(TestMailSettings)
#include "tst_mailsettings.moc"
