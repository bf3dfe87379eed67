// The theme: palettes and colour sets, the light/dark decision (choice,
// desktop palette, night schedule), metrics, signals, boolean preferences,
// the embedded resources and the wallpaper painting.

#include "look/Paint.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "look/Wallpaper.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QResource>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <sys/stat.h>

namespace {

// Flattens a theme's colours into text so that one QCOMPARE covers the palette and prints the role
// that differs. The order here is the order of the expected lists in defaultPalettes, so a role
// added or moved here must be added or moved there too. Alpha is part of the name because hover
// and selection are see-through.
QStringList roles(const Theme &t)
{
    const QColor list[] = {t.background, t.panel, t.panelHover, t.input, t.border, t.hover, t.selection, t.text,
        t.secondaryText, t.muted, t.accent, t.onAccent, t.bubbleIn, t.bubbleOut, t.bubbleOutText, t.online, t.danger,
        t.badge, t.badgeMuted, t.chatBackground};
    QStringList out;
    for (const QColor &c : list)
        out << c.name(QColor::HexArgb);
    return out;
}

// Builds an expected entry in the form roles() produces: alpha first, lower case. argb("#FFFFFF",
// 14) gives "#0effffff", since 14 is 0e in hex. Going through QColor removes differences in letter
// case that a plain string comparison would trip over.
QString argb(const char *hex, int alpha = 255)
{
    QColor c = QColor::fromString(QLatin1String(hex));
    c.setAlpha(alpha);
    return c.name(QColor::HexArgb);
}

// A grey of the given HSL lightness, 0 to 255, standing in for the desktop's window colour.
// Without hue or saturation, the light/dark decision rests on this one number.
QColor lightness(int l) { return QColor::fromHsl(0, 0, l); }

// The QSettings object lives only for this call, and its destructor syncs, so the value is in the
// file before a Theme is built or fileStamp() looks at it.
void store(const QString &key, const QVariant &value)
{
    QSettings s;
    s.setValue(key, value);
}

QVariant stored(const QString &key) { return QSettings().value(key); }

// The settings file's identity and time of change: a write replaces the file.
QString fileStamp()
{
    // An empty stamp means the file could not be read with stat. Callers check for that first, as
    // two empty stamps would compare equal and look like an unchanged file.
    struct stat st {};
    if (::stat(QFile::encodeName(QSettings().fileName()).constData(), &st) != 0)
        return QString();
    // The inode catches a replaced file even when two writes fall within one tick of the file
    // system's clock. The nanoseconds catch a change that kept the inode.
    return QStringLiteral("%1 %2.%3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

// A one-pixel black and white checkerboard: sampled a few pixels at a time
// when drawn small it stays black and white in stair steps; averaged it is
// an even grey.
QImage checkerboard(int side)
{
    // Pixel (0, 0) is black because its coordinates add up to an even number; drawSmoothAverages
    // relies on that in the row where nothing is shrunk.
    QImage board(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            board.setPixel(x, y, (x + y) % 2 ? 0xffffffffu : 0xff000000u);
    return board;
}

// How far the picture's pixels stray from mid grey, at most.
int strayFromGrey(const QImage &picture)
{
    // Takes the worst pixel, not the mean: a picture of pure black and white also has a grey mean,
    // but scores 128 here. A well averaged one stays near 0.
    int worst = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            worst = std::max(worst, std::abs(qGray(picture.pixel(x, y)) - 128));
    return worst;
}

} // namespace

// Most tests follow one pattern: put values in the settings, install a clock or window colour,
// build a Theme, which reads them as it starts, then check its fields, the stored values and the
// count of changed signals. The clock and the window colour source are static, so they outlive the
// Theme and the test that set them, and init() has to replace them.
class TestTheme : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSettings() without arguments finds its file by these two names, so they have to be set
        // before init() clears the settings for the first time.
        QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
        QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    }

    void init()
    {
        // Runs before each test and each data row. Without it, a choice, colour set or metric
        // stored by one row would be loaded by the Theme of the next.
        QSettings().clear();
        // Drops a time fixed by an earlier night test. Some of those clocks refer to a local
        // variable of their test, which is gone once the test returns.
        Theme::setClock({});
        // A light desktop unless a test says otherwise.
        Theme::setWindowColorSource([] { return lightness(240); });
    }

    void drawSmoothAverages_data()
    {
        // The ratio is the target's device pixel ratio and the source is the checkerboard's side
        // in pixels. The target is 50 device pixels wide in each row, so a 400 px source puts 8 by
        // 8 pixels, 32 black and 32 white, into each target pixel.
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("source");
        QTest::newRow("400 px at 50") << 1.0 << 400;
        QTest::newRow("400 px at 25 on a doubled screen") << 2.0 << 400;
        QTest::newRow("drawn larger than it is") << 1.0 << 50;
    }

    // A big picture drawn small (a sticker, a header photo) is averaged down,
    // not sampled into stair steps; one drawn at its size or larger is left
    // to the painter.
    void drawSmoothAverages()
    {
        QFETCH(double, ratio);
        QFETCH(int, source);
        QImage out(50, 50, QImage::Format_ARGB32_Premultiplied);
        // Red shows up pixels that were not painted: its grey value is 87, which is 41 away from
        // 128 and well over the limit of 12.
        out.fill(Qt::red);
        // Has to come before the painter is created, which takes its scale from the image when it
        // begins.
        out.setDevicePixelRatio(ratio);
        {
            QPainter p(&out);
            // Dividing by the ratio makes the rectangle cover the whole image in both cases: at
            // ratio 2 it is 25 units wide, which is again 50 device pixels. A version that
            // compared the source with the logical size alone would misjudge the reduction.
            paint::drawSmooth(p, QRectF(0, 0, 50 / ratio, 50 / ratio), checkerboard(source));
        }
        // The 50 px source falls one to one on the 50 device pixels, so the checkerboard has to
        // survive unchanged, and a grey pixel here would mean needless smoothing.
        if (source <= 50) {
            QCOMPARE(out.pixel(0, 0), 0xff000000u); // nothing averaged where nothing is shrunk
            return;
        }
        // Averaged pixels have to lie between 116 and 140. A sampled checkerboard would give 0 or
        // 255 and so stray by 127 or more.
        QVERIFY2(strayFromGrey(out) <= 12, qPrintable(QString::number(strayFromGrey(out))));
    }

    void defaultPalettes()
    {
        // Stored before the Theme is built, so this half checks the palette chosen at start, while
        // the light half below checks the one filled in by setMode() on a living theme.
        store(QStringLiteral("themeChoice"), QStringLiteral("dark"));
        Theme t;
        QVERIFY(t.dark);
        QCOMPARE(roles(t),
            (QStringList{argb("#1E1F22"), argb("#2B2D31"), argb("#313338"), argb("#383A40"), argb("#3C3F45"),
                argb("#FFFFFF", 14), argb("#5865F2", 60), argb("#DCDDDE"), argb("#B5BAC1"), argb("#87898C"),
                argb("#5865F2"), argb("#FFFFFF"), argb("#2B2D31"), argb("#5865F2"), argb("#FFFFFF"), argb("#3BA55D"),
                argb("#ED4245"), argb("#5865F2"), argb("#4E5058"), argb("#1E1F22")}));
        // "themeChoice" holds what the user picked and may be "system"; "theme" holds the outcome,
        // which is either dark or light.
        QCOMPARE(stored("theme").toString(), QStringLiteral("dark"));
        t.setMode(QStringLiteral("light"));
        QVERIFY(!t.dark);
        QCOMPARE(roles(t),
            (QStringList{argb("#FFFFFF"), argb("#F2F3F5"), argb("#E9EAEE"), argb("#EBEDEF"), argb("#E3E5E8"),
                argb("#000000", 10), argb("#5865F2", 40), argb("#1F2328"), argb("#4E5058"), argb("#80848E"),
                argb("#5865F2"), argb("#FFFFFF"), argb("#F2F3F5"), argb("#5865F2"), argb("#FFFFFF"), argb("#23A55A"),
                argb("#DA373C"), argb("#5865F2"), argb("#B5BAC1"), argb("#FFFFFF")}));
        QCOMPARE(stored("theme").toString(), QStringLiteral("light"));
    }

    // Each start decides the mode and hears the story notices anew; what is
    // stored already is not written again (a write syncs the file to disk).
    void unchangedSettingsNotWritten()
    {
        {
            // The inner scope ends this first run, so whatever it stores is in the file before the
            // stamp is taken.
            Theme first;
            prefs::setFlag("notifyStories", true);
        }
        const QString before = fileStamp();
        QVERIFY(!before.isEmpty());
        Theme again;
        // The light desktop from init() makes the second start reach the same mode as the first,
        // so it has nothing new to store.
        QVERIFY(!again.dark);
        prefs::setFlag("notifyStories", true);
        QCOMPARE(fileStamp(), before);

        // The counterpart: a changed value has to alter the stamp. Without this step, a stamp that
        // never moved would pass the comparison above.
        prefs::setFlag("notifyStories", false);
        QVERIFY(fileStamp() != before);
        QCOMPARE(prefs::flag("notifyStories", true), false);
        again.setDark(true);
        QCOMPARE(stored("theme").toString(), QStringLiteral("dark"));
    }

    void colorSets()
    {
        // The order is checked along with the ids, since the line below picks a set by its
        // position.
        const QList<Theme::ColorSet> &sets = Theme::colorSets();
        QStringList ids;
        for (const Theme::ColorSet &s : sets)
            ids << s.id;
        QCOMPARE(ids, (QStringList{"classic", "blue", "green", "sunset", "lilac", "sea", "coal"}));
        QCOMPARE(sets[2].title, QStringLiteral("Зелёная"));

        store(QStringLiteral("themeChoice"), QStringLiteral("dark"));
        store(QStringLiteral("colorSet"), QStringLiteral("blue"));
        Theme t;
        QCOMPARE(t.colorSet, QStringLiteral("blue"));
        const QColor panel = QColor::fromString("#1D2634");
        QCOMPARE(t.background, QColor::fromString("#141A24"));
        QCOMPARE(t.panel, panel);
        // The shades of a dark set are worked out from its panel: lighter() raises the HSV value
        // by a percentage. For #1D2634 the value is 52, so hover gets about 61, input about 69 and
        // the border about 73, which keeps the three apart.
        QCOMPARE(t.panelHover, panel.lighter(118));
        QVERIFY(t.panelHover.lightness() > panel.lightness());
        QCOMPARE(t.input, panel.lighter(132));
        // The set's own third dark colour is not used: the border comes from the panel.
        QCOMPARE(t.border, panel.lighter(140));
        QCOMPARE(t.bubbleIn, QColor::fromString("#1D2634"));
        QCOMPARE(t.bubbleOut, QColor::fromString("#2B5278"));
        QCOMPARE(t.bubbleOutText, QColor(Qt::white));
        QCOMPARE(t.chatBackground, QColor::fromString("#10151E"));
        // The selection is the set's accent with the alpha of the default palette, 60 in dark mode
        // and 40 in light mode.
        QCOMPARE(t.selection.name(QColor::HexArgb), argb("#5E81F4", 60));
        QCOMPARE(t.accent, QColor::fromString("#5E81F4"));
        QCOMPARE(t.badge, t.accent);
        // Roles a set does not touch keep the default.
        QCOMPARE(t.text, QColor::fromString("#DCDDDE"));
        QCOMPARE(t.hover.name(QColor::HexArgb), argb("#FFFFFF", 14));

        t.setMode(QStringLiteral("light"));
        const QColor lightPanel = QColor::fromString("#EFF1F7");
        // In light mode the shades go the other way, and by less: a panel value of 247 falls to
        // about 237 for hover and 240 for input. The border is compared with a fixed colour here,
        // not with a shade of the panel.
        QCOMPARE(t.panelHover, lightPanel.darker(104));
        QCOMPARE(t.input, lightPanel.darker(103));
        QCOMPARE(t.border, QColor::fromString("#E4E7F2"));
        QCOMPARE(t.bubbleOutText, QColor::fromString("#1F2328"));
        QCOMPARE(t.selection.name(QColor::HexArgb), argb("#5E81F4", 40));

        // Switching the set keeps the mode and repaints once.
        QSignalSpy spy(&t, &Theme::changed);
        // The spy was created after setMode(), so the count covers the switch of set alone.
        t.setColorSet(QStringLiteral("green"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(!t.dark);
        QCOMPARE(t.background, QColor(Qt::white));
        QCOMPARE(t.panel, QColor::fromString("#EEF3EF"));
        QCOMPARE(stored("colorSet").toString(), QStringLiteral("green"));
    }

    void setsWithoutColoursKeepDefaults_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("classic") << "classic";
        QTest::newRow("unknown") << "nope";
        QTest::newRow("wrong case") << "Blue";
    }

    void setsWithoutColoursKeepDefaults()
    {
        QFETCH(QString, id);
        // Built before an id is stored, so it keeps the default set. The themes in the loop store
        // theirs, and the second one already starts from the stored id, which covers loading as
        // well as setting.
        Theme plain;
        for (bool dark : {true, false}) {
            plain.setDark(dark);
            Theme t;
            t.setColorSet(id);
            t.setDark(dark);
            QCOMPARE(roles(t), roles(plain));
        }
    }

    void storedMetricsAreClamped_data()
    {
        // The rows show the limits, both ends included: text from 12 to 22, radius from 4 to 24,
        // rows from 56 to 92 and avatars from 36 up.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("loaded");
        QTest::newRow("text too big") << "textPx" << QVariant(40) << 22;
        QTest::newRow("text as string") << "textPx" << QVariant("18") << 18;
        QTest::newRow("text at bottom") << "textPx" << QVariant(12) << 12;
        QTest::newRow("radius too small") << "bubbleRadius" << QVariant(-3) << 4;
        QTest::newRow("radius at top") << "bubbleRadius" << QVariant(24) << 24;
        // Text that is no number converts to 0 and then meets the lower limit, so it loads as 56
        // and not as the default of 72.
        QTest::newRow("row not a number") << "rowHeight" << QVariant("tall") << 56;
        QTest::newRow("row too big") << "rowHeight" << QVariant(500) << 92;
        QTest::newRow("avatar too small") << "avatarSize" << QVariant(10) << 36;
        QTest::newRow("avatar inside") << "avatarSize" << QVariant(40) << 40;
    }

    void storedMetricsAreClamped()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, loaded);
        store(key, value);
        Theme t;
        // Picks the field that belongs to the row's key. A key missing from this table would give
        // 0, which no row expects, so a mistyped row fails.
        const QHash<QString, int> metrics = {{"textPx", t.textPx}, {"bubbleRadius", t.bubbleRadius},
            {"rowHeight", t.rowHeight}, {"avatarSize", t.avatarSize}};
        QCOMPARE(metrics.value(key), loaded);
    }

