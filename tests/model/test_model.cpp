/*
 * Checks how JSON objects turn into Person, Message and Chat records, and what those records then
 * answer: titles, preview lines, last-seen lines, rights and copied text. A fixture is written as
 * JSON text and read by J, or built directly as a QJsonObject; the parse function takes it, mostly
 * with "me" as the reader's own id, and the test compares fields or the line-by-line dump from
 * describe. A slot ending in _data fills a table, and the slot of the same name runs once per row.
 * The tests share no state, so their order is free. The last-seen rows hold only when the process
 * runs in Moscow time, UTC+3.
 */
#include <QtTest>

#include "model/Models.h"
#include "text/attach.h"
#include "text/quote.h"

#include <cmath>
#include <limits>

namespace {

// A fixture written as JSON text; a typo in it is a bug of the test itself.
QJsonObject J(const QByteArray &json)
{
    // The parser fills error only when the text is malformed. Text that is valid JSON but has an
    // array at its root also fails the check below, and then the message reports no parse error.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // qFatal ends the whole run rather than failing one row, so a broken fixture can't pass for an
    // object with no members, which many tests use on purpose.
    if (!doc.isObject())
        qFatal("bad fixture (%s): %s", qPrintable(error.errorString()), json.constData());
    return doc.object();
}

// Two times with different offsets but the same instant give the same text, so 13:20:30+03:00
// reads as 10:20:30.000Z. A test that cares about the offset has to check it apart, as parseIso
// does. An invalid time gets a word of its own, so it stands out in a failed comparison.
QString when(const QDateTime &t)
{
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("invalid");
}

QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// Positions 0 and 2 give "0,2" and an empty list gives "". The tables rely on this form for their
// expected values.
QString positions(const QList<qsizetype> &list)
{
    QStringList out;
    for (qsizetype p : list)
        out << QString::number(p);
    return out.join(',');
}

// Every field as one line each, so two records compare field by field.
QStringList describe(const Person &p)
{
    // The hostile-value tests see only what is listed here. A field added to Person but not to
    // this list could change on bad input without a test failing.
    return {"id=" + p.id, "displayName=" + p.displayName, "username=" + p.username, "avatarUrl=" + p.avatarUrl,
        "isBot=" + flag(p.isBot), "isOnline=" + flag(p.isOnline), "vipRingColors=" + p.vipRingColors,
        "statusEmoji=" + p.statusEmoji, "staffBadge=" + p.staffBadge, "isComposer=" + flag(p.isComposer),
        "isVip=" + flag(p.isVip), "role=" + p.role, "adminPermissions=" + QString::number(p.adminPermissions),
        "lastSeenAt=" + when(p.lastSeenAt), "lastSeenHidden=" + flag(p.lastSeenHidden)};
}

// Lists and optional parts follow the fixed fields, one line per element, so a stray attachment,
// reaction or keyboard row changes the number of lines and shows up in the comparison.
QStringList describe(const Message &m)
{
    // The sentAt text and the parsed time are both dumped, because the text is kept as received
    // while time may be invalid or cut to milliseconds.
    QStringList out{"id=" + m.id, "chatId=" + m.chatId, "senderId=" + m.senderId, "senderUsername=" + m.senderUsername,
        "content=" + m.content, "text=" + m.text, "sentAt=" + m.sentAt, "time=" + when(m.time),
        "isRead=" + flag(m.isRead), "isEdited=" + flag(m.isEdited), "forwardedName=" + m.forwardedName,
        "forwardedFrom=" + m.forwardedFrom, "quoteAuthor=" + m.quoteAuthor, "quoteId=" + m.quoteId,
        "quoteText=" + m.quoteText, "emojiIds=" + m.emojiIds.join(','), "emojiPos=" + positions(m.emojiPos),
        "pending=" + flag(m.pending), "effect=" + m.effect, "autoReply=" + flag(m.autoReply),
        "viewCount=" + QString::number(m.viewCount), "commentCount=" + QString::number(m.commentCount),
        "senderAvatarUrl=" + m.senderAvatarUrl, "isRoot=" + flag(m.isRoot), "isSystem=" + flag(m.isSystem),
        "senderStatusEmoji=" + m.senderStatusEmoji, "senderStaffBadge=" + m.senderStaffBadge,
        "senderIsComposer=" + flag(m.senderIsComposer), "senderIsVip=" + flag(m.senderIsVip),
        "removeKeyboard=" + flag(m.removeKeyboard), "oneTimeKeyboard=" + flag(m.oneTimeKeyboard),
        "inputFieldPlaceholder=" + m.inputFieldPlaceholder};
    for (const Attachment &a : m.attachments)
        out << "attachment=" + a.kind + "|" + a.url + "|" + a.name;
    // The count goes in as a string so that all six values fit the overload of arg that replaces
    // them in one pass. With chained calls, a "%2" inside an emoji or an id would be replaced in
    // its turn.
    for (const Reaction &r : m.reactions)
        out << QStringLiteral("reaction=%1|%2|%3|%4|%5|%6")
                   .arg(
                       r.emoji, QString::number(r.count), flag(r.mine), r.userIds.join(','), flag(r.vip), flag(r.paid));
    for (const auto &c : m.commenters)
        out << "commenter=" + c.first + "|" + c.second;
    // One line per row with the buttons joined by ';'. A row without buttons still gives the line
    // "inlineRow=", so it can be told from no row at all.
    for (const auto &row : m.inlineKeyboard) {
        QStringList buttons;
        for (const BotButton &b : row)
            buttons << b.text + "/" + b.callbackData + "/" + b.url + "/" + b.webApp;
        out << "inlineRow=" + buttons.join(';');
    }
    for (const QStringList &row : m.keyboard)
        out << "keyboardRow=" + row.join(';');
    return out;
}

QStringList describe(const Chat &c)
{
    // pinnedAt, createdAt and archivedAt go through when, so a missing date and an unreadable one
    // both read "invalid". That is what lets the hostile-value test expect the same dump for both.
    QStringList out{"id=" + c.id, "type=" + c.type, "name=" + c.name, "avatarUrl=" + c.avatarUrl, "peerId=" + c.peerId,
        "hasLast=" + flag(c.hasLast), "unreadCount=" + QString::number(c.unreadCount), "isMuted=" + flag(c.isMuted),
        "isPinned=" + flag(c.isPinned), "pinnedAt=" + when(c.pinnedAt), "createdAt=" + when(c.createdAt),
        "archivedAt=" + when(c.archivedAt), "memberCount=" + QString::number(c.memberCount),
        "description=" + c.description, "publicLink=" + c.publicLink, "myRole=" + c.myRole,
        "myAdminPermissions=" + QString::number(c.myAdminPermissions),
        "memberPermissions=" + QString::number(c.memberPermissions),
        "slowModeSeconds=" + QString::number(c.slowModeSeconds), "allowComments=" + flag(c.allowComments),
        "isPublic=" + flag(c.isPublic), "autoDeleteSeconds=" + QString::number(c.autoDeleteSeconds),
        "protectedContent=" + flag(c.protectedContent), "draft=" + c.draft, "hasTopics=" + flag(c.hasTopics),
        "parentChatId=" + c.parentChatId, "topicIcon=" + c.topicIcon, "topicColor=" + QString::number(c.topicColor)};
    // The ids are sorted so that the dump doesn't depend on the order in which the container hands
    // out its keys. Each member then takes one line, with its own fields joined by ';'.
    QStringList ids = c.members.keys();
    ids.sort();
    for (const QString &id : ids)
        out << "member[" + id + "]=" + describe(c.members.value(id)).join(';');
    for (const Pin &p : c.pins)
        out << "pin=" + p.messageId + "|" + p.content + "|" + p.sentAt;
    // The last message is dumped whatever hasLast says, so leftovers in a message that doesn't
    // count are compared too.
    out << describe(c.lastMessage);
    return out;
}

// Builds the character U+E000 + i, which stands in a message's text for custom emoji number i,
// counted from 0: ph(0) is U+E000 and ph(4094) is U+EFFE. The tests also use it for the same
// characters typed by a sender, which look identical in the text.
QString ph(int i) { return QString(QChar(char16_t(0xE000 + i))); }

// JSON text has no way to write NaN or an infinity, so rows with these values put them into a
// QJsonObject directly and don't go through J.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// JSON values that are of the wrong kind for every string, boolean, integer,
// time, array and object member.
QList<QPair<const char *, QJsonValue>> hostileValues()
{
    // No entry is a string, a boolean or a whole number within int, since some member would accept
    // such a value. The limits are tight: 2147483648 is one above the largest int and -2147483649
    // one below the smallest. The empty array and object do fit array and object members, but hold
    // nothing to read.
    return {{"null", QJsonValue(QJsonValue::Null)}, {"empty array", QJsonArray()}, {"empty object", QJsonObject()},
        {"1e300", 1e300}, {"-1e300", -1e300}, {"2^63", 9223372036854775808.0}, {"2^31", 2147483648.0},
        {"-2^31-1", -2147483649.0}, {"0.5", 0.5}, {"NaN", kNaN}, {"Infinity", kInf}, {"-Infinity", -kInf}};
}

// These key lists feed everyKey. A key that parse reads but its list lacks is left out of
// hostileScalars, so a new member needs its key here and its field in describe.
const char *const kPersonKeys[]
    = {"id", "username", "displayName", "avatarUrl", "isBot", "isOnline", "vipExpiresAt", "isVip", "vipRingColors",
        "statusEmoji", "lastSeenAt", "lastSeenHidden", "staffBadge", "isComposer", "role", "adminPermissions"};
const char *const kMessageKeys[] = {"id", "chatId", "senderId", "senderUsername", "content", "sentAt", "isRead",
    "isEdited", "forwardedName", "effect", "autoReply", "viewCount", "senderStatusEmoji", "senderStaffBadge",
    "senderIsComposer", "senderIsVip", "replyMarkup", "commentCount", "commenters", "forwardedFrom", "reactions"};
// Both pin sources are listed, the array and the single object, so that neither can hide a wrong
// reading of the other.
const char *const kChatKeys[] = {"id", "type", "name", "avatarUrl", "members", "lastMessage", "unreadCount", "isMuted",
    "isPinned", "pinnedAt", "createdAt", "archivedAt", "memberCount", "draft", "description", "publicLink", "myRole",
    "myAdminPermissions", "memberPermissions", "slowModeSeconds", "allowComments", "isPublic", "autoDeleteSeconds",
    "protectedContent", "hasTopics", "parentChatId", "topicIcon", "topicColor", "pinnedMessages", "pinnedMessage"};

// Taking the array by reference lets the compiler deduce N, so the key lists can grow without a
// length kept by hand.
template <size_t N>
QJsonObject everyKey(const char *const (&keys)[N], const QJsonValue &v)
{
    QJsonObject o;
    for (const char *k : keys)
        o.insert(QLatin1String(k), v);
    return o;
}

} // namespace

