// Status emoji, name badges, role labels, unread pills and short times.

#include "look/PaintBadges.h"

#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Resolver.h"
#include "model/Models.h"

#include <QColor>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace paint {

namespace {

constexpr double kStatusMaxSide = 18;
constexpr double kBadgeMaxSide = 17;
constexpr double kGap = 4;
constexpr double kPillHeight = 20;
constexpr int kPillMaxCount = 999;

const QLatin1String kCustomOpen("![e](");

struct Kind {
    QString icon;
    QColor inner;
    QColor outer;
};

const Kind &vipKind()
{
    static const Kind k{QStringLiteral("check"), QColor(0x7B, 0x8B, 0xFF), QColor(0x4A, 0x4F, 0xE0)};
    return k;
}

const Kind &adminKind()
{
    static const Kind k{QStringLiteral("shield-check"), QColor(0x5A, 0xB0, 0xFF), QColor(0x1F, 0x6F, 0xE0)};
    return k;
}

const Kind &moderatorKind()
{
    static const Kind k{QStringLiteral("shield"), QColor(0x4F, 0xD9, 0x8A), QColor(0x17, 0x92, 0x4F)};
    return k;
}

const Kind &composerKind()
{
    static const Kind k{QStringLiteral("music"), QColor(0xF7, 0x7B, 0xFF), QColor(0xB9, 0x2B, 0xD6)};
    return k;
}

// One glossy round badge of side d with its centre at c.
void drawBadge(QPainter &p, const QPointF &c, double d, const Kind &kind)
{
    const double k = d / 24;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);

    QRadialGradient body(c + QPointF(-3.6 * k, -5.3 * k), 19.2 * k);
    body.setColorAt(0, kind.inner);
    body.setColorAt(1, kind.outer);
    p.setBrush(body);
    p.drawEllipse(c, 11.5 * k, 11.5 * k);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 89), k, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawEllipse(c, 11 * k, 11 * k);

    p.setPen(Qt::NoPen);
    QLinearGradient gloss(QPointF(0, c.y() - 8.6 * k), QPointF(0, c.y() - 0.2 * k));
    gloss.setColorAt(0, QColor(255, 255, 255, 115));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawEllipse(QRectF(c.x() - 7.4 * k, c.y() - 8.6 * k, 14.8 * k, 8.4 * k));

    const double inset = 0.19 * d;
    const QRectF box(c.x() - d / 2, c.y() - d / 2, d, d);
    icons::draw(p, box.adjusted(inset, inset, -inset, -inset), kind.icon, Qt::white);
    p.restore();
}

// The first user-perceived character of the text (a whole emoji sequence).
QString firstCharacter(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

void drawPicture(QPainter &p, const QRectF &box, const QImage &image)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(box, image);
    p.restore();
}

} // namespace

double status(QPainter &painter, double x, const QRectF &rect, const QString &status)
{
    if (status.isEmpty())
        return 0;
    const double side = std::min(rect.height(), kStatusMaxSide);
    const QRectF box(x + kGap, rect.center().y() - side / 2, side, side);

    if (status.startsWith(kCustomOpen) && status.endsWith(QLatin1Char(')')) && status.size() > kCustomOpen.size()) {
        // Drawn once both lookups are in; the room is kept meanwhile so that
        // the row does not jump when the picture arrives.
        const QString ref = status.mid(kCustomOpen.size(), status.size() - kCustomOpen.size() - 1);
        const QString url = Resolver::get()->sticker(ref);
        if (!url.isEmpty()) {
            const QImage picture = paint::picture(painter, url);
            if (!picture.isNull())
                drawPicture(painter, box, picture);
        }
        return side + kGap;
    }

    // The box holds one emoji: a status the service sent longer than that
    // shows its first character only, and never reaches the fields beside.
    const QString first = firstCharacter(status);
    const QImage picture = emoji::image(first);
    if (!picture.isNull()) {
        drawPicture(painter, box, picture);
        return side + kGap;
    }

    QFont font = Theme::get()->font(13, 400);
    font.setFamilies({Theme::emojiFamily()});
    const double advance = std::min(QFontMetricsF(font).horizontalAdvance(first), side);
    painter.save();
    painter.setFont(font);
    painter.setClipRect(QRectF(x + kGap, rect.top(), advance + 2, rect.height()), Qt::IntersectClip);
    painter.drawText(QRectF(x + kGap, rect.top(), advance + 2, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
        emoji::isolated(first));
    painter.restore();
    return advance + 6;
}

double badges(QPainter &painter, double x, const QRectF &rect, const Person &person)
{
    double used = status(painter, x, rect, person.statusEmoji);

    std::array<const Kind *, 3> kinds{};
    int count = 0;
    if (person.isVip)
        kinds[count++] = &vipKind();
    if (person.staffBadge == QLatin1String("admin"))
        kinds[count++] = &adminKind();
    else if (person.staffBadge == QLatin1String("moderator"))
        kinds[count++] = &moderatorKind();
    if (person.isComposer)
        kinds[count++] = &composerKind();

    const double d = std::min(rect.height(), kBadgeMaxSide);
    for (int i = 0; i < count; ++i) {
        const QPointF c(x + used + kGap + d / 2, rect.center().y());
        drawBadge(painter, c, d, *kinds[i]);
        used += d + kGap;
    }
    return used;
}

QString rolesHint(const Person &person)
{
    QStringList labels;
    if (person.staffBadge == QLatin1String("admin"))
        labels << QStringLiteral("Администрация Тарвело");
    else if (person.staffBadge == QLatin1String("moderator"))
        labels << QStringLiteral("Модератор Тарвело");
    if (person.isComposer)
        labels << QStringLiteral("Композитор");
    return labels.join(QStringLiteral(" · "));
}

double badge(QPainter &painter, QPointF anchor, int count, const QColor &fill)
{
    if (count < 1)
        return 0;
    const QString label = count > kPillMaxCount ? QStringLiteral("999+") : QString::number(count);
    const QFont font = Theme::get()->font(12, 600);
    const double w = std::max(QFontMetricsF(font).horizontalAdvance(label) + 12, kPillHeight);
    const QRectF pill(anchor.x() - w, anchor.y() - kPillHeight / 2, w, kPillHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(pill, 10, 10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, label);
    painter.restore();
    return w;
}

QString shortTime(const QDateTime &time, const QDateTime &now)
{
    static const std::array<const char *, 7> kDays{"пн", "вт", "ср", "чт", "пт", "сб", "вс"};
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    const QDate today = (now.isValid() ? now : QDateTime::currentDateTime()).toLocalTime().date();
    const QDate day = local.date();
    if (day == today)
        return local.toString(QStringLiteral("HH:mm"));
    if (day == today.addDays(-1))
        return QStringLiteral("вчера");
    if (day.daysTo(today) > 6)
        return day.toString(day.year() == today.year() ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yy"));
    return QString::fromUtf8(kDays[std::size_t(day.dayOfWeek() - 1)]);
}

QString plural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const quint64 a = n < 0 ? 0 - quint64(n) : quint64(n);
    const quint64 tens = a % 100;
    const quint64 units = a % 10;
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

} // namespace paint