    void storedDefaults()
    {
        // init() has emptied the settings, so each value here is the fallback for an absent key.
        Theme t;
        QCOMPARE(t.textPx, 15);
        QCOMPARE(t.bubbleRadius, 16);
        QCOMPARE(t.rowHeight, 72);
        QCOMPARE(t.avatarSize, 52);
        QCOMPARE(t.colorSet, QStringLiteral("classic"));
        QCOMPARE(t.wallpaper, QStringLiteral("SUMERKI"));
        QCOMPARE(t.mode(), QStringLiteral("system"));
        QVERIFY(!t.nightSchedule);
        QCOMPARE(t.nightFrom, QTime(22, 0));
        QCOMPARE(t.nightTo, QTime(7, 0));
        // The interval bounds how late a night edge is noticed: a start at 22:00 shows by about
        // 22:00:30. The timer runs even though the schedule is off.
        QCOMPARE(t.nightTimer.interval(), 30000);
        QVERIFY(t.nightTimer.isActive());
    }

    void setMetric()
    {
        Theme t;
        QSignalSpy spy(&t, &Theme::changed);
        // The live value is taken as given, 40, and stored as given. The limit of 22 applies on
        // loading, which the temporary Theme below shows.
        t.setMetric(QStringLiteral("textPx"), 40);
        QCOMPARE(t.textPx, 40);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(stored("textPx").toInt(), 40);
        // Only the next start clamps it.
        QCOMPARE(Theme().textPx, 22);

        // Names are matched exactly. An unknown name or another letter case changes no field,
        // sends no signal and leaves no key in the settings.
        t.setMetric(QStringLiteral("fontSize"), 9);
        t.setMetric(QStringLiteral("TEXTPX"), 9);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(t.textPx, 40);
        QVERIFY(!QSettings().contains(QStringLiteral("fontSize")));
        QVERIFY(!QSettings().contains(QStringLiteral("TEXTPX")));
    }