// Qt Test finds the tests through the private slots, so a test and its table are tied by name
// alone: renaming person without person_data would leave it without rows.
class TestModel : public QObject {
    Q_OBJECT
private slots:
    void strReadsOnlyStrings_data();
    void strReadsOnlyStrings();
    void numReadsIntegers_data();
    void numReadsIntegers();
    void parseIso_data();
    void parseIso();
    void person_data();
    void person();
    void seenLine_data();
    void seenLine();
    void seenLineUsesClockByDefault();
    void customEmoji();
    void customEmojiLimit();
    void privateUseTextStaysPut();
    void privateUseBesideCustomEmoji_data();
    void privateUseBesideCustomEmoji();
    void quoteAndAttachments();
    void bodyText_data();
    void bodyText();
    void system_data();
    void system();
    void systemIgnoresEverythingElse();
    void reactions_data();
    void reactions();
    void markup_data();
    void markup();
    void commentersAndTime();
    void chatTitleAndAvatar_data();
    void chatTitleAndAvatar();
    void chatFields();
    void repeatsShareOneCopy();
    void rights_data();
    void rights();
    void pins_data();
    void pins();
    void topicColor_data();
    void topicColor();
    void previewLine_data();
    void previewLine();
    void hostileScalars_data();
    void hostileScalars();
    void hostileElements_data();
    void hostileElements();
};

// Nothing is converted: the number 42 reads as "" and not as "42", and an array holding one string
// isn't unwrapped.
void TestModel::strReadsOnlyStrings_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("string") << R"J({"k":"anna"})J"
                            << "anna";
    QTest::newRow("missing") << R"J({})J"
                             << "";
    QTest::newRow("null") << R"J({"k":null})J"
                          << "";
    QTest::newRow("number") << R"J({"k":42})J"
                            << "";
    QTest::newRow("bool") << R"J({"k":true})J"
                          << "";
    QTest::newRow("array") << R"J({"k":["a"]})J"
                           << "";
    QTest::newRow("object") << R"J({"k":{"k":"a"}})J"
                            << "";
}

void TestModel::strReadsOnlyStrings()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(str(J(json.toUtf8()), "k"), expected);
}

// The fallback 7 is a number that no row's value could give by a sloppy conversion. Text "3" read
// as a number would give 3, true would give 1, and 3.5 would give 3 or 4, so 7 proves that the
// value was refused.
void TestModel::numReadsIntegers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected"); // the fallback is 7
    QTest::newRow("integer") << QJsonValue(3) << 3;
    QTest::newRow("zero") << QJsonValue(0) << 0;
    // Written as a double because 2147483648 doesn't fit an int, so the integer literal would have
    // a wider type. The value itself is exact and still within int, so it must be read and not
    // replaced by the fallback.
    QTest::newRow("int min") << QJsonValue(-2147483648.0) << std::numeric_limits<int>::min();
    QTest::newRow("int max") << QJsonValue(2147483647) << std::numeric_limits<int>::max();
    QTest::newRow("2^31") << QJsonValue(2147483648.0) << 7;
    QTest::newRow("fraction") << QJsonValue(3.5) << 7;
    QTest::newRow("text") << QJsonValue("3") << 7;
    QTest::newRow("bool") << QJsonValue(true) << 7;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 7;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 7;
    QTest::newRow("NaN") << QJsonValue(kNaN) << 7;
    // The sign of a NaN changes its bits but not its meaning. Both forms are tried so that the
    // check can't rest on one bit pattern.
    QTest::newRow("-NaN") << QJsonValue(-kNaN) << 7;
    QTest::newRow("Infinity") << QJsonValue(kInf) << 7;
    QTest::newRow("1e300") << QJsonValue(1e300) << 7;
}

void TestModel::numReadsIntegers()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    QJsonObject o;
    // Undefined is the row's mark for a missing member, so the object stays empty and num has to
    // find no key at all, which differs from the row that stores null.
    if (!value.isUndefined())
        o.insert("k", value);
    QCOMPARE(num(o, "k", 7), expected);
}

void TestModel::parseIso_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // the instant, or "invalid"
    QTest::addColumn<int>("offset");  // seconds east of UTC the result carries
    QTest::newRow("no designator is UTC") << "2024-03-05T10:20:30"
                                          << "2024-03-05T10:20:30.000Z" << 0;
    QTest::newRow("ms, no designator") << "2024-03-05T10:20:30.250"
                                       << "2024-03-05T10:20:30.250Z" << 0;
    // Fractions finer than a millisecond are accepted and come out with three digits: .1234567
    // gives .123, with or without the Z.
    QTest::newRow("7-digit fraction") << "2024-03-05T10:20:30.1234567"
                                      << "2024-03-05T10:20:30.123Z" << 0;
    QTest::newRow("7-digit fraction Z") << "2024-03-05T10:20:30.1234567Z"
                                        << "2024-03-05T10:20:30.123Z" << 0;
    QTest::newRow("Z") << "2024-03-05T10:20:30Z"
                       << "2024-03-05T10:20:30.000Z" << 0;
    // The offset in the text survives in the result: 13:20:30 at +03:00 is the instant 10:20:30
    // UTC, and offsetFromUtc still says 3 × 3600 = 10800.
    QTest::newRow("+03:00") << "2024-03-05T13:20:30+03:00"
                            << "2024-03-05T10:20:30.000Z" << 10800;
    QTest::newRow("-03:00") << "2024-03-05T07:20:30-03:00"
                            << "2024-03-05T10:20:30.000Z" << -10800;
    // 02:30 did not exist in Moscow that night; as UTC it is an ordinary time.
    QTest::newRow("local DST gap") << "2010-03-28T02:30:00"
                                   << "2010-03-28T02:30:00.000Z" << 0;
    // A date without a time is midnight UTC, not local midnight, which in Moscow would be 21:00
    // UTC of the day before.
    QTest::newRow("date alone") << "2024-03-05"
                                << "2024-03-05T00:00:00.000Z" << 0;
    QTest::newRow("empty") << ""
                           << "invalid" << 0;
    QTest::newRow("word") << "yesterday"
                          << "invalid" << 0;
    // Month 13, day 40 and hour 99 make the time invalid; they don't roll over into the next year,
    // month or day.
    QTest::newRow("out of range") << "2024-13-40T99:00:00"
                                  << "invalid" << 0;
}

void TestModel::parseIso()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    QFETCH(int, offset);
    // The leading :: is needed. Inside this slot the plain name parseIso finds the slot itself,
    // not the function under test.
    const QDateTime t = ::parseIso(text);
    QCOMPARE(when(t), utc);
    // Invalid rows carry offset 0 only to fill the column, so the offset is compared for valid
    // times alone.
    if (t.isValid())
        QCOMPARE(t.offsetFromUtc(), offset);
}

