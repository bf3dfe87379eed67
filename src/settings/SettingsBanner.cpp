/*
 * Draws the settings banner with the user's photo, name, contact line and two round buttons, and
 * turns mouse input into flipping, a menu or calls to the owner's callbacks. Painting, clicks,
 * tips and the menu share photos and index, and take the button areas from the same two methods,
 * so what is drawn and what reacts agree. A paint asks for the shown photo's image, fits it
 * through a small cache of scaled pixmaps, then lays shading, bars, text and buttons over it.
 * Flipping only changes index and asks for a repaint.
 */
#include "settings/SettingsKit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "core/Store.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsWindow.h"

namespace settings {

namespace {

constexpr int kCorner = 16;
constexpr int kButton = 36;
constexpr int kButtonTop = 20;
constexpr int kBarsSide = 12;
constexpr int kBarGap = 4;
constexpr double kMinBar = 2;
constexpr int kCovers = 4; // the shown photo and the few around it

const QString kFlipTip = QStringLiteral("Края — листать снимки, правая кнопка — что с ним сделать");

// Outside text drawn by hand stays an isolated run.
QString isolated(const QString &text) { return QChar(0x2068) + text + QChar(0x2069); }

} // namespace

Banner::Banner(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Without tracking, move events come only while a button is held, and the tips would not
    // follow the pointer.
    setMouseTracking(true);
    // A photo that was not available at the last paint gets drawn once it arrives, in place of the
    // initials.
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Store::get(), &Store::meChanged, this, qOverload<>(&QWidget::update));
}

// At a width of 400 this spans x 308 to 344 and the close button 350 to 386, leaving a gap of 6
// between them.
QRect Banner::addButton() const { return QRect(width() - 92, kButtonTop, kButton, kButton); }

QRect Banner::closeButton() const { return QRect(width() - 50, kButtonTop, kButton, kButton); }

// Width of one bar, or 0 when none should be drawn: fewer than two photos, or bars thinner than
// kMinBar. At width 400, 5 photos give (400 - 24 - 16) / 5 = 72; 63 still fit at about 2.03 each,
// while 64 would get 1.94 and so no bars.
double Banner::barWidth(int w, int n)
{
    if (n < 2)
        return 0;
    const double b = double(w - 2 * kBarsSide - kBarGap * (n - 1)) / n;
    return b < kMinBar ? 0 : b;
}

QString Banner::tipAt(QPoint p) const
{
    if (addButton().contains(p))
        return QStringLiteral("Сменить снимок");
    if (closeButton().contains(p))
        return QStringLiteral("Закрыть");
    return photos.size() >= 2 ? kFlipTip : QString();
}

QString Banner::shownUrl() const
{
    // Without photos the profile's avatar is used. The clamp keeps the lookup in range if index no
    // longer fits the list.
    if (photos.isEmpty())
        return Store::get()->profile.avatarUrl;
    return photos.at(std::clamp(index, 0, int(photos.size()) - 1));
}

// Returns the picture fitted to the box, scaling only on a miss. Entries are ordered by last use:
// a hit moves to the front and the last one is dropped beyond kCovers.
QPixmap Banner::cover(const QImage &image, QSize size, qreal dpr)
{
    // Compared in device pixels, so a move to a screen with another pixel ratio makes a new entry
    // instead of a blurred reuse.
    const QSize device = size * dpr;
    const qint64 key = image.cacheKey();
    for (qsizetype i = 0; i < m_covers.size(); ++i) {
        if (m_covers.at(i).key == key && m_covers.at(i).size == device) {
            if (i > 0)
                m_covers.move(i, 0);
            return m_covers.first().pixmap;
        }
    }
    // Cover the box keeping the aspect ratio: centred across, a third of the
    // vertical overflow cut at the top and two thirds at the bottom. The
    // whole picture is scaled down first, so no full-size copy is made.
    const QImage scaled = image.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // For a box of 600x300 and a square picture, the scaled copy is 600x600: y starts at 100,
    // cutting 100 above and 200 below.
    const QImage cut = scaled.copy((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 3,
        device.width(), device.height());
    QPixmap pixmap = QPixmap::fromImage(cut);
    // Makes the device-sized pixmap draw at its logical size.
    pixmap.setDevicePixelRatio(dpr);
    ++m_scaled;
    m_covers.prepend(Cover{key, device, pixmap});
    while (m_covers.size() > kCovers)
        m_covers.removeLast();
    return pixmap;
}

void Banner::paintEvent(QPaintEvent *)
{
    const int W = width();
    const int H = height();
    const Person &me = Store::get()->profile;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // Rounds the top corners only; the bottom edge stays square.
    QPainterPath clip;
    clip.moveTo(0, H);
    clip.lineTo(0, kCorner);
    clip.quadTo(0, 0, kCorner, 0);
    clip.lineTo(W - kCorner, 0);
    clip.quadTo(W, 0, W, kCorner);
    clip.lineTo(W, H);
    clip.closeSubpath();
    p.setClipPath(clip);

    const QImage image = Images::get()->image(shownUrl());
    if (!image.isNull() && W > 0 && H > 0) {
        p.drawPixmap(0, 0, cover(image, size(), devicePixelRatioF()));
    } else {
        p.fillRect(rect(), paint::avatarColor(me.id));
        p.setPen(QColor(255, 255, 255, 220));
        p.setFont(Theme::get()->font(72, 600));
        p.drawText(rect().translated(0, -30), Qt::AlignCenter, paint::initials(me.displayName));
    }

    // Dark shading keeps the white text and buttons readable on bright photos. Above 45% of the
    // height this one is fully transparent.
    QLinearGradient bottom(0, 0.45 * H, 0, H);
    bottom.setColorAt(0, QColor(0, 0, 0, 0));
    bottom.setColorAt(1, QColor(0, 0, 0, 200));
    p.fillRect(rect(), bottom);
    QLinearGradient top(0, 0, 0, 70);
    top.setColorAt(0, QColor(0, 0, 0, 90));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 0, W, 70), top);
    p.setClipping(false);

    const int n = int(photos.size());
    const double b = barWidth(W, n);
    if (b > 0) {
        p.setPen(Qt::NoPen);
        // Bars imply at least two photos, so the upper bound here is never negative.
        const int shown = std::clamp(index, 0, n - 1);
        for (int i = 0; i < n; ++i) {
            p.setBrush(QColor(255, 255, 255, i == shown ? 235 : 90));
            p.drawRoundedRect(QRectF(kBarsSide + i * (b + kBarGap), 8, b, 3), 1.5, 1.5);
        }
    }

    const QString name = me.displayName.isEmpty() ? QStringLiteral("Без имени") : me.displayName;
    const QFont nameFont = Theme::get()->font(22, 700);
    p.setFont(nameFont);
    const QRect nameBox(20, H - overlap - 76, W - 40, 32);
    const QString shownName = QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, nameBox.width());
    // Measured on the shortened name, so the badges follow the visible text even when it was cut.
    const double advance = QFontMetricsF(nameFont).horizontalAdvance(shownName);
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(nameBox.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, isolated(shownName));
    p.setPen(Qt::white);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, isolated(shownName));
    paint::badges(p, 20 + advance, QRectF(20, H - overlap - 76, 0, 32), me);

    QStringList line;
    if (!me.username.isEmpty())
        line.append(QStringLiteral("@") + me.username);
    if (!phone.isEmpty())
        line.append(phone);
    if (!line.isEmpty()) {
        const QFont small = Theme::get()->font(14, 400);
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 205));
        const QRect box(20, H - overlap - 44, W - 40, 22);
        const QString text
            = QFontMetrics(small).elidedText(line.join(QStringLiteral("  ·  ")), Qt::ElideRight, box.width());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, isolated(text));
    }

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    for (const auto &[box, icon] : {std::pair{addButton(), "add-photo"}, std::pair{closeButton(), "close"}}) {
        p.drawEllipse(box);
        icons::draw(p, box.adjusted(8, 8, -8, -8), QLatin1String(icon), Qt::white);
    }
}

