// The theme page: the three tile grids (their heights, what a release picks,
// which tile shows as chosen), the night schedule against the mode tiles,
// the colour-set pictures, the sliders, the preview's bubbles, choices the
// settings file does not take, and pictures of the page.

#include <QtTest>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>

#include "PageTest.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Switch.h"
#include "look/Wallpaper.h"
#include "settings/ChatSample.h"
#include "settings/SettingsKit.h"
#include "settings/Tiles.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ThemeRows.h"

using settings::ChatSample;
using settings::Row;
using settings::Tiles;

namespace {

const QStringList kThemeKeys{"themeChoice", "nightSchedule", "nightFrom", "nightTo", "colorSet", "wallpaper", "textPx",
    "bubbleRadius", "rowHeight", "avatarSize"};

bool near(QColor a, QColor b, int slack = 6)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
        && std::abs(a.blue() - b.blue()) <= slack;
}

QColor at(const QImage &image, QPointF p) { return image.pixelColor(p.toPoint()); }

// The ids whose tile is drawn as the chosen one: the frame's column just
// inside the left edge is in the accent colour only under the wide frame.
QStringList chosen(Tiles *grid)
{
    const QImage image = grid->grab().toImage();
    QStringList out;
    for (int i = 0; i < grid->tiles.size(); ++i) {
        const QRectF r = grid->tileRect(i);
        if (near(at(image, QPointF(std::floor(r.x()) + 1, r.center().y())), Theme::get()->accent, 2))
            out.append(grid->tiles.at(i).id);
    }
    return out;
}

// Scrolls the page so the widget is in view, as a user would before
// clicking it: a press outside the card would close the card.
void reveal(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(w, 0, 0);
            QCoreApplication::processEvents();
            return;
        }
    }
}