void TestModel::person_data()
{
    // Every row leaves the other members out, so the columns also show the defaults: no name gives
    // "", no role gives 0 rights.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("isVip");
    QTest::addColumn<QString>("ring");
    QTest::addColumn<int>("admin");
    // FUTURE and PAST stand for a day after and before now.
    QTest::newRow("name from username") << R"J({"username":"anna"})J"
                                        << "anna" << false << "" << 0;
    QTest::newRow("empty name") << R"J({"displayName":"","username":"anna"})J"
                                << "anna" << false << "" << 0;
    QTest::newRow("numeric name") << R"J({"displayName":42,"username":"anna"})J"
                                  << "anna" << false << "" << 0;
    QTest::newRow("no names") << R"J({"id":"u1"})J"
                              << "" << false << "" << 0;
    // An expiry still ahead makes the person a VIP without any flag, and a ring that isn't given
    // becomes "default".
    QTest::newRow("VIP by expiry") << R"J({"vipExpiresAt":"FUTURE"})J"
                                   << "" << true << "default" << 0;
    // The future expiry outweighs isVip being false, and a ring that is given is kept.
    QTest::newRow("VIP by expiry, ring") << R"J({"vipExpiresAt":"FUTURE","vipRingColors":"gold","isVip":false})J"
                                         << "" << true << "gold" << 0;
    // With the expiry past, the flag alone still makes a VIP, but the ring is dropped. The ring
    // therefore hangs on the expiry and not on isVip; the row with the flag only shows the same.
    QTest::newRow("expired, flag") << R"J({"vipExpiresAt":"PAST","isVip":true,"vipRingColors":"gold"})J"
                                   << "" << true << "" << 0;
    QTest::newRow("flag only") << R"J({"isVip":true,"vipRingColors":"gold"})J"
                               << "" << true << "" << 0;
    QTest::newRow("expired, no flag") << R"J({"vipExpiresAt":"PAST","vipRingColors":"gold"})J"
                                      << "" << false << "" << 0;
    QTest::newRow("bad expiry") << R"J({"vipExpiresAt":"soon","vipRingColors":"gold"})J"
                                << "" << false << "" << 0;
    // An owner without adminPermissions gets 255, while an Admin without it gets 0.
    QTest::newRow("owner") << R"J({"role":"Owner"})J"
                           << "" << false << "" << 255;
    QTest::newRow("owner, 3") << R"J({"role":"Owner","adminPermissions":3})J"
                              << "" << false << "" << 3;
    // An explicit 0 is kept for an owner. The 255 stands in only for a missing or unreadable
    // number, such as "3" as text or 3.5, and not for a small one.
    QTest::newRow("owner, 0") << R"J({"role":"Owner","adminPermissions":0})J"
                              << "" << false << "" << 0;
    QTest::newRow("owner, text 3") << R"J({"role":"Owner","adminPermissions":"3"})J"
                                   << "" << false << "" << 255;
    QTest::newRow("owner, 3.5") << R"J({"role":"Owner","adminPermissions":3.5})J"
                                << "" << false << "" << 255;
    // Role names are matched with their case, so "owner" gets no default rights.
    QTest::newRow("lower-case owner") << R"J({"role":"owner"})J"
                                      << "" << false << "" << 0;
    QTest::newRow("admin") << R"J({"role":"Admin"})J"
                           << "" << false << "" << 0;
    QTest::newRow("admin, 12") << R"J({"role":"Admin","adminPermissions":12})J"
                               << "" << false << "" << 12;
}

void TestModel::person()
{
    QFETCH(QString, json);
    QFETCH(QString, displayName);
    QFETCH(bool, isVip);
    QFETCH(QString, ring);
    QFETCH(int, admin);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The words are swapped for real times only now, because the table can't know when it will
    // run. A full day on either side leaves room for the moment at which parse compares the expiry
    // with the clock.
    json.replace("FUTURE", now.addDays(1).toString(Qt::ISODateWithMs));
    json.replace("PAST", now.addDays(-1).toString(Qt::ISODateWithMs));
    const Person p = Person::parse(J(json.toUtf8()));
    QCOMPARE(p.displayName, displayName);
    QCOMPARE(p.isVip, isVip);
    QCOMPARE(p.vipRingColors, ring);
    QCOMPARE(p.adminPermissions, admin);
}

void TestModel::seenLine_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QDateTime>("now"); // local (Moscow) wall-clock time
    QTest::addColumn<QString>("expected");
    // QDateTime built from a date and a time is in local time. The rows pass UTC times in JSON and
    // expect local ones, so 11:30Z has to show as 14:30.
    const QDateTime evening(QDate(2025, 6, 10), QTime(20, 0));
    // The first rows fix the order of the checks: a bot is "бот" even when online, being online
    // beats a hidden last-seen time, and hidden beats a time that is known.
    QTest::newRow("bot online") << R"J({"isBot":true,"isOnline":true})J" << evening << "бот";
    QTest::newRow("online, hidden") << R"J({"isOnline":true,"lastSeenHidden":true})J" << evening << "в сети";
    QTest::newRow("hidden") << R"J({"lastSeenHidden":true,"lastSeenAt":"2025-06-10T11:30:00Z"})J" << evening
                            << "был(а) недавно";
    QTest::newRow("never") << R"J({})J" << evening << "был(а) недавно";
    // An unreadable time gives the same vague line as no time at all.
    QTest::newRow("bad time") << R"J({"lastSeenAt":"noon"})J" << evening << "был(а) недавно";
    QTest::newRow("today") << R"J({"lastSeenAt":"2025-06-10T11:30:00Z"})J" << evening << "был(а) в 14:30";
    QTest::newRow("today, no designator") << R"J({"lastSeenAt":"2025-06-10T11:30:00"})J" << evening << "был(а) в 14:30";
    // Still 9 June in UTC, but 10 June in Moscow.
    QTest::newRow("today by local date") << R"J({"lastSeenAt":"2025-06-09T22:30:00Z"})J" << evening << "был(а) в 01:30";
    // The day is told by the calendar and not by hours passed: 20:50Z is 23:50 on 9 June in
    // Moscow, and at 00:10 on 10 June, twenty minutes later, that is already yesterday.
    QTest::newRow("yesterday, 20 min ago") << R"J({"lastSeenAt":"2025-06-09T20:50:00Z"})J"
                                           << QDateTime(QDate(2025, 6, 10), QTime(0, 10)) << "был(а) вчера в 23:50";
    QTest::newRow("two days") << R"J({"lastSeenAt":"2025-06-08T09:05:00Z"})J" << evening << "был(а) 8 июня в 12:05";
    // The date is written without its year, even when it falls in an earlier one.
    QTest::newRow("last year") << R"J({"lastSeenAt":"2024-03-05T11:30:00Z"})J" << evening << "был(а) 5 марта в 14:30";
    // A time ahead of now is no error: it gets the plain date form, with 06:00Z shown as 09:00 on
    // 11 June.
    QTest::newRow("tomorrow") << R"J({"lastSeenAt":"2025-06-11T06:00:00Z"})J" << evening << "был(а) 11 июня в 09:00";
}

void TestModel::seenLine()
{
    QFETCH(QString, json);
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    QCOMPARE(Person::parse(J(json.toUtf8())).seenLine(now), expected);
}

void TestModel::seenLineUsesClockByDefault()
{
    Person p;
    // The field is set directly, without JSON, and seenLine is called without an argument, so
    // "вчера" can only come from the real clock.
    p.lastSeenAt = QDateTime::currentDateTimeUtc().addDays(-1);
    const QString hm = p.lastSeenAt.toLocalTime().toString("HH:mm");
    QCOMPARE(p.seenLine(), "был(а) вчера в " + hm);
}

void TestModel::customEmoji()
{
    // The same emoji twice takes two placeholders and two entries in emojiIds. Numbering goes by
    // occurrence and not by id, so the n-th placeholder always leads to the n-th id.
    const Message m = Message::parse(J(R"J({"content":"Hi ![e](42) there ![e](42)"})J"), "me");
    QCOMPARE(m.emojiIds, QStringList({"42", "42"}));
    QCOMPARE(m.text, "Hi " + ph(0) + " there " + ph(1));
    QVERIFY(m.attachments.isEmpty());
    // Only the placeholders go; the spaces around them stay. That leaves two spaces between "Hi"
    // and "there" and one at the end.
    QCOMPARE(m.plainCopy(), "Hi  there ");
    // textWithMarks puts the source tokens back, so for a message with nothing but text and emoji
    // it gives the original content again.
    QCOMPARE(m.textWithMarks(), m.content);

    // An empty id is still an emoji: it takes a placeholder and an empty entry, and can be turned
    // back into its token.
    const Message empty = Message::parse(J(R"J({"content":"![e]()"})J"), "me");
    QCOMPARE(empty.emojiIds, QStringList({""}));
    QCOMPARE(empty.text, ph(0));
    QCOMPARE(empty.textWithMarks(), "![e]()");

    // A named token is no placeholder: it stays an attachment of kind "e".
    const Message named = Message::parse(J(R"J({"content":"ok ![e:smile](7)"})J"), "me");
    QVERIFY(named.emojiIds.isEmpty());
    // The token is taken out of the text, and the space left before it is trimmed away.
    QCOMPARE(named.text, "ok");
    QCOMPARE(named.attachments.size(), 1);
    QCOMPARE(named.attachments[0].kind, "e");
    QCOMPARE(named.attachments[0].name, "smile");
    QCOMPARE(named.attachments[0].url, "7");
}

