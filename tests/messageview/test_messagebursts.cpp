// Reaction bursts of the message view against the test service (fixture
// messageview.json; Дина is added as a VIP member of the chat of blocks and
// of the channel with comments). The view's clock, and with it the time
// since the last scroll, and the animator's clock are the test's, so every
// decision is taken at a known moment. What the bursts record is read from
// the settings file; the spray from the effect layer over the window.

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"
#include "stickers/ReactionEffects.h"
#include "stickers/SendEffects.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "FixtureChats.h"

#include <QJsonArray>
#include <QScrollBar>
#include <QSettings>
#include <QtTest>

namespace {

using namespace fixture;

constexpr qint64 kNow = BoundView::kNow;
const QString kDina = QStringLiteral("u-dina");
const QString kOld = QStringLiteral("b-vip-old"); // between the polls and the cards, Анна's and Дина's 🎉 on it
const QString kSeen = QStringLiteral("reactionSeen");
const QString kSquare = QStringLiteral("/demo/mv-square.png");
const QRectF kChip(100, 300, 60, 26);

QString keyOf(const QString &id, const QString &value) { return id + QChar(1) + value; }

QStringList seenStored() { return QSettings().value(kSeen).toStringList(); }

Reaction reaction(const QString &value, const QStringList &users, bool vip = false, bool paid = false)
{
    Reaction r;
    r.emoji = value;
    r.userIds = users;
    r.vip = vip;
    r.paid = paid;
    return r;
}

Message message(const QString &id)
{
    Message m;
    m.id = id;
    return m;
}

// Makes Дина a VIP member of the chat in the service's data.
void addVipMember(QJsonObject &data, const QString &chatId)
{
    QJsonArray chats = data.value(QStringLiteral("chats")).toArray();
    for (qsizetype i = 0; i < chats.size(); ++i) {
        QJsonObject c = chats.at(i).toObject();
        if (c.value(QStringLiteral("id")).toString() != chatId)
            continue;
        QJsonArray members = c.value(QStringLiteral("members")).toArray();
        members.append(QJsonObject{{"id", kDina}, {"displayName", "Дина"}, {"username", "dina"},
            {"vipExpiresAt", "2099-01-01T00:00:00Z"}, {"vipRingColors", "#FFD700,#FF8C00"}});
        c.insert(QStringLiteral("members"), members);
        chats.replace(i, c);
    }
    data.insert(QStringLiteral("chats"), chats);
}

} // namespace

class TestMessageBursts : public QObject {
    Q_OBJECT

    BoundView bound;
    MessageView *view = nullptr;
    ReactionEffects *effects = nullptr;
    qint64 t = 100000;        // the view's and the animator's clock
    qint64 sprayClock = 1000; // the effect layer's clock
    int fresh = 0;

    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // A message id no test used before.
    QString freshId() { return QStringLiteral("fresh-%1").arg(++fresh); }

    // The list stood still long enough.
    void still() { t += 1000; }

    // Waits for the write of the keys played so far.
    void written(const QString &key) { QTRY_VERIFY2(seenStored().contains(key), qPrintable(key)); }

    // Rebinds the view to the chat: the keys handled while showing it go.
    void reopen(const QString &key)
    {
        view->setChat(key == kChannel ? kBlocks : kChannel);
        view->setChat(key);
        settleBuilds();
        QVERIFY(view->burstKeys.isEmpty());
        still();
    }

    // The reaction chip of the message's row, in viewport coordinates.
    QRectF chipOf(const QString &id)
    {
        QRectF out;
        [&] {
            settleBuilds();
            view->layoutAll();
            double top = 0;
            const MessageView::Item *r = view->itemFor(id, &top);
            QVERIFY(r);
            for (const MessageView::Hit &h : r->hits) {
                if (h.kind == 4) {
                    out = h.rect.translated(0, top);
                    return;
                }
            }
            QFAIL("no reaction chip");
            }();
        return out;
    }
    // Scrolls so that the message's chip has its top at viewport y.
    QRectF chipAt(const QString &id, double y)
    {
        const QRectF now = chipOf(id);
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->value() + int(now.top() - y));
        return chipOf(id);
    }

    const sendfx::Player *spray() const { return sendfx::playerOver(view); }
    bool sprayedNow() const { return spray() && spray()->startMs == sprayClock; }

