// Painting the music section's two faces and registering their clickable
// areas; the geometry of the search field and of the scroll range.

#include "music/MusicView.h"

#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <cmath>

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Images.h"

namespace {

// Paints the home face or the composer face from top to bottom and records a hit for each
// clickable area beside its drawing. paintEvent empties the hits, shifts the painter by the scroll
// value and runs one face, which hands a running y from section to section and returns where its
// content ends; that height sets the scroll range. Painting, hover tests and hits share content
// coordinates, so one rect serves all three. The search field, tabs and card stand at fixed
// heights that have to agree with one another.
const QColor kViolet(0x7C, 0x4D, 0xFF);
const QColor kPink(0xE0, 0x40, 0xFB);

QColor alpha(QColor c, int a)
{
    c.setAlpha(a);
    return c;
}

// The rows' column: at most 900 wide, centred, 16 from the edges below that.
struct Column {
    double width;
    double left;
    double right() const { return left + width; }
};

Column column(int viewportWidth)
{
    // A viewport 1000 wide gives a column of 900 starting at 50; one 600 wide gives 568 starting
    // at 16.
    const double w = qMin(viewportWidth - 32, 900);
    return Column{w, (viewportWidth - w) / 2};
}

// Leaves the painter without a pen and with this brush, so whatever is drawn next has to set its
// own.
void fillRounded(QPainter &p, const QRectF &r, double radius, const QBrush &brush)
{
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(r, radius, radius);
}

void text(QPainter &p, const QRectF &r, const QFont &font, const QColor &colour, const QString &s,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, int(align), s);
}

} // namespace

const QRegularExpression &MusicView::link()
{
    // Static, so the pattern is compiled once and not at each paint of the about text.
    static const QRegularExpression re(QStringLiteral(
        "(?:https?://\\S+)|(?:www\\.\\S+)|(?:(?:t\\.me|vk\\.com|youtube\\.com|youtu\\.be|music\\.yandex\\.ru)/\\S+)"));
    return re;
}

QString MusicView::counters(int tracks, qint64 playCount)
{
    // The plural follows the full count, not the shortened text: 1500 is shown as "1,5 тыс." but
    // takes its word form from 1500.
    return QStringLiteral("%1 %2 · %3 %4")
        .arg(tracks)
        .arg(paint::plural(tracks, QStringLiteral("трек"), QStringLiteral("трека"), QStringLiteral("треков")),
            plays(playCount),
            paint::plural(playCount, QStringLiteral("прослушивание"), QStringLiteral("прослушивания"),
                QStringLiteral("прослушиваний")));
}

void MusicView::placeSearch()
{
    const int w = viewport()->width();
    const int width = qMin(w - 48, 860);
    // The field starts at 64 in the content, but a child widget needs viewport coordinates, so the
    // scroll value is taken off. Scrolled by 100 it sits at -36, still partly visible with its
    // height of 38 only down to 2.
    searchEdit->setGeometry((w - width) / 2, 64 - verticalScrollBar()->value(), width, 38);
}

void MusicView::setContentHeight(double h)
{
    // This runs inside a paint, and a new range can move the scroll bar and ask for another paint.
    // Ignoring changes below one pixel lets that settle.
    if (std::abs(h - contentHeight) < 1)
        return;
    contentHeight = h;
    applyRange();
}

void MusicView::applyRange()
{
    const int height = viewport()->height();
    // Content 1000 high in a viewport of 600 scrolls from 0 to 400; content that fits gives 0 to
    // 0. setRange also pulls the present value back when the content has become shorter.
    verticalScrollBar()->setRange(0, qMax(0, int(std::lround(contentHeight)) - height));
    verticalScrollBar()->setPageStep(height);
}

void MusicView::addHit(const QRectF &rect, const QString &kind, int index, const QString &linkText)
{
    hits.append(Hit{rect, kind, index, linkText});
}