void TestModel::customEmojiLimit()
{
    QStringList tokens;
    for (int i = 1; i <= 5000; ++i)
        tokens << QStringLiteral("![e](%1)").arg(i);
    // The content is placed in the object directly, so these tokens don't have to pass through
    // JSON text first.
    const Message m = Message::parse(QJsonObject{{"content", tokens.join(' ')}}, "me");

    // At most 4095 emoji of one message get placeholders. Of the 5000 here, the first 4095 in
    // order do, and 5000 − 4095 = 905 are left for the attachments.
    QCOMPARE(m.emojiIds.size(), 4095);
    QCOMPARE(m.emojiIds.first(), "1");
    QCOMPARE(m.emojiIds.last(), "4095");
    // The placeholders run U+E000..U+EFFE in order, and nothing else is left.
    QStringList expected;
    for (int i = 0; i < 4095; ++i)
        expected << ph(i);
    // The tokens over the limit leave no trace in the text: they are cut out, and the spaces that
    // stood between them are trimmed from the end.
    QCOMPARE(m.text, expected.join(' '));

    QCOMPARE(m.attachments.size(), 905);
    for (int i = 0; i < 905; ++i) {
        QCOMPARE(m.attachments[i].kind, "e");
        // The leftovers keep their order: attachment 0 is token 4096 and attachment 904 is token
        // 5000.
        QCOMPARE(m.attachments[i].url, QString::number(4096 + i));
    }
    // Attachments aren't part of textWithMarks, so it gives back the first 4095 tokens and no
    // more.
    QCOMPARE(m.textWithMarks(), QStringList(tokens.mid(0, 4095)).join(' '));
    // With the placeholders gone only the separating spaces are left, hence the trim before
    // comparing with an empty string.
    QCOMPARE(m.plainCopy().trimmed(), QString());
}

void TestModel::privateUseTextStaysPut()
{
    // A typed U+E005 would be placeholder number 5 if the character alone decided, but this
    // message has only two emoji. It has to come through every form of the text unchanged.
    const QString own = ph(5);
    const Message m = Message::parse(QJsonObject{{"content", "a " + own + " ![e](1) ![e](2)"}}, "me");
    QCOMPARE(m.emojiIds, QStringList({"1", "2"}));
    QCOMPARE(m.text, "a " + own + " " + ph(0) + " " + ph(1));
    QCOMPARE(m.plainCopy(), "a " + own + "  ");
    QCOMPARE(m.textWithMarks(), "a " + own + " ![e](1) ![e](2)");
}

void TestModel::privateUseBesideCustomEmoji_data()
{
    // The characters a sender may type that share their code with a
    // placeholder (U+E000, U+E001) or lie in the same private-use block.
    const QString e0 = ph(0), e1 = ph(1), f8ff = QString(QChar(char16_t(0xF8FF)));
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("positions"); // of the custom emoji in `text`
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("marks");
    // The text holds U+E000 twice, at 0 as typed and at 2 as the emoji. plainCopy must drop the
    // second and keep the first.
    QTest::newRow("U+E000 before an emoji") << e0 + " ![e](42)" << e0 + " " + e0 << "2" << e0 + " " << e0 + " ![e](42)";
    // The middle U+E001 is typed and the last one is placeholder number 1, so the text is E000,
    // E001, E001 and the emoji stand at 0 and 2.
    QTest::newRow("U+E001 between two emoji")
        << "![e](1)" + e1 + "![e](2)" << e0 + e1 + e1 << "0,2" << e1 << "![e](1)" + e1 + "![e](2)";
    QTest::newRow("U+F8FF after an emoji") << "a ![e](7)" + f8ff + " b"
                                           << "a " + e0 + f8ff + " b"
                                           << "2"
                                           << "a " + f8ff + " b"
                                           << "a ![e](7)" + f8ff + " b";
    // Without any token no position is an emoji, so the same three characters come out of each
    // function as they went in.
    QTest::newRow("all three, no emoji") << e0 + e1 + f8ff << e0 + e1 + f8ff << "" << e0 + e1 + f8ff << e0 + e1 + f8ff;
    // The quote line goes away with the U+E000 typed in it, and positions count from the start of
    // what is left: the typed character is at 0 and the emoji at 1.
    QTest::newRow("after a reply's quote line")
        << "> @Анна[id=m1]: " + e0 + " hi\n" + e0 + "![e](5)" << e0 + e0 << "1" << e0 << e0 + "![e](5)";
    // Taking out the image token and trimming the front both shift the text, and the positions
    // must shift with it. What is left is the typed character at 0, an emoji at 1, a space, and an
    // emoji at 3.
    QTest::newRow("a removed token in front") << "  ![image](/a.png) " + e1 + "![e](3) ![e](4)" << e1 + e0 + " " + e1
                                              << "1,3" << e1 + " " << e1 + "![e](3) ![e](4)";
    // The first emoji falls inside a file token and goes with it.
    QTest::newRow("an emoji swallowed by a token")
        << "![file](x ![e](1) y) " + e0 + " ![e](2)" << e0 + " " + e1 << "2" << e0 + " " << e0 + " ![e](2)";
}

void TestModel::privateUseBesideCustomEmoji()
{
    QFETCH(QString, content);
    QFETCH(QString, text);
    QFETCH(QString, positions);
    QFETCH(QString, plain);
    QFETCH(QString, marks);
    // In the last row of the table the first emoji vanishes inside a file token, yet the second
    // keeps its number 1. It shows as U+E001 at position 2, because numbers are given before file
    // tokens are cut out.
    const Message m = Message::parse(QJsonObject{{"content", content}}, "me");
    QCOMPARE(m.text, text);
    // The :: reaches the helper that prints positions, since the fetched column of the same name
    // hides it here.
    QCOMPARE(::positions(m.emojiPos), positions);
    // emojiAt gives a negative number for an ordinary character and otherwise an index into
    // emojiIds. The loop checks that it agrees with emojiPos at every place in the text, typed
    // private-use characters included.
    for (qsizetype p = 0; p < m.text.size(); ++p)
        QCOMPARE(m.emojiAt(p) >= 0, m.emojiPos.contains(p));
    QCOMPARE(m.plainCopy(), plain);
    QCOMPARE(m.textWithMarks(), marks);

    // Editing or forwarding sends textWithMarks as the new content: it reads
    // back as the same characters with the same emoji in the same places.
    const Message again = Message::parse(QJsonObject{{"content", marks}}, "me");
    // The texts of the two messages aren't compared, since placeholder numbers may differ. An
    // emoji that was number 1 because an earlier one was swallowed becomes number 0 on the second
    // reading. The plain copy, the positions and the ids must match.
    QCOMPARE(again.plainCopy(), plain);
    QCOMPARE(again.emojiPos, m.emojiPos);
    QCOMPARE(again.textWithMarks(), marks);
    for (qsizetype p : m.emojiPos)
        QCOMPARE(again.emojiIds.at(again.emojiAt(p)), m.emojiIds.at(m.emojiAt(p)));

    // A reply quotes the plain copy; the typed characters are in its snippet.
    const tarv::QuoteRef quote
        = tarv::parse_quote(tarv::build_quote_line("Анна", "m1", m.plainCopy().toStdString(), 200) + "\nok");
    QVERIFY(quote.ok);
    // The snippet has its whitespace collapsed, so a plain copy of U+E000 and a space is quoted as
    // U+E000 alone. A copy with nothing but whitespace would be quoted as "…".
    QCOMPARE(QString::fromStdString(quote.snippet), plain.simplified().isEmpty() ? "…" : plain.simplified());
}

