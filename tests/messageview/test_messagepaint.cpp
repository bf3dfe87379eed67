// The message view's painting against the test service (fixture
// messageview.json): the small rules of the row painter as tables, the
// unread marker's wait, fade and collapse on the view's test clock, the jump
// button, pixels where the rows say things are, and screenshots of the
// fixture's chats in both themes.

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/OnScreen.h"
#include "support/PaintCounter.h"
#include "support/PixelsAlike.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtMath>
#include <QtTest>

#include "FixtureChats.h"

namespace {

using namespace fixture;

using Item = MessageView::Item;

// A colour with the given HSL lightness (and a blue hue).
QColor withLightness(int l) { return QColor::fromHsl(230, 120, l); }

// Whether two colours are within a few steps of each other on every channel.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class TestMessagePaint : public QObject {
    Q_OBJECT

    BoundView bound;
    MessageView *view = nullptr;
    qint64 clockMs = 0;

    // The view's contents as the user sees them now.
    QImage screen()
    {
        view->viewport()->repaint();
        return view->viewport()->grab().toImage();
    }

    // One row painted alone on a transparent picture of the view's width.
    QImage alone(const Item &row)
    {
        QImage image(view->viewport()->width(), int(std::ceil(row.height)) + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        view->drawItem(p, row, 0);
        p.end();
        return image;
    }

    // Pixels in the text colour of "Сообщений пока нет" round the centre.
    int mutedPixels(const QImage &image) const
    {
        const QColor muted = Theme::get()->muted;
        const QPoint c = view->viewport()->rect().center();
        int n = 0;
        for (int x = c.x() - 80; x < c.x() + 80; ++x) {
            for (int y = c.y() - 12; y < c.y() + 12; ++y)
                n += near(image.pixelColor(x, y), muted, 12) ? 1 : 0;
        }
        return n;
    }

    const Item *marker() const
    {
        for (const MessageView::Row &row : view->items) {
            if (row.unread)
                return row.item.get();
        }
        return nullptr;
    }

    const Item *rowOf(const QString &id) const { return view->itemFor(id); }

    // The id of the first message row at or below viewport y.
    QString messageNear(double y) const
    {
        for (; y < view->viewport()->height(); y += 10) {
            const Item *row = view->itemAt(QPointF(400, y));
            if (row && !row->separator && row->message >= 0)
                return view->shown.at(row->message).id;
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(bound.start(QStringLiteral("messageview.json")));
        view = bound.view.get();
        view->setClock([this] { return clockMs; });
        Theme::get()->setMode(QStringLiteral("light"));
    }

    void init()
    {
        prefs::setFlag("readTicks", true);
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
    }

    // ---- small rules

    void clockText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("999") << qint64(999) << "0:00";
        QTest::newRow("negative") << qint64(-5000) << "0:00";
        QTest::newRow("one second") << qint64(1000) << "0:01";
        QTest::newRow("a minute and one") << qint64(61000) << "1:01";
        QTest::newRow("an hour") << qint64(3600000) << "60:00";
    }
    void clockText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(MessageView::clock(ms), text);
    }

