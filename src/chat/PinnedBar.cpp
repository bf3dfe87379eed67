/*
 * Shows one pin of the bound chat and walks through the pins click by click. The bar keeps just
 * the chat key and an index; the pins themselves are fetched from the store at each refresh, paint
 * and click. A store change leads to refresh(), which brings the index back into range and hides
 * an empty bar. Painting joins the static helpers for the segment column, the title and the
 * preview line, which depend on nothing but their arguments.
 */
#include "chat/PinnedBar.h"

#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "text/preview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr double kColumnTop = 7;
constexpr double kColumnMargin = 12; // the column spans the height less this
constexpr double kGap = 2;
constexpr double kMinSegment = 2;

// Folds an unknown chat and a chat without pins into null, so a caller holding a pointer can count
// on at least one pin. It points into the store's own data, so fetch it again rather than keep it.
const QList<Pin> *pinsOf(const QString &key)
{
    const Chat *chat = Store::get()->chat(key);
    return chat && !chat->pins.isEmpty() ? &chat->pins : nullptr;
}

} // namespace

PinnedBar::PinnedBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(48);
    setCursor(Qt::PointingHandCursor);
    connect(Store::get(), &Store::chatsChanged, this, &PinnedBar::refresh);
    connect(Theme::get(), &Theme::changed, this, qOverload<>(&QWidget::update));
    hide();
}

void PinnedBar::setChat(const QString &chatKey)
{
    key = chatKey;
    index = 0;
    refresh();
}

void PinnedBar::refresh()
{
    const QList<Pin> *pins = pinsOf(key);
    const int n = pins ? int(pins->size()) : 0;
    setVisible(n > 0);
    if (index >= n)
        index = 0;
    update();
}

QList<QRectF> PinnedBar::segments(int n, int index, double height, int *first)
{
    QList<QRectF> out;
    if (first)
        *first = 0;
    if (n <= 0)
        return out;
    const double column = height - kColumnMargin;
    double step = column / n;
    int from = 0;
    int count = n;
    // In the 48 px bar the column is 36 px: nine pins get a step of 4 and still fit, while ten
    // would leave 1.6 px segments and switch to a window of nine.
    if (step - kGap < kMinSegment) {
        // Too many to show at once: a window of the thinnest segments that
        // still show, placed so that the bright one is inside it.
        step = kMinSegment + kGap;
        count = std::max(1, int(column / step));
        // Centres the window on index and stops it at both ends. With 20 pins and a count of 9,
        // index 10 starts it at pin 6 and index 19 at pin 11.
        from = std::clamp(index - count / 2, 0, n - count);
    }
    if (first)
        *first = from;
    for (int i = 0; i < count; ++i)
        out.append(QRectF(16, kColumnTop + i * step, 3, step - kGap));
    return out;
}

QString PinnedBar::title(int index, int n)
{
    if (n > 1)
        return QStringLiteral("Закреплённое %1 из %2").arg(index + 1).arg(n);
    return QStringLiteral("Закреплённое сообщение");
}

QString PinnedBar::previewLine(const QString &content)
{
    QString line = QString::fromStdString(tarv::message_preview(content.toStdString(), 120, true));
    // Replaced one for one, so a CR LF pair leaves two spaces.
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return line;
}

void PinnedBar::mousePressEvent(QMouseEvent *)
{
    const QList<Pin> *pins = pinsOf(key);
    if (!pins)
        return;
    const int n = int(pins->size());
    // Kept as a string of its own, since pins may no longer be valid once go() has been emitted.
    const QString id = pins->at(std::clamp(index, 0, n - 1)).messageId;
    // The jump may change the store under us: step first, then report.
    index = (index + 1) % n;
    update();
    emit go(id);
}

void PinnedBar::paintEvent(QPaintEvent *)
{
    const QList<Pin> *pins = pinsOf(key);
    if (!pins)
        return;
    const Theme *t = Theme::get();
    const int n = int(pins->size());
    const int shown = std::clamp(index, 0, n - 1);
    const double w = width();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t->panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), t->border);

    int first = 0;
    const QList<QRectF> column = segments(n, shown, height(), &first);
    QColor dim = t->accent;
    dim.setAlpha(70);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < column.size(); ++i) {
        // Segment i stands for pin first + i, which matters once the column is a window that
        // doesn't start at pin 0.
        p.setBrush(first + i == shown ? t->accent : dim);
        p.drawRoundedRect(column.at(i), 1.5, 1.5);
    }

    p.setFont(t->font(13, 600));
    p.setPen(t->accent);
    p.drawText(QRectF(28, 5, w - 40, 18), Qt::AlignLeft | Qt::AlignVCenter, title(shown, n));

    p.setFont(t->font(13, 400));
    p.setPen(t->text);
    emoji::drawOutsideLine(
        p, QRectF(28, 24, w - 40, 18), previewLine(pins->at(shown).content), Qt::AlignLeft | Qt::AlignVCenter);
}