// The buttons are tested before the flip zones because they lie inside the right one: at width 400
// it starts past 280, the buttons at 308 and 350. A button click ends here even without a
// callback.
void Banner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (QRectF(closeButton()).contains(at)) {
        if (onClose)
            onClose();
        return;
    }
    if (QRectF(addButton()).contains(at)) {
        if (onAdd)
            onAdd();
        return;
    }
    const int n = int(photos.size());
    if (n >= 2) {
        if (at.x() < 0.3 * width()) {
            // Adding n keeps the step back from going negative: from 0 of 3 photos, (0 + 3 - 1) %
            // 3 is 2, the last.
            index = (index + n - 1) % n;
            update();
            return;
        }
        if (at.x() > 0.7 * width()) {
            index = (index + 1) % n;
            update();
            return;
        }
    }
    // Reached from the middle of the banner, or from anywhere outside the buttons when there are
    // fewer than two photos.
    if (onOpen)
        onOpen(index);
}

void Banner::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    const QString tip = tipAt(event->position().toPoint());
    if (tip != toolTip())
        setToolTip(tip);
}

void Banner::contextMenuEvent(QContextMenuEvent *event)
{
    if (photos.isEmpty())
        return;
    // Taken before the menu opens: exec runs an event loop in which photos and index may change,
    // and the action should concern the photo that was clicked.
    const QString url = index >= 0 && index < photos.size() ? photos.at(index) : QString();
    const Theme *t = Theme::get();
    // The banner may be destroyed while the menu is open, and the menu, its child, goes with it.
    // Hence both pointers are guarded and self is checked first after exec.
    QPointer<Banner> self(this);
    QPointer<QMenu> menu = new QMenu(this);
    QAction *makeMain = nullptr;
    QAction *remove = nullptr;
    // The first photo already is the main one, so the item appears only for later ones.
    if (index > 0 && onMakeMain)
        makeMain = menu->addAction(
            icons::icon(QStringLiteral("check"), t->secondaryText), QStringLiteral("Сделать основным"));
    QAction *add
        = menu->addAction(icons::icon(QStringLiteral("add-photo"), t->secondaryText), QStringLiteral("Новый снимок…"));
    if (onDelete)
        remove = menu->addAction(icons::icon(QStringLiteral("delete"), t->danger), QStringLiteral("Удалить снимок"));

    // Stays null when the menu is dismissed. Items not offered are null too, so the branches below
    // test picked itself before comparing; otherwise a dismissed menu would match a missing item.
    QAction *picked = nullptr;
    {
        // A profile answer arriving while the menu is open waits for it.
        const SettingsWindow::Hold hold(this);
        picked = menu->exec(event->globalPos());
    }
    if (!self)
        return;
    if (menu)
        menu->deleteLater();
    // The callbacks are copied: one of them may rebuild the page that owns
    // this banner.
    if (picked && picked == makeMain) {
        const auto run = onMakeMain;
        run(url);
    } else if (picked && picked == add) {
        if (const auto run = onAdd)
            run();
    } else if (picked && picked == remove) {
        const auto run = onDelete;
        run(url);
    }
}

} // namespace settings
