// Send effects in the conversation pane against the test service and its
// hub: which arriving or loaded messages play their effect over the window
// (seen through the effect player's overlay), at which bubble, what the
// account's list of shown effects holds afterwards, that nothing replays,
// that two accounts keep their own lists; with pictures of a play in both
// themes.

#include "chat/ChatPane.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "stickers/SendEffects.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace paneworld;

namespace {

// A message that comes in over the hub (and is kept by the service, so that
// a chat opened later loads it too).
struct Arrival {
    QString id;
    QString chat;
    QString sender;
    QString effect;
    int ageMinutes = 0; // how long before now it was sent
};

// One row of the table. The pane shows `openFirst` while the messages come
// in (and, with `ownEffect`, the user sends a text with that effect from
// there first); then `thenOpen` is opened when set.
struct Case {
    const char *name;
    QString openFirst;
    QString ownEffect;
    QList<Arrival> arrivals;
    QStringList seenBefore; // the account's list beforehand, oldest first
    QString thenOpen;
    bool animations = true;
    QString playedAt; // the message whose bubble the effect leaves; "own" for the sent one; empty: nothing
    QString playedKey;
    QStringList recorded;   // in the list afterwards
    QStringList unrecorded; // not in the list afterwards
};

QStringList filler(int n)
{
    QStringList ids;
    for (int i = 1; i <= n; ++i)
        ids << QStringLiteral("old-%1").arg(i);
    return ids;
}

const QList<Case> &cases()
{
    static const QList<Case> table{
        {"own echo plays and is not recorded", kDirect, "🎉", {}, {}, {}, true, "own", "🎉", {}, {}},
        {"another's in the open chat plays and is recorded", kDirect, {}, {{"x1", kDirect, kAnna, "🔥", 0}}, {}, {},
            true, "x1", "🔥", {"x1"}, {}},
        {"another's in the open group plays", kGroup, {}, {{"x1", kGroup, kOleg, "👍", 0}}, {}, {}, true, "x1", "👍",
            {"x1"}, {}},
        {"a key with a variation selector finds its row", kDirect, {}, {{"x1", kDirect, kAnna, "❤", 0}}, {}, {},
            true, "x1", "❤", {"x1"}, {}},
        {"an unknown effect in the open chat plays nothing", kDirect, {}, {{"x1", kDirect, kAnna, "🙂", 0}}, {}, {},
            true, {}, {}, {}, {"x1"}},
        {"a closed chat plays once it is opened", kGroup, {}, {{"x1", kDirect, kAnna, "❤️", 1}}, {}, kDirect, true,
            "x1", "❤️", {"x1"}, {}},
        {"23 hours old still plays", kGroup, {}, {{"x1", kDirect, kAnna, "🎉", 23 * 60}}, {}, kDirect, true, "x1",
            "🎉", {"x1"}, {}},
        {"25 hours old plays nothing", kGroup, {}, {{"x1", kDirect, kAnna, "🎉", 25 * 60}}, {}, kDirect, true, {}, {},
            {}, {"x1"}},
        {"a newest effect already seen stops the walk", kGroup, {},
            {{"x-old", kDirect, kAnna, "👍", 30}, {"x-new", kDirect, kAnna, "🔥", 10}}, {"x-new"}, kDirect, true, {},
            {}, {"x-new"}, {"x-old"}},
        {"the newest of two unseen plays alone", kGroup, {},
            {{"x-old", kDirect, kAnna, "👍", 30}, {"x-new", kDirect, kAnna, "🔥", 10}}, {}, kDirect, true, "x-new",
            "🔥", {"x-new"}, {"x-old"}},
        {"own newer messages are skipped", kGroup, {},
            {{"x1", kDirect, kAnna, "🎉", 20}, {"x2", kDirect, kMe, "🔥", 10}, {"x3", kDirect, kMe, {}, 5}}, {},
            kDirect, true, "x1", "🎉", {"x1"}, {"x2"}},
        {"unknown newer effects are skipped", kGroup, {},
            {{"x1", kDirect, kAnna, "👍", 20}, {"x2", kDirect, kAnna, "🙂", 10}}, {}, kDirect, true, "x1", "👍",
            {"x1"}, {"x2"}},
        {"the 301st id drops the oldest", kDirect, {}, {{"x1", kDirect, kAnna, "🔥", 0}}, filler(300), {}, true, "x1",
            "🔥", {"x1", "old-2", "old-300"}, {"old-1"}},
        {"animations off draw nothing but record", kDirect, {}, {{"x1", kDirect, kAnna, "🔥", 0}}, {}, {}, false, {},
            {}, {"x1"}, {}},
    };
    return table;
}

QString isoAgo(int minutes)
{
    return QDateTime::currentDateTimeUtc().addSecs(-60LL * minutes).toString(Qt::ISODateWithMs);
}

QString seenKey(const QString &user) { return QStringLiteral("effectSeen/") + user; }

// The demo data moved to the real clock by whole minutes, as the demo script
// moves them, so that its "50 minutes ago" is fifty minutes ago.
QJsonValue moved(const QJsonValue &v, qint64 shiftSecs)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z$"));
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue &x : v.toArray())
            out.append(moved(x, shiftSecs));
        return out;
    }
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = moved(it.value(), shiftSecs);
        return o;
    }
    if (v.isString() && stamp.match(v.toString()).hasMatch()) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs).addSecs(shiftSecs);
        return t.toUTC().toString(Qt::ISODateWithMs);
    }
    return v;
}

