// The scheduled-send sheet: what its wheels stand for, how drags, the mouse
// wheel and settling move them, the moment and the pill's words, the card's
// size, the ways out; then from the send menu's row through the pill to the
// service's "/api/scheduled", on an ordinary day and on the day the clocks
// spring forward (the program runs in Berlin's time zone). With pictures.

#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/ScheduleSheet.h"
#include "chat/SendMenu.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/Overlays.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"

#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace paneworld;

namespace {

// An ordinary summer afternoon, and the night the clocks skip 02:00–03:00.
const QDateTime kSummer(QDate(2027, 6, 10), QTime(14, 37, 25));
// Half an hour before the jump, still at UTC+1, so this is 00:30:10 UTC. Any time chosen inside
// the gap on this day lies ahead of now and is not lifted to the current time.
const QDateTime kSpring(QDate(2027, 3, 28), QTime(1, 30, 10));

// Delivers the event synchronously, so a test can check the sheet's state on the next line. `held`
// is the button state after the event: the left button for a press or a move, none for a release.
// A move names no button of its own, as Qt reports it.
void send(QWidget *w, QEvent::Type type, const QPointF &at, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
        Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// `delta` is in eighths of a degree, so 120 is one notch away from the user and -120 one notch
// towards them. The pixel delta stays empty, which leaves the angle as the one measure of the
// movement.
void roll(QWidget *w, const QPointF &at, int delta)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Gives the widget's pixels at its current state, so two calls can be compared to see whether
// something drawn has changed.
QImage render(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    w->render(&image);
    return image;
}

} // namespace

// Most tests put a bare sheet on a plain host widget and read or write its wheels directly; the
// last ones reach it through a full pane. QObject has to stay the first base, because moc requires
// it.
class TestScheduleSheet : public QObject, PaneRig {
    Q_OBJECT

    std::unique_ptr<QWidget> host;
    // The time the sheet takes for now. The installed clock reads this field at every call, so a
    // test assigns it before building its sheet and the sheet sees it at once.
    QDateTime clockNow;

    // Returns null when the host is not exposed in time, so each caller checks the result; QVERIFY
    // cannot be used here because it returns without a value. The sheet is a child of the host and
    // goes with it in cleanup.
    ScheduleSheet *sheet(QSize size = QSize(1366, 728))
    {
        host = std::make_unique<QWidget>();
        host->resize(size);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get()))
            return nullptr;
        auto *s = new ScheduleSheet(host.get());
        s->show();
        return s;
    }

    // Writes the raw positions without settling them. Fractions, values past the ends and times
    // before now therefore stay as given until something settles the wheels or asks for the
    // moment.
    void set(ScheduleSheet *s, double day, double hour, double minute)
    {
        s->position[ScheduleSheet::Day] = day;
        s->position[ScheduleSheet::Hour] = hour;
        s->position[ScheduleSheet::Minute] = minute;
    }

    ScheduleSheet *openSheet() const { return shownOverlay<ScheduleSheet>(window.get()); }

