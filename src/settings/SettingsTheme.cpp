/*
 * Builds the page for colours, wallpaper, mode, night schedule and chat sizes. Each control writes
 * straight to the shared Theme when used, with no separate step to confirm, and the chat sample at
 * the top repaints on Theme::changed. The sliders and the schedule look at whether the theme
 * stored the change and go back to the earlier state if it did not. The schedule's switch and its
 * two time rows share one apply function, because the theme takes all three values in one call.
 */
#include "settings/SettingsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QSlider>
#include <QTime>
#include <QVBoxLayout>

#include <memory>
#include <tuple>

#include "look/Icons.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "look/Wallpaper.h"
#include "settings/ChatSample.h"
#include "settings/SettingsKit.h"
#include "settings/Tiles.h"

namespace {

using settings::Row;
using settings::Tiles;

// The time rows keep their time as text in this format and apply parses it back, so writing and
// reading must use the same one.
const QString kTimeFormat = QStringLiteral("HH:mm");

// Every half hour of the day, as (label, value).
const QList<QPair<QString, QVariant>> &halfHours()
{
    // Built on the first call and kept after that: 48 entries from "00:00" to "23:30". Label and
    // value are the same text, so a row's value can be passed to the menu as the current choice.
    static const QList<QPair<QString, QVariant>> kTimes = [] {
        QList<QPair<QString, QVariant>> out;
        for (int h = 0; h < 24; ++h) {
            for (int m : {0, 30}) {
                const QString t = QTime(h, m).toString(kTimeFormat);
                out.append({t, t});
            }
        }
        return out;
    }();
    return kTimes;
}

// Gives the address of the live field inside the theme, so each read through it sees the present
// value. The code here only reads it; changes go through setMetric.
int *metric(const QString &key)
{
    Theme *t = Theme::get();
    if (key == QLatin1String("textPx"))
        return &t->textPx;
    if (key == QLatin1String("bubbleRadius"))
        return &t->bubbleRadius;
    if (key == QLatin1String("rowHeight"))
        return &t->rowHeight;
    // A key that matches none of the tests above ends up here, so "avatarSize" has no test of its
    // own and a misspelt key would show the avatar size.
    return &t->avatarSize;
}

// A labelled slider bound to a theme metric: every step is applied at once,
// so the preview follows a drag; a step the settings file did not take puts
// the slider back where the theme stands.
QWidget *slider(QWidget *parent, const QString &title, const QString &key, int min, int max)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 10, 16, 8);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    auto *name = new QLabel(title, box);
    line->addWidget(name, 1);
    const int now = *metric(key);
    auto *shown = new QLabel(QString::number(now), box);
    shown->setObjectName(QStringLiteral("muted"));
    line->addWidget(shown);
    column->addLayout(line);
    auto *bar = new QSlider(Qt::Horizontal, box);
    bar->setRange(min, max);
    // Set before the signal is connected, so building the page does not write the metric back to
    // the theme.
    bar->setValue(now);
    bar->setCursor(Qt::PointingHandCursor);
    column->addWidget(bar);
    QObject::connect(bar, &QSlider::valueChanged, box, [bar, shown, key](int value) {
        if (!Theme::get()->setMetric(key, value)) {
            // Without the blocker, putting the bar back would emit valueChanged and call setMetric
            // a second time from inside this handler.
            const QSignalBlocker quiet(bar);
            bar->setValue(*metric(key));
        }
        // Read from the bar and not from the argument: after a refused step the bar has gone back,
        // and the number has to match it.
        shown->setText(QString::number(bar->value()));
    });
    return box;
}