private slots:
    void initTestCase()
    {
        QVERIFY(bound.service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/messageview.json")));
        QJsonObject &data = bound.service.data();
        addVipMember(data, kBlocks);
        addVipMember(data, kChannel);
        QJsonArray messages = data.value(QStringLiteral("messages")).toArray();
        QJsonObject old = BoundView::message(kOld, kBlocks, kAnna, "Между опросами и карточками", kNow - 13860000);
        old.insert(QStringLiteral("reactions"),
            QJsonArray{QJsonObject{{"emoji", "🎉"}, {"userIds", QJsonArray{kAnna, kDina}}}});
        messages.append(old);
        data.insert(QStringLiteral("messages"), messages);
        QSettings().remove(kSeen);
        QVERIFY(bound.startSeeded(QSize(800, 600)));
        view = bound.view.get();
        effects = view->effects;
        Theme::get()->setMode(QStringLiteral("light"));
        view->setClock([this] { return t; });
        effects->setClock([this] { return t; });
        sendfx::setClock([this] { return sprayClock; });
        QVERIFY(BoundView::load(kThread));
        QVERIFY(bound.open(kBlocks));
        // Polls and cards arrive after the first layout; rows must not move
        // under the tests.
        settleBuilds();
        view->layoutAll();
        Resolver *resolver = Resolver::get();
        for (const char *poll : {"poll-single", "poll-multi", "poll-voted", "poll-mine"})
            QTRY_VERIFY_WITH_TIMEOUT(!resolver->poll(QString::fromLatin1(poll)).isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(resolver->links.contains(QStringLiteral("https://example.org/article")), 10000);
        settleBuilds();
        QVERIFY(Store::get()->chat(kBlocks)->members.value(kDina).vipRingColors.size() > 0);
    }

    void init()
    {
        // Sprays an earlier test queued land before this test's clock.
        QCoreApplication::processEvents();
        if (view->chatKey != kBlocks)
            view->setChat(kBlocks);
        settleBuilds();
        prefs::setFlag("animations", true);
        Store::get()->profile.vipRingColors.clear();
        ++sprayClock;
    }

    // ---------------------------------------------------------------- decisions

    void qualification_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<bool>("ownRing");
        QTest::addColumn<bool>("bursts");
        const QString me = BoundView::kMe;
        QTest::newRow("others, none VIP")
            << kBlocks << QStringList{kAnna, "u-boris", "u-vera"} << false << false << false;
        QTest::newRow("VIP flag, nobody") << kBlocks << QStringList{} << true << false << true;
        QTest::newRow("VIP member") << kBlocks << QStringList{kAnna, kDina} << false << false << true;
        QTest::newRow("VIP elsewhere only") << kEmpty << QStringList{kDina} << false << false << false;
        QTest::newRow("own, no ring") << kBlocks << QStringList{me} << false << false << false;
        QTest::newRow("own with ring") << kEmpty << QStringList{me} << false << true << true;
        QTest::newRow("comment thread, VIP of its channel") << kThread << QStringList{kDina} << false << false << true;
    }
    void qualification()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, users);
        QFETCH(bool, vip);
        QFETCH(bool, ownRing);
        QFETCH(bool, bursts);
        if (key != view->chatKey) {
            QVERIFY(BoundView::load(key));
            view->setChat(key);
            settleBuilds();
        }
        if (ownRing)
            Store::get()->profile.vipRingColors = QStringLiteral("#FFD700");
        const Message m = message(freshId());
        const Reaction r = reaction(QStringLiteral("🔥"), users, vip);
        const QString k = keyOf(m.id, r.emoji);
        const int before = int(effects->runs.size());
        still();
        const std::optional<double> scale = view->burstFor(m, r, kChip);
        QCOMPARE(scale.has_value(), bursts);
        QCOMPARE(effects->running(k), bursts);
        QCOMPARE(int(effects->runs.size()), before + (bursts ? 1 : 0));
        QCOMPARE(view->burstKeys.contains(k), bursts);
        if (bursts) {
            QCOMPARE(*scale, 1.0);
            written(k);
            QTRY_VERIFY(sprayedNow());
        } else {
            QCoreApplication::processEvents();
            QVERIFY(!seenStored().contains(k));
            QVERIFY(!sprayedNow());
        }
    }

    void burstsOnceEver()
    {
        const Message m = message(freshId());
        const Reaction r = reaction(QStringLiteral("👍"), {kDina});
        const QString k = keyOf(m.id, r.emoji);
        const int before = int(effects->runs.size());
        still();
        QVERIFY(view->burstFor(m, r, kChip));
        // While it runs the chip follows the burst; its run moves with the chip.
        t += 1767; // the chip's bump at its height
        QCOMPARE(view->burstFor(m, r, kChip.translated(0, -40)).value_or(0), 1.3);
        QCOMPARE(effects->runs.last().center, kChip.translated(0, -40).center());
        QCOMPARE(int(effects->runs.size()), before + 1);
        // Once the run is over and gone, the chip is drawn plain.
        t += 1000;
        view->viewport()->repaint();
        QVERIFY(!effects->running(k));
        QVERIFY(!view->burstFor(m, r, kChip));
        written(k);
        reopen(kBlocks);
        still();
        QVERIFY(!view->burstFor(m, r, kChip));
        // A new process reads the keys from the settings.
        MessageView::forgetSeenBursts();
        reopen(kBlocks);
        QVERIFY(!view->burstFor(m, r, kChip));
        QVERIFY(!effects->running(k));
    }

    // What a tick of a run repaints holds its chip at the scale of the
    // moment and as the last frame drew it: the pop shows whole and leaves
    // nothing behind as it shrinks.
    void popIsRepainted()
    {
        const Message m = message(freshId());
        const Reaction r = reaction(QStringLiteral("👍"), {kDina});
        const QString k = keyOf(m.id, r.emoji);
        const QRectF chip = kChip.translated(0, 100);
        still();
        QVERIFY(view->burstFor(m, r, chip));
        auto popped = [&] {
            const double s = effects->chipScale(k).value_or(1);
            const QPointF c = chip.center();
            return QRectF(
                c.x() - chip.width() * s / 2, c.y() - chip.height() * s / 2, chip.width() * s, chip.height() * s);
        };
        const qint64 start = t;
        int popping = 0;
        while (effects->running(k) && t < start + 2000) {
            const QRectF drawn = popped();
            view->viewport()->repaint();
            t += 16;
            const QRectF now = popped();
            if (now == chip && drawn == chip)
                continue;
            ++popping;
            const QRect reach = effects->reach();
            QVERIFY2(QRectF(reach).contains(now.united(drawn)),
                qPrintable(QStringLiteral("%1 ms: chip (%2,%3 %4x%5), repainted (%6,%7 %8x%9)")
                               .arg(t - start)
                               .arg(now.x())
                               .arg(now.y())
                               .arg(now.width())
                               .arg(now.height())
                               .arg(reach.x())
                               .arg(reach.y())
                               .arg(reach.width())
                               .arg(reach.height())));
        }
        QVERIFY(popping > 10);
        effects->runs.clear();
    }

    void scrollingIntoView()
    {
        // Nothing while the list moves or while the chip is cut by the
        // viewport's edge; the burst once the chip has stood wholly inside
        // for 300 ms.
        const QString k = keyOf(kOld, QStringLiteral("🎉"));
        QVERIFY(!seenStored().contains(k));
        QVERIFY(!effects->running(k));
        const double H = view->viewport()->height();
        const QRectF cut = chipAt(kOld, H - 10);
        QVERIFY(cut.bottom() > H && cut.top() < H);
        t += 5000;
        view->viewport()->repaint();
        QVERIFY(!effects->running(k));
        QVERIFY(!view->burstKeys.contains(k));

        const QRectF inside = chipAt(kOld, 250);
        QVERIFY(qAbs(inside.top() - 250) < 1);
        view->viewport()->repaint();
        QVERIFY(!effects->running(k));
        t += 299;
        view->viewport()->repaint();
        QVERIFY(!effects->running(k));
        t += 1;
        view->viewport()->repaint();
        QVERIFY(effects->running(k));
        QCOMPARE(effects->runs.last().center, inside.center());
        written(k);
    }

    void animationsOff()
    {
        // The key is recorded, so turning animations on later plays nothing.
        prefs::setFlag("animations", false);
        const Message m = message(freshId());
        const Reaction r = reaction(QStringLiteral("🎉"), {}, true);
        const QString k = keyOf(m.id, r.emoji);
        still();
        QVERIFY(!view->burstFor(m, r, kChip));
        QVERIFY(!effects->running(k));
        written(k);
        QVERIFY(!sprayedNow());
        prefs::setFlag("animations", true);
        reopen(kBlocks);
        still();
        QVERIFY(!view->burstFor(m, r, kChip));
        QVERIFY(!effects->running(k));
    }

    void keepsSixHundred()
    {
        // 600 keys stored; the 601st pushes the oldest out, which may then
        // play again.
        QStringList keys;
        for (int i = 0; i < 600; ++i)
            keys << keyOf(QStringLiteral("old-%1").arg(i), QStringLiteral("🎉"));
        QSettings().setValue(kSeen, keys);
        MessageView::forgetSeenBursts();
        const Reaction r = reaction(QStringLiteral("🎉"), {}, true);
        still();
        QVERIFY(!view->burstFor(message(QStringLiteral("old-1")), r, kChip));
        QVERIFY(view->burstFor(message(QStringLiteral("new-601")), r, kChip));
        written(keyOf(QStringLiteral("new-601"), QStringLiteral("🎉")));
        const QStringList stored = seenStored();
        QCOMPARE(stored.size(), 600);
        QCOMPARE(stored.first(), keys.at(1));
        QCOMPARE(stored.last(), keyOf(QStringLiteral("new-601"), QStringLiteral("🎉")));
        QVERIFY(view->burstFor(message(QStringLiteral("old-0")), r, kChip));
    }

    void writtenOncePerTurn()
    {
        // Twenty bursts in one pass: one write, after the pass.
        const Reaction r = reaction(QStringLiteral("🎉"), {}, true);
        QCoreApplication::processEvents();
        const int writes = MessageView::seenBurstWrites();
        still();
        QStringList ids;
        for (int i = 0; i < 20; ++i) {
            ids << freshId();
            QVERIFY(view->burstFor(message(ids.last()), r, kChip.translated(0, 0)));
        }
        QCOMPARE(MessageView::seenBurstWrites(), writes);
        QVERIFY(!sprayedNow()); // the spray waits for the next turn too
        QTRY_COMPARE(MessageView::seenBurstWrites(), writes + 1);
        QCoreApplication::processEvents();
        QCOMPARE(MessageView::seenBurstWrites(), writes + 1);
        for (const QString &id : ids)
            QVERIFY(seenStored().contains(keyOf(id, r.emoji)));
    }

    void sprayPoint_data()
    {
        QTest::addColumn<QRectF>("chip");
        QTest::addColumn<QPointF>("from");
        QTest::newRow("near the top") << QRectF(200, 10, 61, 26) << QPointF(231, 70);
        QTest::newRow("lower down") << QRectF(200.2, 300.5, 60, 26) << QPointF(230, 205);
    }
    void sprayPoint()
    {
        // The spray starts 96 px above the chip, never above y 70 of the
        // viewport; halves round away from zero.
        QFETCH(QRectF, chip);
        QFETCH(QPointF, from);
        still();
        QVERIFY(view->burstFor(message(freshId()), reaction(QStringLiteral("🎉"), {kDina}), chip));
        QVERIFY(!sprayedNow());
        QTRY_VERIFY(sprayedNow());
        QCOMPARE(spray()->origin, from);
    }

    void customEmoji()
    {
        // A custom emoji runs with its picture instead of an emoji text and
        // sprays that picture.
        Images *images = Images::get();
        QTRY_VERIFY_WITH_TIMEOUT(!images->image(kSquare).isNull(), 10000);
        const QString value = "![e](" + kSquare + ")";
        const Message m = message(freshId());
        still();
        QVERIFY(view->burstFor(m, reaction(value, {}, true, true), kChip));
        const ReactionEffects::Run &run = effects->runs.last();
        QCOMPARE(run.key, keyOf(m.id, value));
        QVERIFY(run.emoji.isEmpty());
        QCOMPARE(run.imageUrl, kSquare);
        QVERIFY(run.effect);
        QVERIFY(run.salute); // a paid reaction
        QTRY_VERIFY(sprayedNow());
        QVERIFY(!spray()->bits.isEmpty());
        QCOMPARE(spray()->bits.first().image, images->image(kSquare));
    }

    // ---------------------------------------------------------------- looks

    void screenshot_data() { addThemeRows(); }
    void screenshot()
    {
        // Дина's 🎉 at the chip's biggest, the emoji sinking back into it.
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        settleBuilds();
        QSettings().remove(kSeen);
        MessageView::forgetSeenBursts();
        reopen(kBlocks);
        effects->runs.clear();
        chipAt(kOld, 300);
        still();
        view->viewport()->repaint();
        const QString k = keyOf(kOld, QStringLiteral("🎉"));
        QVERIFY(effects->running(k));
        t += 1767;
        QCOMPARE(effects->chipScale(k).value_or(0), 1.3);
        QVERIFY(!shot(view, QStringLiteral("burst-%1").arg(mode)).isEmpty());
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(TestMessageBursts)
#include "test_messagebursts.moc"
