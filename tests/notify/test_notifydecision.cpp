// What a new message or a story event turns into, as a table: marking read
// the chat in front of the user, the mention rule against mute and the
// "notify" switch, the balloon's text, title, avatar, initials, colour key
// and ring for each kind of chat, and where long texts are cut.

#include "shell/NotifyDecision.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// The id carries a two-character "u-" prefix that the helpers below cut off to get a user name, so
// other ids used here need the same shape.
const QString kMe = QStringLiteral("u-me");

using Outcome = NotifyDecision::Outcome;

// Leaving out name, avatar or ring gives an empty string, which is how the rows get a member
// without a display name.
Person person(
    const QString &id, const QString &name, const QString &avatar = QString(), const QString &ring = QString())
{
    Person p;
    p.id = id;
    p.displayName = name;
    // Drops the first two characters, so "u-anna" becomes "anna".
    p.username = id.mid(2);
    p.avatarUrl = avatar;
    p.vipRingColors = ring;
    return p;
}

// Goes through Message::parse instead of filling fields by hand, so the decision gets a message
// built from JSON. The chatId "chat" matches none of the ids chatOf() gives out, so the target
// check in message() holds only if the target comes from the Chat.
Message message(const QString &content, const QString &sender)
{
    return Message::parse(
        QJsonObject{{QStringLiteral("id"), QStringLiteral("m1")}, {QStringLiteral("chatId"), QStringLiteral("chat")},
            {QStringLiteral("senderId"), sender}, {QStringLiteral("senderUsername"), sender.mid(2)},
            {QStringLiteral("content"), content}, {QStringLiteral("sentAt"), QStringLiteral("2026-12-01T10:00:00Z")}},
        kMe);
}

// A chat of the given kind whose last message is m, as the store hands it over.
Chat chatOf(const QString &kind, const Message &m, bool muted)
{
    // A kind other than "direct" or "channel" ends up as the group. The ids d1, ch1 and g1 matter
    // to the rows, which compare them with the shown key and the colour key.
    Chat c;
    c.isMuted = muted;
    c.hasLast = true;
    c.lastMessage = m;
    c.members.insert(kMe, person(kMe, QStringLiteral("Я")));
    if (kind == QLatin1String("direct")) {
        c.id = QStringLiteral("d1");
        c.type = QStringLiteral("Direct");
        // No chat name or avatar is set for a direct chat, so the expected title "Анна" and her
        // picture have to be found through peerId in the members.
        c.peerId = QStringLiteral("u-anna");
        c.members.insert(c.peerId,
            person(c.peerId, QStringLiteral("Анна"), QStringLiteral("/a/anna.png"), QStringLiteral("FF0000,00FF00")));
    } else if (kind == QLatin1String("channel")) {
        // The sender is not added to the members here, so a channel balloon has just the chat's
        // own name and avatar to draw on, and no ring.
        c.id = QStringLiteral("ch1");
        c.type = QStringLiteral("Channel");
        c.name = QStringLiteral("Новости");
        c.avatarUrl = QStringLiteral("/a/news.png");
    } else {
        c.id = QStringLiteral("g1");
        c.type = QStringLiteral("Group");
        c.name = QStringLiteral("Дача");
        c.avatarUrl = QStringLiteral("/a/dacha.png");
        c.members.insert(QStringLiteral("u-oleg"),
            person(QStringLiteral("u-oleg"), QStringLiteral("Олег Петров"), QStringLiteral("/a/oleg.png"),
                QStringLiteral("112233,445566")));
        // Present in the members but with an empty display name, unlike "u-ghost", which a row
        // uses as a sender and which is not inserted at all.
        c.members.insert(QStringLiteral("u-noname"), person(QStringLiteral("u-noname"), QString()));
    }
    return c;
}