QJsonObject demoNow()
{
    QFile f(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject demo = QJsonDocument::fromJson(f.readAll()).object();
    const QDateTime made = QDateTime::fromString(demo.value("demoNow").toString(), Qt::ISODateWithMs);
    if (!made.isValid())
        return {};
    const qint64 shift = made.secsTo(QDateTime::currentDateTimeUtc()) / 60 * 60;
    return moved(demo, shift).toObject();
}

QStringList seenList(const QString &user) { return QSettings().value(seenKey(user)).toStringList(); }

} // namespace

class TestPaneEffects : public QObject, PaneRig {
    Q_OBJECT

    Hub *hub = nullptr;
    qint64 clockMs = 0; // what the effect player reads as now

    // True once no play the pane delayed is still to come.
    bool noPlayPending() const
    {
        for (const QTimer *t : pane->findChildren<QTimer *>(QStringLiteral("effectDelay")))
            if (t->isActive())
                return false;
        return true;
    }

    const sendfx::Player *player() const { return sendfx::playerOver(pane); }

    bool playing() const
    {
        const sendfx::Player *p = player();
        return p && !p->bits.isEmpty();
    }

    // Ends what the overlay plays, as its clock running past the end would.
    [[nodiscard]] bool retire()
    {
        clockMs += 60000;
        sendfx::tickNow(pane);
        [&] {
            QVERIFY(!playing());
            QVERIFY(!sendfx::layerOver(pane)->isVisible());
        }();
        return !QTest::currentTestFailed();
    }

    // Waits until the pane has played, or decided not to play, all it will.
    [[nodiscard]] bool settled()
    {
        [&] {
            QVERIFY(hubwaits::sync(hub, th));
            ServiceLogin::settle();
            QTRY_VERIFY_WITH_TIMEOUT(noPlayPending(), 10000);
        }();
        return !QTest::currentTestFailed();
    }

    [[nodiscard]] bool openLoaded(const QString &key)
    {
        [&] {
            openAndLoad(pane, key);
            QTRY_VERIFY_WITH_TIMEOUT(!pane->view->shown.isEmpty(), 10000);
        }();
        return !QTest::currentTestFailed();
    }

    // The service keeps the message and the hub brings it.
    [[nodiscard]] bool arrive(const Arrival &a)
    {
        QJsonObject m{{"id", a.id}, {"chatId", a.chat}, {"senderId", a.sender}, {"senderUsername", a.sender.mid(2)},
            {"content", QStringLiteral("с эффектом %1").arg(a.id)}, {"sentAt", isoAgo(a.ageMinutes)}};
        if (!a.effect.isEmpty())
            m.insert("effect", a.effect);
        QJsonArray all = service.data().value("messages").toArray();
        all.append(m);
        service.data().insert("messages", all);
        return th->push(QStringLiteral("ReceiveMessage"), {m}) == 1;
    }