private slots:
    // A failure here keeps the whole class from running, which is wanted: without the zone, the
    // clock and the service the later results would mean nothing.
    void initTestCase()
    {
        // Winter time in Berlin is one hour ahead of UTC. Any other offset means the zone set in
        // main did not take effect, and the rows about the skipped hour would fail for the wrong
        // reason.
        QCOMPARE(QDateTime(QDate(2027, 1, 10), QTime(12, 0)).offsetFromUtc(), 3600);
        ScheduleSheet::setClock([this] { return clockNow; });
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, world(), th, live, kDirect));
        store = Store::get();
    }

    // Runs before every data row, so the spring clock of one row or the dark theme of a picture
    // does not reach the next.
    void init()
    {
        clockNow = kSummer;
        Theme::get()->setDark(false);
    }

    // Runs after failed rows too. Deleting the host or the window takes a sheet that is still open
    // inside it along.
    void cleanup()
    {
        host.reset();
        window.reset();
    }

    // The installed clock captures this object, so it is taken out before the object goes.
    void cleanupTestCase() { ScheduleSheet::setClock({}); }

    // ------------------------------------------------------------ wheels

    void value_data()
    {
        QTest::addColumn<int>("wheel");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("value");
        const int day = ScheduleSheet::Day, hour = ScheduleSheet::Hour, minute = ScheduleSheet::Minute;
        QTest::newRow("day 0.4") << day << 0.4 << 0;
        // A half rounds away from zero: 0.5 becomes 1 here, and -0.5 becomes -1 in the hour row
        // below.
        QTest::newRow("day 0.5 rounds up") << day << 0.5 << 1;
        QTest::newRow("day -0.4") << day << -0.4 << 0;
        QTest::newRow("day -3 clamps") << day << -3.0 << 0;
        // Day values run from 0 to 365. 365.4 rounds to the last one without needing the clamp,
        // while 900 has to be cut back to it.
        QTest::newRow("day 365.4") << day << 365.4 << 365;
        QTest::newRow("day 900 clamps") << day << 900.0 << 365;
        // Wrapping has to give a value from 0 to 23 for negative positions as well; a plain -1 %
        // 24 in C++ would stay -1.
        QTest::newRow("hour -1 wraps") << hour << -1.0 << 23;
        QTest::newRow("hour 24 wraps") << hour << 24.0 << 0;
        // Rounding comes before wrapping: -0.5 becomes -1 and then 23. Rounding the half upwards
        // would give 0.
        QTest::newRow("hour -0.5 away from zero") << hour << -0.5 << 23;
        QTest::newRow("hour 49") << hour << 49.0 << 1;
        QTest::newRow("minute 60 wraps") << minute << 60.0 << 0;
        QTest::newRow("minute -1 wraps") << minute << -1.0 << 59;
        // 59.6 rounds to 60, which wraps to 0. Wrapping first and rounding afterwards would leave
        // 60, which is no minute.
        QTest::newRow("minute 59.6") << minute << 59.6 << 0;
        // More than one turn back: -61 plus two turns of 60 is 59.
        QTest::newRow("minute -61") << minute << -61.0 << 59;
    }

    void value()
    {
        QFETCH(int, wheel);
        QFETCH(double, position);
        QFETCH(int, value);
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        s->position[wheel] = position;
        QCOMPARE(s->value(wheel), value);
    }

    // Hours and minutes wrap without carrying; a far drag of the day stops
    // just past the ends and settles on them.
    void drags_data()
    {
        QTest::addColumn<int>("wheel");
        QTest::addColumn<double>("rows"); // 44 px each; up (negative y) goes later
        QTest::addColumn<double>("during");
        QTest::addColumn<double>("settled");
        QTest::addColumn<QString>("shown"); // the text at the settled value
        const int day = ScheduleSheet::Day, hour = ScheduleSheet::Hour, minute = ScheduleSheet::Minute;
        // 500 rows up from day 0 would be day 500. The drag stops at 365.4, a little past the last
        // day, and settling brings it back to 365.
        QTest::newRow("day far up") << day << -500.0 << 365.4 << 365.0
                                    << QLocale(QLocale::Russian).toString(kSummer.date().addDays(365),
                                           QStringLiteral("ddd, d MMM"));
        QTest::newRow("day far down") << day << 30.0 << -0.4 << 0.0 << QStringLiteral("Сегодня");
        // Tomorrow, so that no time is lifted to now.
        QTest::newRow("hour past 23") << hour << -10.0 << 24.0 << 24.0 << QStringLiteral("0");
        // 37 plus 23 rows is 60. The position stays 60 after settling and is not folded back to 0;
        // the wrapping happens when it is read as a value or a text. The hour stays as it was.
        QTest::newRow("minute past 59") << minute << -23.0 << 60.0 << 60.0 << QStringLiteral("00");
        QTest::newRow("minute back past 00") << minute << 38.0 << -1.0 << -1.0 << QStringLiteral("59");
        // 0.4 of a row is 17.6 px, which moves 37 to 37.4. That is nearer to 37, so the wheel
        // falls back.
        QTest::newRow("half a row settles back") << minute << -0.4 << 37.4 << 37.0 << QStringLiteral("37");
    }

    // Presses in the middle of a column, moves in ten steps and releases, checking the position
    // both before and after the release.
    void drags()
    {
        QFETCH(int, wheel);
        QFETCH(double, rows);
        QFETCH(double, during);
        QFETCH(double, settled);
        QFETCH(QString, shown);
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        set(s, wheel == ScheduleSheet::Day ? 0 : 1, 14, 37);
        const QPointF from = s->column(wheel).center();
        // The target may lie far outside the widget, 22000 px up for the 500 rows. That works
        // because the events go straight to the sheet and not through the window system.
        const QPointF to = from + QPointF(0, rows * 44);
        send(s, QEvent::MouseButtonPress, from, Qt::LeftButton);
        // The press alone decides which wheel is held; later moves belong to it even when the
        // pointer has left its column.
        QCOMPARE(s->dragged, wheel);
        for (int i = 1; i <= 10; ++i)
            send(s, QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::LeftButton);
        // Doubles are compared with a relative tolerance, so 37.4 may carry a rounding error from
        // the ten steps. An expected 0.0 has to be met exactly.
        QCOMPARE(s->position[wheel], during);
        send(s, QEvent::MouseButtonRelease, to, Qt::NoButton);
        QCOMPARE(s->dragged, -1);
        // Read straight after the release without waiting, so the settled position has to be in
        // place when the release handler returns.
        QCOMPARE(s->position[wheel], settled);
        // The raw position and the wrapped value have to give the same words: minute 60 and minute
        // 0 both read "00".
        QCOMPARE(s->wheelText(wheel, int(s->position[wheel])), shown);
        QCOMPARE(s->wheelText(wheel, s->value(wheel)), shown);
    }

    // Today never settles earlier than now; another day keeps any time.
    void settleKeepsTodayAhead_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QTime>("settled");
        // The time is compared as a whole. 10:50 is lifted to 14:37, minute included; lifting the
        // hour alone would give 14:50.
        QTest::newRow("today, earlier hour") << 0 << 10 << 50 << QTime(14, 37);
        QTest::newRow("today, a minute earlier") << 0 << 14 << 36 << QTime(14, 37);
        // The current minute counts as not earlier, although 14:37:00 lies 25 seconds before the
        // clock's 14:37:25.
        QTest::newRow("today, now") << 0 << 14 << 37 << QTime(14, 37);
        QTest::newRow("today, later") << 0 << 14 << 38 << QTime(14, 38);
        QTest::newRow("tomorrow, earlier") << 1 << 9 << 5 << QTime(9, 5);
    }

    // The hour starts 0.3 of a row off, so settling has to do two things: land on a whole row and,
    // for today, lift the time to now.
    void settleKeepsTodayAhead()
    {
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QTime, settled);
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        set(s, day, hour + 0.3, minute);
        // Settling the hour may change the minute too, as in the first row, where 50 becomes 37.
        s->settle(ScheduleSheet::Hour);
        QCOMPARE(QTime(s->value(ScheduleSheet::Hour), s->value(ScheduleSheet::Minute)), settled);
        QCOMPARE(s->position[ScheduleSheet::Hour], double(settled.hour()));
    }

    // The mouse wheel moves the wheel under the pointer by one and settles.
    void rolling()
    {
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        set(s, 1, 10, 0);
        // One notch away from the user goes one row earlier, 10 to 9; the opposite notch on the
        // minutes goes one later, 0 to 1.
        roll(s, s->column(ScheduleSheet::Hour).center(), 120);
        QCOMPARE(s->position[ScheduleSheet::Hour], 9.0);
        roll(s, s->column(ScheduleSheet::Minute).center(), -120);
        QCOMPARE(s->position[ScheduleSheet::Minute], 1.0);
        // Moving the day from tomorrow to today makes 09:01 a time in the past, so settling the
        // day has to correct the other two wheels.
        roll(s, s->column(ScheduleSheet::Day).center(), 120);
        QCOMPARE(s->position[ScheduleSheet::Day], 0.0);
        // Today now: 09:01 lifted to the current time.
        QCOMPARE(QTime(s->value(ScheduleSheet::Hour), s->value(ScheduleSheet::Minute)), QTime(14, 37));
        roll(s, QPointF(5, 5), 120); // outside the wheels
        QCOMPARE(s->position[ScheduleSheet::Day], 0.0);
    }

    void moment_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("pill");
        const QLocale ru(QLocale::Russian);
        // Choosing the current minute gives the clock's own 14:37:25. With the seconds cut to zero
        // the moment would lie 25 seconds in the past.
        QTest::newRow("current minute: now, seconds kept")
            << kSummer << 0 << 14 << 37 << kSummer << QStringLiteral("Отправить сегодня в 14:37");
        QTest::newRow("earlier today: now") << kSummer << 0 << 9 << 0 << kSummer
                                            << QStringLiteral("Отправить сегодня в 14:37");
        QTest::newRow("next minute: 0 seconds")
            << kSummer << 0 << 14 << 38 << QDateTime(kSummer.date(), QTime(14, 38))
            << QStringLiteral("Отправить сегодня в 14:38");
        QTest::newRow("tomorrow") << kSummer << 1 << 8 << 5 << QDateTime(kSummer.date().addDays(1), QTime(8, 5))
                                  << QStringLiteral("Отправить завтра в 08:05");
        QTest::newRow("in five days") << kSummer << 5 << 23 << 59
                                      << QDateTime(kSummer.date().addDays(5), QTime(23, 59))
                                      << QStringLiteral("Отправить %1 в 23:59")
                                             .arg(ru.toString(kSummer.date().addDays(5), QStringLiteral("d MMM")));
        // The clocks go from 02:00 to 03:00: a time inside is moved on by
        // the hour skipped.
        QTest::newRow("in the gap") << kSpring << 0 << 2 << 30 << QDateTime(QDate(2027, 3, 28), QTime(1, 30), Qt::UTC)
                                    << QStringLiteral("Отправить сегодня в 03:30");
        // 02:00 does not exist that night and becomes 03:00 summer time, which is 01:00 UTC.
        QTest::newRow("gap's first minute")
            << kSpring << 0 << 2 << 0 << QDateTime(QDate(2027, 3, 28), QTime(1, 0), Qt::UTC)
            << QStringLiteral("Отправить сегодня в 03:00");
        // The shift keeps the minutes: 02:59 becomes 03:59, or 01:59 UTC, and not the gap's end at
        // 03:00.
        QTest::newRow("gap's last minute")
            << kSpring << 0 << 2 << 59 << QDateTime(QDate(2027, 3, 28), QTime(1, 59), Qt::UTC)
            << QStringLiteral("Отправить сегодня в 03:59");
        // A real wall time right after the gap. It is the same instant as the skipped 02:00 above,
        // so both rows expect the same moment and pill.
        QTest::newRow("after the gap") << kSpring << 0 << 3 << 0 << QDateTime(QDate(2027, 3, 28), QTime(1, 0), Qt::UTC)
                                       << QStringLiteral("Отправить сегодня в 03:00");
        // Now is 27 March, so the gap falls on the day wheel's row 1. The shift must depend on the
        // chosen day and not on today's.
        QTest::newRow("the gap a day ahead")
            << kSpring.addDays(-1) << 1 << 2 << 15 << QDateTime(QDate(2027, 3, 28), QTime(1, 15), Qt::UTC)
            << QStringLiteral("Отправить завтра в 03:15");
    }

    void moment()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QDateTime, moment);
        QFETCH(QString, pill);
        // Set before the sheet is built, so that the sheet does not see the summer date that init
        // put there.
        clockNow = now;
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        set(s, day, hour, minute);
        const QDateTime got = s->moment();
        // Checked first, because the milliseconds of an invalid time say nothing useful when they
        // are compared.
        QVERIFY(got.isValid());
        // Compared as instants, since some rows expect a UTC time while others expect a local one.
        QCOMPARE(got.toMSecsSinceEpoch(), moment.toMSecsSinceEpoch());
        // The pill shows the resolved moment: with the wheels at 02:30 in the gap it says 03:30,
        // the time at which the message really goes.
        QCOMPARE(s->pillText(), pill);
    }

    // Qt of this build leaves a skipped wall time invalid, and reads the
    // invalid value's UTC form as that wall time; what moment must avoid.
    void skippedWallTimeIsInvalidHere()
    {
        const QDateTime skipped(QDate(2027, 3, 28), QTime(2, 30));
        // Qt versions differ in how they treat a skipped local time. Where it comes out valid
        // there is nothing to show, and the rows of the moment test still cover the result.
        if (skipped.isValid())
            QSKIP("this Qt resolves skipped local times itself");
        QVERIFY(!skipped.isValid());
    }

    void wheelTexts_data()
    {
        QTest::addColumn<int>("wheel");
        QTest::addColumn<int>("i");
        QTest::addColumn<QString>("text");
        const QLocale ru(QLocale::Russian);
        QTest::newRow("today") << int(ScheduleSheet::Day) << 0 << QStringLiteral("Сегодня");
        // The wheel calls only row 0 by a word; tomorrow appears as a date here, although the pill
        // says "завтра" for the same day.
        QTest::newRow("tomorrow")
            << int(ScheduleSheet::Day) << 1 << ru.toString(kSummer.date().addDays(1), QStringLiteral("ddd, d MMM"));
        // The day wheel has no rows beyond 0 and 365, so the texts there are empty instead of
        // wrapping as hours and minutes do.
        QTest::newRow("before today") << int(ScheduleSheet::Day) << -1 << QString();
        QTest::newRow("past the year") << int(ScheduleSheet::Day) << 366 << QString();
        QTest::newRow("hour 7") << int(ScheduleSheet::Hour) << 7 << QStringLiteral("7");
        QTest::newRow("hour -1") << int(ScheduleSheet::Hour) << -1 << QStringLiteral("23");
        // Minutes are padded to two digits, while hours on the wheel are not; the pill pads both,
        // as in 08:05.
        QTest::newRow("minute 5") << int(ScheduleSheet::Minute) << 5 << QStringLiteral("05");
        QTest::newRow("minute 61") << int(ScheduleSheet::Minute) << 61 << QStringLiteral("01");
    }

    void wheelTexts()
    {
        QFETCH(int, wheel);
        QFETCH(int, i);
        QFETCH(QString, text);
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        QCOMPARE(s->wheelText(wheel, i), text);
    }

    // ------------------------------------------------------------ card and input

    void card_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRectF>("card");
        // The card is 480 by 440 and centred: (1366 - 480) / 2 is 443 and (728 - 440) / 2 is 144.
        QTest::newRow("wide") << QSize(1366, 728) << QRectF(443, 144, 480, 440);
        QTest::newRow("512") << QSize(512, 600) << QRectF(16, 80, 480, 440);
        // 512 is the narrowest window for the full width, as 16 px stay free on each side. One
        // pixel less gives 511 - 32 = 479.
        QTest::newRow("511") << QSize(511, 600) << QRectF(16, 80, 479, 440);
        QTest::newRow("360") << QSize(360, 728) << QRectF(16, 144, 328, 440);
    }

    void card()
    {
        QFETCH(QSize, window);
        QFETCH(QRectF, card);
        ScheduleSheet *s = sheet(window);
        QVERIFY(s);
        QCOMPARE(s->geometry(), QRect(QPoint(0, 0), window));
        QCOMPARE(s->panel(), card);
        // The wheels share the card's width less 20 px on each side: 440 px for the widest card,
        // of which the day takes 0.48, or 211.2 px.
        const double inner = card.width() - 40;
        // The column is 220 px high, which is five rows of 44 px.
        QCOMPARE(s->column(ScheduleSheet::Day), QRectF(card.left() + 20, card.top() + 84, 0.48 * inner, 220));
        QCOMPARE(s->column(ScheduleSheet::Minute).right(), card.right() - 20);
        // The pill is 52 px high and starts 76 px above the card's bottom edge, which leaves 24 px
        // below it.
        QCOMPARE(s->pillRect, QRectF(card.left() + 20, card.bottom() - 76, card.width() - 40, 52));
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("calls");
        QTest::newRow("pill") << "pill" << true;
        QTest::newRow("silent, then pill") << "silent" << true;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("outside") << "outside" << false;
    }

    // The pill hands over the moment and the silent flag once the sheet is
    // gone; Escape and a press outside hand over nothing. The silent note
    // shows only while silent is on.
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(bool, calls);
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        // Turns null when the sheet is deleted. After the closing click `s` may dangle, so the
        // checks from there on use this pointer and the local variables.
        QPointer<ScheduleSheet> alive(s);
        set(s, 1, 9, 15);
        int called = 0;
        bool silentGot = false, goneFirst = false;
        QDateTime got;
        s->callback = [&](const QDateTime &moment, bool silent) {
            ++called;
            got = moment;
            silentGot = silent;
            // Deletion may come later than the callback, so a sheet that is merely hidden counts
            // as gone too.
            goneFirst = !alive || !alive->isVisible();
        };
        QVERIFY(!s->silent);
        const QRectF card = s->panel();
        // The strip of the card where the silent note is drawn. Comparing this part alone keeps
        // other changes, such as the toggle's own look, out of the result.
        const QRect note(int(card.left() + 24), int(card.top() + 48), int(card.width() - 90), 18);
        const QImage quiet = render(s).copy(note);
        // Three clicks: on, off and on again. The middle one shows that the note disappears
        // without a trace, and the last leaves silent on for the pill.
        if (how == "silent") {
            QTest::mouseClick(s, Qt::LeftButton, {}, s->toggleRect.center().toPoint());
            QVERIFY(s->silent);
            QVERIFY(render(s).copy(note) != quiet);
            QTest::mouseClick(s, Qt::LeftButton, {}, s->toggleRect.center().toPoint());
            QVERIFY(!s->silent);
            QCOMPARE(render(s).copy(note), quiet);
            QTest::mouseClick(s, Qt::LeftButton, {}, s->toggleRect.center().toPoint());
        }
        if (how == "pill" || how == "silent")
            QTest::mouseClick(s, Qt::LeftButton, {}, s->pillRect.center().toPoint());
        else if (how == "escape")
            QTest::keyClick(s, Qt::Key_Escape);
        else
            QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(called, calls ? 1 : 0);
        if (calls) {
            QVERIFY(goneFirst);
            QCOMPARE(got, QDateTime(kSummer.date().addDays(1), QTime(9, 15)));
            QCOMPARE(silentGot, how == "silent");
        }
        // Waited for, because the sheet may still exist for a turn of the event loop after it has
        // closed.
        QTRY_VERIFY(!alive);
    }

    // A press in the card off the wheels and buttons does nothing.
    void pressInCardStays()
    {
        ScheduleSheet *s = sheet();
        QVERIFY(s);
        int called = 0;
        s->callback = [&](const QDateTime &, bool) { ++called; };
        // The point is 70 px below the card's top, just above the wheels, which begin at 84 px.
        QTest::mouseClick(s, Qt::LeftButton, {}, (s->panel().topLeft() + QPointF(30, 70)).toPoint());
        QVERIFY(s->isVisible());
        QCOMPARE(s->dragged, -1);
        QCOMPARE(called, 0);
    }

    // ------------------------------------------------------------ through the pane

    void schedulesThroughThePane_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("sendAt");
        // Berlin is two hours ahead of UTC in June, so 10:05 becomes 08:05Z.
        QTest::newRow("summer, tomorrow") << kSummer << 1 << 10 << 5 << QStringLiteral("2027-06-11T08:05:00Z");
        // 02:30 is moved on to 03:30 summer time, which is 01:30Z, the same instant the moment
        // test expects.
        QTest::newRow("spring-forward night, inside the gap")
            << kSpring << 0 << 2 << 30 << QStringLiteral("2027-03-28T01:30:00Z");
    }

    // The menu's row opens the sheet; its pill posts the composer's text
    // with the moment in UTC.
    void schedulesThroughThePane()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, sendAt);
        clockNow = now;
        QVERIFY(freshPane());
        openAndLoad(pane, kDirect);
        // Loading the chat makes requests of its own; clearing the log here lets the count below
        // stand for the pill alone.
        service.clearLog();
        pane->input->setMarkup(QStringLiteral("по расписанию"));
        rightClickThroughWindow(window.get(), pane->sendButton);
        SendMenu *menu = shownOverlay<SendMenu>(window.get());
        QVERIFY(menu);
        // Lays the menu out now, so that rowsRect is up to date when the click position is taken
        // from it.
        menu->layoutAll();
        QCOMPARE(menu->rows.first().text, QStringLiteral("Отложенная отправка"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, (menu->rowsRect.topLeft() + QPointF(60, 28)).toPoint());
        ScheduleSheet *s = openSheet();
        QVERIFY(s);
        // The sheet takes the focus after it opens. The wheels are set and the pill pressed once
        // that has happened.
        QTRY_VERIFY(s->hasFocus());
        set(s, day, hour, minute);
        QTest::mouseClick(s, Qt::LeftButton, {}, s->pillRect.center().toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", QStringLiteral("/api/scheduled")).size(), 1, 10000);
        const QJsonObject body = service.requests("POST", QStringLiteral("/api/scheduled")).first().json();
        QCOMPARE(body.value("sendAt").toString(), sendAt);
        QCOMPARE(body.value("content").toString(), QStringLiteral("по расписанию"));
        QCOMPARE(body.value("silent").toBool(), false);
        // The composer is emptied once the text has been handed over for scheduling.
        QVERIFY(pane->input->isBlank());
    }

    // ------------------------------------------------------------ look

    void screenshots_data() { addThemeSizeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        QFETCH(QSize, size);
        // Set before the pane is built, so the pane and the sheet are made in the right theme.
        Theme::get()->setDark(mode == QLatin1String("dark"));
        QVERIFY(freshPane());
        window->resize(size);
        pane->resize(size);
        openAndLoad(pane, kDirect);
        QCoreApplication::processEvents();
        // The callback does nothing, because this test closes the sheet with Escape and wants a
        // picture only. The hour at 14.3 shows a wheel caught between two rows.
        ScheduleSheet::open(pane, [](const QDateTime &, bool) {});
        ScheduleSheet *s = openSheet();
        QVERIFY(s);
        set(s, 3, 14.3, 37);
        s->silent = true;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(!shot(window.get(), QStringLiteral("sheet-") + tag).isEmpty());
        QTest::keyClick(s, Qt::Key_Escape);
    }
};

int main(int argc, char *argv[])
{
    // A zone whose clocks spring forward, before anything reads the time.
    qputenv("TZ", "Europe/Berlin");
    GuiFixture::prepare();
    // Fixes the logical resolution, so that font sizes and with them the pictures do not depend on
    // the screen.
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    TestScheduleSheet tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_schedulesheet.moc"