    void ticks_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("icon");
        QTest::newRow("sending") << true << true << false << false << true << "clock";
        QTest::newRow("delivered") << true << false << false << false << true << "check";
        QTest::newRow("read") << true << false << false << true << true << "checks";
        QTest::newRow("did not go") << true << true << true << false << true << "info";
        QTest::newRow("someone else's") << false << false << false << true << true << "";
        QTest::newRow("ticks off") << true << false << false << true << false << "";
    }
    void ticks()
    {
        QFETCH(bool, own);
        QFETCH(bool, pending);
        QFETCH(bool, failed);
        QFETCH(bool, read);
        QFETCH(bool, on);
        QFETCH(QString, icon);
        Message m;
        m.pending = pending;
        m.failed = failed;
        m.isRead = read;
        QCOMPARE(MessageView::tickIcon(m, own, on), icon);
    }

    void reactionImages_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("url");
        QTest::newRow("emoji") << "👍" << "";
        QTest::newRow("web address") << "![e](https://cdn.example.org/s.webp)" << "https://cdn.example.org/s.webp";
        QTest::newRow("service path") << "![e](/media/s.png)" << "/media/s.png";
        QTest::newRow("no closing bracket") << "![e](/media/s.png" << "";
        QTest::newRow("empty id") << "![e]()" << "";
        QTest::newRow("text around") << "x![e](/media/s.png)" << "";
    }
    void reactionImages()
    {
        QFETCH(QString, value);
        QFETCH(QString, url);
        QCOMPARE(MessageView::reactionImage(value), url);
    }

    void labelPills()
    {
        const QFontMetricsF fm(Theme::get()->font(13, 600));
        QString shown;
        const QRectF pill = MessageView::labelPill(QStringLiteral("Вчера"), 800, 100, &shown);
        QCOMPARE(shown, QStringLiteral("Вчера"));
        QCOMPARE(pill, QRectF((800 - pill.width()) / 2, 108, fm.horizontalAdvance(shown) + 24, 24));

        const QString wide = QStringLiteral("Борис сменил название группы на очень длинное название").repeated(3);
        const QRectF cut = MessageView::labelPill(wide, 400, 0, &shown);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(fm.horizontalAdvance(shown) <= 320);
        QCOMPARE(cut.width(), fm.horizontalAdvance(shown) + 24);
    }

    // A light outgoing colour with dark text keeps the muted time and the
    // accent quote bar; a dark one, or one with light text, turns both white.
    void whiteInkFollowsTheOutgoingColour_data()
    {
        QTest::addColumn<int>("lightness");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("white");
        QTest::newRow("149, dark text") << 149 << QColor("#1F2328") << true;
        QTest::newRow("150, dark text") << 150 << QColor("#1F2328") << false;
        QTest::newRow("the default blue, white text") << QColor("#5865F2").lightness() << QColor(Qt::white) << true;
    }
    void whiteInkFollowsTheOutgoingColour()
    {
        QFETCH(int, lightness);
        QFETCH(QColor, text);
        QFETCH(bool, white);
        Theme *theme = Theme::get();
        const QColor before = theme->bubbleOut;
        const QColor textBefore = theme->bubbleOutText;
        theme->bubbleOut = withLightness(lightness);
        theme->bubbleOutText = text;
        QCOMPARE(withLightness(lightness).lightness(), lightness);
        QCOMPARE(MessageView::whiteInk(true), white);
        QVERIFY(!MessageView::whiteInk(false));

        // d-2 is the user's own reply with a quote.
        QVERIFY(bound.open(kDirect));
        view->rebuild(false);
        const Item *row = rowOf(QStringLiteral("d-2"));
        QVERIFY(row && row->own);
        const QImage image = alone(*row);
        const QColor bar = image.pixelColor(int(row->bubble.x() + 12 + 1), int(8 + 20));
        QVERIFY2(near(bar, white ? QColor(Qt::white) : theme->accent), qPrintable(bar.name()));
        theme->bubbleOut = before;
        theme->bubbleOutText = textBefore;
    }

    // ---- the unread marker

    void markerOpacity_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<double>("opacity");
        QTest::newRow("no fade") << qint64(-1) << qint64(5000) << 1.0;
        QTest::newRow("200 ms in") << qint64(1000) << qint64(1200) << 0.5;
        QTest::newRow("400 ms in") << qint64(1000) << qint64(1400) << 0.0;
        QTest::newRow("later") << qint64(1000) << qint64(1500) << 0.0;
        QTest::newRow("start in the future") << qint64(3000) << qint64(1000) << 1.0;
    }
    void markerOpacity()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, now);
        QFETCH(double, opacity);
        QVERIFY(bound.open(kDirect));
        const Item *row = marker();
        QVERIFY(row);
        view->unreadTimer.stop();
        view->unreadFadeStart = start;
        clockMs = now;
        QCOMPARE(view->markerOpacity(), opacity);
        // A faded marker paints nothing at all.
        const QImage image = alone(*row);
        const QColor band = image.pixelColor(5, 6 + 12);
        QCOMPARE(band.alpha() == 0, opacity == 0.0);
        if (opacity == 1.0)
            QVERIFY(near(band, Theme::get()->panel));
        view->unreadFadeStart = -1;
    }

    // Seen at the bottom of the active window, the marker waits 2 s, fades
    // over 400 ms and closes by 620 ms; the view stays at the bottom.
    void markerFadesAndCloses()
    {
        // A short window, so that the chat is taller than it.
        view->resize(800, 300);
        clockMs = 10000;
        QVERIFY(bound.open(kDirect));
        QScrollBar *bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        view->scrollToBottom();
        screen();
        QVERIFY(view->unreadArmed);
        QVERIFY(view->unreadTimer.isActive());
        QCOMPARE(view->unreadFadeStart, -1);
        QTRY_VERIFY_WITH_TIMEOUT(view->unreadFadeStart >= 0, 5000);
        QCOMPARE(view->unreadFadeStart, 10000);
        QVERIFY(view->animTimer.isActive());

        // Where the first unread message, under the marker, stands in the
        // content: the rows below the marker move up as it closes.
        const QString below = QStringLiteral("d-6");
        auto contentY = [&] {
            double top = 0;
            return view->itemFor(below, &top) ? top + bar->value() : -1;
        };
        const double before = contentY();
        QVERIFY(before > 0);
        clockMs = 10000 + 200; // fading, not yet closing
        view->tickAnimations();
        QCOMPARE(contentY(), before);
        clockMs = 10000 + 510; // half closed
        view->tickAnimations();
        QCOMPARE(contentY(), before - 18);
        QCOMPARE(bar->value(), bar->maximum());

        clockMs = 10000 + 621;
        view->tickAnimations();
        QVERIFY(!marker());
        QVERIFY(view->unreadFirstId.isEmpty());
        QCOMPARE(view->unreadFadeStart, -1);
        QVERIFY(!view->animTimer.isActive());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(contentY(), before - 36);

        // Not armed again for this binding.
        screen();
        QVERIFY(!view->unreadTimer.isActive());
        view->resize(800, 600);
    }

    void markerWaitsForTheActiveWindow()
    {
        QWidget other;
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!view->isActiveWindow());
        QVERIFY(bound.open(kDirect));
        view->scrollToBottom();
        screen();
        QVERIFY(marker());
        QVERIFY(!view->unreadArmed);
        QVERIFY(!view->unreadTimer.isActive());

        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        screen();
        QVERIFY(view->unreadArmed);
        QVERIFY(view->unreadTimer.isActive());
    }

    void anotherChatStopsTheFade()
    {
        QVERIFY(bound.open(kDirect));
        view->scrollToBottom();
        screen();
        QVERIFY(view->unreadTimer.isActive());
        QVERIFY(bound.open(kGroup));
        QVERIFY(!view->unreadTimer.isActive());
        QVERIFY(!view->unreadArmed);
        QCOMPARE(view->unreadFadeStart, -1);
        QVERIFY(!view->animTimer.isActive());
    }

    // ---- the jump button

    void jumpButtonCounts()
    {
        QVERIFY(bound.open(kLong));
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() - 500);
        const QRectF r = view->jumpButton();
        const QPoint inside(int(r.center().x()), int(r.top() + 6));
        QImage image = screen();
        QVERIFY2(near(image.pixelColor(inside), Theme::get()->panelHover), qPrintable(image.pixelColor(inside).name()));
        // Pixels that turned to the accent where the count's badge goes,
        // left of its anchor (the rows stay put while the view is away).
        const QImage without = image;
        auto badgePixels = [&](const QImage &shown) {
            int n = 0;
            for (int x = int(r.right() + 4) - 16; x < int(r.right() + 4); ++x) {
                for (int y = int(r.top() + 2) - 6; y <= int(r.top() + 2) + 6; ++y)
                    n += near(shown.pixelColor(x, y), Theme::get()->accent, 30)
                            && !near(without.pixelColor(x, y), Theme::get()->accent, 30)
                        ? 1
                        : 0;
            }
            return n;
        };
        QCOMPARE(view->newBelow, 0);

        Store *store = Store::get();
        store->upsertMessage(kLong,
            Message::parse(
                BoundView::message("j-1", kLong, kAnna, "снизу", BoundView::kNow + 60000), BoundView::kMe),
            false);
        QTRY_VERIFY(view->itemFor(QStringLiteral("j-1")));
        QCOMPARE(view->newBelow, 1);
        image = screen();
        QVERIFY(badgePixels(image) > 40);

        bar->setValue(bar->maximum() - 200);
        QCOMPARE(view->newBelow, 1); // cleared by the next paint, not before
        image = screen();
        QCOMPARE(view->newBelow, 0);
        QVERIFY(!near(image.pixelColor(inside), Theme::get()->panelHover, 2));
    }

    // ---- pixels where the rows say things are

    void geometryMatchesTheRows()
    {
        QVERIFY(bound.open(kGroup));
        view->scrollToBottom();
        const QImage image = screen();
        const Theme *theme = Theme::get();
        const double y0 = view->firstRowY();
        double y = y0;
        int pills = 0;
        view->layoutAll();
        for (int i = 0; i < view->items.size(); ++i) {
            const Item &row = *view->items.at(i).item;
            double top = 0;
            const QPointF probe(5, y + 1);
            const Item *at = view->itemAt(probe, &top);
            QCOMPARE(at, &row);
            QCOMPARE(top, y);
            if (row.separator && !row.unread && y > 0 && y + 40 < image.height()) {
                // The pill: 24 high from y + 8, centred, the text 12 in.
                const QRectF pill = MessageView::labelPill(row.label, image.width(), y, nullptr);
                const QColor in = image.pixelColor(int(pill.left() + 12), int(y + 10));
                QVERIFY2(near(in, theme->panelHover), qPrintable(row.label + " " + in.name()));
                QVERIFY(!near(image.pixelColor(int(pill.center().x()), int(y + 6)), theme->panelHover, 2));
                QVERIFY(!near(image.pixelColor(int(pill.left() - 2), int(y + 20)), theme->panelHover, 2));
                ++pills;
            }
            y += view->heightOf(view->items.at(i));
        }
        QVERIFY(pills >= 2);
    }

    // A partial repaint draws the rows reaching within 48 px of it: nothing a
    // row paints may reach further past its own box, or a repaint there would
    // cut it. Every row of the fixture's chats, the senders' avatars with
    // turning rings, a highlighted and a selected row, painted alone.
    void rowsDrawWithinTheRepaintMargin()
    {
        constexpr int kMargin = 48; // the paint pass's
        constexpr int kRoom = 120;  // painted beyond the row's box, to see what lands there
        Store *store = Store::get();
        QHash<QString, decltype(Chat::members)> members;
        const auto restore = qScopeGuard([&] {
            view->highlightId.clear();
            view->selectedIds.clear();
            paint::setRingClock({});
            for (auto it = members.cbegin(); it != members.cend(); ++it) {
                if (Chat *chat = store->find(it.key()))
                    chat->members = it.value();
            }
            view->rebuild(true);
        });
        qint64 ringMs = 0;
        paint::setRingClock([&ringMs] { return 436'000'000LL * 4000 + ringMs; });
        double above = 0, below = 0;
        int ringed = 0;
        QString aboveRow, belowRow;
        for (const QString &key : {kDirect, kGroup, kChannel, kThread, kMedia, kBlocks, kTalk}) {
            QVERIFY(bound.open(key));
            if (Chat *chat = store->find(key)) {
                members.insert(key, chat->members);
                for (auto it = chat->members.begin(); it != chat->members.end(); ++it)
                    it->vipRingColors = QStringLiteral("default");
            }
            view->rebuild(true);
            view->layoutAll();
            QVERIFY(!view->shown.isEmpty());
            view->highlightId = view->shown.first().id;
            view->selectedIds = {view->shown.last().id};
            // The sparkles round a ring move: a few moments of them.
            for (ringMs = 0; ringMs < 3000; ringMs += 500)
                for (const MessageView::Row &entry : std::as_const(view->items)) {
                    if (!entry.item || (ringMs > 0 && !entry.item->showAvatar))
                        continue;
                    const Item &row = *entry.item;
                    QImage image(view->viewport()->width(), int(std::ceil(row.height)) + 2 * kRoom,
                        QImage::Format_ARGB32_Premultiplied);
                    image.fill(Qt::transparent);
                    QPainter p(&image);
                    view->drawItem(p, row, kRoom);
                    p.end();
                    int first = -1, last = -1;
                    for (int y = 0; y < image.height(); ++y) {
                        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                        if (std::any_of(line, line + image.width(), [](QRgb c) { return qAlpha(c) > 0; })) {
                            first = first < 0 ? y : first;
                            last = y;
                        }
                    }
                    if (first < 0)
                        continue;
                    ringed += row.showAvatar ? 1 : 0;
                    const QString name = row.message >= 0 ? view->shown.at(row.message).id : row.label;
                    if (kRoom - first > above) {
                        above = kRoom - first;
                        aboveRow = key + QLatin1Char(' ') + name;
                    }
                    if (last + 1 - (kRoom + row.height) > below) {
                        below = last + 1 - (kRoom + row.height);
                        belowRow = key + QLatin1Char(' ') + name;
                    }
                }
            view->highlightId.clear();
            view->selectedIds.clear();
        }
        qInfo("farthest above a row's top: %.1f px (%s); below its bottom: %.1f px (%s)", above, qPrintable(aboveRow),
            below, qPrintable(belowRow));
        QVERIFY(above <= kMargin);
        QVERIFY(below <= kMargin);
        QVERIFY(ringed > 20); // avatars with turning rings among them
    }

    // A repaint of part of the view (a picture arriving in its cell) copies
    // just that part of the wallpaper and draws only the rows reaching into
    // it, pixel for pixel as a whole paint has them there.
    void partRepaintMatchesTheWholePaint_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("wall");
        QTest::newRow("light") << "light" << "SUMERKI";
        QTest::newRow("dark") << "dark" << "OKEAN";
        QTest::newRow("dark, no wallpaper") << "dark" << "NONE";
    }

    void partRepaintMatchesTheWholePaint()
    {
        QFETCH(QString, mode);
        QFETCH(QString, wall);
        Theme *theme = Theme::get();
        const QString wallBefore = theme->wallpaper;
        const auto back = qScopeGuard([&] {
            theme->setWallpaper(wallBefore);
            theme->setMode(QStringLiteral("light"));
        });
        theme->setMode(mode);
        QVERIFY(theme->setWallpaper(wall));
        QVERIFY(bound.open(kGroup));
        view->scrollToBottom();
        const QImage whole = screen();

        const int paintedBefore = view->rowsDrawn;
        QImage again(whole.size(), QImage::Format_ARGB32_Premultiplied);
        view->viewport()->render(&again);
        const int rowsOnScreen = view->rowsDrawn - paintedBefore;
        QVERIFY(rowsOnScreen >= 4);

        // A band a little taller than a picture cell, and one off the grid.
        const int w = view->viewport()->width();
        const int h = view->viewport()->height();
        for (const QRect &part : {QRect(0, h / 2 - 70, w, 140), QRect(w / 3 + 1, h / 4 + 3, w / 3, 97)}) {
            QImage partial(whole.size(), QImage::Format_ARGB32_Premultiplied);
            partial.fill(Qt::magenta);
            const int before = view->rowsDrawn;
            view->viewport()->render(&partial, part.topLeft(), QRegion(part));
            const int drawn = view->rowsDrawn - before;
            QVERIFY2(drawn >= 1 && drawn < rowsOnScreen, qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(rowsOnScreen)));
            const QImage want = whole.copy(part).convertToFormat(QImage::Format_RGB32);
            const QImage got = partial.copy(part).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(got, want);
        }
    }

    // ---- screenshots, looked at by a person

    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        view->resize(760, 900);
        Store *store = Store::get();

        // A group: day pills, a service label, names with badges, avatars at
        // run ends, a bot message, custom emoji.
        QVERIFY(bound.open(kGroup));
        view->scrollToBottom();
        QVERIFY(!shot(view, QStringLiteral("group-") + mode).isEmpty());

        // A direct chat with the marker, a quote, a forward, links, big
        // emoji, ticks, a failed copy and one still sending.
        QVERIFY(bound.open(kDirect));
        bound.service.fail("POST", QStringLiteral("/api/chats/*/messages"), 503, "{}");
        store->send(kDirect, QStringLiteral("это не ушло"));
        QTRY_VERIFY_WITH_TIMEOUT(store->messages(kDirect).last().failed, 10000);
        bound.service.clearFaults();
        bound.service.hold("POST", QStringLiteral("/api/chats/*/messages"));
        store->send(kDirect, QStringLiteral("а это в пути"));
        QTRY_VERIFY(store->messages(kDirect).last().pending && !store->messages(kDirect).last().failed);
        QTRY_VERIFY(view->shown.size() == store->messages(kDirect).size());
        view->scrollToBottom();
        const QImage direct = screen();
        QVERIFY(!shot(direct, QStringLiteral("direct-") + mode).isEmpty());

        // A channel with views, and a comment thread under its post.
        QVERIFY(bound.open(kChannel));
        view->scrollToBottom();
        QVERIFY(!shot(view, QStringLiteral("channel-") + mode).isEmpty());
        QVERIFY(bound.open(kThread));
        QVERIFY(!shot(view, QStringLiteral("thread-") + mode).isEmpty());

        // Far up a long chat: the jump button; a highlighted and two
        // selected rows with their circles.
        QVERIFY(bound.open(kLong));
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum() - 1200);
        view->newBelow = 4;
        view->highlightId = messageNear(200);
        view->selectedIds = {view->highlightId, messageNear(420)};
        QVERIFY(!view->highlightId.isEmpty());
        view->rebuild(true);
        QVERIFY(!shot(view, QStringLiteral("long-selected-") + mode).isEmpty());
        view->selectedIds.clear();
        view->highlightId.clear();

        // An empty chat: nothing is said while its first page is on its way.
        store->messageLists.remove(kEmpty);
        bound.service.hold("GET", QStringLiteral("/api/chats/") + kEmpty + QStringLiteral("/messages"));
        view->setChat(kEmpty);
        store->loadMessages(kEmpty);
        QTRY_VERIFY(bound.service.held() > 0);
        const int mutedBefore = mutedPixels(screen());
        bound.service.clearFaults();
        bound.service.release();
        QTRY_VERIFY(store->messageLists.contains(kEmpty));
        const QImage empty = screen();
        QVERIFY(!shot(empty, QStringLiteral("empty-") + mode).isEmpty());
        QVERIFY(view->items.isEmpty());
        QVERIFY(mutedPixels(empty) > mutedBefore + 50);

        bound.service.clearFaults();
        view->resize(800, 600);
        Theme::get()->setMode(QStringLiteral("light"));
    }

    // ---- turning rings

    // A tick repaints the rings round the senders' avatars alone, and the
    // screen then shows what a whole paint of the view shows.
    void ringTickRepaintsOnlyTheRings()
    {
        Store *store = Store::get();
        Chat *chat = store->find(kGroup);
        QVERIFY(chat);
        const auto members = chat->members;
        for (auto it = chat->members.begin(); it != chat->members.end(); ++it) {
            if (it.key() != BoundView::kMe)
                it->vipRingColors = QStringLiteral("default");
        }
        const qint64 start = 436'000'000LL * 4000;
        paint::setRingClock([start] { return start; });
        const auto restore = qScopeGuard([&] {
            paint::setRingClock({});
            if (Chat *again = Store::get()->find(kGroup))
                again->members = members;
            view->rebuild(true);
        });
        QVERIFY(bound.open(kGroup));
        view->rebuild(true);
        view->viewport()->repaint();
        QSignalSpy ticks(paint::ringTicker(), &QTimer::timeout);
        QVERIFY(ticks.wait(5000));
        QCoreApplication::processEvents();

        PaintRegions log;
        QWidget *viewport = view->viewport();
        const QImage before = onScreen(*view, viewport);
        viewport->installEventFilter(&log);
        paint::setRingClock([start] { return start + 1333; });
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ticks.wait(5000));
            QCoreApplication::processEvents();
        }
        viewport->removeEventFilter(&log); // a whole repaint follows
        const QImage shown = onScreen(*view, viewport);
        const QImage whole = wholeOnScreen(*view, viewport);

        // Each tick: a few rings' boxes, far from the whole view.
        QVERIFY(!log.regions.isEmpty());
        for (const QRegion &paint : std::as_const(log.regions)) {
            qint64 area = 0;
            for (const QRect &r : paint)
                area += qint64(r.width()) * r.height();
            QVERIFY2(area * 10 < qint64(viewport->width()) * viewport->height(), qPrintable(QString::number(area)));
        }
        QVERIFY(shown != before);
        QCOMPARE(shown.size(), whole.size());
        // The overlay thumb is a widget of its own over the right edge.
        const QRect left(0, 0, shown.width() - qCeil(12 * view->devicePixelRatioF()), shown.height());
        const QString differs = whereDiffers(shown.copy(left), whole.copy(left));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
};

TARV_GUI_TEST_MAIN(TestMessagePaint)
#include "test_messagepaint.moc"