bool MusicView::hovered(const QRectF &rect) const
{
    // While the pointer is outside its x is -1, left of the column, so adding the scroll value to
    // y cannot make anything hovered.
    return rect.contains(pointer + QPointF(0, verticalScrollBar()->value()));
}

void MusicView::pill(QPainter &p, const QRectF &rect, const QString &label, bool filled, const QString &kind)
{
    const Theme *t = Theme::get();
    fillRounded(p, rect, rect.height() / 2, filled ? t->accent : alpha(t->text, 26));
    text(p, rect, t->font(13, 600), filled ? t->onAccent : t->text, label, Qt::AlignCenter);
    addHit(rect, kind);
}

void MusicView::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The painting methods only append, and the first hit containing a click wins, so areas from
    // the last paint would come before the new ones.
    hits.clear();
    // Filled before the shift, so the background covers the viewport at any scroll position.
    p.fillRect(viewport()->rect(), Theme::get()->background);
    p.translate(0, -verticalScrollBar()->value());
    const double y = onPage ? paintPage(p) : paintHome(p);
    // Leaves 24 free below the last row or text.
    setContentHeight(y + 24);
}

double MusicView::paintHome(QPainter &p)
{
    const Theme *t = Theme::get();
    const int W = viewport()->width();
    const Column c = column(W);

    QLinearGradient head(0, 0, 0, 320);
    if (t->dark) {
        head.setColorAt(0, QColor(0x2A, 0x1F, 0x4A));
        head.setColorAt(0.35, QColor(0x1E, 0x1C, 0x3A));
        head.setColorAt(0.75, QColor(0x12, 0x18, 0x29));
    } else {
        head.setColorAt(0, QColor(0xE9, 0xE1, 0xFF));
        head.setColorAt(0.35, QColor(0xF1, 0xEC, 0xFF));
    }
    // Ends in the page colour, so the band shows no edge at 320. The light theme has no stop at
    // 0.75 and fades straight from 0.35.
    head.setColorAt(1, t->background);
    p.fillRect(QRectF(0, 0, W, 320), head);

    text(p, QRectF(c.left + 4, 14, c.width, 40), t->font(22, 700), t->text, QStringLiteral("Музыка"));

    const QRectF close(c.right() - 36, 18, 32, 32);
    icons::draw(p, close.adjusted(5, 5, -5, -5), QStringLiteral("close"), hovered(close) ? t->text : t->muted);
    addHit(close, QStringLiteral("close"));

    const music::Me &me = music::Account::get()->me;
    if (me.isComposer) {
        // Ends 44 from the column's right edge, 8 before the close button.
        const QRectF mine(c.right() - 80, 16, 36, 36);
        const QString url = !me.avatarUrl.isEmpty() ? me.avatarUrl : Store::get()->profile.avatarUrl;
        paint::avatar(p, mine, url, me.composerName, Store::get()->me(), QString());
        addHit(mine, QStringLiteral("mine"));
    }

    // During a search the tabs and the card are left out, and the list moves up to 16 below the
    // search field, which ends at 102.
    double y = 118;
    if (query.isEmpty()) {
        const QFont tabFont = t->font(14, 600);
        const QFontMetricsF fm(tabFont);
        const QString titles[] = {QStringLiteral("Главная"), QStringLiteral("Новое"), QStringLiteral("Избранное")};
        double x = c.left;
        // i is also the Tab value sent with the hit, so the titles must keep the order of the
        // enum.
        for (int i = 0; i < 3; ++i) {
            const QRectF r(x, 112, fm.horizontalAdvance(titles[i]) + 32, 34);
            QColor fill = t->accent;
            if (i != tab)
                fill = hovered(r) ? t->hover : (t->dark ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 170));
            fillRounded(p, r, 17, fill);
            text(p, r, tabFont, i == tab ? t->onAccent : t->text, titles[i], Qt::AlignCenter);
            addHit(r, QStringLiteral("tab"), i);
            x += r.width() + 8;
        }
        // Without a loaded account there is no card and the list starts at 158, where the card
        // would. A card 46 high moves it to 218, one 64 high to 236.
        y = me.loaded ? paintCard(p, c.left, c.width) : 158;
    }
    const QList<music::Song> &list = shown();
    if (list.isEmpty()) {
        text(p, QRectF(c.left, y + 20, c.width, 40), t->font(14, 400), t->muted, emptyLine(), Qt::AlignCenter);
        return y + 80;
    }
    return paintList(p, y, list);
}