// A colour set's tile: its chat background with an incoming and an outgoing
// bar, and its accent as a dot. The classic set has no colours of its own
// and shows the mode's defaults.
void paintColorSet(QPainter &p, const QRectF &r, const QString &id)
{
    const Theme *t = Theme::get();
    // The tile hands over only an id, so the set is looked up at each paint. An unknown id paints
    // nothing.
    for (const Theme::ColorSet &set : Theme::colorSets()) {
        if (set.id != id)
            continue;
        QColor back, first, second;
        // An invalid first light colour marks a set without colours of its own.
        if (set.light[0].isValid()) {
            const auto &c = t->dark ? set.dark : set.light;
            // The palette is read by position: 5 is the chat background, 3 the left bar and 4 the
            // right one. Reordering a set's colours would change these tiles.
            back = c[5];
            first = c[3];
            second = c[4];
        } else {
            back = QColor(t->dark ? "#1E1F22" : "#FFFFFF");
            first = QColor(t->dark ? "#2B2D31" : "#F2F3F5");
            second = QColor("#5865F2");
        }
        const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
        p.fillRect(r, back);
        p.setPen(Qt::NoPen);
        p.setBrush(first);
        // The incoming bar starts 8 px from the left edge and takes 60% of the width.
        p.drawRoundedRect(QRectF(x + 8, y + 12, 0.6 * w, 18), 9, 9);
        p.setBrush(second);
        // Placed from the right edge: in a tile 100 px wide the bar is 55 px and runs from 37 to
        // 92. Its top, 36, leaves 6 px below the first bar, which ends at 12 + 18 = 30.
        p.drawRoundedRect(QRectF(x + w - 8 - 0.55 * w, y + 36, 0.55 * w, 18), 9, 9);
        p.setBrush(set.accent);
        p.drawEllipse(QRectF(x + w - 26, y + h - 24, 16, 16));
        return;
    }
}

void paintMode(QPainter &p, const QRectF &r, const QString &id)
{
    const Theme *t = Theme::get();
    // These defaults serve the system tile, which follows the theme in use. The light and dark
    // tiles replace them with fixed colours and so look the same in either mode.
    QColor back = t->panelHover;
    QColor tint = t->secondaryText;
    QString icon = QStringLiteral("settings");
    if (id == QLatin1String("light")) {
        back = QColor("#F2F3F5");
        tint = QColor("#4E5058");
        icon = QStringLiteral("sun");
    } else if (id == QLatin1String("dark")) {
        back = QColor("#1E1F22");
        tint = QColor("#DCDDDE");
        icon = QStringLiteral("moon");
    }
    p.fillRect(r, back);
    icons::draw(p, QRectF(r.center() - QPointF(12, 12), QSizeF(24, 24)), icon, tint);
}

void caption(QVBoxLayout *body, const QString &text)
{
    body->addSpacing(10);
    // The label's parent is the widget that holds the layout, so the layout must already be
    // installed on one.
    body->addWidget(settings::caps(text, body->parentWidget()));
}

QFrame *sliderCard(QWidget *column, const QList<std::tuple<QString, QString, int, int>> &sliders)
{
    QVBoxLayout *rows = nullptr;
    QFrame *card = settings::cardFrame(column, rows);
    // Each tuple is title, metric key, lowest and highest value, in that order.
    for (const auto &[title, key, min, max] : sliders)
        rows->addWidget(slider(card, title, key, min, max));
    return card;
}

} // namespace

