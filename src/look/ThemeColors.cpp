// The theme's colours: the default palettes and the colour sets laid over them.

#include "look/Theme.h"

#include "look/Prefs.h"

#include <QSettings>

namespace {

QColor rgb(const char *hex) { return QColor::fromString(QLatin1String(hex)); }

// Alpha runs from 0 to 255, so 14 is a veil of about 5 % and 60 one of about 24 %.
QColor withAlpha(const char *hex, int alpha)
{
    QColor c = rgb(hex);
    c.setAlpha(alpha);
    return c;
}

std::array<QColor, 6> six(const char *a, const char *b, const char *c, const char *d, const char *e, const char *f)
{
    return {rgb(a), rgb(b), rgb(c), rgb(d), rgb(e), rgb(f)};
}

Theme::ColorSet set(
    const char *id, const QString &title, const char *accent, std::array<QColor, 6> light, std::array<QColor, 6> dark)
{
    return {QString::fromLatin1(id), title, rgb(accent), light, dark};
}

} // namespace

const QList<Theme::ColorSet> &Theme::colorSets()
{
    // The settings store the id, so renaming one makes a stored choice match nothing, which leaves
    // the default palette in force. A set with colours needs both arrays filled, since laySet
    // tests only the first light one before using either.
    static const QList<ColorSet> kSets = {
        set("classic", QStringLiteral("Классическая"), "#5865F2", {}, {}),
        set("blue", QStringLiteral("Синяя"), "#5E81F4",
            six("#FFFFFF", "#EFF1F7", "#E4E7F2", "#FFFFFF", "#DDE3FF", "#DCE3F2"),
            six("#141A24", "#1D2634", "#0D131C", "#1D2634", "#2B5278", "#10151E")),
        set("green", QStringLiteral("Зелёная"), "#3FA46B",
            six("#FFFFFF", "#EEF3EF", "#E0EDE4", "#FFFFFF", "#D3EFDD", "#D9E7DC"),
            six("#111A15", "#19241D", "#0B120D", "#19241D", "#255C3F", "#0E1611")),
        set("sunset", QStringLiteral("Закат"), "#DB6B3A",
            six("#FFFFFF", "#F6F0EC", "#F0E3DA", "#FFFFFF", "#FBDFCB", "#EEDFD4"),
            six("#1C1512", "#261C17", "#130E0B", "#261C17", "#6B3A1E", "#17110E")),
        set("lilac", QStringLiteral("Сиреневая"), "#9159B6",
            six("#FFFFFF", "#F2EEF5", "#EBE0F1", "#FFFFFF", "#E9DAF3", "#E4DAEC"),
            six("#17121C", "#201927", "#0F0B13", "#201927", "#4A2A59", "#130F18")),
        set("sea", QStringLiteral("Морская"), "#2D8FCB",
            six("#FFFFFF", "#EDF3F7", "#DDEAF2", "#FFFFFF", "#D3E9F6", "#D5E5EF"),
            six("#101820", "#17222C", "#0A1016", "#17222C", "#1B4F6B", "#0D141A")),
        set("coal", QStringLiteral("Угольная"), "#8E9AAB",
            six("#FFFFFF", "#F0F1F3", "#E6E8EB", "#FFFFFF", "#E1E4E8", "#DFE2E6"),
            six("#121315", "#1B1D20", "#0B0C0D", "#1B1D20", "#31353B", "#0F1012")),
    };
    return kSets;
}