// The text as it reads: without the marks that keep each outside part an
// isolated run (checked on their own in outsideTextIsolated).
QString reading(QString text)
{
    // The text is taken by value, so the caller's string stays intact. Other direction marks, such
    // as U+202E, are left in.
    text.remove(QChar(0x2068));
    text.remove(QChar(0x2069));
    return text;
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row, so
// a new case for message(), cut() or storyComment() is just a new row. The other two slots have no
// table and run once.
class TestNotifyDecision : public QObject {
    Q_OBJECT

private slots:
    // Values in a row are streamed in the order of the columns and must match their types; string
    // literals are turned into QString from UTF-8. Adding or moving a column means changing every
    // row.
    void message_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("notifyOn");
        QTest::addColumn<bool>("mentionsOn");
        QTest::addColumn<bool>("previewOn");
        // Held as a plain int, matching the cast in message(), so the enum itself does not have to
        // be a table type.
        QTest::addColumn<int>("outcome");
        // title | text | avatar | name | colour key | ring
        QTest::addColumn<QStringList>("balloon");

        const auto B = int(Outcome::Balloon);
        const auto N = int(Outcome::Nothing);
        const auto R = int(Outcome::MarkRead);
        const QString oleg = QStringLiteral("u-oleg");
        const QString anna = QStringLiteral("u-anna");
        // Shared by the two rows where the same message must give the same balloon for different
        // reasons.
        const QStringList annaSays{QStringLiteral("Анна"), QStringLiteral("Привет"), QStringLiteral("/a/anna.png"),
            QStringLiteral("Анна"), anna, QStringLiteral("FF0000,00FF00")};

        // Both conditions hold here: the window is active and the shown key equals the chat id
        // "d1". The two rows after it break one condition each and expect a balloon. The list
        // stays empty because message() reads it for balloons alone.
        QTest::newRow("shown in the active window: read, no balloon")
            << "direct" << anna << "Привет" << false << true << "d1"
            << "me" << true << true << true << R << QStringList();
        QTest::newRow("shown but the window is not active") << "direct" << anna << "Привет" << false << false << "d1"
                                                            << "me" << true << true << true << B << annaSays;
        QTest::newRow("another chat shown in the active window")
            << "direct" << anna << "Привет" << false << true << "g1"
            << "me" << true << true << true << B << annaSays;
        // The shown key contains "g1" but is not equal to it, so a reader of the comment thread
        // has not seen the chat itself and still gets the balloon.
        QTest::newRow("its comment thread shown in the active window")
            << "group" << oleg << "Смотри" << false << true << "c:g1:p5"
            << "me" << true << true << true << B
            << QStringList{"Дача", "Олег Петров: Смотри", "/a/oleg.png", "Олег Петров", oleg, "112233,445566"};
        // The text holds no mention, so mute alone decides although the "notify" switch is on.
        QTest::newRow("muted") << "group" << oleg << "Смотри" << true << false << ""
                               << "me" << true << true << true << N << QStringList();
        QTest::newRow("notify off") << "direct" << anna << "Привет" << false << false << ""
                                    << "me" << false << true << true << N << QStringList();
        // "me_TEST" has to match "@Me_Test" without regard to case, and the match overrides mute
        // and the switch together.
        QTest::newRow("mention in other letter case, muted, notify off")
            << "group" << oleg << "Эй, @Me_Test, глянь" << true << false << ""
            << "me_TEST" << false << true << true << B
            << QStringList{
                   "Дача", "Олег Петров: Эй, @Me_Test, глянь", "/a/oleg.png", "Олег Петров", oleg, "112233,445566"};
        // The user name "metest" is found at the start of "@metester": a mention needs no word end
        // after the name. The chat is muted, so the balloon can come from the mention alone.
        QTest::newRow("mention as the start of a longer name")
            << "group" << oleg << "@metester привет" << true << false << ""
            << "metest" << true << true << true << B
            << QStringList{
                   "Дача", "Олег Петров: @metester привет", "/a/oleg.png", "Олег Петров", oleg, "112233,445566"};
        // With mentions off the text "@me" counts as ordinary, and mute silences it.
        QTest::newRow("mention with mentions off") << "group" << oleg << "@me глянь" << true << false << ""
                                                   << "me" << true << false << true << N << QStringList();
        QTest::newRow("name without the at sign is no mention") << "group" << oleg << "me глянь" << true << false << ""
                                                                << "me" << true << true << true << N << QStringList();
        // An empty name would reduce the search to a bare "@", which this text contains, so it
        // needs its own exclusion.
        QTest::newRow("empty own user name never mentions") << "group" << oleg << "@ всем" << true << false << ""
                                                            << "" << false << true << true << N << QStringList();
        // The fixed phrase replaces the message text, but the sender prefix stays in a group. The
        // direct chat in the next row has no prefix.
        QTest::newRow("preview off, group")
            << "group" << oleg << "секрет" << false << false << ""
            << "me" << true << true << false << B
            << QStringList{"Дача", "Олег Петров: Новое сообщение", "/a/oleg.png", "Олег Петров", oleg, "112233,445566"};
        QTest::newRow("preview off, direct")
            << "direct" << anna << "секрет" << false << false << ""
            << "me" << true << true << false << B
            << QStringList{"Анна", "Новое сообщение", "/a/anna.png", "Анна", anna, "FF0000,00FF00"};
        // The preview for a photo already starts with the sender's first name, so the full name
        // comes in front of it and "Олег" is read twice.
        QTest::newRow("photo only, group: prefix before the list's preview")
            << "group" << oleg << "![image](/media/p.jpg)" << false << false << ""
            << "me" << true << true << true << B
            << QStringList{"Дача", "Олег Петров: Олег: 📷 Фото", "/a/oleg.png", "Олег Петров", oleg, "112233,445566"};
        QTest::newRow("channel: no prefix, chat's avatar, chat id as colour key")
            << "channel" << oleg << "Выпуск" << false << false << ""
            << "me" << true << true << true << B
            << QStringList{"Новости", "Выпуск", "/a/news.png", "Новости", "ch1", ""};
        // Without a usable sender the prefix is dropped and the chat lends its avatar and name,
        // while the colour key remains the sender's id.
        QTest::newRow("group sender missing from the members")
            << "group"
            << "u-ghost"
            << "Бу" << false << false << ""
            << "me" << true << true << true << B << QStringList{"Дача", "Бу", "/a/dacha.png", "Дача", "u-ghost", ""};
        // The member has the user name "noname", yet the row expects the chat's name: the user
        // name does not stand in for an empty display name here.
        QTest::newRow("group sender without a display name")
            << "group"
            << "u-noname"
            << "Бу" << false << false << ""
            << "me" << true << true << true << B << QStringList{"Дача", "Бу", "/a/dacha.png", "Дача", "u-noname", ""};
        // Tags and entities must come through neither stripped nor escaped.
        QTest::newRow("markup in the text stays as written")
            << "direct" << anna << "<b>жирный</b> &amp;" << false << false << ""
            << "me" << true << true << true << B
            << QStringList{"Анна", "<b>жирный</b> &amp;", "/a/anna.png", "Анна", anna, "FF0000,00FF00"};
    }

    void message()
    {
        QFETCH(QString, kind);
        QFETCH(QString, sender);
        QFETCH(QString, content);
        QFETCH(bool, muted);
        QFETCH(int, outcome);
        QFETCH(QStringList, balloon);

        // The leading :: is needed because inside the class the name message means this slot and
        // hides the free function.
        const Message m = ::message(content, sender);
        const Chat chat = chatOf(kind, m, muted);
        NotifyDecision::Context ctx;
        ctx.myId = kMe;
        // QFETCH declares a local variable named after the column, so the value is fetched first
        // and then copied into the context field.
        QFETCH(bool, active);
        ctx.windowActive = active;
        QFETCH(QString, shown);
        ctx.shownKey = shown;
        QFETCH(QString, username);
        ctx.myUsername = username;
        QFETCH(bool, notifyOn);
        ctx.notifyOn = notifyOn;
        QFETCH(bool, mentionsOn);
        ctx.mentionsOn = mentionsOn;
        QFETCH(bool, previewOn);
        ctx.previewOn = previewOn;

        const NotifyDecision d = NotifyDecision::forMessage(chat, m, ctx);
        // A failed QCOMPARE leaves the slot at once, so the balloon's parts are compared only
        // after the outcome has matched.
        QCOMPARE(int(d.outcome), outcome);
        if (d.outcome == Outcome::Balloon) {
            QCOMPARE(d.target, chat.id);
            // The outer parentheses keep the commas of the braced list from being read as macro
            // arguments. Title and text are compared without isolate marks, the other parts
            // exactly as returned.
            QCOMPARE(
                (QStringList{reading(d.title), reading(d.text), d.avatarUrl, d.name, d.colorKey, d.ring}), balloon);
        }
    }

    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // Lengths are in UTF-16 units, as QString counts them, so one emoji such as 😀 takes two.
        const QString a199(199, QLatin1Char('a'));
        const QString a200(200, QLatin1Char('a'));
        QTest::newRow("short") << "Привет"
                               << "Привет";
        QTest::newRow("exactly 200") << a200 << a200;
        QTest::newRow("250 plain") << QString(250, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
        // The emoji fills units 200 and 201, so a cut at 200 would leave half a pair; the whole
        // emoji goes and 199 units remain.
        QTest::newRow("surrogate pair across the limit") << a199 + QStringLiteral("😀хвост") << a199;
        // 198 letters plus the two units of the emoji make exactly 200, so it is kept.
        QTest::newRow("surrogate pair ending at the limit")
            << QString(198, QLatin1Char('a')) + QStringLiteral("😀хвост") << QString(198, QLatin1Char('a')) + "😀";
        // The "e" would fit as unit 200 but its accent is unit 201. The two form one visible
        // character, so both are dropped.
        QTest::newRow("combining accent across the limit") << a199 + QStringLiteral("e\u0301tc") << a199;
        // The family is three emoji of two units and two joiners, 8 units in all, ending at 203.
        // Unit 200 falls right after the second woman, where no surrogate pair is split, yet the
        // sequence must go as a whole, back to 195.
        QTest::newRow("family emoji across the limit")
            << QString(195, QLatin1Char('a')) + QStringLiteral("👩\u200D👩\u200D👧 конец")
            << QString(195, QLatin1Char('a'));
    }

    void cut()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString out = NotifyDecision::cut(text);
        QCOMPARE(out, expected);
        // Ties the literal 200 in the rows to the constant: lowering kTextLimit below the length
        // of an expected result fails here.
        QVERIFY(out.size() <= NotifyDecision::kTextLimit);
    }

    void storyComment_data()
    {
        QTest::addColumn<QJsonObject>("comment");
        QTest::addColumn<bool>("commentsOn");
        // target | title | text | avatar | name | colour key; empty: nothing
        QTest::addColumn<QStringList>("balloon");

        // The later rows copy this object and change one member, so a differing result can be put
        // down to that member.
        const QJsonObject full{{"userId", "u-oleg"}, {"displayName", "Олег"}, {"username", "oleg"},
            {"avatarUrl", "/a/oleg.png"}, {"text", "Класс"}, {"storyId", "s7"}};
        const QString title = QStringLiteral("Новый комментарий к вашей истории");
        QTest::newRow("comment") << full << true
                                 << QStringList{"storyc:s7", title, "💬 Олег: Класс", "/a/oleg.png", "Олег", "u-oleg"};
        QTest::newRow("comments off") << full << false << QStringList();
        QJsonObject own = full;
        // A comment by the user on their own story gives no balloon even with comments switched
        // on.
        own["userId"] = kMe;
        QTest::newRow("own comment") << own << true << QStringList();
        QJsonObject anonymous = full;
        // Without a userId the result is nothing, although a display name is still there to show.
        anonymous.remove("userId");
        QTest::newRow("no sender") << anonymous << true << QStringList();
        QJsonObject userName = full;
        userName.remove("displayName");
        QTest::newRow("user name when no display name")
            << userName << true << QStringList{"storyc:s7", title, "💬 oleg: Класс", "/a/oleg.png", "oleg", "u-oleg"};
        QJsonObject saved = full;
        // The comment still carries the display name "Олег"; the name saved for this id in
        // storyComment() must replace it in both the text and the name.
        saved["userId"] = "u-saved";
        QTest::newRow("saved contact name wins")
            << saved << true
            << QStringList{"storyc:s7", title, "💬 Дядя Олег: Класс", "/a/oleg.png", "Дядя Олег", "u-saved"};
    }

    void storyComment()
    {
        QFETCH(QJsonObject, comment);
        QFETCH(bool, commentsOn);
        QFETCH(QStringList, balloon);
        // "u-oleg" is mapped to an empty name on purpose: the rows using that id expect "Олег" or
        // "oleg", so an empty saved name must not win over what the comment carries.
        const QHash<QString, QString> names{
            {QStringLiteral("u-saved"), QStringLiteral("Дядя Олег")}, {QStringLiteral("u-oleg"), QString()}};
        // The comment sits under a "comment" member of the first array element, whereas
        // forStoryNotice() takes its fields directly from that element.
        const NotifyDecision d = NotifyDecision::forStoryComment(
            QJsonArray{QJsonObject{{QStringLiteral("comment"), comment}}}, kMe, names, commentsOn);
        // An empty expected list stands for no balloon, and the return keeps the remaining checks
        // from running on such a row.
        if (balloon.isEmpty()) {
            QCOMPARE(d.outcome, Outcome::Nothing);
            return;
        }
        QCOMPARE(d.outcome, Outcome::Balloon);
        // The title is compared without reading(), so this fixed phrase must carry no isolate
        // marks; the text holds a name and a comment from outside and does carry them.
        QCOMPARE((QStringList{d.target, d.title, reading(d.text), d.avatarUrl, d.name, d.colorKey}), balloon);
        QVERIFY(d.ring.isEmpty());
    }

    void storyNotice()
    {
        // The target is "story:" followed by the author's id, which differs from the "storyc:"
        // plus story id used for comments.
        NotifyDecision d = NotifyDecision::forStoryNotice(QJsonArray{QJsonObject{
            {"authorId", "u-anna"}, {"name", "Анна"}, {"avatarUrl", "/a/anna.png"}, {"text", "новая история"}}});
        QCOMPARE(d.outcome, Outcome::Balloon);
        QCOMPARE((QStringList{d.target, reading(d.title), reading(d.text), d.avatarUrl, d.name, d.colorKey, d.ring}),
            (QStringList{
                "story:u-anna", "Анна", "📸 новая история", "/a/anna.png", "Анна", "u-anna", ""}));

        // Missing members and a payload that is no object give empty parts, not a crash.
        d = NotifyDecision::forStoryNotice(QJsonArray{QStringLiteral("junk")});
        QCOMPARE(d.outcome, Outcome::Balloon);
        QCOMPARE(d.target, QStringLiteral("story:"));
        QVERIFY(d.title.isEmpty());
        // Compared without reading(), so an empty text must add no pair of isolate marks after the
        // camera.
        QCOMPARE(d.text, QStringLiteral("📸 "));
        d = NotifyDecision::forStoryNotice(QJsonArray());
        QCOMPARE(d.target, QStringLiteral("story:"));
    }

    // Names and messages are each an isolated run (U+2068 ... U+2069): an
    // override or an isolate left open in one part ends with it and never
    // reorders the ": " and the message after a name. A closing mark with
    // no opening one is dropped, since it would end the isolate early.
    void outsideTextIsolated()
    {
        const QString fsi(QChar(0x2068));
        const QString pdi(QChar(0x2069));
        // The content opens an override (U+202E) and an isolate (U+2067) and closes neither.
        const Message m = ::message(QStringLiteral("файл \u202Eexe.txt \u2067ещё"), QStringLiteral("u-oleg"));
        Chat chat = chatOf(QStringLiteral("group"), m, false);
        chat.name = QStringLiteral("\u202DДача");
        // This name has a closing mark with no opening one, the case where a character must be
        // dropped from the shown text.
        chat.members[QStringLiteral("u-oleg")].displayName = QStringLiteral("\u202EОлег\u2069");
        // Apart from myId the context keeps its defaults. The checks below rely on those defaults
        // allowing a balloon that shows the message text.
        NotifyDecision::Context ctx;
        ctx.myId = kMe;
        NotifyDecision d = NotifyDecision::forMessage(chat, m, ctx);
        QCOMPARE(d.outcome, Outcome::Balloon);
        QCOMPARE(d.title, fsi + QStringLiteral("\u202DДача") + pdi);
        // The stray U+2069 is gone from the name. Two closing marks end the message: the first
        // closes the U+2067 left open inside it, the second the isolate wrapped around it. The
        // override needs no mark of its own, since it ends with the isolate.
        QCOMPARE(d.text,
            fsi + QStringLiteral("\u202EОлег") + pdi + QStringLiteral(": ") + fsi
                + QStringLiteral("файл \u202Eexe.txt \u2067ещё") + pdi + pdi);
        QCOMPARE(d.name, QStringLiteral("\u202EОлег\u2069")); // initials come from the name as written

        d = NotifyDecision::forStoryComment(QJsonArray{QJsonObject{{"comment",
                                                QJsonObject{{"userId", "u-oleg"}, {"displayName", "\u2067Олег"},
                                                    {"text", "\u202Eтекст"}, {"storyId", "s1"}}}}},
            kMe, {}, true);
        // Here the name opens the isolate, so the doubled closing mark follows the name, and the
        // comment with its lone override gets one.
        QCOMPARE(d.text,
            QStringLiteral("💬 ") + fsi + QStringLiteral("\u2067Олег") + pdi + pdi + QStringLiteral(": ") + fsi
                + QStringLiteral("\u202Eтекст") + pdi);
        d = NotifyDecision::forStoryNotice(
            QJsonArray{QJsonObject{{"authorId", "u-anna"}, {"name", "\u202EАнна"}, {"text", "\u202Dистория"}}});
        QCOMPARE(d.title, fsi + QStringLiteral("\u202EАнна") + pdi);
        QCOMPARE(d.text, QStringLiteral("📸 ") + fsi + QStringLiteral("\u202Dистория") + pdi);
        // The name field is kept as received, without wrapping, while the title built from the
        // same name is wrapped.
        QCOMPARE(d.name, QStringLiteral("\u202EАнна"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed; code that needs a GUI
// application could not be tested here. The .moc include after it is required because a Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNotifyDecision)
#include "test_notifydecision.moc"