void TestModel::quoteAndAttachments()
{
    // Both addresses come from the library's constants, so the test keeps to the rule, that a link
    // on old_host is moved to service_origin, and not to a particular host name.
    const QString dev = QString::fromLatin1(tarv::old_host);
    const QString origin = QString::fromLatin1(tarv::service_origin);
    const QString content = "> @Анна[id=m1]:  привет всем \nответ ![image](/media/a.png) и "
                            "![file]("
        + dev + "f/b.pdf|отчёт.pdf) ![e](9)";
    const Message m = Message::parse(QJsonObject{{"content", content}}, "me");
    QCOMPARE(m.quoteAuthor, "Анна");
    QCOMPARE(m.quoteId, "m1");
    // The spaces on both sides of the quoted words are trimmed.
    QCOMPARE(m.quoteText, "привет всем");
    // Each token is cut out on its own and the spaces around it stay, which gives the double
    // spaces; only the ends of the text are trimmed.
    QCOMPARE(m.text, "ответ  и  " + ph(0));
    QCOMPARE(m.emojiIds, QStringList({"9"}));
    QCOMPARE(m.attachments.size(), 2);
    QCOMPARE(m.attachments[0].kind, "image");
    // A path without a host is left as it is; only the second attachment's address is rewritten.
    QCOMPARE(m.attachments[0].url, "/media/a.png");
    QCOMPARE(m.attachments[1].kind, "file");
    QCOMPARE(m.attachments[1].url, origin + "/f/b.pdf");
    // The part of the token after '|' is the file's name, and it doesn't stay in the address.
    QCOMPARE(m.attachments[1].name, "отчёт.pdf");

    // Without a well-formed quote line the whole content is the body.
    const Message plain = Message::parse(J(R"J({"content":"> @Анна hello"})J"), "me");
    // The colon after the name is missing, so this isn't a quote line, and nothing is cut from it.
    QVERIFY(plain.quoteAuthor.isEmpty());
    QCOMPARE(plain.text, "> @Анна hello");
}

// Plain bodies and bodies with something to take apart read alike: the
// text is the body trimmed, tokens and a quote line taken out.
void TestModel::bodyText_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<QString>("quoteAuthor");
    QTest::newRow("plain") << "привет" << "привет" << 0 << "";
    QTest::newRow("spaces around") << " \t привет всем \n" << "привет всем" << 0 << "";
    // The trim covers the no-break space U+00A0 as well, not just the ASCII blanks.
    QTest::newRow("no-break spaces around") << QString::fromUtf8("\u00A0ок\u00A0") << "ок" << 0 << "";
    QTest::newRow("exclamation alone") << "ура! [ссылка](x)" << "ура! [ссылка](x)" << 0 << "";
    // A token without its closing bracket stays in the text as typed and makes no attachment.
    QTest::newRow("unfinished token") << "смотри ![image](a.png" << "смотри ![image](a.png" << 0 << "";
    QTest::newRow("token") << "  смотри ![image](/media/a.png)  " << "смотри" << 1 << "";
    // The text may be empty while the message still has something to show, so code that tests only
    // the text would take this message for a blank one.
    QTest::newRow("token alone") << "![image](/media/a.png)" << "" << 1 << "";
    // The [id=…] part of a quote line is optional; the author is read without it.
    QTest::newRow("quote") << "> @Анна: да\nнет" << "нет" << 0 << "Анна";
    QTest::newRow("not a quote") << "> @Анна да" << "> @Анна да" << 0 << "";
    // A quote line counts only at the very start of the body.
    QTest::newRow("quote sign inside") << "ответ > @Анна: да" << "ответ > @Анна: да" << 0 << "";
}

void TestModel::bodyText()
{
    QFETCH(QString, content);
    const Message m = Message::parse(QJsonObject{{"content", content}}, "me");
    // QTEST compares with the named column of the current row, so these columns need no QFETCH of
    // their own.
    QTEST(m.text, "text");
    QTEST(int(m.attachments.size()), "attachments");
    QTEST(m.quoteAuthor, "quoteAuthor");
    // The content field keeps what was sent, blanks and tokens included, whatever has been taken
    // out of the text.
    QCOMPARE(m.content, content);
}

void TestModel::system_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("isSystem");
    QTest::addColumn<QString>("text");
    // After the prefix, one tag in square brackets made of a lower-case name, a colon and a value
    // is dropped, and the rest is what people read.
    QTest::newRow("tag") << "[system] [member_joined:42] joined the chat" << true << "joined the chat";
    QTest::newRow("no tag") << "[system]Anna left" << true << "Anna left";
    QTest::newRow("padded") << "[system]  [title_changed:New]   Renamed  " << true << "Renamed";
    // A notice with nothing after the prefix is still a system message, with an empty text.
    QTest::newRow("only the prefix") << "[system]" << true << "";
    // A capital letter in the name means that it's no tag, so the brackets stay in the text. Only
    // one tag is removed; a second stays as well.
    QTest::newRow("tag with capitals stays") << "[system] [Bad:1] x" << true << "[Bad:1] x";
    QTest::newRow("second tag stays") << "[system] [a:1] [b:2] x" << true << "[b:2] x";
    QTest::newRow("capital S") << "[System] [member_joined:42] hello" << false << "[System] [member_joined:42] hello";
    // The prefix must be the first thing in the content. The leading space makes this an ordinary
    // message, whose text is then trimmed as usual.
    QTest::newRow("not at start") << " [system] hello" << false << "[system] hello";
}

void TestModel::system()
{
    QFETCH(QString, content);
    QFETCH(bool, isSystem);
    QFETCH(QString, text);
    const Message m = Message::parse(QJsonObject{{"content", content}}, "me");
    QCOMPARE(m.isSystem, isSystem);
    QCOMPARE(m.text, text);
}

void TestModel::systemIgnoresEverythingElse()
{
    // The body holds a quote line, a file token and an emoji token, and a reaction comes with it.
    // Each of these would fill a field in an ordinary message.
    const Message m = Message::parse(J(R"J({
        "id":"m1","senderId":"u1","isRead":true,"commentCount":2,
        "content":"[system] > @a[id=1]: q ![image](/x.png) ![e](5)",
        "reactions":[{"emoji":"👍","userIds":["me"]}]})J"),
        "me");
    QVERIFY(m.isSystem);
    // The quote line and the tokens stay in the text letter by letter, since the body of a notice
    // isn't taken apart.
    QCOMPARE(m.text, "> @a[id=1]: q ![image](/x.png) ![e](5)");
    QVERIFY(m.quoteAuthor.isEmpty() && m.quoteId.isEmpty() && m.quoteText.isEmpty());
    QVERIFY(m.attachments.isEmpty());
    QVERIFY(m.emojiIds.isEmpty());
    QVERIFY(m.reactions.isEmpty());
    // What comes before the notice is still read.
    QVERIFY(m.isRead);
    QCOMPARE(m.commentCount, 2);
}

void TestModel::reactions_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("expected"); // emoji|count|mine|userIds|vip|paid
    // The number of userIds is the count. With an empty list the reaction is dropped even though
    // "count" says 5.
    QTest::newRow("empty userIds dropped")
        << R"J([{"emoji":"👍","userIds":[],"count":5},{"emoji":"🔥","userIds":["a"]}])J" << QStringList{"🔥|1|0|a|0|0"};
    QTest::newRow("missing userIds dropped") << R"J([{"emoji":"👍","count":2}])J" << QStringList{};
    QTest::newRow("userIds not an array") << R"J([{"emoji":"👍","userIds":"me"}])J" << QStringList{};
    // The 99 is ignored in favour of the three ids, and "mine" is true because the reader's own id
    // is among them.
    QTest::newRow("mine, count ignored")
        << R"J([{"emoji":"![e](77)","userIds":["u1","me","u3"],"count":99,"vip":true,"paid":true}])J"
        << QStringList{"![e](77)|3|1|u1,me,u3|1|1"};
    // Ids of a wrong kind aren't left out: they become empty strings and still count, so [1, null,
    // "u2"] makes 3.
    QTest::newRow("non-string ids") << R"J([{"emoji":"👍","userIds":[1,null,"u2"]}])J" << QStringList{"👍|3|0|,,u2|0|0"};
    QTest::newRow("case matters") << R"J([{"emoji":"👍","userIds":["ME"]}])J" << QStringList{"👍|1|0|ME|0|0"};
    QTest::newRow("not objects") << R"J(["👍",5,null])J" << QStringList{};
}

void TestModel::reactions()
{
    QFETCH(QString, json);
    QFETCH(QStringList, expected);
    // The row's JSON is spliced in as text, so each row must be a complete JSON value, or J stops
    // the run.
    const Message m = Message::parse(J(("{\"content\":\"hi\",\"reactions\":" + json + "}").toUtf8()), "me");
    QStringList got;
    for (const Reaction &r : m.reactions)
        got << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(
                       r.emoji, QString::number(r.count), flag(r.mine), r.userIds.join(','), flag(r.vip), flag(r.paid));
    QCOMPARE(got, expected);
}

