// The theme object: settings, the light/dark decision, metrics and fonts.

#include "look/Theme.h"

#include "look/Dialogs.h"
#include "look/Menus.h"
#include "look/PopupCorners.h"
#include "look/Prefs.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QResource>
#include <QSettings>

#include <algorithm>

namespace {

const QString kFormat = QStringLiteral("HH:mm");

// A function-local static, so a clock can be set before the first theme is built, and all themes
// share it.
std::function<QTime()> &clockSource()
{
    static std::function<QTime()> now;
    return now;
}

std::function<QColor()> &windowSource()
{
    static std::function<QColor()> window;
    return window;
}

// The embedded PT Sans faces, registered once per process however many
// themes are built.
void registerFonts()
{
    static const bool kDone = [] {
        for (const char *face : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            const QString path = QStringLiteral(":/fonts/PT_Sans-Web-%1.ttf").arg(QLatin1String(face));
            // The faces lie uncompressed in the executable, which stays
            // mapped: the font database gets their bytes where they are.
            // Given the path it would read each whole file into fresh
            // memory first, 1.6 MB at every start.
            const QResource resource(path);
            if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
                QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                    reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
            else
                QFontDatabase::addApplicationFont(path);
        }
        return true;
    }();
    (void)kDone;
}

// The fallback serves a missing key only. A stored text that is no number reads as 0 and so ends
// at the low bound: textPx "abc" gives 12, not 15.
int clamped(const QSettings &s, const QString &key, int fallback, int low, int high)
{
    return std::clamp(s.value(key, fallback).toInt(), low, high);
}

// The two defaults cover different cases: fallback stands in for a missing key, whenInvalid for a
// stored text that does not parse, such as "25:00".
QTime storedTime(const QSettings &s, const QString &key, const QString &fallback, QTime whenInvalid)
{
    const QTime t = QTime::fromString(s.value(key, fallback).toString(), kFormat);
    return t.isValid() ? t : whenInvalid;
}

// Re-decides the mode when the desktop's palette changes, so "system" follows
// a scheme switch at once instead of on the next 30 s tick.
class PaletteWatch : public QObject {
public:
    // The theme is also the parent, so the watch dies with it and its pointer cannot outlive the
    // theme.
    explicit PaletteWatch(Theme *theme)
        : QObject(theme)
        , theme(theme)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object sees the events of other objects too, hence the test
        // of the receiver.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            theme->applyMode();
        // Never swallows the event: the application still has to handle its own palette change.
        return false;
    }

private:
    Theme *theme;
};

} // namespace

Theme *Theme::get()
{
    // Deliberately never destroyed: views may still ask for it while the
    // application object goes away.
    static Theme *const kTheme = new Theme;
    // Menus, standard dialogs and tooltips follow the theme, and rounded
    // popups keep their corners without a compositor, from the first widget
    // application on.
    static bool menusDressed = false;
    // Each of the three installs is tried again on later calls until it returns true, then no
    // more.
    if (!menusDressed)
        menusDressed = menus::install();
    static bool dialogsDressed = false;
    if (!dialogsDressed)
        dialogsDressed = dialogs::install();
    static bool cornersCut = false;
    if (!cornersCut)
        cornersCut = corners::install();
    return kTheme;
}

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    // Fonts and event filters need the application object; without one the theme still loads its
    // settings and colours.
    if (qGuiApp) {
        registerFonts();
        QFont appFont(QStringLiteral("PT Sans"));
        appFont.setPixelSize(14);
        QGuiApplication::setFont(appFont);
        qApp->installEventFilter(new PaletteWatch(this));
    }

    QSettings s;
    colorSet = s.value(QStringLiteral("colorSet"), QStringLiteral("classic")).toString();
    wallpaper = s.value(QStringLiteral("wallpaper"), QStringLiteral("SUMERKI")).toString();
    textPx = clamped(s, QStringLiteral("textPx"), 15, 12, 22);
    bubbleRadius = clamped(s, QStringLiteral("bubbleRadius"), 16, 4, 24);
    rowHeight = clamped(s, QStringLiteral("rowHeight"), 72, 56, 92);
    avatarSize = clamped(s, QStringLiteral("avatarSize"), 52, 36, 64);
    nightSchedule = s.value(QStringLiteral("nightSchedule"), false).toBool();
    nightFrom = storedTime(s, QStringLiteral("nightFrom"), QStringLiteral("22:00"), QTime(22, 0));
    nightTo = storedTime(s, QStringLiteral("nightTo"), QStringLiteral("07:00"), QTime(7, 0));

    // Runs whether or not a schedule is on. The edge of a night window is therefore noticed up to
    // 30 s late.
    nightTimer.setInterval(30000);
    connect(&nightTimer, &QTimer::timeout, this, &Theme::applyMode);
    nightTimer.start();

    // Has to come last: it reads the schedule, and the palette it builds depends on colorSet. No
    // colour is valid yet, so this first call always fills the palette.
    applyMode();
}