    // The overlay runs the effect of key, from the message's bubble.
    [[nodiscard]] bool playedFrom(const QString &messageId, const QString &key)
    {
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(playing(), 10000);
            const sendfx::Player *p = player();
            QCOMPARE(p->startMs, clockMs);
            QVERIFY(!p->glyph.isNull());
            QCOMPARE(p->glyph, sendfx::glyph(sendfx::of(key)->key));
            QVERIFY(sendfx::layerOver(pane)->isVisible());
            QVERIFY2(pane->view->itemFor(messageId), "the bubble is laid out");
            // The bubble's centre, kept off the window's edges as the player
            // keeps every origin.
            const QPointF centre = window->mapFromGlobal(pane->view->bubbleCenterGlobal(messageId));
            const QSizeF size = window->size();
            const QPointF expected(std::clamp(centre.x(), 0.08 * size.width(), 0.92 * size.width()),
                std::clamp(centre.y(), 0.08 * size.height(), 0.92 * size.height()));
            QCOMPARE(p->origin, expected);
        }();
        return !QTest::currentTestFailed();
    }

    // The whole pane world again, the store emptied and its chats loaded,
    // a new window, and no account's list of shown effects.
    [[nodiscard]] bool fresh()
    {
        window.reset();
        service.clearFaults();
        service.seed(world());
        store->clear();
        store->loadChats();
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(store->chat(kDirect) && store->chat(kGroup), 10000);
            QVERIFY(freshPane());
        }();
        QSettings().remove(QStringLiteral("effectSeen"));
        QSettings().setValue("animations", true);
        return !QTest::currentTestFailed();
    }

    // Signs in as user the way the window switches accounts: the hub
    // stops, the pane and the store empty, then the new account's chats.
    [[nodiscard]] bool switchTo(const QString &user)
    {
        hub->stop();
        pane->open(QString());
        pane->forgetAccount();
        store->clear();
        ServiceLogin::signIn(service, user);
        [&] {
            QVERIFY(hubwaits::live(hub));
            store->loadChats();
            QTRY_VERIFY_WITH_TIMEOUT(store->chat(kGroup), 10000);
        }();
        return !QTest::currentTestFailed();
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, world(), th, live, kGroup));
        store = Store::get();
        hub = Hub::get();
        clockMs = QDateTime::currentMSecsSinceEpoch();
        sendfx::setClock([this] { return clockMs; });
    }

    void init()
    {
        Theme::get()->setDark(false);
        QVERIFY(hubwaits::live(hub));
        QVERIFY(fresh());
    }

    void cleanup()
    {
        window.reset();
        QSettings().setValue("animations", true);
        ServiceLogin::settle();
    }

    void cleanupTestCase() { sendfx::setClock({}); }

    void effects_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < cases().size(); ++i)
            QTest::newRow(cases().at(i).name) << i;
    }

    void effects()
    {
        QFETCH(int, row);
        const Case &c = cases().at(row);
        if (!c.seenBefore.isEmpty())
            QSettings().setValue(seenKey(kMe), c.seenBefore);
        QSettings().setValue("animations", c.animations);
        QVERIFY(openLoaded(c.openFirst));
        QVERIFY(settled());
        QVERIFY2(!playing(), "opening the chat played nothing of its own");

        QString own;
        if (!c.ownEffect.isEmpty()) {
            const int echoed = live->echoed;
            store->send(c.openFirst, QStringLiteral("ура"), false, c.ownEffect);
            QTRY_COMPARE_WITH_TIMEOUT(live->echoed, echoed + 1, 10000);
            QVERIFY(settled());
            for (const Message &m : store->messages(c.openFirst))
                if (m.senderId == kMe && m.effect == c.ownEffect && !m.pending)
                    own = m.id;
            QVERIFY(!own.isEmpty());
        }
        for (const Arrival &a : c.arrivals)
            QVERIFY(arrive(a));
        QVERIFY(settled());
        if (!c.thenOpen.isEmpty()) {
            // Nothing of a chat that is not open plays or is remembered yet.
            QVERIFY(!playing());
            for (const QString &id : c.recorded)
                QVERIFY2(c.seenBefore.contains(id) || !seenList(kMe).contains(id), qPrintable(id));
            QVERIFY(openLoaded(c.thenOpen));
            QVERIFY(settled());
        }

        if (c.playedAt.isEmpty()) {
            QVERIFY(!playing());
            if (!c.animations)
                QVERIFY2(!sendfx::layerOver(pane), "the overlay was never made");
        } else {
            QVERIFY(playedFrom(c.playedAt == u"own" ? own : c.playedAt, c.playedKey));
        }
        const QStringList seen = seenList(kMe);
        QVERIFY(seen.size() <= 300);
        for (const QString &id : c.recorded)
            QVERIFY2(seen.contains(id), qPrintable(id));
        for (const QString &id : c.unrecorded)
            QVERIFY2(!seen.contains(id), qPrintable(id));
        if (!own.isEmpty())
            QVERIFY2(!seen.contains(own), "the user's own effect is not remembered");
        QCOMPARE(seen.count(c.playedAt), c.playedAt.isEmpty() || c.playedAt == u"own" ? 0 : 1);

        // Nothing plays twice: not on the next change of the chat, nor when
        // it is opened again.
        if (playing())
            QVERIFY(retire());
        QSettings().setValue("animations", true);
        const QString shownKey = pane->openChatId;
        QVERIFY(arrive({"later", shownKey, kAnna, {}, 0}));
        QVERIFY(settled());
        QVERIFY2(!playing(), "a later change of the chat replays nothing");
        QVERIFY(openLoaded(kSaved));
        QVERIFY(openLoaded(shownKey));
        QVERIFY(settled());
        QVERIFY2(!playing(), "opening the chat again replays nothing");
    }

    // A chat opened while its messages are still on the way looks for an
    // unseen effect once they are in.
    void openedBeforeItsMessagesLoad()
    {
        service.data().insert("messages", QJsonArray{});
        QVERIFY(arrive({"x1", kDirect, kAnna, "🎉", 2}));
        QVERIFY(settled());
        service.hold("GET", QStringLiteral("/api/chats/{id}/messages"), 1);
        pane->open(kDirect);
        QTRY_VERIFY_WITH_TIMEOUT(service.held() > 0, 10000);
        QVERIFY(pane->effectCheckedChat.isEmpty());
        service.release();
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(kDirect), 10000);
        QVERIFY(settled());
        QVERIFY(playedFrom("x1", "🎉"));
        QCOMPARE(pane->effectCheckedChat, kDirect);
    }

    // A chat whose messages the store already holds from an earlier visit
    // plays what came in while another chat was open once it is opened.
    void chatVisitedBeforePlaysOnReturn()
    {
        QVERIFY(openLoaded(kDirect));
        QVERIFY(openLoaded(kGroup));
        QVERIFY(settled());
        QVERIFY(arrive({"x1", kDirect, kAnna, "🔥", 0}));
        QVERIFY(settled());
        QVERIFY(store->messages(kDirect).last().id == u"x1");
        QVERIFY(!playing());
        QVERIFY(seenList(kMe).isEmpty());
        QVERIFY(openLoaded(kDirect));
        QVERIFY(settled());
        QVERIFY(playedFrom("x1", "🔥"));
        QCOMPARE(seenList(kMe), QStringList{"x1"});
    }

    // A pane that is hidden when the delay runs out draws nothing; the
    // arrived effect is remembered all the same.
    void hiddenPaneDrawsNothing()
    {
        QVERIFY(openLoaded(kDirect));
        QVERIFY(settled());
        QSignalSpy arrived(store, &Store::effectArrived);
        pane->hide();
        QVERIFY(arrive({"x1", kDirect, kAnna, "🔥", 0}));
        QVERIFY(settled());
        QCOMPARE(arrived.size(), 1);
        QVERIFY(seenList(kMe).contains("x1"));
        QVERIFY(!playing());
    }

    // The list of shown effects belongs to the account: another account
    // sees the same effect once for itself, and neither list changes the
    // other.
    void accountsKeepTheirOwnLists()
    {
        QVERIFY(arrive({"x1", kGroup, kAnna, "🎉", 3}));
        QVERIFY(settled());
        QVERIFY(openLoaded(kGroup));
        QVERIFY(settled());
        QVERIFY(playedFrom("x1", "🎉"));
        QVERIFY(retire());
        QCOMPARE(seenList(kMe), QStringList{"x1"});

        // Oleg signs in on the same installation.
        QVERIFY(switchTo(kOleg));
        QCOMPARE(store->me(), kOleg);
        QVERIFY(openLoaded(kGroup));
        QVERIFY(settled());
        QVERIFY(playedFrom("x1", "🎉"));
        QVERIFY(retire());
        QCOMPARE(seenList(kOleg), QStringList{"x1"});
        QCOMPARE(seenList(kMe), QStringList{"x1"});

        // Back to the first account: its list still holds the effect.
        QVERIFY(switchTo(kMe));
        QVERIFY(openLoaded(kSaved));
        QVERIFY(openLoaded(kGroup));
        QVERIFY(settled());
        QVERIFY(!playing());
        QCOMPARE(seenList(kMe), QStringList{"x1"});
    }

    void pictures_data() { addThemeRows(); }

    // A play in the pane a little after its start, in both themes.
    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == u"dark");
        QVERIFY(openLoaded(kDirect));
        QVERIFY(settled());
        QVERIFY(arrive({"x1", kDirect, kAnna, "🎉", 0}));
        QVERIFY(settled());
        QVERIFY(playedFrom("x1", "🎉"));
        clockMs += 450; // the bits have spread and the central picture is up
        sendfx::tickNow(pane);
        QVERIFY(playing());
        QVERIFY(!shot(window.get(), "play-" + mode).isEmpty());
        QVERIFY(retire());
    }
    // The demo's chats whose newest effect from someone else is recent play
    // it when opened; an older one (two days) plays nothing. Last: the demo
    // data stay in the service.
    void demoChatsPlayTheirEffects_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("effect"); // empty: nothing plays
        QTest::newRow("Мария, 50 минут назад") << "d-maria" << "👍";
        QTest::newRow("мама, под голосовым") << "d-mom" << "❤️";
        QTest::newRow("отдел разработки, под опросом") << "g-work" << "🚀";
        QTest::newRow("Наталья, два дня назад") << "d-natalia" << QString();
    }

    void demoChatsPlayTheirEffects()
    {
        QFETCH(QString, chat);
        QFETCH(QString, effect);
        const QJsonObject demo = demoNow();
        QVERIFY(!demo.isEmpty());
        QCOMPARE(demo.value("users").toArray().first().toObject().value("id").toString(), kMe);
        window.reset();
        service.seed(demo);
        store->clear();
        store->loadChats();
        QTRY_VERIFY_WITH_TIMEOUT(store->chat(chat), 10000);
        QVERIFY(freshPane());
        QVERIFY(openLoaded(chat));
        QVERIFY(settled());
        QString id;
        for (const Message &m : store->messages(chat))
            if (!m.effect.isEmpty() && m.senderId != kMe)
                id = m.id;
        QVERIFY2(!id.isEmpty(), "the chat holds an effect from someone else");
        if (effect.isEmpty()) {
            QVERIFY(!playing());
            QVERIFY(seenList(kMe).isEmpty());
        } else {
            QVERIFY(playedFrom(id, effect));
            QCOMPARE(seenList(kMe), QStringList{id});
        }
    }
};

TARV_GUI_TEST_MAIN(TestPaneEffects)

#include "test_paneeffects.moc"
