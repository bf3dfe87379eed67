// Deleted messages dissolving into dust against the test service (fixture
// messageview.json), on the view's test clock: sampling a row's pixels,
// painting a dust at given times, the frames of a deletion that comes
// through the hub with its gap closing, the cases that give no dust or no
// gap, the delete preview, and the service's control that deletes a stored
// message.

#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "service/RoutesLive.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "FixtureChats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

namespace {

using namespace fixture;

using Dust = MessageView::Dust;

// Where two pictures of the same size differ, and the centre of that.
struct Mask {
    int pixels = 0;
    QPointF centre;
    QImage bits; // white where they differ
    QRect box;   // round what differs
    QPointF left; // the centre of what differs left of x = 600
};

Mask difference(const QImage &a, const QImage &b)
{
    Mask m;
    m.bits = QImage(a.size(), QImage::Format_Grayscale8);
    m.bits.fill(0);
    double sx = 0;
    double sy = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++m.pixels;
                sx += x;
                sy += y;
                m.bits.setPixel(x, y, 255);
                m.box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (m.pixels > 0)
        m.centre = QPointF(sx / m.pixels, sy / m.pixels);
    double lx = 0;
    double ly = 0;
    int ln = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < std::min(600, a.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++ln;
                lx += x;
                ly += y;
            }
        }
    }
    if (ln > 0)
        m.left = QPointF(lx / ln, ly / ln);
    return m;
}

// The share of the pixels set in either mask that are set in both.
double overlap(const QImage &a, const QImage &b)
{
    int both = 0;
    int either = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool p = qGray(a.pixel(x, y)) > 0;
            const bool q = qGray(b.pixel(x, y)) > 0;
            both += p && q ? 1 : 0;
            either += p || q ? 1 : 0;
        }
    }
    return either == 0 ? 0 : double(both) / either;
}

// Every particle of a dust within the ranges its motion is drawn from.
QString outOfRange(const Dust &d)
{
    const qsizetype n = d.positions.size();
    if (n == 0 || n > 6000)
        return QStringLiteral("%1 particles").arg(n);
    if (d.colors.size() != n || d.velocities.size() != n || d.delays.size() != n)
        return QStringLiteral("lists of different lengths");
    double minX = 1e9;
    double maxX = 0;
    for (const QPointF &p : d.positions) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
    }
    const double spread = std::max(1.0, maxX - minX);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF v = d.velocities.at(i);
        if (v.x() < -0.3 || v.x() >= 1.0 || v.y() < -1.0 || v.y() >= 0.2)
            return QStringLiteral("velocity %1, %2").arg(v.x()).arg(v.y());
        const double sweep = 0.42 * (d.positions.at(i).x() - minX) / spread;
        if (d.delays.at(i) < sweep - 1e-9 || d.delays.at(i) >= sweep + 0.08)
            return QStringLiteral("delay %1 at sweep %2").arg(d.delays.at(i)).arg(sweep);
        if (qAlpha(d.colors.at(i)) < 41)
            return QStringLiteral("alpha %1").arg(qAlpha(d.colors.at(i)));
    }
    return QString();
}

} // namespace

class TestMessageDust : public QObject {
    Q_OBJECT

    BoundView bound;
    MessageView *view = nullptr;
    Store *store = nullptr;
    std::shared_ptr<LiveControl> live;
    qint64 clockMs = 100000;

    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // The service's data and the store as the fixture has them, the view
    // bound to the key at the bottom and every row laid out.
    void open(const QString &key, QSize size = QSize(800, 900))
    {
        QVERIFY(bound.service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/messageview.json")));
        view->setChat(QString());
        view->resize(size);
        view->hiddenIds.clear();
        QVERIFY(bound.reloadChats());
        // No unread marker: its fade would move rows while the test looks.
        for (Chat &chat : store->chats)
            chat.unreadCount = 0;
        QVERIFY(bound.open(key));
        settleBuilds();
        view->layoutAll();
        view->scrollToBottom();
        bound.service.clearLog();
    }

    // The view's contents now, with or without its dust.
    QImage frame(bool withDust = true)
    {
        const QList<Dust> kept = view->dusts;
        if (!withDust)
            view->dusts.clear();
        view->viewport()->repaint();
        const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        view->dusts = kept;
        return image;
    }

    // The view's top of a message's row; NaN when it has none.
    double topOf(const QString &id)
    {
        double top = 0;
        return view->itemFor(id, &top) ? top : std::nan("");
    }

    // Takes the messages out of the store's list in one change, as a
    // deletion by someone else does, and waits for the build.
    void vanish(const QString &key, const QStringList &ids)
    {
        QList<Message> &list = store->messageLists[key];
        const qsizetype before = list.size();
        list.removeIf([&ids](const Message &m) { return ids.contains(m.id); });
        QCOMPARE(list.size(), before - ids.size());
        emit store->messagesChanged(key);
        settleBuilds();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bound.start(QStringLiteral("messageview.json")));
        view = bound.view.get();
        store = Store::get();
        view->setClock([this] { return clockMs; });
        live = addLiveRoutes(bound.service, *bound.hub);
        QVERIFY(bound.goLive());
    }

