/*
 * Draws the update strip and turns clicks on it into updater actions. The strip keeps no copy of
 * the download's state: each signal from the updater leads to refresh, which decides visibility
 * and asks for a paint only when the visible content differs. Painting and mouse handling both
 * call the same geometry methods, so what is drawn and what can be hit agree. The layout is worked
 * out from the right edge: close box, then pill, then the text column in what remains.
 */
#include "update/UpdateViews.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "look/Icons.h"
#include "look/Theme.h"
#include "update/Updater.h"

namespace {

constexpr int kHeight = 60;
constexpr int kIcon = 36;
constexpr int kIconLeft = 14;
// Icon left edge 14 plus its width 36 leaves a gap of 12 before the text.
constexpr int kTextLeft = 62;
constexpr int kClose = 28;
constexpr int kPillHeight = 30;

QFont pillFont() { return Theme::get()->font(13, 600); }
QFont titleFont() { return Theme::get()->font(14, 600); }
const QString kDownloading = QStringLiteral("Загрузка обновления");

} // namespace

UpdateBar::UpdateBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    // Without tracking, move events come only while a button is held, and hovering would not show.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    connect(Updater::get(), &Updater::changed, this, &UpdateBar::refresh);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // Sets the first visibility at once, without waiting for a signal.
    refresh();
}

void UpdateBar::refresh()
{
    const Updater *u = Updater::get();
    const QString &version = u->offer.version;
    // The dismissal holds for one version string, so a different, newer offer brings the bar back.
    const bool show = !version.isEmpty() && Updater::compare(version, Updater::current()) == 1 && version != dismissed;
    setVisible(show);
    if (!show)
        return;
    // A download reports every chunk; only a change of what the bar shows
    // is worth a paint.
    const QString shown = title() + QLatin1Char('\n') + subtitle() + QLatin1Char('\n') + pillLabel()
        + QString::number(int(u->state)) + QString::number(u->installing)
        + QString::number(updateview::percent(u->received, u->total) * width() / 100);
    // The key ends with the progress fill in pixels, computed as in paintEvent: 50 percent of a
    // width of 260 gives 130. Anything else paintEvent takes from the updater must join the key,
    // or it could stay stale on screen.
    if (shown == m_shown)
        return;
    m_shown = shown;
    update();
}

QString UpdateBar::pillLabel() const
{
    return Updater::get()->state == Updater::Ready ? QStringLiteral("Перезапустить") : QStringLiteral("Подробнее");
}

// Leaves 8 pixels to the right edge: 36 less the box's 28.
QRect UpdateBar::closeBox() const { return {width() - 36, (height() - kClose) / 2, kClose, kClose}; }

QRect UpdateBar::actionBox() const
{
    // The label sets the width, with 12 pixels of padding on each side, so a longer label moves
    // the pill's left edge and narrows the text column.
    const int w = QFontMetrics(pillFont()).horizontalAdvance(pillLabel()) + 24;
    return {closeBox().x() - 6 - w, (height() - kPillHeight) / 2, w, kPillHeight};
}

QString UpdateBar::title() const
{
    const Updater *u = Updater::get();
    switch (u->state) {
    case Updater::Ready:
        return QStringLiteral("Обновление готово");
    case Updater::Failed:
        return u->installError ? QStringLiteral("Обновление не установилось")
                               : QStringLiteral("Обновление не скачалось");
    case Updater::Downloading:
        return kDownloading + QStringLiteral(" · %1 %").arg(updateview::percent(u->received, u->total));
    default:
        return QStringLiteral("Доступно обновление");
    }
}

// With the pill at x 200 the column is 200 - 8 - 62 = 130 wide; a very narrow bar gives 0 instead
// of a negative width.
int UpdateBar::textWidth() const { return qMax(0, actionBox().x() - 8 - kTextLeft); }

