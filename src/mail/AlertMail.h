#pragma once

#include "mail/NorSendLibrary.h"

#include <QString>
#include <QStringList>

#include <vector>

struct MailSettings;
struct ProjectorInfo;

// Composition of alert mails: plain functions over values.

// An alert text "time;projector;message" taken apart. The message is
// everything after the second ";", so semicolons and apostrophes in it stay.
struct AlertText {
    QString time;
    int projector = 0;
    QString message;
};
AlertText ParseAlertText(const QString& text);

// One recipient as the address list holds it: the address and "TO", "CC" or
// "BCC".
struct RecipientRow {
    QString address;
    QString kind;
};
// A SendAddress entry "address;kind" (split at its last ";"); an entry
// without a kind is a "TO" recipient.
RecipientRow ParseSendAddress(const QString& entry);
QString SendAddressEntry(const RecipientRow& row);

// True when the text holds a TAB, CR, LF or another control character (C0,
// DEL, C1). The mail library splits its recipient text at TABs, so such an
// address could name further To, Cc or Bcc recipients: the address dialog
// refuses it and a stored one is never handed to the library.
bool HasControlCharacter(const QString& text);

// The ten SendAddress settings as rows, empty entries left out.
std::vector<RecipientRow> StoredRecipientRows(const MailSettings& mail);

// The recipient text for the mail library: TO addresses joined by TAB, then
// TAB "cc" TAB and the CC addresses, then TAB "bcc" TAB and the BCC
// addresses. Rows of any other kind, empty rows and addresses with a control
// character are left out.
QString BuildRecipientList(const std::vector<RecipientRow>& rows);
// The same from the ten SendAddress settings.
QString BuildRecipientList(const MailSettings& mail);
// The addresses of TO, CC and BCC rows that BuildRecipientList leaves out for
// a control character, in list order; each is worth a mail log line.
QStringList SkippedRecipients(const std::vector<RecipientRow>& rows);
// "Recipient Skipped (control character): " and the address as it is (the
// log writer escapes its control characters).
QString RecipientSkippedLogLine(const QString& address);

// True when the SMTP server text holds a user name or password
// ("smtp://user:password@host"): the password would sit in the settings
// file in the open, so such a server is refused.
bool ServerHasUserInfo(const QString& server);
inline const QString ServerUserInfoText =
    QStringLiteral("The SMTP server must not hold a user name or password. Enter the server "
                   "without them, and the user and password in their own fields.");

// The mail text (one CR LF ended line per item) and the mail log line (the
// same items, each followed by ",", the message last).
QString AlertMailBody(const ProjectorInfo& projector, const AlertText& alert);
QString AlertMailLogLine(const ProjectorInfo& projector, const AlertText& alert);

// A mail with the server, sender, subject, attachment, login and TLS
// settings filled in; recipients and body are the caller's.
MailMessage MailMessageFromSettings(const MailSettings& mail, const QString& password);

// The mail log line of an outcome: "Mail Send Success" or "Mail Send
// Error!!" with the reason in brackets, then ",Recipients Refused: " and the
// refused addresses and ",Attachment Skipped (unreadable)" where they apply.
QString MailOutcomeLogLine(const MailResult& result);
// The text of a failed test mail's message box.
QString MailErrorText(const MailResult& result);

inline const QString TestMailBody = QStringLiteral("This is test mail.");