void TestModel::markup_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("inlineRows"); // buttons text/callback/url/webApp joined by ';'
    QTest::addColumn<QStringList>("keyboardRows");
    QTest::addColumn<QString>("flags"); // remove, oneTime, placeholder
    QTest::newRow("empty") << R"J({})J" << QStringList{} << QStringList{} << "0|0|";
    QTest::newRow("flags only") << R"J({"removeKeyboard":true})J" << QStringList{} << QStringList{} << "1|0|";
    // A row without buttons is left out, so the rows in the result don't have to match the rows in
    // the JSON by index.
    QTest::newRow("empty row skipped") << R"J({"inlineKeyboard":[[],[{"text":"Да","callbackData":"yes"}]]})J"
                                       << QStringList{"Да/yes//"} << QStringList{} << "0|0|";
    // A web app's address may be an object with a url or a bare string. The button with 5 and the
    // bare 7 both become buttons with four empty fields, "///", and keep their places in the row.
    QTest::newRow("web apps")
        << R"J({"inlineKeyboard":[[{"text":"A","webApp":{"url":"https://a"}},{"text":"B","webApp":"https://a"},{"webApp":5},7]]})J"
        << QStringList{"A///https://a;B///https://a;///;///"} << QStringList{} << "0|0|";
    QTest::newRow("row not an array") << R"J({"inlineKeyboard":["x",{"text":"A"}]})J" << QStringList{} << QStringList{}
                                      << "0|0|";
    // A key is a string or an object with a text; the number 5 becomes an empty key, hence the ';'
    // at the end of "a;b;". The empty row and the row that isn't an array are left out.
    QTest::newRow("reply keyboard")
        << R"J({"keyboard":[["a",{"text":"b"},5],[],"row"],"oneTimeKeyboard":true,"inputFieldPlaceholder":"Ваш ответ"})J"
        << QStringList{} << QStringList{"a;b;"} << "0|1|Ваш ответ";
}

void TestModel::markup()
{
    QFETCH(QString, json);
    QFETCH(QStringList, inlineRows);
    QFETCH(QStringList, keyboardRows);
    QFETCH(QString, flags);
    // The object has no content and no id, which shows that the markup is read without them.
    const Message m = Message::parse(J(("{\"replyMarkup\":" + json + "}").toUtf8()), "me");
    QStringList rows;
    for (const auto &row : m.inlineKeyboard) {
        QStringList buttons;
        for (const BotButton &b : row)
            buttons << b.text + "/" + b.callbackData + "/" + b.url + "/" + b.webApp;
        rows << buttons.join(';');
    }
    QCOMPARE(rows, inlineRows);
    QStringList keys;
    for (const QStringList &row : m.keyboard)
        keys << row.join(';');
    QCOMPARE(keys, keyboardRows);
    QCOMPARE(flag(m.removeKeyboard) + "|" + flag(m.oneTimeKeyboard) + "|" + m.inputFieldPlaceholder, flags);
}

void TestModel::commentersAndTime()
{
    const Message m = Message::parse(J(R"J({
        "id":"m1","sentAt":"2024-03-05T10:20:30.1234567","viewCount":12,"commentCount":3,
        "commenters":[{"name":"Анна","avatarUrl":"null"},{"name":"Ян","avatarUrl":"/a.png"},{},7]})J"),
        "me");
    QCOMPARE(m.sentAt, "2024-03-05T10:20:30.1234567");
    QCOMPARE(when(m.time), "2024-03-05T10:20:30.123Z");
    QCOMPARE(m.viewCount, 12);
    // The count is taken from its own member and not from the length of the commenters list, which
    // has four elements here.
    QCOMPARE(m.commentCount, 3);
    // An avatar given as the word "null" is read as none. The empty object and the 7 aren't
    // dropped but give empty pairs, so the list keeps its length.
    const QList<QPair<QString, QString>> expected{{"Анна", ""}, {"Ян", "/a.png"}, {"", ""}, {"", ""}};
    QCOMPARE(m.commenters, expected);

    const Message noTime = Message::parse(J(R"J({"id":"m2"})J"), "me");
    QVERIFY(noTime.sentAt.isEmpty());
    QVERIFY(!noTime.time.isValid());
}

void TestModel::chatTitleAndAvatar_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("peerId");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("avatar");
    // For a chat of two, the title and the picture are the other person's: the chat's own name "x"
    // and "/c.png" are passed over, and so are the reader's own entries.
    QTest::newRow("direct") << R"J({"type":"Direct","name":"x","avatarUrl":"/c.png","members":[
        {"id":"me","displayName":"Я","avatarUrl":"/me.png"},{"id":"u2","username":"boris","avatarUrl":"/b.png"}]})J"
                            << "u2"
                            << "boris"
                            << "/b.png";
    QTest::newRow("direct, peer first")
        << R"J({"type":"Direct","members":[{"id":"u2","displayName":"Борис"},{"id":"me"}]})J"
        << "u2"
        << "Борис"
        << "";
    // When the only member is the reader there is no peer. The title is then "Избранное", the name
    // "x" is ignored, and the picture is the chat's own and not the reader's.
    QTest::newRow("with oneself")
        << R"J({"type":"Direct","name":"x","avatarUrl":"/c.png","members":[{"id":"me","avatarUrl":"/me.png"}]})J"
        << ""
        << "Избранное"
        << "/c.png";
    QTest::newRow("no members") << R"J({"type":"Direct","avatarUrl":"/c.png"})J"
                                << ""
                                << "Избранное"
                                << "/c.png";
    // A peer with neither name nor picture: the title falls back to the chat's name and the
    // picture to the chat's picture. If the chat has no name either, the title is "Чат", as the
    // next row shows.
    QTest::newRow("peer without names")
        << R"J({"type":"Direct","name":"Старый","avatarUrl":"/c.png","members":[{"id":"u2"}]})J"
        << "u2"
        << "Старый"
        << "/c.png";
    QTest::newRow("peer without names, no name") << R"J({"type":"Direct","members":[{"id":"u2"}]})J"
                                                 << "u2"
                                                 << "Чат"
                                                 << "";
    // Each member other than the reader replaces the peer found before, so the order of the list
    // decides.
    QTest::newRow("two peers, last wins")
        << R"J({"type":"Direct","members":[{"id":"u2","username":"a"},{"id":"u3","username":"b"}]})J"
        << "u3"
        << "b"
        << "";
    // The type is compared with its case, so "direct" finds no peer and the chat is titled as a
    // group.
    QTest::newRow("lower-case direct is a group") << R"J({"type":"direct","members":[{"id":"u2","username":"a"}]})J"
                                                  << ""
                                                  << "Чат"
                                                  << "";
    QTest::newRow("group")
        << R"J({"type":"Group","name":"Друзья","avatarUrl":"/g.png","members":[{"id":"u2","avatarUrl":"/b.png"}]})J"
        << ""
        << "Друзья"
        << "/g.png";
    QTest::newRow("group, no name") << R"J({"type":"Group"})J"
                                    << ""
                                    << "Чат"
                                    << "";
}

void TestModel::chatTitleAndAvatar()
{
    QFETCH(QString, json);
    QFETCH(QString, peerId);
    QFETCH(QString, title);
    QFETCH(QString, avatar);
    const Chat c = Chat::parse(J(json.toUtf8()), "me");
    QCOMPARE(c.peerId, peerId);
    QCOMPARE(c.title("me"), title);
    QCOMPARE(c.shownAvatar(), avatar);
}

void TestModel::chatFields()
{
    // A chat that was never parsed already allows its members everything and is public. An object
    // without these members must keep that, as the checks on the listed chat show.
    const Chat fresh;
    QCOMPARE(fresh.memberPermissions, 255);
    QVERIFY(fresh.isPublic);
    QCOMPARE(fresh.memberCount, 0);

    const Chat listed = Chat::parse(
        J(R"J({"id":"c1","type":"Group","members":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"a","username":"again"}],
        "unreadCount":4,"isMuted":true,"isPinned":true,"pinnedAt":"2024-03-05T10:00:00","archivedAt":"2024-03-06T10:00:00Z",
        "draft":"черновик","slowModeSeconds":30,"allowComments":true,"autoDeleteSeconds":86400,"protectedContent":true,
        "hasTopics":true,"parentChatId":"g1","topicIcon":"🔥","lastMessage":{"content":"no id"}})J"),
        "me");
    // Without a memberCount the number comes from the members read: four entries but three
    // different ids, so 3. The repeated "a" replaces the earlier entry.
    QCOMPARE(listed.memberCount, 3);
    QCOMPARE(listed.members.value("a").username, "again");
    QCOMPARE(listed.memberPermissions, 255);
    QVERIFY(listed.isPublic);
    QVERIFY(!listed.hasLast); // a last message without an id is none
    QCOMPARE(listed.lastMessage.content, "no id");
    QCOMPARE(when(listed.pinnedAt), "2024-03-05T10:00:00.000Z");
    QCOMPARE(when(listed.archivedAt), "2024-03-06T10:00:00.000Z");
    QVERIFY(!listed.createdAt.isValid());
    QCOMPARE(listed.unreadCount, 4);
    QVERIFY(listed.isMuted && listed.isPinned && listed.allowComments && listed.protectedContent && listed.hasTopics);
    QCOMPARE(listed.slowModeSeconds, 30);
    QCOMPARE(listed.autoDeleteSeconds, 86400);
    QCOMPARE(listed.draft, "черновик");
    QCOMPARE(listed.parentChatId, "g1");
    QCOMPARE(listed.topicIcon, "🔥");

    const Chat counted = Chat::parse(J(R"J({"memberCount":250,"isPublic":false,"memberPermissions":3,
        "members":[{"id":"a"},{"id":"b"},{"id":"c"}]})J"),
        "me");
    // A given memberCount wins over the list, which may name only some of the members: 250 with
    // three listed.
    QCOMPARE(counted.memberCount, 250);
    QVERIFY(!counted.isPublic);
    QCOMPARE(counted.memberPermissions, 3);
}

