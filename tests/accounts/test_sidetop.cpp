// The side panel's top bar and the logo bar: what a press asks for and the
// tooltip there, the name fitting, the line shown before and after the hub is
// live (against the test service), how often the music button's timer wakes
// and what it repaints, and the logo's place. Screenshots go to the build's
// shots folder.

#include <QtTest>

#include <QFontMetricsF>
#include <QImage>
#include <QJsonArray>
#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>

#include <algorithm>
#include <memory>

#include "TestHub.h"
#include "TestService.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "shell/LogoBar.h"
#include "shell/SideTop.h"
#include "support/GuiFixture.h"
#include "support/OnScreen.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

const QString kMe = QStringLiteral("u-top");

// Notes the rectangle of every paint event the watched widget gets.
class PaintLog : public QObject {
public:
    QList<QRect> rects;
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            rects.append(static_cast<QPaintEvent *>(event)->rect());
            regions.append(static_cast<QPaintEvent *>(event)->region());
        }
        return false;
    }
};

int nameWidth(const QString &text, int px)
{
    return int(QFontMetricsF(Theme::get()->font(px, 700)).horizontalAdvance(text));
}

// Repaints the music button's square alone, as a frame of the pulse does,
// after a whole repaint of the bar: true when the bar's pixels in its window
// are unchanged.
bool frameMatchesWhole(SideTop &bar)
{
    const QImage whole = wholeOnScreen(bar, &bar);
    bar.repaint(bar.musicSquare() & bar.rect());
    return onScreen(bar, &bar) == whole;
}

// The device pixels of the bar, as its window holds them, that differ from
// the background where the bar draws nothing else: round the avatar (36 px,
// no ring), after the name (nameEnd), beside and between the music and
// stories buttons (the pulse's ring reaches 25 px from the music button's
// centre) and before the menu.
int strayPixels(SideTop &bar, double nameEnd)
{
    const QImage image = onScreen(bar, &bar);
    const double dpr = bar.devicePixelRatioF();
    const QRgb background = Theme::get()->background.rgb();
    const int R = bar.width() - 1;
    const QPointF music(R - 110, bar.height() / 2.0);
    const QPointF stories(R - 68, bar.height() / 2.0);
    int stray = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QPointF at((x + 0.5) / dpr, (y + 0.5) / dpr);
            const bool drawn = QRectF(12, 8, 40, 40).contains(at) || (at.x() >= 58 && at.x() <= nameEnd + 2)
                || QLineF(at, music).length() < 27 || QLineF(at, stories).length() < 17 || at.x() >= R - 36;
            stray += !drawn && image.pixel(x, y) != background;
        }
    }
    return stray;
}

// Shows the bar at width, as tall as it always is; whether it was exposed.
[[nodiscard]] bool shown(SideTop &bar, int width)
{
    bar.resize(width, 56);
    bar.show();
    return QTest::qWaitForWindowExposed(&bar);
}

} // namespace