Theme::~Theme() = default;

QFont Theme::font(int pixelSize, int weight) const
{
    QFont f;
    f.setFamilies({QStringLiteral("PT Sans"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

QString Theme::emojiFamily() { return QStringLiteral("Segoe UI Emoji"); }

QFont Theme::emojiFont(int pixelSize) const
{
    QFont f(emojiFamily());
    f.setPixelSize(pixelSize);
    return f;
}

void Theme::setClock(std::function<QTime()> now) { clockSource() = std::move(now); }

void Theme::setWindowColorSource(std::function<QColor()> window) { windowSource() = std::move(window); }

bool Theme::systemDark()
{
    QColor window;
    if (windowSource())
        window = windowSource()();
    else if (qGuiApp)
        window = QGuiApplication::palette().color(QPalette::Window);
    else
        return false;
    // Lightness runs from 0 to 255, so the middle divides dark from light: a window of #1E1F22 has
    // 32 and counts as dark.
    return window.lightness() < 128;
}

QString Theme::mode() const
{
    // No member holds the choice; it is read from the settings on each call, so setMode has to
    // save before it calls applyMode.
    return QSettings().value(QStringLiteral("themeChoice"), QStringLiteral("system")).toString();
}

bool Theme::inNight(QTime now, QTime from, QTime to)
{
    const int t = now.msecsSinceStartOfDay();
    const int a = from.msecsSinceStartOfDay();
    const int b = to.msecsSinceStartOfDay();
    // The window crosses midnight. From 22:00 to 07:00, 23:30 passes the first test and 06:59 the
    // second, while 07:00 itself is already day.
    if (a > b)
        return t >= a || t < b;
    return t >= a && t < b;
}

// Decides between light and dark and rebuilds the palette only if the answer differs. A running
// night schedule outranks the stored choice; without one, any choice other than "system" or "dark"
// means light.
void Theme::applyMode()
{
    bool want;
    if (nightSchedule) {
        const QTime now = clockSource() ? clockSource()() : QTime::currentTime();
        want = inNight(now, nightFrom, nightTo);
    } else {
        const QString choice = mode();
        want = choice == QLatin1String("system") ? systemDark() : choice == QLatin1String("dark");
    }
    // The check for a valid background catches the first call: dark starts out true, so a dark
    // result would otherwise look unchanged and leave the colours unset.
    if (want != dark || !background.isValid())
        setDark(want);
}

bool Theme::setMode(const QString &choice)
{
    // A running schedule is switched off in the same save as the choice, because applyMode would
    // go on ignoring the choice while the schedule is on.
    QList<prefs::Entry> entries{{QStringLiteral("themeChoice"), choice}};
    if (nightSchedule)
        entries.append({QStringLiteral("nightSchedule"), false});
    if (!prefs::save(entries))
        return false;
    nightSchedule = false;
    applyMode();
    // applyMode stays silent when the result is the same, as when going from "system" on a dark
    // desktop to "dark", so the signal is sent here as well. When the mode does flip, listeners
    // hear it twice.
    emit changed();
    return true;
}

bool Theme::setNightSchedule(bool on, QTime from, QTime to)
{
    const QTime start = from.isValid() ? from : nightFrom;
    const QTime end = to.isValid() ? to : nightTo;
    if (!prefs::save({{QStringLiteral("nightSchedule"), on}, {QStringLiteral("nightFrom"), start.toString(kFormat)},
            {QStringLiteral("nightTo"), end.toString(kFormat)}}))
        return false;
    nightSchedule = on;
    nightFrom = start;
    nightTo = end;
    // The members must be set by now, as applyMode reads them. With the schedule off it falls back
    // to the stored choice.
    applyMode();
    emit changed();
    return true;
}

bool Theme::setWallpaper(const QString &id)
{
    if (!prefs::save(QStringLiteral("wallpaper"), id))
        return false;
    // The id is not checked here; the wallpaper painting falls back to a fixed entry for one it
    // does not know.
    wallpaper = id;
    emit changed();
    return true;
}

bool Theme::setMetric(const QString &key, int value)
{
    int *slot = nullptr;
    if (key == QLatin1String("textPx"))
        slot = &textPx;
    else if (key == QLatin1String("bubbleRadius"))
        slot = &bubbleRadius;
    else if (key == QLatin1String("rowHeight"))
        slot = &rowHeight;
    else if (key == QLatin1String("avatarSize"))
        slot = &avatarSize;
    // The slot is tested first, so an unknown key never reaches the settings file.
    if (!slot || !prefs::save(key, value))
        return false;
    *slot = value;
    emit changed();
    return true;
}