void TestModel::repeatsShareOneCopy()
{
    // A long list carries the same kind and the same own entry in every
    // chat: the chats hold one copy each, and a changed value is its own.
    const auto chat = [](const char *id, const char *myName) {
        // The arg overload with two strings fills every %1 and %2 in one pass, so one id shapes
        // the chat, the peer and the message.
        return Chat::parse(J(QStringLiteral(R"J({"id":"%1","type":"Direct","members":[
            {"id":"me","displayName":"%2","username":"mine"},{"id":"p-%1","displayName":"Пётр","username":"petr"}],
            "lastMessage":{"id":"%1-m","chatId":"%1","senderId":"p-%1","senderUsername":"petr","content":"привет"}})J")
                                  .arg(QLatin1String(id), QString::fromUtf8(myName))
                                  .toUtf8()),
            "me");
    };
    const Chat a = chat("c1", "Я");
    const Chat b = chat("c2", "Я");
    const Chat renamed = chat("c3", "Новое имя");
    const Person &meA = a.members["me"];
    const Person &meB = b.members["me"];
    QCOMPARE(meB.displayName, "Я");
    // isSharedWith is true only when both strings use the same stored data; two equal strings held
    // apart would fail. It thus checks memory use, which a plain comparison can't see.
    QVERIFY(meA.displayName.isSharedWith(meB.displayName));
    QVERIFY(meA.username.isSharedWith(meB.username));
    // Compares the address of the characters, not the text, so equal texts held twice would fail
    // here.
    QCOMPARE(a.type.constData(), b.type.constData()); // one text, not a copy per chat
    QCOMPARE(renamed.members["me"].displayName, "Новое имя");
    QCOMPARE(renamed.members["me"].username, "mine");
    // Reading the renamed entry afterwards must not change what an earlier chat holds, even though
    // the two chats could share other strings.
    QCOMPARE(a.members["me"].displayName, "Я");

    const Message &m = b.lastMessage;
    QCOMPARE(m.chatId, "c2");
    // Within one chat the last message shares the chat's id and the sender's id and username,
    // though the JSON spells each of them out again.
    QVERIFY(m.chatId.isSharedWith(b.id));
    QVERIFY(m.senderId.isSharedWith(b.members["p-c2"].id));
    QVERIFY(m.senderUsername.isSharedWith(b.members["p-c2"].username));
    QCOMPARE(m.text, "привет");
    // Nothing had to be taken out or trimmed here, so the text can be the content itself and needs
    // no second copy.
    QVERIFY(m.text.isSharedWith(m.content));
    QCOMPARE(b.peerId, "p-c2");
}

void TestModel::rights_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("perms");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QList<int>>("allowed"); // masks 0, 1, 4, 16, 255
    QTest::newRow("owner") << R"J({"myRole":"Owner"})J" << 255 << true << QList<int>{1, 1, 1, 1, 1};
    // The owner's bits stay 0 as given, yet can is true for each mask, 0 included: for an owner
    // the role decides and not the bits.
    QTest::newRow("owner with 0") << R"J({"myRole":"Owner","myAdminPermissions":0})J" << 0 << true
                                  << QList<int>{1, 1, 1, 1, 1};
    // With only bit 4 set, can is true for 4 and 255, the masks that share that bit, and false for
    // 0, 1 and 16. One common bit is enough: 255 passes though the admin has none of its other
    // bits.
    QTest::newRow("admin 4") << R"J({"myRole":"Admin","myAdminPermissions":4})J" << 4 << true
                             << QList<int>{0, 0, 1, 0, 1};
    QTest::newRow("admin default") << R"J({"myRole":"Admin"})J" << 0 << true << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("lower-case owner") << R"J({"myRole":"owner"})J" << 0 << false << QList<int>{0, 0, 0, 0, 0};
    // The bits of a plain member are read but give no rights, because the role is checked first.
    QTest::newRow("member with bits") << R"J({"myRole":"Member","myAdminPermissions":255})J" << 255 << false
                                      << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("no role") << R"J({})J" << 0 << false << QList<int>{0, 0, 0, 0, 0};
}

void TestModel::rights()
{
    QFETCH(QString, json);
    QFETCH(int, perms);
    QFETCH(bool, admin);
    QFETCH(QList<int>, allowed);
    const Chat c = Chat::parse(J(json.toUtf8()), "me");
    QCOMPARE(c.myAdminPermissions, perms);
    QCOMPARE(c.isAdmin(), admin);
    // The order must match the allowed column of the table, which is read by the same index.
    const int masks[] = {0, 1, 4, 16, 255};
    for (int i = 0; i < 5; ++i)
        QVERIFY2(c.can(masks[i]) == bool(allowed[i]), qPrintable(QString::number(masks[i])));
}

void TestModel::pins_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("pins");
    // Entries with a missing or empty messageId are left out; the others keep their order, with
    // empty fields where nothing is given.
    QTest::newRow("list") << R"J({"pinnedMessages":[{"messageId":"a","content":"A","sentAt":"t1"},{"content":"no id"},
        {"messageId":""},{"messageId":"b"}]})J"
                          << QStringList{"a|A|t1", "b||"};
    QTest::newRow("single") << R"J({"pinnedMessage":{"messageId":"s","content":"S"}})J" << QStringList{"s|S|"};
    // The single pin is used when the list has yielded none, and that includes a list whose
    // entries all lack an id, not just a list that is absent or empty.
    QTest::newRow("empty list, single") << R"J({"pinnedMessages":[],"pinnedMessage":{"messageId":"s"}})J"
                                        << QStringList{"s||"};
    QTest::newRow("list wins") << R"J({"pinnedMessages":[{"messageId":"a"}],"pinnedMessage":{"messageId":"s"}})J"
                               << QStringList{"a||"};
    QTest::newRow("list without ids, single")
        << R"J({"pinnedMessages":[{"content":"x"}],"pinnedMessage":{"messageId":"s"}})J" << QStringList{"s||"};
    QTest::newRow("single without id") << R"J({"pinnedMessage":{"content":"x"}})J" << QStringList{};
    QTest::newRow("single not an object") << R"J({"pinnedMessage":"s"})J" << QStringList{};
}

void TestModel::pins()
{
    QFETCH(QString, json);
    QFETCH(QStringList, pins);
    QStringList got;
    for (const Pin &p : Chat::parse(J(json.toUtf8()), "me").pins)
        got << p.messageId + "|" + p.content + "|" + p.sentAt;
    QCOMPARE(got, pins);
}

void TestModel::topicColor_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("ordinary") << QJsonValue(0x3366CC) << 0x3366CC;
    // The value is cut to its low 32 bits and read as a signed int, and isn't refused as num would
    // do: 2^31 has only the top bit set, which is the smallest int, and 2^32 + 5 leaves 5.
    QTest::newRow("2^31") << QJsonValue(2147483648.0) << std::numeric_limits<int>::min();
    QTest::newRow("0xFFFFFFFF") << QJsonValue(4294967295.0) << -1;
    QTest::newRow("2^32 + 5") << QJsonValue(4294967301.0) << 5;
    QTest::newRow("negative") << QJsonValue(-1) << -1;
    // Fractions are cut towards zero, so 3.9 gives 3 and -3.9 gives -3.
    QTest::newRow("fraction") << QJsonValue(3.9) << 3;
    QTest::newRow("negative fraction") << QJsonValue(-3.9) << -3;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
    QTest::newRow("text") << QJsonValue("red") << 0;
    QTest::newRow("NaN") << QJsonValue(kNaN) << 0;
    // Beyond the 64-bit range the value is clamped to it, then cut to 32 bits.
    QTest::newRow("+Infinity") << QJsonValue(kInf) << -1;
    // The lower limit is -2^63, whose low 32 bits are all zero, hence 0. The upper limit, 2^63 −
    // 1, has them all set, hence -1.
    QTest::newRow("-Infinity") << QJsonValue(-kInf) << 0;
    QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << -1;
    QTest::newRow("1e300") << QJsonValue(1e300) << -1;
    QTest::newRow("-2^63") << QJsonValue(-9223372036854775808.0) << 0;
    QTest::newRow("-1e300") << QJsonValue(-1e300) << 0;
    // The largest double below 2^63 is 2^63 − 1024. It isn't clamped, and its low 32 bits read as
    // -1024, which tells it apart from the clamped rows.
    QTest::newRow("just below 2^63") << QJsonValue(9223372036854774784.0) << -1024;
}

