#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <array>
#include <functional>

// The process-wide look and feel: the colour roles in force (light or dark,
// with the chosen colour set laid over the defaults), the mode decision
// (the user's choice, the desktop's scheme or the night schedule), the size
// metrics, the chat wallpaper id and the fonts. Views read the members
// directly while painting and repaint or restyle on `changed`.
class Theme : public QObject {
    Q_OBJECT
public:
    // One colour set: an accent and, for each mode, six colours in the order
    // background, panel, border, incoming bubble, outgoing bubble, chat
    // background. A set without colours (first light colour invalid) only
    // names its accent and leaves the default palette alone.
    struct ColorSet {
        QString id;
        QString title;
        QColor accent;
        std::array<QColor, 6> light;
        std::array<QColor, 6> dark;
    };

    // The twenty colour roles, in their fixed order.
    QColor background;
    QColor panel;
    QColor panelHover;
    QColor input;
    QColor border;
    QColor hover;
    QColor selection;
    QColor text;
    QColor secondaryText;
    QColor muted;
    QColor accent;
    QColor onAccent;
    QColor bubbleIn;
    QColor bubbleOut;
    QColor bubbleOutText;
    QColor online;
    QColor danger;
    QColor badge;
    QColor badgeMuted;
    QColor chatBackground;

    bool dark = true;
    QString colorSet;
    QString wallpaper;
    int textPx = 15;
    int bubbleRadius = 16;
    int rowHeight = 72;
    int avatarSize = 52;
    bool nightSchedule = false;
    QTime nightFrom{22, 0};
    QTime nightTo{7, 0};
    QTimer nightTimer;

    // The program's one theme, built on first call. Start-up calls it before
    // any widget exists so that the application font is in place.
    static Theme *get();

    // Builds a theme from the settings file. The program uses get(); tests
    // build their own to see how stored values load.
    explicit Theme(QObject *parent = nullptr);
    ~Theme() override;

    QFont font(int pixelSize, int weight) const;
    static QString emojiFamily();
    QFont emojiFont(int pixelSize) const;

    static const QList<ColorSet> &colorSets();

    // Whether the desktop is in dark mode: the lightness of the window
    // colour of the application palette (Qt 6.4 reports no colour scheme).
    static bool systemDark();
    // The stored mode choice: "system", "dark" or "light" (default "system").
    QString mode() const;

    void applyMode();
    void setDark(bool on);

    // The user's choices. Each one is stored first, through prefs::save;
    // when the settings file does not take it, the theme stays as it was,
    // nothing is emitted and the result is false (the failure has been
    // told). Otherwise the theme changes, emits `changed` and returns true.
    // "light", "dark" or "system"; ends a running night schedule.
    bool setMode(const QString &choice);
    // An invalid time keeps the one in force.
    bool setNightSchedule(bool on, QTime from, QTime to);
    bool setColorSet(const QString &id);
    bool setWallpaper(const QString &id);
    // "textPx", "bubbleRadius", "rowHeight" or "avatarSize"; any other key
    // changes nothing and gives false.
    bool setMetric(const QString &key, int value);

    // Where the theme looks for the time of day and the desktop's window
    // colour. Tests replace them; an empty function restores the default
    // (QTime::currentTime, the application palette's window colour).
    static void setClock(std::function<QTime()> now);
    static void setWindowColorSource(std::function<QColor()> window);

    // Whether `now` lies in the night window from `from` to `to`; a window
    // whose ends are equal is empty.
    static bool inNight(QTime now, QTime from, QTime to);

signals:
    void changed();

private:
    void fillDefaults(bool dark);
    void laySet(bool dark);
};