    void modeChoice_data()
    {
        // A QVariant rather than a string, so that an invalid one can stand for an absent key.
        // That differs from a stored empty string: absent follows the desktop, empty means light.
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<int>("desktopLightness");
        QTest::addColumn<bool>("dark");
        // The edge of the desktop rule: a window lightness below 128 counts as dark, so 127 is
        // dark and 128 is light.
        QTest::newRow("absent, dark desktop") << QVariant() << 127 << true;
        QTest::newRow("absent, light desktop") << QVariant() << 128 << false;
        QTest::newRow("system, dark desktop") << QVariant("system") << 20 << true;
        QTest::newRow("dark") << QVariant("dark") << 240 << true;
        QTest::newRow("light") << QVariant("light") << 20 << false;
        // These last rows use a dark desktop on purpose. A word other than exactly "dark" or
        // "system" gives light, and a fallback to the desktop would give dark and fail.
        QTest::newRow("capitalised") << QVariant("Dark") << 20 << false;
        QTest::newRow("other word") << QVariant("night") << 20 << false;
        QTest::newRow("empty") << QVariant("") << 20 << false;
    }

    void modeChoice()
    {
        QFETCH(QVariant, choice);
        QFETCH(int, desktopLightness);
        QFETCH(bool, dark);
        if (choice.isValid())
            store(QStringLiteral("themeChoice"), choice);
        Theme::setWindowColorSource([=] { return lightness(desktopLightness); });
        Theme t;
        QCOMPARE(t.dark, dark);
        QCOMPARE(t.background, dark ? QColor::fromString("#1E1F22") : QColor(Qt::white));
    }

