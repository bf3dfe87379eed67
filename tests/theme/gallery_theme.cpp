// Pictures of the theme for looking at, not a test: the twenty roles of every
// colour set in both modes, and every wallpaper as a preview tile and at chat
// size, and every kind of standard dialog and a tooltip as the program
// dresses them, opened from a panel whose style sheet says the opposite.
// `make gallery` runs it in a profile of its own:
//   gallery_theme FOLDER

#include "look/AppStyle.h"
#include "look/Dialogs.h"
#include "look/Theme.h"
#include "look/Wallpaper.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

namespace {

// Pairs a printed name with a pointer to a Theme member rather than a colour, so one table serves
// every colour set and mode: the colour is looked up in the live theme at the moment of painting.
struct Role {
    const char *name;
    QColor Theme::*member;
};

// The order here is the order of the rows in the swatch picture, and the index is the number
// printed beside each colour. roleSwatches() counts on exactly 20 entries, both for the image
// height and for its loop, so a new role means changing those figures too.
const Role kRoles[] = {
    {"background", &Theme::background},
    {"panel", &Theme::panel},
    {"panelHover", &Theme::panelHover},
    {"input", &Theme::input},
    {"border", &Theme::border},
    {"hover", &Theme::hover},
    {"selection", &Theme::selection},
    {"text", &Theme::text},
    {"secondaryText", &Theme::secondaryText},
    {"muted", &Theme::muted},
    {"accent", &Theme::accent},
    {"onAccent", &Theme::onAccent},
    {"bubbleIn", &Theme::bubbleIn},
    {"bubbleOut", &Theme::bubbleOut},
    {"bubbleOutText", &Theme::bubbleOutText},
    {"online", &Theme::online},
    {"danger", &Theme::danger},
    {"badge", &Theme::badge},
    {"badgeMuted", &Theme::badgeMuted},
    {"chatBackground", &Theme::chatBackground},
};

// QColor::name() leaves the alpha out, so a translucent colour gets it appended on the 0 to 255
// scale, as in "#1E1F22 α128". An opaque colour is just the upper-case code.
QString hex(const QColor &c)
{
    return c.alpha() == 255 ? c.name().toUpper() : c.name().toUpper() + QStringLiteral(" α%1").arg(c.alpha());
}

// Lays down the grey squares that show through a translucent swatch. A cell is light or dark by
// the parity of its column plus its row, counted from the corner of the rectangle.
void checker(QPainter &p, const QRect &r)
{
    p.save();
    // Cells are always 6 by 6 and may overrun the edge: in a swatch 56 wide the tenth column
    // starts at 54 and would end at 60. The clip cuts that off, and the save and restore around it
    // keep it from affecting later painting.
    p.setClipRect(r);
    for (int y = r.top(); y < r.bottom(); y += 6)
        for (int x = r.left(); x < r.right(); x += 6)
            p.fillRect(x, y, 6, 6,
                ((x - r.left()) / 6 + (y - r.top()) / 6) % 2 ? QColor(150, 150, 150) : QColor(210, 210, 210));
    p.restore();
}

// Paints one message with its time in the bottom right corner. Nothing is measured: the caller
// picks a rectangle large enough for the wrapped text and the stamp. The painter's pen, brush and
// font are left changed.
void bubble(QPainter &p, const Theme &t, const QRectF &r, bool out, const QString &text, const QString &time)
{
    p.setPen(Qt::NoPen);
    p.setBrush(out ? t.bubbleOut : t.bubbleIn);
    p.drawRoundedRect(r, t.bubbleRadius, t.bubbleRadius);
    p.setPen(out ? t.bubbleOutText : t.text);
    p.setFont(t.font(t.textPx, 400));
    p.drawText(r.adjusted(14, 8, -14, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    QColor stamp = out ? t.bubbleOutText : t.muted;
    // On an outgoing bubble the stamp is the bubble's own text colour at 170 of 255, about two
    // thirds opaque, while an incoming one uses the theme's muted colour.
    if (out)
        stamp.setAlpha(170);
    p.setPen(stamp);
    p.setFont(t.font(12, 400));
    p.drawText(r.adjusted(14, 8, -12, -6), Qt::AlignRight | Qt::AlignBottom, time);
}

} // namespace

// Each method switches the one shared Theme through the light and dark modes and saves what it
// paints. The theme keeps its last state between methods, so each sets the mode itself, while the
// colour set is whatever roleSwatches() left behind.
class Gallery {
public:
    explicit Gallery(const QString &folder)
        : out(folder)
    {
    }

    // False when a picture could not be written.
    bool ok = true;
    QDir out;

    // The picture format follows from the file suffix. A failure is logged and remembered in ok,
    // which is never set back to true, and the run goes on so that the other pictures still get
    // made.
    void save(const QImage &img, const QString &name)
    {
        const QString path = out.filePath(name);
        if (img.save(path)) {
            qInfo("%s", qPrintable(path));
        } else {
            qWarning("could not write %s", qPrintable(path));
            ok = false;
        }
    }

    // Makes one image per mode, with a column 250 wide for each colour set and a row for each
    // role.
    void roleSwatches()
    {
        Theme *t = Theme::get();
        const int colW = 250, rowH = 34, head = 52;
        const QList<Theme::ColorSet> &sets = Theme::colorSets();
        for (const char *mode : {"light", "dark"}) {
            t->setMode(QLatin1String(mode));
            QImage img(colW * int(sets.size()), head + rowH * 20 + 10, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            for (int s = 0; s < sets.size(); ++s) {
                // Has to come before any colour of this column is read, since everything below
                // takes its colours from the theme as it stands now.
                t->setColorSet(sets[s].id);
                const QRect col(s * colW, 0, colW, img.height());
                p.fillRect(col, t->background);
                p.setPen(t->accent);
                p.setFont(t->font(17, 700));
                p.drawText(col.adjusted(12, 8, -8, 0), Qt::AlignLeft | Qt::AlignTop, sets[s].title);
                p.setPen(t->muted);
                p.setFont(t->font(12, 400));
                p.drawText(col.adjusted(12, 30, -8, 0), Qt::AlignLeft | Qt::AlignTop,
                    sets[s].id + QStringLiteral(" · ") + QLatin1String(mode));
                for (int r = 0; r < 20; ++r) {
                    const QColor c = t->*kRoles[r].member;
                    // Row 0 starts at y = 56 and row 19 at 702, each swatch 26 high, which fits
                    // the image height of 52 + 680 + 10 = 742.
                    const QRect sw(col.left() + 12, head + r * rowH + 4, 56, rowH - 8);
                    // The squares go under the colour, so a role with alpha looks different from
                    // an opaque one of similar shade.
                    checker(p, sw);
                    p.fillRect(sw, c);
                    p.setPen(QPen(t->border, 1));
                    p.setBrush(Qt::NoBrush);
                    // The half pixel inset puts the centre of the one pixel pen on pixel centres;
                    // with antialiasing on, the frame would otherwise smear over two pixels.
                    p.drawRect(QRectF(sw).adjusted(0.5, 0.5, -0.5, -0.5));
                    p.setPen(t->text);
                    p.setFont(t->font(13, 600));
                    p.drawText(QRect(sw.right() + 10, sw.top() - 2, colW - 90, 16), Qt::AlignLeft | Qt::AlignVCenter,
                        QString::fromLatin1(kRoles[r].name));
                    p.setPen(t->secondaryText);
                    p.setFont(t->font(11, 400));
                    p.drawText(QRect(sw.right() + 10, sw.top() + 13, colW - 90, 14), Qt::AlignLeft | Qt::AlignVCenter,
                        QStringLiteral("%1 %2").arg(r).arg(hex(c)));
                }
            }
            // The painter must let go of the image before it is written out.
            p.end();
            save(img, QStringLiteral("theme-swatches-%1.png").arg(QLatin1String(mode)));
        }
        // The later pictures do not choose a colour set, so without this they would come out in
        // the last one of the list.
        t->setColorSet(QStringLiteral("classic"));
    }

    void wallpaperSamples()
    {
        // As the settings page shows them: three columns of tiles 110 high.
        Theme *t = Theme::get();
        const QList<wallpaper::Choice> &all = wallpaper::all();
        const int w = 200, h = 110, gap = 14, label = 26;
        for (const char *mode : {"light", "dark"}) {
            t->setMode(QLatin1String(mode));
            // Rounds up, so a last row that is not full still gets its space: 7 wallpapers give (7
            // + 2) / 3 = 3 rows.
            const int rows = int((all.size() + 2) / 3);
            QImage img(3 * w + 4 * gap, rows * (h + label + gap) + gap, QImage::Format_RGB32);
            img.fill(t->panel);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < all.size(); ++i) {
                // Fills row by row. Index 4 is column 1 of row 1, so its tile starts at x = 14 +
                // 214 = 228 and y = 14 + 150 = 164.
                const QRectF tile(gap + (i % 3) * (w + gap), gap + (i / 3) * (h + label + gap), w, h);
                // The rounded clip is for the sample alone. The title lies below the tile and
                // would be cut away if the clip were still set.
                p.save();
                QPainterPath clip;
                clip.addRoundedRect(tile, 12, 12);
                p.setClipPath(clip);
                wallpaper::drawSample(p, tile, all[i].id);
                p.restore();
                p.setPen(t->text);
                p.setFont(t->font(13, 600));
                p.drawText(QRectF(tile.left(), tile.bottom() + 4, w, label - 6), Qt::AlignCenter,
                    all[i].title + QStringLiteral(" · ") + all[i].id);
            }
            p.end();
            save(img, QStringLiteral("wallpaper-samples-%1.png").arg(QLatin1String(mode)));
        }
    }

    void wallpaperChatSize()
    {
        // A chat area of a usual window, with a few bubbles over the
        // wallpaper to judge how quiet the pattern is behind text.
        Theme *t = Theme::get();
        const QSize size(960, 720);
        for (const char *mode : {"light", "dark"}) {
            t->setMode(QLatin1String(mode));
            for (const wallpaper::Choice &c : wallpaper::all()) {
                QImage img(size, QImage::Format_RGB32);
                QPainter p(&img);
                p.setRenderHint(QPainter::Antialiasing);
                wallpaper::draw(p, QRectF(QPointF(0, 0), size), c.id);
                // Incoming bubbles start 24 from the left edge; the outgoing one ends at 556 + 380
                // = 936, the same 24 from the right edge of 960.
                bubble(p, *t, QRectF(24, 420, 380, 62), false, QStringLiteral("Привет! Как доехали?"), "12:41");
                bubble(p, *t, QRectF(556, 500, 380, 62), true, QStringLiteral("Отлично, уже дома 🙂"),
                    "12:43");
                bubble(p, *t, QRectF(24, 580, 460, 84), false,
                    QStringLiteral("Тогда вечером созвонимся, расскажешь всё подробно."), "12:44");
                p.end();
                // The wallpaper id becomes part of the file name, which keeps the pictures of one
                // mode from overwriting each other.
                save(img, QStringLiteral("wallpaper-%1-%2.png").arg(c.id, QLatin1String(mode)));
            }
        }
    }

    // Each dialog is shown (not run), pictured and closed: a new kind added
    // to the program shows up here once its class is added to the list.
    void standardDialogs()
    {
        Theme *t = Theme::get();
        for (const char *mode : {"light", "dark"}) {
            t->setMode(QLatin1String(mode));
            QWidget panel;
            // Qt passes a parent's style sheet on to child widgets, dialogs included. These
            // colours are picked against the current mode, dark label text in dark mode and light
            // in light mode, so any that leak into a dialog stand out in its picture. It reads
            // t->dark, so it must follow setMode().
            panel.setStyleSheet(QStringLiteral("QLabel { color: %1; } QPushButton { color: %1; background: %2; }")
                                    .arg(t->dark ? QStringLiteral("#111111") : QStringLiteral("#F2F3F5"),
                                        t->dark ? QStringLiteral("#FFFFFF") : QStringLiteral("#1E1F22")));
            panel.resize(400, 300);
            panel.show();
            // Takes over the dialog it is given and deletes it, so callers must not touch the
            // pointer afterwards. Deleting it also removes it from the panel's children, so the
            // panel does not delete it again.
            const auto picture = [&](QWidget *dialog, const QString &name) {
                dialog->show();
                // Lets the pending show and layout events run before the grab. There is no exec(),
                // so nothing waits for a user.
                QCoreApplication::processEvents();
                save(dialog->grab().toImage(), QStringLiteral("dialog-%1-%2.png").arg(name, QLatin1String(mode)));
                dialog->close();
                delete dialog;
            };
            picture(
                new QMessageBox(QMessageBox::Question, QStringLiteral("Заблокировать?"),
                    QStringLiteral("Анна не сможет писать вам и звонить."), QMessageBox::Yes | QMessageBox::No, &panel),
                QStringLiteral("question"));
            picture(new QMessageBox(QMessageBox::Information, QStringLiteral("Жалоба"),
                        QStringLiteral("Жалоба отправлена. Спасибо!"), QMessageBox::Ok, &panel),
                QStringLiteral("notice"));
            picture(
                new QMessageBox(QMessageBox::Warning, QStringLiteral("Удалить аккаунт?"),
                    QStringLiteral("Все чаты и сообщения пропадут."), QMessageBox::Yes | QMessageBox::Cancel, &panel),
                QStringLiteral("warning"));
            // Built by hand because these buttons carry their own captions, with roles in place of
            // the standard buttons.
            auto *remove = new QMessageBox(&panel);
            remove->setWindowTitle(QStringLiteral("Удалить сообщение?"));
            remove->setText(QStringLiteral("Удалить это сообщение?"));
            remove->addButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
            remove->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
            picture(remove, QStringLiteral("delete"));
            auto *text = new QInputDialog(&panel);
            text->setWindowTitle(QStringLiteral("Новая тема"));
            text->setLabelText(QStringLiteral("Название:"));
            picture(text, QStringLiteral("input"));
            auto *item = new QInputDialog(&panel);
            item->setWindowTitle(QStringLiteral("Назначить администратора"));
            item->setLabelText(QStringLiteral("Кого:"));
            // Giving the input dialog a list of items makes it offer a combo box instead of the
            // plain text field pictured above.
            item->setComboBoxItems({QStringLiteral("Анна  @anna"), QStringLiteral("Борис")});
            picture(item, QStringLiteral("item"));
            auto *files = new QFileDialog(&panel, QStringLiteral("Прикрепить"), QDir::homePath());
            files->setViewMode(QFileDialog::Detail);
            files->resize(720, 460);
            picture(files, QStringLiteral("files"));

            QToolTip::showText(panel.mapToGlobal(QPoint(20, 20)), QStringLiteral("Звонок недоступен"), &panel);
            QCoreApplication::processEvents();
            // Qt offers no public access to the tooltip's widget, so it is searched for among the
            // top level windows by its internal class name. The visibility check passes over a tip
            // that is hidden but not yet deleted.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible())
                    save(w->grab().toImage(), QStringLiteral("dialog-tooltip-%1.png").arg(QLatin1String(mode)));
            }
            QToolTip::hideText();
        }
    }
};

// Exits with 2 on wrong arguments, 1 when the folder or any picture could not be written, and 0
// when every save worked.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Qt derives its default settings and data locations from these two names, so they are set
    // before any theme code runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    if (argc != 2) {
        qWarning("usage: gallery_theme FOLDER");
        return 2;
    }
    // The application takes ownership of the style. It is installed before the first widget
    // exists, so all of them are dressed by it from the start.
    QApplication::setStyle(new AppStyle);
    dialogs::translateQt();
    Gallery gallery(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself along with missing parents, and also succeeds when it is already
    // there.
    if (!gallery.out.mkpath(QStringLiteral("."))) {
        qWarning("could not create %s", argv[1]);
        return 1;
    }
    // Goes first because it ends by putting the colour set back to "classic", which the three
    // calls below then paint with.
    gallery.roleSwatches();
    gallery.wallpaperSamples();
    gallery.wallpaperChatSize();
    gallery.standardDialogs();
    return gallery.ok ? 0 : 1;
}