    void init()
    {
        prefs::setFlag("animations", true);
        Theme::get()->setMode(QStringLiteral("light"));
        clockMs += 10000;
    }

    // ---- sampling and painting one dust

    void sampleKeepsOpaquePixels_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<int>("particles");
        QTest::newRow("opaque") << QColor(40, 120, 200) << 300;
        QTest::newRow("alpha 41") << QColor(40, 120, 200, 41) << 300;
        QTest::newRow("alpha 40") << QColor(40, 120, 200, 40) << 0;
        QTest::newRow("white") << QColor(Qt::white) << 300;
        QTest::newRow("black") << QColor(Qt::black) << 300;
    }
    void sampleKeepsOpaquePixels()
    {
        QFETCH(QColor, fill);
        QFETCH(int, particles);
        // A row of one flat colour, 60 by 20 px from (10, 5).
        QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(QRect(10, 5, 60, 20), fill);
        const Dust d = MessageView::sample(image, -7, 1234);
        QCOMPARE(d.positions.size(), particles);
        QCOMPARE(d.start, qint64(1234));
        if (particles == 0)
            return;
        QCOMPARE(d.size, 2.0);
        QCOMPARE(outOfRange(d), QString());
        // On the grid of the step: columns 10 to 68, rows 6 to 24.
        QCOMPARE(d.positions.first(), QPointF(10, 6 - 7));
        QCOMPARE(d.positions.last(), QPointF(68, 24 - 7));
        if (fill.alpha() == 255) {
            // Lightened by 35 %: c + (255 - c) * 35 / 100.
            const auto up = [](int c) { return c + (255 - c) * 35 / 100; };
            const quint32 expected = qRgba(up(fill.red()), up(fill.green()), up(fill.blue()), 255);
            for (const quint32 c : d.colors)
                QCOMPARE(c, expected);
        }
        // Drawn from the shared generator: the directions differ.
        QSet<double> xs;
        for (const QPointF &v : d.velocities)
            xs.insert(v.x());
        QVERIFY(xs.size() > particles / 2);
        // The sweep: the left edge leaves first, the right edge up to half the life later.
        QVERIFY(d.delays.first() < 0.08);
        QVERIFY(d.delays.last() >= 0.42);
    }

    void sampleStepGrows()
    {
        // A solid picture as wide as a wide window: the step grows until at
        // most 6000 particles are left, and one step less would give more.
        QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(200, 30, 30));
        const Dust d = MessageView::sample(image, 0, 0);
        const int step = int(d.size);
        const auto onGrid = [](int w, int h, int s) { return ((w + s - 1) / s) * ((h + s - 1) / s); };
        QCOMPARE(d.positions.size(), onGrid(1400, 900, step));
        QVERIFY(d.positions.size() <= 6000);
        QVERIFY(onGrid(1400, 900, step - 1) > 6000);
        QCOMPARE(outOfRange(d), QString());
    }

    void dustAtTimes_data()
    {
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QRectF>("square"); // empty: nothing drawn
        QTest::addColumn<int>("alpha");
        const double side = 1.35 * 4;
        QTest::newRow("start") << 0.0 << 0 << QRectF(50, 50, side, side) << 255;
        // u = 0.5, e = 0.75: 52.5 px along (0.5, -0.5) and 10.5 px up, half faded.
        QTest::newRow("half way") << 0.0 << 275 << QRectF(76.25, 13.25, side * 0.725, side * 0.725) << 128;
        QTest::newRow("gone") << 0.0 << 550 << QRectF() << 0;
        QTest::newRow("waits for its delay") << 0.5 << 550 << QRectF(50, 50, side, side) << 255;
        QTest::newRow("late one gone") << 0.5 << 1100 << QRectF() << 0;
    }
    void dustAtTimes()
    {
        QFETCH(double, delay);
        QFETCH(int, ms);
        QFETCH(QRectF, square);
        QFETCH(int, alpha);
        Dust d;
        d.positions = {QPointF(50, 50)};
        d.colors = {qRgba(200, 40, 40, 255)};
        d.velocities = {QPointF(0.5, -0.5)};
        d.delays = {delay};
        d.size = 4;
        d.start = 1000;
        QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        MessageView::drawDust(p, d, 1000 + ms);
        p.end();

        QRect painted;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0)
                    painted |= QRect(x, y, 1, 1);
            }
        }
        if (square.isEmpty()) {
            QVERIFY2(painted.isEmpty(), qPrintable(QStringLiteral("%1 px painted").arg(painted.width())));
            return;
        }
        QCOMPARE(painted, square.toAlignedRect());
        // A pixel the square covers whole has the particle's colour at its alpha.
        const QPoint inner = square.center().toPoint();
        const QColor c = image.pixelColor(inner);
        QVERIFY2(std::abs(c.alpha() - alpha) <= 1, qPrintable(QString::number(c.alpha())));
        QVERIFY2(std::abs(c.red() - 200) <= 2, qPrintable(QString::number(c.red())));
    }

    // ---- a deletion through the hub, frame by frame

    void deletionFrames_data() { addThemeRows(); }
    void deletionFrames()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        open(kDirect);
        const qint64 t0 = clockMs;
        // An own row and someone else's, next to each other.
        const MessageView::Item *own = view->itemFor(QStringLiteral("d-7"));
        const MessageView::Item *other = view->itemFor(QStringLiteral("d-8"));
        QVERIFY(own && other);
        const double gap = own->height + other->height;
        const double end6 = topOf(QStringLiteral("d-6")) + view->itemFor(QStringLiteral("d-6"))->height;
        const double top7 = topOf(QStringLiteral("d-7"));
        const double top9 = topOf(QStringLiteral("d-9"));
        const QImage before = frame();

        for (const QString &id : {QStringLiteral("d-7"), QStringLiteral("d-8")}) {
            const QList<Message> &list = store->messages(kDirect);
            const auto m = std::find_if(list.cbegin(), list.cend(), [&](const Message &x) { return x.id == id; });
            QVERIFY(m != list.cend());
            QVERIFY(Hub::get()->deleteMessage(kDirect, id, m->sentAt, true));
            const auto asked = [&] {
                const QList<TestHub::Invocation> calls = bound.hub->invocations(QStringLiteral("DeleteMessageFor"));
                return std::any_of(calls.cbegin(), calls.cend(),
                    [&](const TestHub::Invocation &c) { return c.arguments.at(1).toString() == id; });
            };
            QTRY_VERIFY(asked());
            QTRY_VERIFY(!view->itemFor(id));
            settleBuilds();
        }
        QCOMPARE(view->dusts.size(), 2);
        QCOMPARE(view->ghosts.size(), 2);
        for (const MessageView::Ghost &g : view->ghosts) {
            QCOMPARE(g.id, QStringLiteral("d-6"));
            QCOMPARE(g.start, t0 + 600);
        }
        QCOMPARE(view->ghosts.at(0).height + view->ghosts.at(1).height, gap);
        for (const Dust &d : view->dusts) {
            QCOMPARE(outOfRange(d), QString());
            QCOMPARE(d.start, t0);
            for (const QPointF &p : d.positions)
                QVERIFY(p.y() >= top7 && p.y() < top7 + gap);
        }
        QVERIFY(view->animTimer.isActive());
        // The rows round the deleted ones have not moved (d-6 no longer
        // ends a run, so it is shorter, but its bottom holds).
        QCOMPARE(topOf(QStringLiteral("d-6")) + view->itemFor(QStringLiteral("d-6"))->height, end6);
        QCOMPARE(topOf(QStringLiteral("d-9")), top9);

        // Measured between the surviving rows on either side.
        const auto open = [this] {
            const MessageView::Item *six = view->itemFor(QStringLiteral("d-6"));
            return topOf(QStringLiteral("d-9")) - topOf(QStringLiteral("d-6")) - six->height;
        };
        // Frame by frame, each after the tick the animation timer would run:
        // the gaps hold for 600 ms, are half closed at 710 ms and end at
        // 820 ms with one build; the dust goes after 1100 ms and the timer
        // with it. The view stays at the bottom all the while.
        const double bottomTop = topOf(QStringLiteral("d-10"));
        const int builds = view->builds;
        QList<Mask> dust;
        for (const int ms : {0, 300, 600, 710, 819, 820, 900, 1100, 1101}) {
            clockMs = t0 + ms;
            view->tickAnimations();
            QCOMPARE(view->ghosts.size(), ms < 820 ? 2 : 0);
            QCOMPARE(view->builds, builds + (ms < 820 ? 0 : 1));
            QCOMPARE(view->dusts.size(), ms <= 1100 ? 2 : 0);
            QCOMPARE(view->animTimer.isActive(), ms <= 1100);
            QCOMPARE(topOf(QStringLiteral("d-10")), bottomTop);
            if (ms < 600)
                QCOMPARE(open(), gap);
            else if (ms == 710)
                QVERIFY(std::abs(open() - gap / 2) < 1);
            else if (ms >= 820)
                QCOMPARE(open(), 0.0);
            if (ms % 300 == 0 && ms < 1000) {
                const QImage shown = frame();
                QVERIFY(!shot(shown, QStringLiteral("dust-%1-%2ms").arg(mode).arg(ms)).isEmpty());
                dust << difference(shown, frame(false));
            }
        }
        // At once the dust stands where the rows stood; then it rises to
        // the right and thins out.
        QVERIFY(dust.at(0).pixels > 500);
        const QRect first = dust.at(0).box;
        QVERIFY2(first.top() >= top7 - 1 && first.bottom() <= top7 + gap + 4,
            qPrintable(QStringLiteral("%1..%2").arg(first.top()).arg(first.bottom())));
        // Rising: above the rows' top by 300 ms, the whole cloud higher.
        QVERIFY2(dust.at(1).box.top() < top7 - 10, qPrintable(QString::number(dust.at(1).box.top())));
        QVERIFY(dust.at(1).centre.y() < dust.at(0).centre.y() - 5);
        // To the right: the left end leaves first, so what is left of the
        // cloud from someone else's row (left of x = 600) moves right.
        QVERIFY(dust.at(2).left.x() > dust.at(0).left.x() + 20);
        QVERIFY(dust.at(3).pixels < dust.at(1).pixels);
        QVERIFY(dust.at(3).pixels > 0);
    }

    // ---- cases

    void cases_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("ids"); // "@first": the list's first message
        QTest::addColumn<bool>("animations");
        QTest::addColumn<int>("dusts");
        QTest::addColumn<QStringList>("anchors");
        QTest::addColumn<QStringList>("rows"); // the row kinds round the place, after the build
        QTest::newRow("animations off") << kDirect << QStringList{"d-8"} << false << 0 << QStringList()
                                        << QStringList{"d-7", "d-9"};
        QTest::newRow("first message of the list")
            << kGroup << QStringList{"g-1"} << true << 1 << QStringList{""} << QStringList{"label", "g-2"};
        QTest::newRow("two adjacent messages") << kDirect << QStringList{"d-3", "d-4"} << true << 2
                                               << QStringList{"d-2", "d-2"} << QStringList{"d-2", "gap", "gap", "d-5"};
        QTest::newRow("row off screen") << kLong << QStringList{"@first"} << true << 0 << QStringList()
                                        << QStringList();
    }
    void cases()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, ids);
        QFETCH(bool, animations);
        QFETCH(int, dusts);
        QFETCH(QStringList, anchors);
        QFETCH(QStringList, rows);
        open(key);
        prefs::setFlag("animations", animations);
        if (ids == QStringList{"@first"})
            ids = {store->messages(key).first().id};
        vanish(key, ids);
        QCOMPARE(view->dusts.size(), dusts);
        QStringList got;
        for (const MessageView::Ghost &g : view->ghosts)
            got << g.id;
        QCOMPARE(got, anchors);
        QCOMPARE(view->animTimer.isActive(), dusts > 0);
        for (const QString &id : ids)
            QVERIFY(!view->itemFor(id));
        if (rows.isEmpty())
            return;
        // The row kinds from the first one named on.
        QStringList kinds;
        for (const MessageView::Row &r : view->items) {
            const QString kind = r.ghost >= 0 ? QStringLiteral("gap")
                : r.separator               ? QStringLiteral("label")
                                            : view->shown.at(r.message).id;
            if (kind == rows.first() || !kinds.isEmpty())
                kinds << kind;
        }
        QCOMPARE(kinds.mid(0, rows.size()), rows);
    }

    void manyAtOnce_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("dissolves");
        QTest::newRow("49") << 49 << true;
        QTest::newRow("50") << 50 << false;
    }
    void manyAtOnce()
    {
        QFETCH(int, count);
        QFETCH(bool, dissolves);
        open(kLong);
        const QList<Message> &list = store->messages(kLong);
        QStringList ids;
        for (qsizetype i = list.size() - count; i < list.size(); ++i)
            ids << list.at(i).id;
        vanish(kLong, ids);
        QCOMPARE(!view->dusts.isEmpty(), dissolves);
        QCOMPARE(view->dusts.size(), view->ghosts.size());
    }

    void rowHalfAboveTheTop()
    {
        open(kLong);
        // Scroll so that a message row is cut in half by the viewport's top.
        const MessageView::Item *row = nullptr;
        double top = 0;
        for (int y = 10; y < 300 && !row; y += 10) {
            const MessageView::Item *r = view->itemAt(QPointF(400, y), &top);
            if (r && !r->separator && r->height > 30)
                row = r;
        }
        QVERIFY(row);
        const QString id = view->shown.at(row->message).id;
        const double h = row->height;
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + int(top + h / 2));
        QVERIFY(view->itemFor(id, &top));
        QVERIFY(top < 0 && top + h > 0);

        vanish(kLong, {id});
        QCOMPARE(view->dusts.size(), 1);
        double low = 1e9;
        double high = -1e9;
        for (const QPointF &p : view->dusts.first().positions) {
            low = std::min(low, p.y());
            high = std::max(high, p.y());
        }
        // Sampled whole: particles from near its top above the viewport to near its bottom.
        QVERIFY2(low < top + 16 && low < 0, qPrintable(QString::number(low)));
        QVERIFY2(high > top + h - 16, qPrintable(QString::number(high)));
        QCOMPARE(view->ghosts.first().height, h);
    }

    void dustStaysOnScreenWhileScrolling()
    {
        open(kLong);
        const QList<Message> &list = store->messages(kLong);
        const QString id = list.at(list.size() - 3).id;
        QVERIFY(view->itemFor(id));
        const qint64 t0 = clockMs;
        vanish(kLong, {id});
        QCOMPARE(view->dusts.size(), 1);
        clockMs = t0 + 250;
        const Mask before = difference(frame(), frame(false));
        QVERIFY(before.pixels > 200);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 120);
        const Mask after = difference(frame(), frame(false));
        // Rows under the dust differ, so a few particle edges do too, and
        // the centre of what differs may move by a fraction of a pixel; dust
        // that scrolled with the rows would have moved by 120.
        QVERIFY2(overlap(before.bits, after.bits) > 0.8,
            qPrintable(QString::number(overlap(before.bits, after.bits))));
        QVERIFY2(std::abs(after.centre.y() - before.centre.y()) < 1.0,
            qPrintable(QStringLiteral("%1 -> %2").arg(before.centre.y()).arg(after.centre.y())));
    }

    void replacedLocalCopyNeverDissolves()
    {
        open(kDirect);
        store->send(kDirect, QStringLiteral("только что"));
        view->rebuild(true); // the local copy shows before the service's comes back
        QVERIFY(std::any_of(view->shown.cbegin(), view->shown.cend(), [](const Message &m) { return m.pending; }));
        QTRY_COMPARE(live->echoed, 1);
        QTRY_VERIFY(std::none_of(store->messages(kDirect).cbegin(), store->messages(kDirect).cend(),
            [](const Message &m) { return m.pending; }));
        settleBuilds();
        QVERIFY(std::none_of(
            view->shown.cbegin(), view->shown.cend(), [](const Message &m) { return m.pending; }));
        QVERIFY(view->dusts.isEmpty());
        QVERIFY(view->ghosts.isEmpty());
        live->echoed = 0;
        live->stored = 0;
    }

    void bindingAnotherChatDropsDust()
    {
        open(kDirect);
        vanish(kDirect, {QStringLiteral("d-8")});
        QCOMPARE(view->dusts.size(), 1);
        QCOMPARE(view->ghosts.size(), 1);
        QVERIFY(bound.open(kGroup));
        QVERIFY(view->dusts.isEmpty());
        QVERIFY(view->ghosts.isEmpty());
        QTRY_VERIFY(!view->animTimer.isActive());
    }

    // ---- the preview

    void preview()
    {
        open(kGroup);
        // The newest message is a service notice.
        QVERIFY(bound.push(QStringLiteral("ReceiveMessage"),
            BoundView::message("g-12", kGroup, "u-boris", "[system] Борис закрепил сообщение", BoundView::kNow)));
        settleBuilds();
        view->layoutAll();
        view->scrollToBottom();
        const qsizetype rows = view->items.size();
        const qint64 t0 = clockMs;
        view->dissolvePreview(3);
        const QSet<QString> newest{"g-9", "g-10", "g-11"};
        QCOMPARE(view->hiddenIds, newest);
        QCOMPARE(view->dusts.size(), 3);
        QCOMPARE(view->ghosts.size(), 3);
        for (const MessageView::Ghost &g : view->ghosts)
            QCOMPARE(g.id, QStringLiteral("g-7")); // g-8 above them is a service notice
        // The messages stay, and so do their rows, blank once the dust is gone.
        QCOMPARE(view->items.size(), rows);
        for (const QString &id : newest)
            QVERIFY(view->itemFor(id));
        clockMs = t0 + 1200;
        view->tickAnimations();
        const QImage blank = frame();
        double top = 0;
        const MessageView::Item *row = view->itemFor(QStringLiteral("g-10"), &top);
        const QRect bubble = row->bubble.translated(0, top).toRect();
        const QSet<QString> hidden = view->hiddenIds;
        view->hiddenIds.clear();
        const QImage drawn = frame();
        view->hiddenIds = hidden;
        QVERIFY(difference(blank.copy(bubble), drawn.copy(bubble)).pixels > bubble.width() * bubble.height() / 2);

        view->dissolvePreview(0);
        QVERIFY(view->hiddenIds.isEmpty());
        QVERIFY(view->dusts.isEmpty());
    }

    // ---- the service's control

    void controlDeletesAStoredMessage()
    {
        open(kDirect);
        QNetworkAccessManager net;
        auto post = [&](const QString &id) {
            QNetworkRequest req(QUrl(bound.service.origin() + QStringLiteral("/control/messages/delete")));
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            std::unique_ptr<QNetworkReply> reply(net.post(
                req, QJsonDocument(QJsonObject{{"chatId", kDirect}, {"messageId", id}}).toJson()));
            [&] { QTRY_VERIFY(reply->isFinished()); }();
            return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        };
        QCOMPARE(post(QStringLiteral("d-8")), 200);
        QTRY_VERIFY(!view->itemFor(QStringLiteral("d-8")));
        QCOMPARE(view->dusts.size(), 1);
        // Gone from the service too: the chat's page no longer has it.
        const QJsonArray stored = bound.service.data().value(QStringLiteral("messages")).toArray();
        QVERIFY(std::none_of(stored.cbegin(), stored.cend(),
            [](const QJsonValue &m) { return m.toObject().value("id").toString() == QLatin1String("d-8"); }));
        QCOMPARE(post(QStringLiteral("d-8")), 404);
        QCOMPARE(post(QString()), 400);
    }
};

TARV_GUI_TEST_MAIN(TestMessageDust)
#include "test_messagedust.moc"