    void systemModeFollowsDesktop()
    {
        int desktop = 240;
        // Captured by reference, so that assigning to the variable changes the desktop under a
        // living Theme. Nothing announces that change, hence the calls to applyMode().
        Theme::setWindowColorSource([&] { return lightness(desktop); });
        Theme t;
        QVERIFY(!t.dark);
        QSignalSpy spy(&t, &Theme::changed);
        t.applyMode();
        // Deciding on the same mode again has to stay silent, otherwise a regular re-check would
        // repaint the windows each time.
        QCOMPARE(spy.count(), 0);
        desktop = 30;
        t.applyMode();
        QVERIFY(t.dark);
        QCOMPARE(spy.count(), 1);
        t.applyMode();
        QCOMPARE(spy.count(), 1);
        // A fixed choice no longer listens to the desktop.
        t.setMode(QStringLiteral("light"));
        desktop = 10;
        t.applyMode();
        QVERIFY(!t.dark);
    }

    void paletteChangeReachesSystemMode()
    {
        // The real source: the application palette, re-read when it changes.
        Theme::setWindowColorSource({});
        // The palette belongs to the whole application, so it is kept here and put back at the end
        // for the tests that follow.
        const QPalette original = QGuiApplication::palette();
        QPalette light = original;
        light.setColor(QPalette::Window, lightness(235));
        // Set before the Theme is built, so that it starts light whatever the machine's own
        // palette is.
        QGuiApplication::setPalette(light);
        Theme t;
        QVERIFY(!t.dark);
        QSignalSpy spy(&t, &Theme::changed);
        QPalette dark = original;
        dark.setColor(QPalette::Window, lightness(40));
        QGuiApplication::setPalette(dark);
        // The news of a palette change may arrive through the event loop, so this waits and lets
        // events run instead of checking at once.
        QTRY_VERIFY(t.dark);
        QCOMPARE(spy.count(), 1);
        QGuiApplication::setPalette(light);
        QTRY_VERIFY(!t.dark);
        QGuiApplication::setPalette(original);
    }