void TestModel::topicColor()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    QJsonObject o{{"type", "Group"}};
    if (!value.isUndefined())
        o.insert("topicColor", value);
    QCOMPARE(Chat::parse(o, "me").topicColor, expected);
    // The same number written as JSON text reads the same (where JSON can carry it).
    if (value.isDouble() && std::isfinite(value.toDouble())) {
        // Seventeen significant digits are enough to bring a double back exactly, so the parsed
        // text holds the same number as the value built in code. This covers the route through the
        // JSON parser as well.
        const QByteArray text = "{\"topicColor\":" + QByteArray::number(value.toDouble(), 'g', 17) + "}";
        QCOMPARE(Chat::parse(J(text), "me").topicColor, expected);
    }
}

void TestModel::previewLine_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    // The members cover the ways a sender can be named: the reader, a two-word name, a username
    // only, and no name at all.
    const char *members
        = R"J("members":[{"id":"me","displayName":"Я Сам"},{"id":"u2","displayName":"Анна Петрова"},{"id":"u3","username":"boris"},{"id":"u4"}])J";
    // Puts the type, the members and the last message into one chat in a single pass, so a percent
    // sign in one of the parts wouldn't be filled by the next.
    auto chat = [members](const char *type, const char *last) {
        return QStringLiteral(R"J({"type":"%1",%2,"lastMessage":%3})J")
            .arg(QString::fromUtf8(type), QString::fromUtf8(members), QString::fromUtf8(last));
    };
    // An empty channel has its own line; other chats without a last message share "Нет сообщений".
    QTest::newRow("channel, none") << R"J({"type":"Channel"})J"
                                   << "Канал создан";
    QTest::newRow("group, none") << R"J({"type":"Group"})J"
                                 << "Нет сообщений";
    QTest::newRow("direct, none") << R"J({"type":"Direct"})J"
                                  << "Нет сообщений";
    QTest::newRow("own in group") << chat("Group", R"J({"id":"m","senderId":"me","content":"привет"})J")
                                  << "Вы: привет";
    // Only the first word of the sender's name goes in front of the text.
    QTest::newRow("two-word name") << chat("Group", R"J({"id":"m","senderId":"u2","content":"привет"})J")
                                   << "Анна: привет";
    QTest::newRow("name from username") << chat("Group", R"J({"id":"m","senderId":"u3","content":"привет"})J")
                                        << "boris: привет";
    // The sender isn't in the member list, so the name comes from the message's own
    // senderUsername, again cut to its first word.
    QTest::newRow("not a member") << chat(
        "Group", R"J({"id":"m","senderId":"u9","senderUsername":"Гость Иванов","content":"привет"})J")
                                  << "Гость: привет";
    // Without any name to show, the prefix is left out together with its colon.
    QTest::newRow("member without names")
        << chat("Group", R"J({"id":"m","senderId":"u4","content":"привет"})J") << "привет";
    QTest::newRow("no sender") << chat("Group", R"J({"id":"m","content":"привет"})J") << "привет";
    // A topic names the sender as a group does, and a message with only a picture shows a label in
    // place of its empty text.
    QTest::newRow("topic") << chat("Topic", R"J({"id":"m","senderId":"me","content":"![image](/a.png)"})J")
                           << "Вы: 📷 Фото";
    // Direct chats and channels show no sender, not even "Вы" for the reader's own message.
    QTest::newRow("direct, own") << chat("Direct", R"J({"id":"m","senderId":"me","content":"привет"})J") << "привет";
    QTest::newRow("channel") << chat("Channel", R"J({"id":"m","senderId":"u2","content":"пост"})J") << "пост";
    // A notice gets no sender in front, though the message has a senderId that is a member.
    QTest::newRow("system") << chat(
        "Group", R"J({"id":"m","senderId":"u2","content":"[system] [member_joined:u2] вступила в группу"})J")
                            << "вступила в группу";
    QTest::newRow("reply") << chat("Group", R"J({"id":"m","senderId":"me","content":"> @Анна[id=1]: вопрос\nответ"})J")
                           << "Вы: ответ";
}

void TestModel::previewLine()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(Chat::parse(J(json.toUtf8()), "me").previewLine("me"), expected);
}

void TestModel::hostileScalars_data()
{
    QTest::addColumn<QJsonValue>("value");
    for (const auto &[name, value] : hostileValues())
        QTest::newRow(name) << value;
}

// Every member of the wrong kind at once: each field keeps the value it has
// when the member is missing (topicColor, the one number read as a double,
// follows its own rule).
void TestModel::hostileScalars()
{
    QFETCH(QJsonValue, value);
    // Comparing with a parsed empty object, and not with fixed values, lets a default change in
    // one place without touching this test.
    QCOMPARE(describe(Person::parse(everyKey(kPersonKeys, value))), describe(Person::parse({})));
    QCOMPARE(describe(Message::parse(everyKey(kMessageKeys, value), "me")), describe(Message::parse({}, "me")));

    const Chat c = Chat::parse(everyKey(kChatKeys, value), "me");
    Chat expected = Chat::parse({}, "me");
    expected.topicColor = Chat::colorBits(value.toDouble());
    QCOMPARE(describe(c), describe(expected));
    QCOMPARE(c.title("me"), "Чат");
    QCOMPARE(c.previewLine("me"), "Нет сообщений");
}

void TestModel::hostileElements_data() { hostileScalars_data(); }

// Wrong kinds inside arrays and nested objects.
void TestModel::hostileElements()
{
    QFETCH(QJsonValue, value);
    const QJsonValue v = value;
    QJsonObject markup;
    // The bare value must not make a row, since none of the values is an array with something in
    // it. The inner array is a real row, so its two bad buttons stay as blank ones.
    markup.insert("inlineKeyboard", QJsonArray{v, QJsonArray{v, v}});
    markup.insert("keyboard", QJsonArray{v, QJsonArray{v}});
    markup.insert("removeKeyboard", v);
    markup.insert("inputFieldPlaceholder", v);
    QJsonObject msg;
    // The id and the content are good on purpose: the message then counts as the chat's last one,
    // and the damage is confined to its nested parts.
    msg.insert("id", "m1");
    msg.insert("content", "hi");
    msg.insert("replyMarkup", markup);
    msg.insert(
        "reactions", QJsonArray{v, QJsonObject{{"userIds", v}}, QJsonObject{{"emoji", v}, {"userIds", QJsonArray{v}}}});
    msg.insert("commenters", QJsonArray{v, QJsonObject{{"name", v}, {"avatarUrl", v}}});

    const Message m = Message::parse(msg, "me");
    QCOMPARE(m.inlineKeyboard.size(), 1);
    QCOMPARE(m.inlineKeyboard[0].size(), 2);
    QCOMPARE(m.keyboard, QList<QStringList>{QStringList{""}});
    QVERIFY(!m.removeKeyboard);
    // Of the three reactions only the last survives, having a real userIds array with one element.
    // That element reads as an empty string, which isn't the reader's id, so the reaction isn't
    // the reader's own.
    QCOMPARE(m.reactions.size(), 1);
    QCOMPARE(m.reactions[0].userIds, QStringList{""});
    QVERIFY(!m.reactions[0].mine);
    // Bad commenters are kept as empty pairs, unlike bad reactions, which are dropped.
    QCOMPARE(m.commenters.size(), 2);

    QJsonObject chat;
    chat.insert("type", "Direct");
    chat.insert("members", QJsonArray{v, QJsonObject{{"id", v}, {"displayName", v}, {"adminPermissions", v}}});
    chat.insert("lastMessage", msg);
    chat.insert("pinnedMessages", QJsonArray{v, QJsonObject{{"messageId", v}}});
    chat.insert("pinnedMessage", QJsonObject{{"messageId", v}});
    const Chat c = Chat::parse(chat, "me");
    QCOMPARE(c.members.size(), 0); // neither element carries a usable id
    QCOMPARE(c.memberCount, 0);
    QVERIFY(c.peerId.isEmpty());
    QVERIFY(c.pins.isEmpty());
    QVERIFY(c.hasLast);
    // With no usable member there is no peer, so a Direct chat takes the title of a chat with
    // oneself.
    QCOMPARE(c.title("me"), "Избранное");
    QCOMPARE(c.previewLine("me"), "hi");
}

// This main starts Qt without its GUI part, so the tests need no display. The .moc file has to be
// included at the end because a class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