// Assigns all twenty roles in both branches, so nothing of an earlier mode or colour set survives.
// A new role has to be added to both.
void Theme::fillDefaults(bool isDark)
{
    if (isDark) {
        background = rgb("#1E1F22");
        panel = rgb("#2B2D31");
        panelHover = rgb("#313338");
        input = rgb("#383A40");
        border = rgb("#3C3F45");
        hover = withAlpha("#FFFFFF", 14);
        selection = withAlpha("#5865F2", 60);
        text = rgb("#DCDDDE");
        secondaryText = rgb("#B5BAC1");
        muted = rgb("#87898C");
        accent = rgb("#5865F2");
        onAccent = rgb("#FFFFFF");
        bubbleIn = rgb("#2B2D31");
        bubbleOut = rgb("#5865F2");
        bubbleOutText = rgb("#FFFFFF");
        online = rgb("#3BA55D");
        danger = rgb("#ED4245");
        badge = rgb("#5865F2");
        badgeMuted = rgb("#4E5058");
        chatBackground = rgb("#1E1F22");
    } else {
        background = rgb("#FFFFFF");
        panel = rgb("#F2F3F5");
        panelHover = rgb("#E9EAEE");
        input = rgb("#EBEDEF");
        border = rgb("#E3E5E8");
        hover = withAlpha("#000000", 10);
        selection = withAlpha("#5865F2", 40);
        text = rgb("#1F2328");
        secondaryText = rgb("#4E5058");
        muted = rgb("#80848E");
        accent = rgb("#5865F2");
        onAccent = rgb("#FFFFFF");
        bubbleIn = rgb("#F2F3F5");
        bubbleOut = rgb("#5865F2");
        bubbleOutText = rgb("#FFFFFF");
        online = rgb("#23A55A");
        danger = rgb("#DA373C");
        badge = rgb("#5865F2");
        badgeMuted = rgb("#B5BAC1");
        chatBackground = rgb("#FFFFFF");
    }
}

// Replaces only the roles a set speaks for. Hover, the general text colours, onAccent, online,
// danger and badgeMuted keep what fillDefaults gave them, so that has to run first.
void Theme::laySet(bool isDark)
{
    for (const ColorSet &s : colorSets()) {
        if (s.id != colorSet || !s.light[0].isValid())
            continue;
        const std::array<QColor, 6> &c = isDark ? s.dark : s.light;
        background = c[0];
        panel = c[1];
        // The steps around the panel colour are derived from it: lighter(118) multiplies its HSV
        // value by 1.18, darker(104) divides it by 1.04. The dark blue panel #1D2634 has the value
        // 52, which gives about 61 for panelHover, 69 for input and 73 for border.
        panelHover = isDark ? c[1].lighter(118) : c[1].darker(104);
        input = isDark ? c[1].lighter(132) : c[1].darker(103);
        border = isDark ? c[1].lighter(140) : c[2];
        selection = s.accent;
        selection.setAlpha(isDark ? 60 : 40);
        accent = s.accent;
        badge = s.accent;
        bubbleIn = c[3];
        bubbleOut = c[4];
        // The default white suits the default #5865F2 bubble but would vanish on the pale bubbles
        // of the light sets, such as #DDE3FF, so those get dark text.
        bubbleOutText = isDark ? rgb("#FFFFFF") : rgb("#1F2328");
        chatBackground = c[5];
    }
}

// Rebuilds the whole palette and announces it, even when the mode stays the same; setColorSet
// relies on that. The order matters: defaults first, then the set over them, and the signal last,
// when views can read finished colours.
void Theme::setDark(bool on)
{
    dark = on;
    fillDefaults(on);
    laySet(on);
    // Written only when it changes: every start decides the mode anew, and a
    // write syncs the settings file to disk, which the start would wait for.
    QSettings settings;
    // "theme" records the outcome, light or dark. The user's choice lives under "themeChoice", and
    // that is the one mode() reads.
    const QString mode = on ? QStringLiteral("dark") : QStringLiteral("light");
    if (settings.value(QStringLiteral("theme")).toString() != mode)
        settings.setValue(QStringLiteral("theme"), mode);
    emit changed();
}

bool Theme::setColorSet(const QString &id)
{
    if (!prefs::save(QStringLiteral("colorSet"), id))
        return false;
    // Must precede setDark, whose laySet looks the set up by this id. setDark also emits the
    // signal, so none is sent here.
    colorSet = id;
    setDark(dark);
    return true;
}