    void nightWindow_data()
    {
        QTest::addColumn<QTime>("from");
        QTest::addColumn<QTime>("to");
        QTest::addColumn<QTime>("now");
        // The start belongs to the night and the end does not. When the start is later than the
        // end, the window runs over midnight: with 22:00 to 07:00, 00:00 is dark because it is
        // before 07:00, and 07:00 itself is light.
        QTest::addColumn<bool>("dark");
        const QTime ten(22, 0), seven(7, 0);
        QTest::newRow("evening before") << ten << seven << QTime(21, 59, 59) << false;
        QTest::newRow("start") << ten << seven << QTime(22, 0) << true;
        QTest::newRow("midnight") << ten << seven << QTime(0, 0) << true;
        QTest::newRow("before end") << ten << seven << QTime(6, 59, 59, 999) << true;
        QTest::newRow("end") << ten << seven << QTime(7, 0) << false;
        QTest::newRow("noon") << ten << seven << QTime(12, 0) << false;
        QTest::newRow("same-day before") << QTime(1, 0) << QTime(5, 0) << QTime(0, 59, 59) << false;
        QTest::newRow("same-day start") << QTime(1, 0) << QTime(5, 0) << QTime(1, 0) << true;
        QTest::newRow("same-day inside") << QTime(1, 0) << QTime(5, 0) << QTime(4, 59, 59) << true;
        QTest::newRow("same-day end") << QTime(1, 0) << QTime(5, 0) << QTime(5, 0) << false;
        // Equal times mean no night at all. Treated as a window over midnight, "from 8:00 on or
        // before 8:00" would be true at every hour, and these three rows would come out dark.
        QTest::newRow("empty window at its time") << QTime(8, 0) << QTime(8, 0) << QTime(8, 0) << false;
        QTest::newRow("empty window before") << QTime(8, 0) << QTime(8, 0) << QTime(7, 59, 59) << false;
        QTest::newRow("empty window at night") << QTime(8, 0) << QTime(8, 0) << QTime(23, 0) << false;
    }

    void nightWindow()
    {
        QFETCH(QTime, from);
        QFETCH(QTime, to);
        QFETCH(QTime, now);
        QFETCH(bool, dark);
        // The stored choice is ignored while the schedule runs.
        store(QStringLiteral("themeChoice"), dark ? QStringLiteral("light") : QStringLiteral("dark"));
        // The clock is fixed before the Theme exists, so neither its start nor setNightSchedule()
        // sees the real time. The stored choice above is the opposite of the expected result, so a
        // theme that obeyed it would fail in each row.
        Theme::setClock([=] { return now; });
        Theme t;
        t.setNightSchedule(true, from, to);
        // Checked without waiting: switching the schedule on decides the mode at once and does not
        // leave it to the next timer tick.
        QCOMPARE(t.dark, dark);
    }

    void nightTimerFlipsAtTheEdge()
    {
        QTime now(21, 59, 50);
        Theme::setClock([&] { return now; });
        Theme t;
        t.setNightSchedule(true, QTime(22, 0), QTime(7, 0));
        QVERIFY(!t.dark);
        // Created after the schedule is set, so that only the flip made by the timer is counted.
        QSignalSpy spy(&t, &Theme::changed);
        // Changing the interval restarts the running timer, so the test waits a millisecond
        // instead of 30 seconds.
        t.nightTimer.setInterval(1);
        now = QTime(22, 0, 20);
        QTRY_VERIFY(t.dark);
        // The timer keeps ticking after the flip, and those further ticks must not announce
        // anything.
        QCOMPARE(spy.count(), 1);
    }