QWidget *SettingsWindow::themePage()
{
    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Темы и чаты"), body);
    QWidget *column = body->parentWidget();
    body->setSpacing(6);
    Theme *theme = Theme::get();

    auto *sample = new settings::ChatSample(column);
    sample->setFixedHeight(230);
    // The sample is also the receiver, so the connection ends with it, although the theme goes on
    // living after the page.
    connect(theme, &Theme::changed, sample, qOverload<>(&QWidget::update));
    body->addWidget(sample);

    body->addWidget(sliderCard(column, {{QStringLiteral("Размер текста сообщений"), QStringLiteral("textPx"), 12, 22},
                                           {QStringLiteral("Углы облаков"), QStringLiteral("bubbleRadius"), 4, 24}}));

    caption(body, QStringLiteral("Цветовая тема"));
    QList<Tiles::Tile> sets;
    for (const Theme::ColorSet &s : Theme::colorSets())
        sets.append({s.id, s.title});
    auto *colours = new Tiles(sets, 4, 86, column);
    // The chosen id is asked for through a function, so the tiles can read the theme's present
    // state and not a copy from when the page was built.
    colours->currentId = [theme] { return theme->colorSet; };
    colours->onPick = [theme](const QString &id) { theme->setColorSet(id); };
    colours->paintTile = paintColorSet;
    body->addWidget(colours);

    caption(body, QStringLiteral("Обои переписки"));
    QList<Tiles::Tile> papers;
    for (const wallpaper::Choice &c : wallpaper::all())
        papers.append({c.id, c.title});
    auto *walls = new Tiles(papers, 3, 110, column);
    walls->currentId = [theme] { return theme->wallpaper; };
    walls->onPick = [theme](const QString &id) { theme->setWallpaper(id); };
    walls->paintTile = [](QPainter &p, const QRectF &r, const QString &id) { wallpaper::drawSample(p, r, id); };
    body->addWidget(walls);

    caption(body, QStringLiteral("Оформление"));
    auto *modes = new Tiles({{QStringLiteral("light"), QStringLiteral("Светлая")},
                                {QStringLiteral("dark"), QStringLiteral("Тёмная")},
                                {QStringLiteral("system"), QStringLiteral("Как в системе")}},
        3, 64, column);
    // While the schedule decides, no mode is the chosen one.
    modes->currentId = [theme] { return theme->nightSchedule ? QStringLiteral("schedule") : theme->mode(); };
    modes->onPick = [theme](const QString &id) { theme->setMode(id); };
    modes->paintTile = paintMode;
    body->addWidget(modes);

    body->addSpacing(6);
    QVBoxLayout *rows = nullptr;
    QFrame *night = settings::cardFrame(column, rows);
    auto *from = new Row(QStringLiteral("moon"), QStringLiteral("Ночь с"), QString(), night);
    // The row's text is the only place on the page that holds the time; apply reads it from there.
    from->value = theme->nightFrom.toString(kTimeFormat);
    auto *to = new Row(QStringLiteral("sun"), QStringLiteral("До"), QString(), night);
    to->value = theme->nightTo.toString(kTimeFormat);
    // The switch does not exist until toggleRow returns, yet its handler needs apply, and apply
    // needs the switch. The shared holder breaks that circle: it is captured empty and filled
    // below.
    auto toggle = std::make_shared<QPointer<Switch>>();
    // Stores the switch and the two times together; when the file did not
    // take them the switch shows the theme's flag again. Either way the
    // rows follow the switch.
    const auto apply = [theme, from, to, toggle]() -> bool {
        Switch *s = *toggle;
        // With no switch there is no state to store, so the call reports failure and a time just
        // picked is put back.
        if (!s)
            return false;
        const bool stored = theme->setNightSchedule(s->isChecked(), QTime::fromString(from->value, kTimeFormat),
            QTime::fromString(to->value, kTimeFormat));
        if (!stored) {
            // Putting the switch back must not run its handler, which would call apply again from
            // within itself.
            const QSignalBlocker quiet(s);
            s->setChecked(theme->nightSchedule);
        }
        // Read after the possible revert, so the time rows follow the state the switch ended up in
        // and not the one that was refused.
        from->setEnabled(s->isChecked());
        to->setEnabled(s->isChecked());
        return stored;
    };
    QWidget *scheduled = settings::toggleRow(night, QStringLiteral("Ночная тема по расписанию"),
        QStringLiteral("Тёмная с вечера до утра, днём светлая"), theme->nightSchedule, [apply](bool) { apply(); });
    *toggle = scheduled->findChild<Switch *>();
    for (Row *row : {from, to}) {
        row->onClick = [row, apply] {
            settings::pickFrom(row, halfHours(), row->value, [row, apply](const QVariant &value, const QString &) {
                // The new time has to be in the row before apply runs, since apply reads both
                // rows. Picking 23:30 over 22:00 writes 23:30, tries to store it, and puts 22:00
                // back if that fails.
                const QString before = row->value;
                row->value = value.toString();
                row->update();
                if (!apply()) {
                    row->value = before;
                    row->update();
                }
            });
        };
        // The starting state is set by hand, because apply runs only on a toggle or a picked time.
        row->setEnabled(theme->nightSchedule);
    }
    // The switch row was created last, as its handler needs the two time rows, but it is placed
    // above them.
    rows->addWidget(scheduled);
    rows->addWidget(from);
    rows->addWidget(to);
    body->addWidget(night);
    // The switch follows the theme (a picked mode ends the schedule) without
    // running its handler, so the rows keep their state until it is toggled.
    connect(theme, &Theme::changed, scheduled, [theme, toggle] {
        if (Switch *s = *toggle) {
            const QSignalBlocker quiet(s);
            s->setChecked(theme->nightSchedule);
        }
    });

    caption(body, QStringLiteral("Список чатов"));
    // The keys must be ones that metric() and the theme's setMetric know.
    body->addWidget(sliderCard(column, {{QStringLiteral("Высота строки в списке"), QStringLiteral("rowHeight"), 56, 92},
                                           {QStringLiteral("Размер кружка"), QStringLiteral("avatarSize"), 36, 64}}));
    body->addStretch(1);
    return page;
}