class TestSideTop : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<TestHub> hub;

    // The own profile as the service gives it, loaded into the store.
    void loadMe(const QString &name)
    {
        service.seed(QJsonObject{{QStringLiteral("users"),
            QJsonArray{QJsonObject{{QStringLiteral("id"), kMe}, {QStringLiteral("displayName"), name}}}}});
        QSignalSpy me(Store::get(), &Store::meChanged);
        Store::get()->loadMe();
        QVERIFY(me.wait(5000));
        QCOMPARE(Store::get()->profile.displayName, name);
    }

    void goLive()
    {
        if (Hub::get()->live)
            return;
        QSignalSpy state(Hub::get(), &Hub::stateChanged);
        Hub::get()->start();
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
    }

    // The own profile with a ring ("default" turns) or without one.
    void loadMeWithRing(const QString &ring)
    {
        QJsonObject me{{QStringLiteral("id"), kMe}, {QStringLiteral("displayName"), QStringLiteral("Анна")}};
        if (!ring.isEmpty()) {
            me.insert(QStringLiteral("vipExpiresAt"), QStringLiteral("2099-12-31T00:00:00.000Z"));
            me.insert(QStringLiteral("vipRingColors"), ring);
        }
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{me}}});
        QSignalSpy changed(Store::get(), &Store::meChanged);
        Store::get()->loadMe();
        QVERIFY(changed.wait(5000));
        QCOMPARE(Store::get()->profile.vipRingColors, ring);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("TARV_API_BASE", service.origin().toLatin1());
        hub = std::make_unique<TestHub>(&service);
        TestService::Tokens const t = service.issueTokens(kMe);
        Session::get()->save(t.access, t.refresh, kMe);
    }

    void cleanupTestCase()
    {
        Hub::get()->stop();
        SideTop::setClock({});
    }

    // ------------------------------------------------------------ presses

    void press_data()
    {
        QTest::addColumn<int>("fromRight"); // x = R - fromRight
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("tip");
        QTest::newRow("avatar") << 300 << 28 << int(Qt::LeftButton) << "settings"
                                << "Настройки";
        QTest::newRow("name") << 200 << 28 << int(Qt::LeftButton) << "settings"
                              << "Настройки";
        QTest::newRow("music centre") << 110 << 28 << int(Qt::LeftButton) << "music"
                                      << "Музыка";
        // Inside the press area, outside the tooltip square.
        QTest::newRow("music press edge") << 130 << 28 << int(Qt::LeftButton) << "music"
                                          << "Настройки";
        QTest::newRow("left of music") << 132 << 28 << int(Qt::LeftButton) << "settings"
                                       << "Настройки";
        QTest::newRow("stories centre") << 68 << 28 << int(Qt::LeftButton) << "stories"
                                        << "Истории";
        // In the stories press area too, but the menu is tested first.
        QTest::newRow("stories edge is menu") << 50 << 28 << int(Qt::LeftButton) << "menu"
                                              << "Меню";
        QTest::newRow("menu first column") << 53 << 5 << int(Qt::LeftButton) << "menu"
                                           << "Меню";
        QTest::newRow("just left of menu") << 54 << 2 << int(Qt::LeftButton) << "settings"
                                           << "Настройки";
        QTest::newRow("menu lines") << 24 << 28 << int(Qt::LeftButton) << "menu"
                                    << "Меню";
        QTest::newRow("right button on music") << 110 << 28 << int(Qt::RightButton) << "music"
                                               << "Музыка";
        QTest::newRow("middle button on avatar") << 300 << 28 << int(Qt::MiddleButton) << "settings"
                                                 << "Настройки";
        QTest::newRow("below music disc") << 110 << 52 << int(Qt::LeftButton) << "settings"
                                          << "Настройки";
    }

    void press()
    {
        QFETCH(int, fromRight);
        QFETCH(int, y);
        QFETCH(int, button);
        QFETCH(QString, asked);
        QFETCH(QString, tip);

        SideTop bar(nullptr);

        QVERIFY(shown(bar, 320));
        QSignalSpy menu(&bar, &SideTop::menuAsked);
        QSignalSpy music(&bar, &SideTop::musicAsked);
        QSignalSpy stories(&bar, &SideTop::storiesAsked);
        QSignalSpy settings(&bar, &SideTop::settingsAsked);

        const QPoint at(319 - fromRight, y);
        QTest::mousePress(&bar, Qt::MouseButton(button), Qt::NoModifier, at);
        QCOMPARE(menu.count() + music.count() + stories.count() + settings.count(), 1);
        QSignalSpy *const expected = asked == QLatin1String("menu") ? &menu
            : asked == QLatin1String("music")                       ? &music
            : asked == QLatin1String("stories")                     ? &stories
                                                                    : &settings;
        QCOMPARE(expected->count(), 1);
        if (expected != &settings)
            QCOMPARE(expected->at(0).at(0).toPoint(), bar.mapToGlobal(at));

        QTest::mouseMove(&bar, at);
        QTRY_COMPARE(bar.toolTip(), tip);
        QVERIFY(bar.hasMouseTracking());
        QCOMPARE(bar.cursor().shape(), Qt::PointingHandCursor);
    }

    // ------------------------------------------------------------ the name

    void fit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("short") << "Анна"
                               << "whole";
        QTest::newRow("a bit long") << "Анна Альфа-Ромео"
                                    << "shrunk";
        QTest::newRow("long, several words") << "Константин Константинович Константинопольский"
                                             << "two";
        QTest::newRow("one endless word") << "Пааааааааааааааааааааааааааааааааааааааааавел"
                                          << "elided";
        QTest::newRow("spaces doubled") << "Мария   Александровна   Петрова-Водкина"
                                        << "two";
    }

    // In the 126 px a 320 px bar leaves for the text.
    void fit()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const int A = 319 - 193;
        SideTop::Fit const f = SideTop::fit(name, A);
        const double w = QFontMetricsF(Theme::get()->font(17, 700)).horizontalAdvance(name) + 1;
        if (kind == QLatin1String("whole")) {
            QVERIFY(w <= A);
            QCOMPARE(f.pixelSize, 17);
            QCOMPARE(f.first, name);
            QVERIFY(!f.twoLines);
            return;
        }
        if (kind == QLatin1String("shrunk")) {
            QVERIFY(!f.twoLines);
            QCOMPARE(f.first, name);
            QVERIFY2(f.pixelSize >= 12 && f.pixelSize < 17, qPrintable(QString::number(f.pixelSize)));
            QCOMPARE(f.pixelSize, int(A * 17 / w));
            // One pixel larger would not have fitted; this size does, give or take hinting.
            QVERIFY(nameWidth(name, f.pixelSize) <= A + 2);
            return;
        }
        QVERIFY(f.twoLines);
        QVERIFY2(f.pixelSize >= 11 && f.pixelSize <= 14, qPrintable(QString::number(f.pixelSize)));
        QVERIFY(A * 17 / w < 12);
        QVERIFY(nameWidth(f.first, f.pixelSize) <= A);
        if (kind == QLatin1String("elided")) {
            QVERIFY(f.first.endsWith(QChar(0x2026)));
            QVERIFY(f.second.isEmpty());
            return;
        }
        // The words in order, single-spaced: the first line takes as many as
        // fit, the second the rest, cut with an ellipsis when too long.
        const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int onFirst = int(f.first.split(QLatin1Char(' ')).size());
        QCOMPARE(f.first, words.mid(0, onFirst).join(QLatin1Char(' ')));
        QVERIFY(nameWidth(words.mid(0, onFirst + 1).join(QLatin1Char(' ')), f.pixelSize) > A);
        const QString rest = words.mid(onFirst).join(QLatin1Char(' '));
        if (f.second.endsWith(QChar(0x2026)))
            QVERIFY2(rest.startsWith(f.second.chopped(1)), qPrintable(f.second));
        else
            QCOMPARE(f.second, rest);
        QVERIFY(nameWidth(f.second, f.pixelSize) <= A);
    }

    // What the bar reads before and after the hub is live; pictures of the
    // three kinds of line.
    void lineAndPictures()
    {
        Hub::get()->stop();
        loadMe(QStringLiteral("Анна Альфа"));
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 320));
        // The profile is loaded, but nothing is connected yet.
        QCOMPARE(SideTop::line(), QStringLiteral("Соединение…"));
        QVERIFY(!shot(&bar, QStringLiteral("connecting")).isEmpty());

        PaintLog log;
        bar.installEventFilter(&log);
        goLive();
        QCOMPARE(SideTop::line(), QStringLiteral("Анна Альфа"));
        // The hub's report repaints the whole bar.
        QTRY_VERIFY(log.rects.contains(bar.rect()));
        QVERIFY(!shot(&bar, QStringLiteral("name")).isEmpty());

        loadMe(QStringLiteral("Константин Константинович Константинопольский"));
        QVERIFY(!shot(&bar, QStringLiteral("long-name")).isEmpty());

        loadMe(QString());
        QCOMPARE(SideTop::line(), QStringLiteral("Тарвело"));
        QVERIFY(!shot(&bar, QStringLiteral("no-name")).isEmpty());

        // Both themes, for the eye.
        Theme::get()->setMode(QStringLiteral("dark"));
        QVERIFY(!shot(&bar, QStringLiteral("dark-no-name")).isEmpty());
        Theme::get()->setMode(QStringLiteral("light"));
        loadMe(QStringLiteral("Анна Альфа-Ромео"));
        QVERIFY(!shot(&bar, QStringLiteral("light-shrunk")).isEmpty());
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    // A name in a right-to-left script, or holding a direction override or
    // an isolate left open, starts at the name's left edge like any other
    // and stays inside its box, before the music button.
    void rightToLeftName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Hebrew") << QStringLiteral("דנה כהן");
        QTest::newRow("Arabic") << QStringLiteral("ليلى أحمد");
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Eексеней Алексей");
        QTest::newRow("left-to-right override") << QStringLiteral("\u202Dليلى أحمد");
        QTest::newRow("isolate left open") << QStringLiteral("\u2067ليلى Анна");
    }

    void rightToLeftName()
    {
        QFETCH(QString, name);
        Theme::get()->setMode(QStringLiteral("light"));
        loadMe(name);
        goLive();
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 320));
        const QImage image = bar.grab().toImage();
        const QColor background = Theme::get()->background;
        int firstInk = -1;
        for (int x = 56; x < bar.width() - 140 && firstInk < 0; ++x) {
            for (int y = 8; y < 48; ++y) {
                if (image.pixelColor(x, y) != background) {
                    firstInk = x;
                    break;
                }
            }
        }
        QVERIFY2(firstInk >= 60 && firstInk < 66, qPrintable(QStringLiteral("the name starts at x %1").arg(firstInk)));
        QVERIFY(!shot(&bar, QStringLiteral("rtl-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'))
                     .isEmpty());
    }

    // ------------------------------------------------------------ the music button's timer

    // Ten seconds of an idle bar, run on a made-up clock: each wake-up is one
    // call of tick(), the clock then moves on by the interval the timer was
    // given. Counts the wake-ups and what they repainted.
    // A frame of the pulse repaints only the music button's square, from
    // kept pictures (the ring's steps, the name line): the bar then shows
    // exactly what a whole paint at that moment shows.
    void pulseFramesMatchWholePaints_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("light, connecting") << "light" << QString();
        QTest::newRow("dark, name") << "dark"
                                    << "Александровна";
        QTest::newRow("light, name") << "light"
                                     << "Александровна";
    }
    void pulseFramesMatchWholePaints()
    {
        QFETCH(QString, mode);
        QFETCH(QString, name);
        Theme::get()->setMode(mode);
        if (name.isEmpty()) {
            Hub::get()->stop();
        } else {
            loadMe(name);
            goLive();
        }
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 300));
        for (qint64 phase : {0, 33, 300, 462, 880, 930, 2000}) {
            const qint64 t = 436'000'000LL * SideTop::kPulsePeriodMs + phase;
            SideTop::setClock([t] { return t; });
            QVERIFY2(frameMatchesWhole(bar), qPrintable(QStringLiteral("phase %1").arg(phase)));
        }
        SideTop::setClock({});
    }

    // Where the bar draws nothing but its background, its window shows the
    // background: no seam across the music button's square, no line along
    // the window's edge, nothing round the stories button; after a whole
    // paint and after each frame of the pulse, in both themes.
    void backgroundStaysBackground_data() { addThemeRows(); }

    void backgroundStaysBackground()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        const QString name = QStringLiteral("Анна");
        loadMe(name);
        goLive();
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 300));
        const double nameEnd = 60 + nameWidth(name, 17) + 1;
        const qint64 start = 436'000'000LL * SideTop::kPulsePeriodMs;
        for (qint64 phase : {0, 33, 300, 462, 880, 2000}) {
            SideTop::setClock([t = start + phase] { return t; });
            bar.repaint();
            QCOMPARE(strayPixels(bar, nameEnd), 0);
            for (qint64 step = 0; step < 3 * SideTop::kTickMs; step += SideTop::kTickMs) {
                SideTop::setClock([t = start + phase + step] { return t; });
                bar.repaint(bar.musicSquare() & bar.rect());
                const int stray = strayPixels(bar, nameEnd);
                QVERIFY2(stray == 0,
                    qPrintable(QStringLiteral("%1 stray pixels after a frame at %2 ms of the pulse")
                                   .arg(stray)
                                   .arg(phase + step)));
            }
        }
        SideTop::setClock({});
    }

    // The kept frames are drawn again when what lies under the ring changes:
    // the theme, the line the bar shows, its width.
    void pulseFramesFollowTheBar()
    {
        Theme::get()->setMode("light");
        loadMe("Александровна");
        goLive();
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 300));
        const qint64 t = 436'000'000LL * SideTop::kPulsePeriodMs + 330;
        SideTop::setClock([t] { return t; });
        QVERIFY(frameMatchesWhole(bar));
        Theme::get()->setMode("dark");
        QVERIFY2(frameMatchesWhole(bar), "after the theme changed");
        Hub::get()->stop();
        QVERIFY2(frameMatchesWhole(bar), "after the connection was lost");
        goLive();
        loadMe("Александровна Константинопольская");
        QVERIFY2(frameMatchesWhole(bar), "after the name changed");
        bar.resize(340, 56);
        QVERIFY2(frameMatchesWhole(bar), "after the bar widened");
        SideTop::setClock({});
    }

    // On a tick of the avatar rings the bar repaints its own ring's box
    // while that ring turns, and nothing while it does not; the box painted
    // alone shows what a whole paint at that moment shows.
    void ringTick_data()
    {
        QTest::addColumn<QString>("ring");
        QTest::addColumn<bool>("animations");
        QTest::addColumn<bool>("repaints");
        QTest::newRow("turning ring") << "default" << true << true;
        QTest::newRow("no ring") << QString() << true << false;
        QTest::newRow("still ring") << "FF0000,00FF00" << false << false;
    }

    void ringTick()
    {
        QFETCH(QString, ring);
        QFETCH(bool, animations);
        QFETCH(bool, repaints);
        prefs::setFlag("animations", animations);
        Theme::get()->setMode("light");
        loadMeWithRing(ring);
        goLive();
        // Between two pulses of the music button, which then stays still.
        const qint64 still = 436'000'000LL * SideTop::kPulsePeriodMs + 2000;
        SideTop::setClock([still] { return still; });
        paint::setRingClock([still] { return still; });
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 300));
        // Another view keeps the ticker going whatever the bar draws.
        QImage elsewhere(8, 8, QImage::Format_ARGB32_Premultiplied);
        QObject keeper;
        QTimer *ticker = paint::ringTicker();
        connect(ticker, &QTimer::timeout, &keeper, [&elsewhere] { paint::noteRingDrawn(&elsewhere); });
        paint::noteRingDrawn(&elsewhere);
        QSignalSpy ticks(ticker, &QTimer::timeout);
        QVERIFY(ticks.wait(5000));
        QCoreApplication::processEvents();
        const QImage before = onScreen(bar, &bar);

        PaintLog log;
        bar.installEventFilter(&log);
        paint::setRingClock([still] { return still + 1333; });
        for (int i = 0; i < 4; ++i) {
            QVERIFY(ticks.wait(5000));
            QCoreApplication::processEvents();
        }
        bar.removeEventFilter(&log); // a whole repaint follows
        const QImage shown = onScreen(bar, &bar);
        const QImage whole = wholeOnScreen(bar, &bar);
        paint::setRingClock({});
        SideTop::setClock({});
        prefs::setFlag("animations", true);
        bar.hide();
        loadMeWithRing(QString()); // the other tests' bar has no ring
        if (!repaints) {
            QCOMPARE(log.rects.size(), 0);
            QCOMPARE(shown, before);
            return;
        }
        QVERIFY(!log.rects.isEmpty());
        const QRect box = paint::ringBox(QRectF(14, 10, 36, 36)).toAlignedRect() & bar.rect();
        for (const QRect &r : std::as_const(log.rects))
            QVERIFY(box.contains(r));
        QVERIFY(shown != before);
        QCOMPARE(shown.size(), whole.size());
        QCOMPARE(shown, whole);
    }

    void idleWakeUps()
    {
        // No avatar ring turns anywhere: the bar's own timer drives it.
        QTRY_VERIFY(!paint::ringTicker()->isActive());
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 320));
        PaintLog log;
        bar.installEventFilter(&log);

        const qint64 start = 436'000'000LL * 4000; // a pulse begins here
        qint64 t = start;
        SideTop::setClock([&t] { return t; });
        int wakeUps = 0;
        int frames = 0;
        QList<qint64> frameTimes;
        while (t < start + 10000) {
            log.rects.clear();
            bar.tick();
            ++wakeUps;
            const int interval = bar.timer.interval();
            QVERIFY(bar.timer.isActive());
            bar.timer.stop(); // the made-up clock drives it, not real time
            QCoreApplication::processEvents();
            for (const QRect &r : std::as_const(log.rects)) {
                // Only the 62 px square round the music button (cut to the bar).
                QCOMPARE(r, bar.musicSquare() & bar.rect());
            }
            if (!log.rects.isEmpty()) {
                ++frames;
                frameTimes.append((t - start) % SideTop::kPulsePeriodMs);
            }
            QVERIFY(interval > 0);
            t += interval;
        }
        SideTop::setClock({});
        // Frames only in the first 960 ms of each 4 s.
        for (qint64 phase : std::as_const(frameTimes))
            QVERIFY2(phase < SideTop::kPulseTailMs, qPrintable(QString::number(phase)));
        qInfo("idle side bar over 10 s: %d wake-ups, %d repaints of the 62x62 square (a 33 ms timer "
              "that always ran would wake %d times)",
            wakeUps, frames, 10000 / SideTop::kTickMs);
        // Three pulses of 960 ms at 33 ms, plus the sleeps between them.
        QVERIFY(frames >= 3 * (SideTop::kPulseTailMs / SideTop::kTickMs) - 3);
        QVERIFY(wakeUps <= frames + 4);
    }

    // The real timer: shortly before a pulse it sleeps until the pulse, runs
    // at 33 ms through it, then sleeps again; hidden, it does not run.
    void realTimer()
    {
        QTRY_VERIFY(!paint::ringTicker()->isActive());
        SideTop bar(nullptr);
        bar.resize(320, 56);
        // 100 ms before a pulse, moving with real time.
        QElapsedTimer real;
        real.start();
        const qint64 base = 436'000'000LL * 4000 - 100;
        SideTop::setClock([&] { return base + real.elapsed(); });
        QVERIFY(!bar.timer.isActive()); // not shown yet
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(bar.timer.isActive());
        QVERIFY(bar.timer.interval() > SideTop::kTickMs);

        PaintLog log;
        bar.installEventFilter(&log);
        QSignalSpy ticks(&bar.timer, &QTimer::timeout);
        // Through the pulse and out of it.
        QTRY_VERIFY_WITH_TIMEOUT(
            real.elapsed() > 100 + SideTop::kPulseTailMs + 50 && bar.timer.interval() > 1000, 5000);
        const QRect square = bar.musicSquare() & bar.rect();
        const int frames = int(log.rects.count(square));
        qInfo(
            "real pulse: %d timer wake-ups, %d square repaints in %lld ms", int(ticks.count()), frames, real.elapsed());
        QVERIFY(frames >= 15);
        for (const QRect &r : std::as_const(log.rects))
            QCOMPARE(r, square);
        QVERIFY(ticks.count() <= frames + 4);

        bar.hide();
        QVERIFY(!bar.timer.isActive());
        bar.show();
        QVERIFY(bar.timer.isActive());
        SideTop::setClock({});
    }

    // While the own avatar's ring turns on the rings' 50 ms ticker, the
    // pulse keeps its own 33 ms frames: the bar's timer drives them, and the
    // square's repaints come about a frame apart, not a tick. A repaint of
    // the ring's box and the square together shows what a whole repaint
    // shows.
    void pulseKeepsItsOwnFrames()
    {
        prefs::setFlag("animations", true);
        Theme::get()->setMode("dark");
        loadMeWithRing("default");
        goLive();
        QElapsedTimer real;
        real.start();
        const qint64 base = 436'000'000LL * SideTop::kPulsePeriodMs - 100; // 100 ms before a pulse
        SideTop::setClock([&] { return base + real.elapsed(); });
        SideTop bar(nullptr);
        QVERIFY(shown(bar, 300));
        QTimer *ticker = paint::ringTicker();
        QVERIFY(ticker->isActive()); // the own ring turns
        const QRect square = bar.musicSquare() & bar.rect();
        QList<qint64> frames;
        struct Frames : QObject {
            QRect square;
            QElapsedTimer *clock;
            QList<qint64> *at;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && static_cast<QPaintEvent *>(event)->region().contains(square))
                    at->append(clock->elapsed());
                return false;
            }
        } log;
        log.square = square;
        log.clock = &real;
        log.at = &frames;
        bar.installEventFilter(&log);
        QSignalSpy own(&bar.timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(real.elapsed() > 100 + SideTop::kPulseTailMs + 100, 5000);
        bar.removeEventFilter(&log);
        QVERIFY(ticker->isActive());
        QList<qint64> spacing;
        for (qsizetype i = 1; i < frames.size(); ++i) {
            if (frames.at(i) > 100 && frames.at(i) < 100 + SideTop::kPulseTailMs)
                spacing.append(frames.at(i) - frames.at(i - 1));
        }
        std::sort(spacing.begin(), spacing.end());
        const qint64 median = spacing.isEmpty() ? 0 : spacing.at(spacing.size() / 2);
        qInfo("pulse beside a turning ring: %lld frames of the square, %d own timer wake-ups, median spacing %lld ms",
            qlonglong(frames.size()), int(own.count()), qlonglong(median));
        QVERIFY(own.count() >= SideTop::kPulseTailMs / SideTop::kTickMs - 4);
        QVERIFY(spacing.size() >= SideTop::kPulseTailMs / SideTop::kTickMs - 6);
        QVERIFY2(median >= SideTop::kTickMs - 8 && median < 45, qPrintable(QString::number(median)));

        // A frozen moment inside the pulse: the ring's box and the square
        // painted together match a whole repaint.
        const qint64 frozen = 436'000'001LL * SideTop::kPulsePeriodMs + 450;
        SideTop::setClock([frozen] { return frozen; });
        paint::setRingClock([frozen] { return frozen; });
        const QImage whole = wholeOnScreen(bar, &bar);
        bar.repaint(QRegion(square) + (paint::ringBox(QRectF(14, 10, 36, 36)).toAlignedRect() & bar.rect()));
        QCOMPARE(onScreen(bar, &bar), whole);
        QVERIFY(!shot(&bar, QStringLiteral("pulse-beside-ring")).isEmpty());
        paint::setRingClock({});
        SideTop::setClock({});
        loadMeWithRing(QString());
    }

    // Inside a window that nobody sees, hidden (to the tray) or minimised,
    // the bar's timer does not run: no wake-ups until the window is back.
    void pulseSleepsWhileUnseen_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("hidden") << false;
        QTest::newRow("minimised") << true;
    }

    void pulseSleepsWhileUnseen()
    {
        QFETCH(bool, minimise);
        QWidget window;
        auto *inner = new SideTop(&window);
        inner->resize(320, 56);
        window.resize(320, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(inner->timer.isActive());
        if (minimise)
            window.showMinimized();
        else
            window.hide();
        QTRY_VERIFY(!inner->timer.isActive());
        window.showNormal();
        QTRY_VERIFY(inner->timer.isActive());
    }

    // ------------------------------------------------------------ the logo bar

    void logoPlace_data()
    {
        QTest::addColumn<QSize>("bar");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("wide bar") << QSize(320, 56) << QSize(240, 60) << QRect(16, 13, 120, 30);
        QTest::newRow("narrow bar squeezes") << QSize(100, 56) << QSize(240, 60) << QRect(16, 13, 68, 30);
        QTest::newRow("no picture") << QSize(320, 56) << QSize(0, 0) << QRect();
    }

    void logoPlace()
    {
        QFETCH(QSize, bar);
        QFETCH(QSize, picture);
        QFETCH(QRect, expected);
        QCOMPARE(LogoBar::logoRect(bar, picture), expected);
    }

    void logoPictures()
    {
        Theme *theme = Theme::get();
        theme->setMode(QStringLiteral("dark"));
        LogoBar bar(nullptr);
        bar.resize(320, 56);
        QVERIFY(!LogoBar::logo(true).isNull());
        QVERIFY(!LogoBar::logo(false).isNull());
        const QImage withLogo = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!shot(&bar, QStringLiteral("logo-dark")).isEmpty());
        const QRect logo = LogoBar::logoRect(bar.size(), LogoBar::logo(true).size());
        int inked = 0;
        for (int y = logo.top(); y <= logo.bottom(); ++y) {
            for (int x = logo.left(); x <= logo.right(); ++x)
                inked += withLogo.pixelColor(x, y) != theme->background;
        }
        QVERIFY(inked > 50);

        // Without the dark picture: the background and the line only.
        const QPixmap kept = std::exchange(LogoBar::logo(true), QPixmap());
        const QImage bare = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        LogoBar::logo(true) = kept;
        for (int y = 0; y < bare.height(); ++y) {
            for (int x = 0; x < bare.width(); ++x) {
                const bool line = y == 0 && x >= 12 && x <= 319 - 12;
                const QColor want = line ? theme->border : theme->background;
                if (bare.pixelColor(x, y) != want)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }

        theme->setMode(QStringLiteral("light"));
        QVERIFY(!shot(&bar, QStringLiteral("logo-light")).isEmpty());
        theme->setMode(QStringLiteral("dark"));
    }
};

TARV_GUI_TEST_MAIN(TestSideTop)
#include "test_sidetop.moc"