    void nightScheduleSettings()
    {
        Theme t;
        QSignalSpy spy(&t, &Theme::changed);
        // An invalid time leaves that edge as it was: the start stays at 22:00 while the end moves
        // to 23:30.
        t.setNightSchedule(true, QTime(), QTime(23, 30));
        // No time is fixed here, so the hour at which the test runs decides whether the mode flips
        // as well. That is why the count is only given a lower bound.
        QCOMPARE(spy.count() >= 1, true);
        QCOMPARE(t.nightFrom, QTime(22, 0));
        QCOMPARE(t.nightTo, QTime(23, 30));
        QCOMPARE(stored("nightSchedule").toBool(), true);
        // The times are kept as hour and minute text, the form the next start reads back.
        QCOMPARE(stored("nightFrom").toString(), QStringLiteral("22:00"));
        QCOMPARE(stored("nightTo").toString(), QStringLiteral("23:30"));

        Theme reloaded;
        QVERIFY(reloaded.nightSchedule);
        QCOMPARE(reloaded.nightTo, QTime(23, 30));

        // Choosing a mode switches the schedule off, in memory and on disk.
        t.setMode(QStringLiteral("system"));
        QVERIFY(!t.nightSchedule);
        QCOMPARE(stored("nightSchedule").toBool(), false);
        QCOMPARE(stored("themeChoice").toString(), QStringLiteral("system"));
    }

    void unreadableNightTimes()
    {
        store(QStringLiteral("nightSchedule"), true);
        // This has the shape of a time but is none, while "soon" is not even close. Each falls
        // back to its own default, and the schedule itself stays on.
        store(QStringLiteral("nightFrom"), QStringLiteral("25:99"));
        store(QStringLiteral("nightTo"), QStringLiteral("soon"));
        Theme t;
        QVERIFY(t.nightSchedule);
        QCOMPARE(t.nightFrom, QTime(22, 0));
        QCOMPARE(t.nightTo, QTime(7, 0));
    }

    void changedSignals()
    {
        store(QStringLiteral("themeChoice"), QStringLiteral("light"));
        Theme t;
        // The counts below add up over the whole test, so a new step in the middle shifts those
        // after it.
        QSignalSpy spy(&t, &Theme::changed);
        t.applyMode();
        QCOMPARE(spy.count(), 0);
        // A mode that flips refills the palette and then announces the choice.
        t.setMode(QStringLiteral("dark"));
        QCOMPARE(spy.count(), 2);
        // Choosing the mode already in force flips nothing, so only the announcement of the choice
        // is sent: one signal instead of two.
        t.setMode(QStringLiteral("dark"));
        QCOMPARE(spy.count(), 3);
        t.setWallpaper(QStringLiteral("LES"));
        QCOMPARE(spy.count(), 4);
        QCOMPARE(t.wallpaper, QStringLiteral("LES"));
        QCOMPARE(stored("wallpaper").toString(), QStringLiteral("LES"));
        t.setMetric(QStringLiteral("avatarSize"), 44);
        QCOMPARE(spy.count(), 5);
        // Neither an unknown metric nor a mode decision without a change may add to the count.
        t.setMetric(QStringLiteral("unknown"), 44);
        t.applyMode();
        QCOMPARE(spy.count(), 5);
    }