void click(QWidget *w, QPoint at = QPoint())
{
    reveal(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

void clickTile(Tiles *grid, int index) { click(grid, grid->tileRect(index).center().toPoint()); }

QVariant stored(const QString &key) { return QSettings().value(key); }

} // namespace

class SettingsTheme : public PageTest {
    Q_OBJECT

    QWidget *page = nullptr;
    QList<Tiles *> grids;      // colour sets, wallpapers, modes
    QList<QSlider *> sliders;  // text size, bubble corners, row height, avatar size
    Switch *night = nullptr;

    void openTheme()
    {
        page = openPage(5);
        QCoreApplication::processEvents();
        grids = page->findChildren<Tiles *>();
        sliders = page->findChildren<QSlider *>();
        night = page->findChild<Switch *>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startService());
        prefs::setFlag("animations", false);
    }

    void init()
    {
        Theme *t = Theme::get();
        t->setNightSchedule(false, QTime(22, 0), QTime(7, 0));
        t->setColorSet(QStringLiteral("classic"));
        t->setWallpaper(QStringLiteral("SUMERKI"));
        for (const auto &[key, value] : {std::pair{"textPx", 15}, {"bubbleRadius", 16}, {"rowHeight", 72},
                 {"avatarSize", 52}})
            t->setMetric(QString::fromLatin1(key), value);
        {
            QSettings file;
            for (const QString &key : kThemeKeys)
                file.remove(key);
        }
        QVERIFY(freshWindow());
        openTheme();
        QCOMPARE(grids.size(), 3);
        QCOMPARE(sliders.size(), 4);
        QVERIFY(night);
    }

    void cleanup() { dropWindow(); }

    // 7 colour sets in 4 columns, 9 wallpapers in 3, 3 modes in 3.
    void gridHeights()
    {
        QCOMPARE(grids.at(0)->height(), 220);
        QCOMPARE(grids.at(1)->height(), 404);
        QCOMPARE(grids.at(2)->height(), 86);
        QCOMPARE(grids.at(0)->tiles.size(), 7);
        QCOMPARE(grids.at(1)->tiles.size(), 9);
    }

    // A grid 430 px wide in 4 columns has 100 px pictures 10 px apart, each
    // with a 26 px caption strip below: only a picture picks.
    void releasePicks_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<QString>("picked");
        QTest::newRow("first picture") << QPoint(50, 43) << "t0";
        QTest::newRow("first picture, corner") << QPoint(99, 85) << "t0";
        QTest::newRow("gap after the first") << QPoint(105, 43) << "";
        QTest::newRow("gap, last pixel") << QPoint(109, 43) << "";
        QTest::newRow("second picture") << QPoint(110, 43) << "t1";
        QTest::newRow("caption") << QPoint(50, 100) << "";
        QTest::newRow("caption strip's end") << QPoint(50, 111) << "";
        QTest::newRow("second row") << QPoint(160, 155) << "t5";
        QTest::newRow("last column") << QPoint(380, 20) << "t3";
        QTest::newRow("place without a tile") << QPoint(380, 155) << "";
    }

    void releasePicks()
    {
        QFETCH(QPoint, point);
        QFETCH(QString, picked);
        QList<Tiles::Tile> list;
        for (int i = 0; i < 7; ++i)
            list.append({QStringLiteral("t%1").arg(i), QStringLiteral("Плитка %1").arg(i)});
        Tiles grid(list, 4, 86, nullptr);
        grid.resize(430, grid.height());
        QStringList picks;
        grid.onPick = [&picks](const QString &id) { picks.append(id); };
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, point);
        QCOMPARE(picks, picked.isEmpty() ? QStringList() : QStringList{picked});
        // Without a pick handler a release does nothing at all.
        grid.onPick = nullptr;
        QTest::mouseRelease(&grid, Qt::LeftButton, {}, point);
    }

    // A click on a tile of each grid makes the theme's choice, stores it,
    // and that tile alone shows as chosen.
    void picks_data()
    {
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("tile");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::newRow("colour set") << 0 << 2 << "colorSet" << "green";
        QTest::newRow("wallpaper") << 1 << 4 << "wallpaper" << "OKEAN";
        QTest::newRow("mode") << 2 << 1 << "themeChoice" << "dark";
    }

    void picks()
    {
        QFETCH(int, grid);
        QFETCH(int, tile);
        QFETCH(QString, key);
        QFETCH(QString, id);
        Tiles *g = grids.at(grid);
        QCOMPARE(chosen(g).size(), 1);
        QVERIFY(chosen(g) != QStringList{id});
        QSignalSpy changed(Theme::get(), &Theme::changed);
        clickTile(g, tile);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(stored(key).toString(), id);
        const Theme *t = Theme::get();
        QCOMPARE(grid == 0 ? t->colorSet : grid == 1 ? t->wallpaper : t->mode(), id);
        QCOMPARE(chosen(g), QStringList{id});
        if (grid == 2)
            QVERIFY(t->dark);
    }

    // The switch stores the times its rows show; while it is on no mode
    // tile is chosen. Picking a mode ends the schedule: the switch follows
    // without running its handler, so the time rows keep their state.
    void scheduleAgainstModes()
    {
        Row *from = rowTitled(page, QStringLiteral("Ночь с"));
        Row *to = rowTitled(page, QStringLiteral("До"));
        QVERIFY(from && to);
        QCOMPARE(from->value, QStringLiteral("22:00"));
        QCOMPARE(to->value, QStringLiteral("07:00"));
        QVERIFY(!from->isEnabled() && !to->isEnabled());
        {
            // A row that cannot be used opens nothing.
            DialogAnswerer answers;
            answers.setCloseUnexpected(true);
            click(from);
            QVERIFY(answers.seen().isEmpty());
        }

        click(night);
        const Theme *t = Theme::get();
        QVERIFY(t->nightSchedule);
        QCOMPARE(stored(QStringLiteral("nightSchedule")), QVariant(true));
        QCOMPARE(stored(QStringLiteral("nightFrom")).toString(), QStringLiteral("22:00"));
        QCOMPARE(stored(QStringLiteral("nightTo")).toString(), QStringLiteral("07:00"));
        QVERIFY(from->isEnabled() && to->isEnabled());
        QCOMPARE(chosen(grids.at(2)), QStringList());

        DialogAnswerer answers;
        answers.trigger(QStringLiteral("23:30"));
        click(from);
        QTRY_COMPARE(answers.pending(), 0);
        QCOMPARE(answers.errors(), QStringList());
        QCOMPARE(answers.seen().first().choices.size(), 48);
        QCOMPARE(answers.seen().first().choices.first(), QStringLiteral("00:00"));
        QCOMPARE(answers.seen().first().choices.at(1), QStringLiteral("00:30"));
        QCOMPARE(answers.seen().first().choices.last(), QStringLiteral("23:30"));
        QCOMPARE(from->value, QStringLiteral("23:30"));
        QCOMPARE(t->nightFrom, QTime(23, 30));
        QCOMPARE(stored(QStringLiteral("nightFrom")).toString(), QStringLiteral("23:30"));

        clickTile(grids.at(2), 0);
        QVERIFY(!t->nightSchedule);
        QVERIFY(!t->dark);
        QCOMPARE(stored(QStringLiteral("nightSchedule")), QVariant(false));
        QCOMPARE(stored(QStringLiteral("themeChoice")).toString(), QStringLiteral("light"));
        QVERIFY(!night->isChecked());
        QVERIFY(from->isEnabled() && to->isEnabled());
        QCOMPARE(chosen(grids.at(2)), QStringList{QStringLiteral("light")});

        // On again: the rows' times, the one picked included.
        click(night);
        QVERIFY(t->nightSchedule);
        QCOMPARE(t->nightFrom, QTime(23, 30));
        QCOMPARE(t->nightTo, QTime(7, 0));
        click(night);
        QVERIFY(!from->isEnabled() && !to->isEnabled());
    }

    // A colour set's tile shows the chat background with its incoming and
    // outgoing bubbles in the mode in force, and its accent as the dot; the
    // classic set, which has no colours of its own, shows the mode's defaults.
    void colourSetTile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("set");
        for (const char *mode : {"light", "dark"}) {
            for (const char *set : {"classic", "green", "coal"})
                QTest::addRow("%s %s", mode, set) << mode << set;
        }
    }

    void colourSetTile()
    {
        QFETCH(QString, mode);
        QFETCH(QString, set);
        Theme::get()->setMode(mode);
        const bool dark = mode == QLatin1String("dark");
        int index = -1;
        QColor back, in, out, dot;
        for (int i = 0; i < Theme::colorSets().size(); ++i) {
            const Theme::ColorSet &s = Theme::colorSets().at(i);
            if (s.id != set)
                continue;
            index = i;
            dot = s.accent;
            if (set == QLatin1String("classic")) {
                back = QColor(dark ? "#1E1F22" : "#FFFFFF");
                in = QColor(dark ? "#2B2D31" : "#F2F3F5");
                out = QColor("#5865F2");
            } else {
                const auto &c = dark ? s.dark : s.light;
                back = c[5];
                in = c[3];
                out = c[4];
            }
        }
        QVERIFY(index >= 0);
        Tiles *g = grids.at(0);
        const QImage image = g->grab().toImage();
        const QRectF r = g->tileRect(index);
        const double w = r.width();
        QVERIFY2(near(at(image, r.topLeft() + QPointF(w / 2, 6)), back), qPrintable(set));
        QVERIFY(near(at(image, r.topLeft() + QPointF(8 + 0.3 * w, 21)), in));
        QVERIFY(near(at(image, r.topLeft() + QPointF(w - 8 - 0.275 * w, 45)), out));
        QVERIFY(near(at(image, r.topLeft() + QPointF(w - 18, r.height() - 16)), dot));
    }

    // Every slider step is the theme's metric at once, stored, and shown
    // beside the title.
    void sliderSteps_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("text size") << 0 << "textPx" << 21;
        QTest::newRow("bubble corners") << 1 << "bubbleRadius" << 4;
        QTest::newRow("row height") << 2 << "rowHeight" << 92;
        QTest::newRow("avatar size") << 3 << "avatarSize" << 40;
    }

    void sliderSteps()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(int, value);
        static const QList<std::pair<int, int>> kRanges{{12, 22}, {4, 24}, {56, 92}, {36, 64}};
        QSlider *s = sliders.at(index);
        QCOMPARE(s->minimum(), kRanges.at(index).first);
        QCOMPARE(s->maximum(), kRanges.at(index).second);
        auto *shown = s->parentWidget()->findChild<QLabel *>(QStringLiteral("muted"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), QString::number(s->value()));
        QSignalSpy changed(Theme::get(), &Theme::changed);
        s->setValue(value);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(stored(key).toInt(), value);
        QCOMPARE(shown->text(), QString::number(value));
        const Theme *t = Theme::get();
        const int metric[] = {t->textPx, t->bubbleRadius, t->rowHeight, t->avatarSize};
        QCOMPARE(metric[index], value);
    }

    // Each bubble is as wide as its text needs but never wider than 0.78 of
    // the preview; a longer text is cut before the time. Nothing is drawn
    // outside the bubbles but the wallpaper.
    void previewBubbles_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cut");
        QTest::newRow("narrow") << 240 << 3;
        QTest::newRow("wide") << 600 << 0;
    }

    void previewBubbles()
    {
        QFETCH(int, width);
        QFETCH(int, cut);
        Theme::get()->setMetric(QStringLiteral("textPx"), 18);
        ChatSample sample(nullptr);
        sample.resize(width, 230);
        const QImage drawn = sample.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage paper(drawn.size(), QImage::Format_RGB32);
        paper.fill(Qt::black);
        {
            QPainter p(&paper);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(paper.rect()), 14, 14);
            p.setClipPath(clip);
            wallpaper::drawSample(p, QRectF(paper.rect()), Theme::get()->wallpaper);
        }
        const QList<ChatSample::Bubble> bubbles = ChatSample::layout(width);
        QCOMPARE(bubbles.size(), 3);
        QCOMPARE(bubbles.at(1).outgoing, true);
        int clamped = 0;
        const Theme *t = Theme::get();
        for (const ChatSample::Bubble &b : bubbles) {
            QVERIFY(b.rect.width() <= 0.78 * width + 1e-9);
            if (b.outgoing)
                QCOMPARE(b.rect.right(), width - 14.0);
            else
                QCOMPARE(b.rect.left(), 14.0);
            const QColor fill = b.outgoing ? t->bubbleOut : t->bubbleIn;
            const QColor ink = b.outgoing ? t->bubbleOutText : t->text;
            // Some of the text is there.
            bool inked = false;
            for (int x = int(b.rect.left()) + 12; x < int(b.rect.left()) + 60 && !inked; ++x) {
                for (int y = int(b.rect.top()) + 4; y < int(b.rect.bottom()) - 4 && !inked; ++y)
                    inked = near(drawn.pixelColor(x, y), ink, 40);
            }
            QVERIFY(inked);
            if (qFuzzyCompare(b.rect.width(), 0.78 * width)) {
                ++clamped;
                // Between the cut text and the time only the bubble shows;
                // the shared line painter may let the ellipsis run up to half
                // a character past its width.
                const double time = QFontMetricsF(t->font(11, 400)).horizontalAdvance(b.time);
                for (int x = int(b.rect.left() + 12 + b.rect.width() - 58) + 4;
                     x < int(b.rect.right() - 10 - time) - 1; ++x) {
                    for (int y = int(b.rect.top()) + 3; y < int(b.rect.bottom()) - 3; ++y)
                        QVERIFY2(near(drawn.pixelColor(x, y), fill, 3), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                }
            }
        }
        QCOMPARE(clamped, cut);
        shot(drawn, QStringLiteral("preview-%1").arg(width));
        // The rounded corners' edge pixels are left out: what lies under them
        // is the grab's, not the page's.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(drawn.rect()).adjusted(2, 2, -2, -2), 12, 12);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                bool inside = !shape.contains(QPointF(x + 0.5, y + 0.5));
                for (const ChatSample::Bubble &b : bubbles)
                    inside = inside || b.rect.adjusted(-2, -2, 2, 2).contains(QPointF(x + 0.5, y + 0.5));
                if (!inside && drawn.pixel(x, y) != paper.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("drawn outside the bubbles at %1,%2").arg(x).arg(y)));
            }
        }
    }

    // With a settings file that cannot be written no choice of the page
    // takes hold: the theme stays, nothing is repainted, each control shows
    // the theme's state again and each failure is told once.
    void unsavedChoices()
    {
        Theme *t = Theme::get();
        BlockedSettings blocked;
        QVERIFY(blocked.blocked());
        const QString mode = t->mode();
        const bool dark = t->dark;
        QSignalSpy problems(Store::get(), &Store::problem);
        QSignalSpy changed(t, &Theme::changed);

        sliders.at(0)->setValue(20);
        QCOMPARE(sliders.at(0)->value(), 15);
        QCOMPARE(sliders.at(0)->parentWidget()->findChild<QLabel *>(QStringLiteral("muted"))->text(), "15");
        QCOMPARE(t->textPx, 15);
        clickTile(grids.at(0), 2);
        QCOMPARE(t->colorSet, QStringLiteral("classic"));
        clickTile(grids.at(1), 4);
        QCOMPARE(t->wallpaper, QStringLiteral("SUMERKI"));
        clickTile(grids.at(2), dark ? 0 : 1);
        QCOMPARE(t->mode(), mode);
        QCOMPARE(t->dark, dark);
        click(night);
        QVERIFY(!night->isChecked());
        QVERIFY(!t->nightSchedule);
        QVERIFY(!rowTitled(page, QStringLiteral("Ночь с"))->isEnabled());

        QCOMPARE(changed.size(), 0);
        QCOMPARE(problems.size(), 5);
        for (const QList<QVariant> &p : problems)
            QCOMPARE(p.first().toString(), QStringLiteral("Не удалось сохранить настройку"));
    }

    void picture_data() { addThemeRows(); }

    // The whole page, in a window tall enough to show it at once.
    void picture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        window->resize(1280, 2000);
        QCoreApplication::processEvents();
        QVERIFY(!shot(card->grab(card->card->geometry()).toImage(), QStringLiteral("theme-") + mode).isEmpty());
    }

    // The top of the page (preview and colour sets) in each colour set.
    void colourSetPictures()
    {
        window->resize(1280, 900);
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark")}) {
            Theme::get()->setMode(mode);
            for (const Theme::ColorSet &s : Theme::colorSets()) {
                Theme::get()->setColorSet(s.id);
                QCoreApplication::processEvents();
                QVERIFY(!shot(card->grab(card->card->geometry()).toImage(),
                    QStringLiteral("set-%1-%2").arg(s.id, mode)).isEmpty());
            }
        }
    }
};

TARV_GUI_TEST_MAIN(SettingsTheme)
#include "test_settings_theme.moc"