QString MusicView::emptyLine() const
{
    // value() gives false for a tab without an entry, so one not yet answered reads as loading.
    if (query.isEmpty() && !loaded.value(tab))
        return QStringLiteral("Загружаем…");
    if (!query.isEmpty())
        return QStringLiteral("Ничего не нашлось");
    if (tab == Liked)
        return QStringLiteral("Отмечайте треки сердцем — они соберутся здесь");
    return QStringLiteral("Треков пока нет");
}

double MusicView::paintCard(QPainter &p, double left, double width)
{
    const Theme *t = Theme::get();
    const music::Me &me = music::Account::get()->me;
    // A composer's status is not looked at: the composer card comes first whatever it says.
    const bool pending = !me.isComposer && me.status == QLatin1String("pending");
    const double h = me.isComposer || pending ? 64 : 46;
    const double right = left + width;
    QLinearGradient g(left, 158, right, 158 + h);
    g.setColorAt(0, alpha(kViolet, 58));
    g.setColorAt(1, alpha(kPink, 46));
    p.setPen(QPen(alpha(kPink, 64), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(g);
    // Drawn half a pixel inside, so the 1 wide outline fills whole pixels and stays within the
    // card.
    p.drawRoundedRect(QRectF(left, 158, width, h).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);

    if (me.isComposer) {
        // drawOutsideLine takes the painter's font and pen.
        p.setFont(t->font(16, 600));
        p.setPen(t->text);
        // The text box ends 242 before the card's right edge, which leaves 10 before the first
        // button at 232.
        emoji::drawOutsideLine(p, QRectF(left + 18, 168, width - 260, 24),
            me.composerName.isEmpty() ? QStringLiteral("Композитор") : me.composerName, Qt::AlignLeft | Qt::AlignVCenter);
        text(p, QRectF(left + 18, 192, width - 260, 20), t->font(13, 400), t->muted,
            QStringLiteral("Вы композитор — выкладывайте свои треки"));
        pill(p, QRectF(right - 232, 173, 88, 34), QStringLiteral("Мои"), false, QStringLiteral("mine"));
        pill(p, QRectF(right - 136, 173, 120, 34), QStringLiteral("Загрузить"), true, QStringLiteral("upload"));
    } else if (pending) {
        p.setFont(t->font(15, 600));
        p.setPen(t->text);
        emoji::drawOutsideLine(p, QRectF(left + 18, 168, width - 36, 24),
            QStringLiteral("Заявка «%1» на проверке").arg(emoji::isolated(me.pseudonym)), Qt::AlignLeft | Qt::AlignVCenter);
        text(p, QRectF(left + 18, 192, width - 36, 20), t->font(13, 400), t->muted,
            QStringLiteral("Администрация рассмотрит её и пришлёт ответ сообщением"));
    } else {
        icons::draw(p, QRectF(left + 14, 171, 20, 20), QStringLiteral("music"), kPink);
        text(p, QRectF(left + 44, 158, width - 140, 46), t->font(14, 600), t->text,
            QStringLiteral("Вы создаёте музыку?"));
        pill(p, QRectF(right - 76, 166, 64, 30), QStringLiteral("Да"), true, QStringLiteral("apply"));
    }
    // The 14 is the gap to the list. 158 is the card's fixed top, used for the drawing above as
    // well, so both must change together.
    return 158 + h + 14;
}

double MusicView::paintList(QPainter &p, double y, const QList<music::Song> &list)
{
    const qsizetype n = list.size();
    if (n == 0)
        return y;
    // Only the rows that meet the viewport are painted and registered.
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // With y = 236, scroll value 500 and a viewport 600 high, first is 264 / 66 = 4 and last is
    // 864 / 66 rounded down, 13. floor matters for a list starting below the viewport: last
    // becomes -1 and the loop does not run, where plain truncation could give row 0.
    const qsizetype first = qMax<qsizetype>(0, qsizetype(std::floor((top - y) / 66)));
    const qsizetype last = qMin<qsizetype>(n - 1, qsizetype(std::floor((bottom - y) / 66)));
    for (qsizetype i = first; i <= last; ++i)
        drawSong(p, y + 66.0 * double(i), int(i), list.at(i));
    // Counts the rows that were not painted too, or the scroll range would end at the visible
    // ones.
    return y + 66.0 * double(n);
}

double MusicView::paintPage(QPainter &p)
{
    const Theme *t = Theme::get();
    const int W = viewport()->width();
    const Column c = column(W);
    // A viewport 500 wide gets a banner 275 high; from about 619 on the height stays at 340.
    const double B = qMin(340.0, W * 0.55);
    const QRectF banner(0, 0, W, B);

    // While no image is available the gradient stands in; Images::ready repaints the viewport when
    // one arrives.
    const QImage image = page.avatarUrl.isEmpty() ? QImage() : Images::get()->image(page.avatarUrl);
    if (image.isNull()) {
        QLinearGradient g(0, 0, W, B);
        g.setColorAt(0, kViolet);
        g.setColorAt(1, kPink);
        p.fillRect(banner, g);
    } else {
        // Scaled to cover the banner: a 400 by 400 picture on 1000 by 340 becomes 1000 by 1000,
        // and the clip cuts 330 from its top and bottom.
        const QSizeF size = QSizeF(image.size()).scaled(banner.size(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(), size);
        target.moveCenter(banner.center());
        p.save();
        p.setClipRect(banner);
        p.drawImage(target, image);
        // Lifts the clip, without which nothing below the banner would be painted.
        p.restore();
    }
    QLinearGradient shade(0, 0, 0, B);
    shade.setColorAt(0, QColor(0, 0, 0, 40));
    shade.setColorAt(0.55, QColor(0, 0, 0, 60));
    shade.setColorAt(1, t->background);
    p.fillRect(banner, shade);

    const QRectF back(c.left, 14, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(back);
    icons::draw(p, back.adjusted(8, 8, -8, -8), QStringLiteral("back"), Qt::white);
    addHit(back, QStringLiteral("home"));

    // The banner's shade ends in the page colour, so in light mode white text
    // would fade into it at the bottom, with or without an image.
    const bool white = t->dark;
    const QFont nameFont = t->font(26, 700);
    const QString name = page.name.isEmpty() && !pageLoaded ? QStringLiteral("…") : page.name;
    p.setFont(nameFont);
    p.setPen(white ? QColor(Qt::white) : t->text);
    emoji::drawOutsideLine(p, QRectF(c.left + 4, B - 70, c.width, 36), name, Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF badge(c.left + 12 + emoji::outsideLineWidth(nameFont, page.name), B - 64, 24, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(kPink);
    p.drawEllipse(badge);
    icons::draw(p, badge.adjusted(5, 5, -5, -5), QStringLiteral("music"), Qt::white);
    text(p, QRectF(c.left + 4, B - 34, c.width, 22), t->font(14, 400),
        white ? QColor(255, 255, 255, 200) : t->secondaryText, counters(page.tracks, page.plays));

    const bool own = page.id == Store::get()->me();
    const QList<QPair<QString, QString>> buttons = own
        ? QList<QPair<QString, QString>>{{QStringLiteral("Изменить профиль"), QStringLiteral("profile")},
              {QStringLiteral("Загрузить трек"), QStringLiteral("upload")}}
        : QList<QPair<QString, QString>>{{QStringLiteral("Написать"), QStringLiteral("write")}};
    const auto n = double(buttons.size());
    // Equal widths with 8 between: two buttons in a column of 900 get 446 each, a single one the
    // whole 900.
    const double bw = (c.width - (n - 1) * 8) / n;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const QRectF r(c.left + double(i) * (bw + 8), B + 8, bw, 42);
        // The last button is the accented one, so the order in the list above decides which action
        // stands out.
        const bool last = i == buttons.size() - 1;
        fillRounded(p, r, 12, last ? t->accent : t->panelHover);
        text(p, r, t->font(14, 600), last ? t->onAccent : t->text, buttons.at(i).first, Qt::AlignCenter);
        addHit(r, buttons.at(i).second);
    }

    // The buttons end at B + 50, so the text begins 14 below them.
    double y = paintAbout(p, c.left, c.width, B + 64);
    text(p, QRectF(c.left + 4, y, c.width, 22), t->font(12, 600), t->muted, QStringLiteral("ТРЕКИ"));
    y += 28;
    if (page.songs.isEmpty()) {
        text(p, QRectF(c.left, y, c.width, 40), t->font(14, 400), t->muted,
            pageLoaded ? QStringLiteral("Треков пока нет") : QStringLiteral("Загружаем…"), Qt::AlignCenter);
        return y + 50;
    }
    return paintList(p, y, page.songs);
}

double MusicView::paintAbout(QPainter &p, double left, double width, double y0)
{
    QString about = page.about;
    // The line break goes in only when both parts exist; with one of them empty the other stands
    // alone.
    if (!page.about.isEmpty() && !page.links.isEmpty())
        about += QLatin1Char('\n') + page.links;
    else if (page.about.isEmpty())
        about = page.links;
    // Takes no height, so the track heading moves up to where the text would start.
    if (about.isEmpty())
        return y0;
    // QTextLayout takes a line break as U+2028.
    about.replace(QLatin1Char('\n'), QChar::LineSeparator);

    const Theme *t = Theme::get();
    QTextLayout layout(about, t->font(14, 400));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    struct Match {
        int start;
        int end;
        QString text;
    };
    QList<Match> matches;
    // Searched in the string the layout was given, since the formats and hits below use these
    // positions as offsets into its text.
    auto it = link().globalMatch(about);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        matches.append(Match{int(m.capturedStart()), int(m.capturedEnd()), m.captured()});
        QTextLayout::FormatRange f;
        f.start = int(m.capturedStart());
        f.length = int(m.capturedLength());
        f.format.setForeground(t->accent);
        f.format.setFontUnderline(true);
        formats.append(f);
    }
    // Set before the lines are made, so they are laid out with the link formats in place.
    layout.setFormats(formats);
    layout.beginLayout();
    double height = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        // createLine gives an invalid line once the text is used up.
        if (!line.isValid())
            break;
        // 4 is kept free on each side; the drawing starts at left + 4.
        line.setLineWidth(width - 8);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();

    // Colours the plain text; the link ranges bring their own accent foreground.
    p.setPen(t->secondaryText);
    layout.draw(&p, QPointF(left + 4, y0));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        for (const Match &m : matches) {
            const int s = qMax(m.start, line.textStart());
            const int e = qMin(m.end, line.textStart() + line.textLength());
            if (s >= e)
                continue;
            const double x0 = left + 4 + line.cursorToX(s);
            const double x1 = left + 4 + line.cursorToX(e);
            addHit(QRectF(x0, y0 + line.y(), x1 - x0, line.height()), QStringLiteral("link"), -1, m.text);
        }
    }
    return y0 + height + 16;
}