    void fonts()
    {
        Theme t;
        const QFont f = t.font(17, 600);
        // The later families are fallbacks for characters the first one lacks, so their order
        // matters as well as their names.
        QCOMPARE(f.families(), (QStringList{"PT Sans", "Noto Sans", "DejaVu Sans"}));
        QCOMPARE(f.pixelSize(), 17);
        QCOMPARE(f.weight(), QFont::DemiBold);
        QCOMPARE(Theme::emojiFamily(), QStringLiteral("Segoe UI Emoji"));
        QCOMPARE(t.emojiFont(20).family(), QStringLiteral("Segoe UI Emoji"));
        QCOMPARE(t.emojiFont(20).pixelSize(), 20);
        QCOMPARE(QGuiApplication::font().family(), QStringLiteral("PT Sans"));
        QCOMPARE(QGuiApplication::font().pixelSize(), 14);
        // The first theme registered the four embedded faces (the system's
        // own PT Sans would hide a failure from the lookups above).
        for (int id = 0; id < 4; ++id)
            QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{"PT Sans"});
    }

    void prefsFlag()
    {
        // With no stored value the caller's fallback comes back, so both fallbacks are tried to
        // rule out a fixed answer.
        QCOMPARE(prefs::flag("enterSends", true), true);
        QCOMPARE(prefs::flag("enterSends", false), false);
        store(QStringLiteral("enterSends"), false);
        QCOMPARE(prefs::flag("enterSends", true), false);
        // The settings may hold a flag as text. "false" has to read as false, although it is a
        // string that is not empty.
        store(QStringLiteral("notify"), QStringLiteral("true"));
        QCOMPARE(prefs::flag("notify", false), true);
        store(QStringLiteral("notify"), QStringLiteral("false"));
        QCOMPARE(prefs::flag("notify", true), false);
        // Nothing is cached: a change by another writer is seen at once.
        store(QStringLiteral("enterSends"), true);
        QCOMPARE(prefs::flag("enterSends", false), true);
        // A null or empty name leads to the fallback as well, so a caller without a key gets a
        // defined answer.
        QCOMPARE(prefs::flag(nullptr, true), true);
        QCOMPARE(prefs::flag("", false), false);
        QCOMPARE(prefs::flag("", true), true);
    }

    void embeddedResources()
    {
        for (const char *face : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            const QString path = QStringLiteral(":/fonts/PT_Sans-Web-%1.ttf").arg(QLatin1String(face));
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            // Loading from the bytes proves that the resource is a usable font, not just a file
            // that is present. The id is negative when the data is refused.
            const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
            QVERIFY2(id >= 0, qPrintable(path));
            QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{"PT Sans"});
        }
        QFile licence(QStringLiteral(":/fonts/PT_Sans-LICENSE.txt"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        QVERIFY(licence.readAll().contains("ParaType"));

        // Read in place at every start, which only an uncompressed resource allows.
        for (const char *path : {":/fonts/PT_Sans-Web-Regular.ttf", ":/fonts/PT_Sans-Web-Bold.ttf",
                 ":/fonts/PT_Sans-Web-Italic.ttf", ":/fonts/PT_Sans-Web-BoldItalic.ttf", ":/translations/qtbase_ru.qm"})
            QCOMPARE(QResource(QString::fromLatin1(path)).compressionAlgorithm(), QResource::NoCompression);

        QTranslator russian;
        QVERIFY(russian.load(QStringLiteral(":/translations/qtbase_ru.qm")));
        QVERIFY(!russian.isEmpty());
        QCOMPARE(russian.language(), QStringLiteral("ru_RU"));

        const struct {
            const char *path;
            // Exact sizes: the doodle tile is repeated behind the chat, so another side length
            // would change the scale of the pattern.
            QSize size;
        } pictures[] = {{":/icon.png", {256, 256}}, {":/doodles.png", {440, 440}}};
        for (const auto &p : pictures) {
            const QImage img(QString::fromLatin1(p.path));
            QVERIFY2(!img.isNull(), p.path);
            QCOMPARE(img.size(), p.size);
            QVERIFY(img.hasAlphaChannel());
        }
        for (const char *path : {":/logo-light.png", ":/logo-dark.png"}) {
            const QImage img{QString::fromLatin1(path)};
            QVERIFY2(!img.isNull(), path);
            QCOMPARE(img.height(), 60);
            // The logos are wide word marks: at a height of 60 the width has to be over 180. Only
            // the proportion is fixed, not the exact width.
            QVERIFY(img.width() > 3 * img.height());
            QVERIFY(img.hasAlphaChannel());
        }
    }

    void wallpaperChoices()
    {
        QStringList ids;
        for (const wallpaper::Choice &c : wallpaper::all()) {
            ids << c.id;
            // "NONE" is a flat background without tones of its own. The others need four for each
            // mode, and wallpaperBlendBase reads the fourth.
            if (c.id != QLatin1String("NONE")) {
                QCOMPARE(c.light.size(), 4);
                QCOMPARE(c.dark.size(), 4);
            }
        }
        QCOMPARE(
            ids, (QStringList{"NONE", "SUMERKI", "RASSVET", "MYATA", "OKEAN", "PERSIK", "LAVANDA", "LES", "GRAFIT"}));
        QCOMPARE(wallpaper::all()[1].title, QStringLiteral("Сумерки"));
        // Pieces are trimmed and empty ones skipped. This text splits into four pieces at its
        // commas, two of them blank, which leaves two colours. The hex digits come without a hash
        // sign and in either case.
        QCOMPARE(wallpaper::tones(QStringLiteral(" C9D6FF,,d8c7f5 ,")),
            (QList<QColor>{QColor(0xC9, 0xD6, 0xFF), QColor(0xD8, 0xC7, 0xF5)}));
        QVERIFY(wallpaper::tones(QString()).isEmpty());
    }

    void wallpaperBlendBase()
    {
        // With see-through tones the glows add nothing and only the base,
        // the truncated mean of the tones, remains.
        wallpaper::Choice c = wallpaper::all()[1];
        // The choice is a copy under an id of its own, so clearing the tones below leaves the
        // shared list intact for the real blend further down.
        c.id = QStringLiteral("TEST-CLEAR");
        for (QColor &t : c.light)
            t.setAlpha(0);
        const QImage img = wallpaper::blend(c, false);
        QCOMPARE(img.size(), QSize(96, 192));
        QCOMPARE(QColor(img.pixel(0, 0)), QColor::fromString("#C7C6F8"));
        // The opposite corner has to match the first, as the base is one flat colour across the
        // picture.
        QCOMPARE(QColor(img.pixel(95, 191)), QColor::fromString("#C7C6F8"));

        // The real blend: the last glow lies on top, so its centre shows
        // the fourth tone itself.
        const QImage real = wallpaper::blend(wallpaper::all()[1], false);
        const QColor glow = real.pixelColor(82, 176);
        const QColor tone3 = QColor::fromString("#CDB8F0");
        // Three steps per channel leave room for rounding in the gradient: red, for example, may
        // lie between 202 and 208.
        QVERIFY2(std::abs(glow.red() - tone3.red()) <= 3 && std::abs(glow.green() - tone3.green()) <= 3
                && std::abs(glow.blue() - tone3.blue()) <= 3,
            qPrintable(glow.name()));
    }

    void wallpaperNoneAndUnknown()
    {
        // draw() is given no theme, so its colours are steered through the shared instance. That
        // one outlives the test, and clearing the settings does not reset it, hence the explicit
        // colour set here and its return to classic afterwards.
        Theme *theme = Theme::get();
        theme->setColorSet(QStringLiteral("classic"));
        const QRectF rect(0, 0, 300, 200);
        auto paint = [&](const QString &id) {
            QImage img(300, 200, QImage::Format_RGB32);
            // The red ground makes an area that draw() left unpainted visible in the comparisons.
            img.fill(Qt::red);
            QPainter p(&img);
            wallpaper::draw(p, rect, id);
            return img;
        };
        for (const char *mode : {"dark", "light"}) {
            theme->setMode(QLatin1String(mode));
            const QImage none = paint(QStringLiteral("NONE"));
            QCOMPARE(none.pixelColor(150, 100), theme->chatBackground);
            QCOMPARE(none.pixelColor(299, 199), theme->chatBackground);
            const QImage sumerki = paint(QStringLiteral("SUMERKI"));
            QVERIFY(sumerki != none);
            // An unknown id and one in the wrong case both fall back to SUMERKI, not to the flat
            // background. Comparing whole pictures also shows that painting the same wallpaper
            // twice gives the same pixels.
            QCOMPARE(paint(QStringLiteral("no-such")), sumerki);
            QCOMPARE(paint(QStringLiteral("sumerki")), sumerki);
        }
        theme->setColorSet(QStringLiteral("sea"));
        // The expected colour belongs to the light variant of the set; the loop above ends on
        // "light", so the order of its modes matters.
        QCOMPARE(paint(QStringLiteral("NONE")).pixelColor(10, 10), QColor::fromString("#D5E5EF"));
        theme->setColorSet(QStringLiteral("classic"));

        // Each mode paints with its own tones.
        theme->setMode(QStringLiteral("light"));
        const QImage light = paint(QStringLiteral("OKEAN"));
        theme->setMode(QStringLiteral("dark"));
        const QImage dark = paint(QStringLiteral("OKEAN"));
        QVERIFY(light.pixelColor(150, 100).lightness() > 150);
        QVERIFY(dark.pixelColor(150, 100).lightness() < 80);
    }

    void doodleTint()
    {
        // The tile keeps only the shape of the drawing, in one faint colour.
        for (bool dark : {true, false}) {
            // ARGB32 keeps colour and alpha apart, so the drawing's colour can be read even where
            // it is faint.
            const QImage tile = wallpaper::doodles(440, dark).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(tile.size(), QSize(440, 440));
            int top = 0;
            for (int y = 0; y < tile.height(); ++y) {
                for (int x = 0; x < tile.width(); ++x) {
                    const QColor c = tile.pixelColor(x, y);
                    top = std::max(top, c.alpha());
                    // Fainter pixels are left out because their colour comes back coarse once it
                    // has been multiplied by alpha: at alpha 8 a channel has only nine levels,
                    // about 32 apart.
                    if (c.alpha() > 8)
                        QVERIFY(dark ? c.red() > 240 && c.blue() > 240 : c.red() < 15 && c.blue() < 15);
                }
            }
            // The strongest pixel has to come close to the full tint without exceeding it: 21 to
            // 26 on dark, 29 to 34 on light. A lower peak would mean that scaling had washed the
            // strokes out.
            const int tint = dark ? 26 : 34;
            QVERIFY2(top > tint - 6 && top <= tint, qPrintable(QString::number(top)));
        }
    }
};

// Creates the application object that palettes, fonts and pixmaps need, then runs the slots in the
// order they are declared. The fonts test depends on that order: it expects the ids 0 to 3, and
// embeddedResources registers further faces after it.
QTEST_MAIN(TestTheme)
#include "test_theme.moc"