QString UpdateBar::shownTitle() const
{
    const QFontMetrics metrics(titleFont());
    const int column = textWidth();
    const Updater *u = Updater::get();
    if (u->state != Updater::Downloading)
        return metrics.elidedText(title(), Qt::ElideRight, column);
    // The percentage is what moves: the words give way to it.
    const QString figure = QStringLiteral("%1 %").arg(updateview::percent(u->received, u->total));
    const QString tail = QStringLiteral(" · ") + figure;
    // The tail's width is taken off first, so only the words are shortened.
    const QString lead = metrics.elidedText(kDownloading, Qt::ElideRight, column - metrics.horizontalAdvance(tail));
    // Not even shortened words fit beside the tail, so the separator goes as well and the figure
    // stands alone.
    if (lead.isEmpty())
        return metrics.elidedText(figure, Qt::ElideRight, column);
    return lead + tail;
}

QString UpdateBar::subtitle() const
{
    const Updater *u = Updater::get();
    if (u->state == Updater::Failed)
        return QStringLiteral("Нажмите, чтобы повторить");
    // While the total is unknown there is no "of" figure to write, and the version step is shown
    // instead.
    if (u->state == Updater::Downloading && u->total > 0)
        return QStringLiteral("%1 из %2 МБ").arg(updateview::megabytes(u->received), updateview::megabytes(u->total));
    return updateview::stepLine();
}

void UpdateBar::setHover(int value)
{
    // Move events arrive in quick succession; only a change of target repaints.
    if (hover == value)
        return;
    hover = value;
    update();
}

void UpdateBar::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    setHover(closeBox().contains(at) ? 2 : actionBox().contains(at) ? 1 : 0);
}

void UpdateBar::leaveEvent(QEvent *) { setHover(0); }

void UpdateBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Updater *u = Updater::get();
    const QPoint at = event->position().toPoint();
    if (closeBox().contains(at)) {
        // Must be set before refresh, which compares it with the offer and hides the bar.
        dismissed = u->offer.version;
        // Cleared by hand so that the bar does not come back with the close box still highlighted.
        hover = 0;
        refresh();
        return;
    }
    if (actionBox().contains(at)) {
        // The pill is disabled while an install runs.
        if (u->installing)
            return;
        // Only a finished download is acted on from the pill. In other states the click falls
        // through and opens the card, like a click elsewhere on the bar.
        if (u->state == Updater::Ready) {
            u->install();
            return;
        }
    }
    UpdateWindow::open(this);
}

void UpdateBar::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    const Updater *u = Updater::get();
    const int w = width();
    const int h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t->panel);
    p.fillRect(QRect(0, 0, w, 1), t->border);

    const QRect circle(kIconLeft, (h - kIcon) / 2, kIcon, kIcon);
    p.setPen(Qt::NoPen);
    p.setBrush(t->accent);
    p.drawEllipse(circle);
    icons::draw(p, circle.adjusted(8, 8, -8, -8), QStringLiteral("download"), t->onAccent);

    const QRect pill = actionBox();
    const int column = textWidth();
    p.setFont(titleFont());
    p.setPen(t->text);
    // At the fixed height of 60 the title takes rows 11 to 30 and the subtitle starts at 31, so
    // the two lines never overlap.
    p.drawText(QRect(kTextLeft, h / 2 - 19, column, 20), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    const QFont subFont = t->font(12, 400);
    p.setFont(subFont);
    p.setPen(t->muted);
    p.drawText(QRect(kTextLeft, h / 2 + 1, column, 18), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(subFont).elidedText(subtitle(), Qt::ElideRight, column));

    // While an install runs the pill is disabled and looks it.
    p.setOpacity(u->installing ? 0.5 : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(hover == 1 && !u->installing ? t->accent.lighter(112) : t->accent);
    p.drawRoundedRect(pill, 15, 15);
    p.setPen(t->onAccent);
    p.setFont(pillFont());
    p.drawText(pill, Qt::AlignCenter, pillLabel());
    // Without this reset the close icon would be dimmed too while an install runs.
    p.setOpacity(1.0);

    const QRect close = closeBox();
    if (hover == 2) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->hover);
        p.drawEllipse(close);
    }
    icons::draw(p, close.adjusted(5, 5, -5, -5), QStringLiteral("close"), hover == 2 ? t->text : t->muted);

    // Drawn last, over the bottom three pixels: first the full track, then the filled part.
    if (u->state == Updater::Downloading) {
        p.fillRect(QRect(0, h - 3, w, 3), t->border);
        p.fillRect(QRect(0, h - 3, updateview::percent(u->received, u->total) * w / 100, 3), t->accent);
    }
}
