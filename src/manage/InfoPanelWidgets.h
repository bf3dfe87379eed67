#pragma once
// The small widgets and formatters the info panel's page is made of. They
// are private to the page builder: everything here lives in an anonymous
// namespace, because other parts of the program have classes of the same
// names (a settings header called Hero, for one). Include this only from the
// page builder's source file (and from its tests).

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "attach/ImageViewer.h"
#include "look/Emoji.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "model/Models.h"

namespace {

// ---------------------------------------------------------------- formatters

// "5 участников": the count and its noun in the form Russian asks for.
inline QString plural(int n, const char *one, const char *few, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(
        paint::plural(n, QString::fromUtf8(one), QString::fromUtf8(few), QString::fromUtf8(many)));
}

// The presence under a person's name, from the service's record of them.
// `now` stands for the current time (tests pin it); invalid means the clock.
inline QString lastSeenLine(const Person &person, const QJsonObject &record, const QDateTime &now = QDateTime())
{
    if (person.isBot)
        return QStringLiteral("бот");
    if (person.isOnline || record.value(u"isOnline").toBool())
        return QStringLiteral("в сети");
    if (record.value(u"lastSeenHidden").toBool())
        return QStringLiteral("был(а) недавно");
    const QDateTime t = parseIso(str(record, "lastSeenAt")).toLocalTime();
    if (!t.isValid())
        return QStringLiteral("был(а) недавно");
    const QDate today = (now.isValid() ? now : QDateTime::currentDateTime()).toLocalTime().date();
    const QString at = t.toString(QStringLiteral("HH:mm"));
    if (t.date() == today)
        return QStringLiteral("был(а) в ") + at;
    if (t.date() == today.addDays(-1))
        return QStringLiteral("был(а) вчера в ") + at;
    return QStringLiteral("был(а) ") + QLocale(QLocale::Russian).toString(t.date(), QStringLiteral("d MMMM"))
        + QStringLiteral(" в ") + at;
}

// A value without spaces (a link, a user name) may break after its
// separators; a value with spaces wraps at them as it is.
inline QString breakable(const QString &value)
{
    if (value.contains(QLatin1Char(' ')))
        return value;
    static const QRegularExpression separators(QStringLiteral("([/._?=&-])"));
    QString out = value;
    return out.replace(separators, QStringLiteral("\\1") + QChar(0x200B));
}

// The line under a group's or channel's title: members (and how many of
// them are online, for a group; bots do not count) and whether it is closed.
inline QString groupLine(const Chat &c)
{
    const bool channel = c.isChannel();
    QString line = channel ? plural(c.memberCount, "подписчик", "подписчика", "подписчиков")
                           : plural(c.memberCount, "участник", "участника", "участников");
    if (!channel) {
        int online = 0;
        for (const Person &m : c.members) {
            if (m.isOnline && !m.isBot)
                ++online;
        }
        if (online >= 1)
            line += QStringLiteral(", %1 в сети").arg(online);
    }
    if (!c.isPublic)
        line.prepend(channel ? QStringLiteral("закрытый канал · ") : QStringLiteral("закрытая группа · "));
    return line;
}

// When a chat's messages delete themselves, for a period above zero.
inline QString autoDeleteLine(int seconds)
{
    if (seconds >= 2592000)
        return QStringLiteral("через месяц");
    if (seconds >= 604800)
        return QStringLiteral("через неделю");
    return QStringLiteral("через сутки");
}

// "5 марта 1990 (35 лет)" on `today`; empty for a value that is not a date.
// The date is the one written: a birthday sent as midnight UTC is that day
// for a reader west of Greenwich too.
inline QString birthLine(const QString &iso, const QDate &today)
{
    const QDateTime at = parseIso(iso);
    if (!at.isValid())
        return QString();
    QDate date = QDate::fromString(iso.left(10), Qt::ISODate);
    if (!date.isValid())
        date = at.toUTC().date();
    QString line = QLocale(QLocale::Russian).toString(date, QStringLiteral("d MMMM yyyy"));
    int age = today.year() - date.year();
    if (today.month() < date.month() || (today.month() == date.month() && today.day() < date.day()))
        --age;
    if (age >= 1 && age <= 119)
        line += QStringLiteral(" (%1)").arg(plural(age, "год", "года", "лет"));
    return line;
}

// The member list's order: the owner, the administrators, everyone else;
// within each, online first, then by name.
inline bool memberBefore(const Person &a, const Person &b)
{
    auto rank = [](const Person &p) {
        return p.role == QLatin1String("Owner") ? 0 : p.role == QLatin1String("Admin") ? 1 : 2;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    if (a.isOnline != b.isOnline)
        return a.isOnline;
    return QString::localeAwareCompare(a.displayName, b.displayName) < 0;
}

// ---------------------------------------------------------------- Hero

// The page header: the person's or chat's photos one at a time (or a
// gradient with initials), the title with badges, the subtitle, and the
// round back, manage and close controls.
class Hero : public QWidget {
public:
    Person person;
    QString subtitle;
    bool online = false;
    bool canBack = false;
    bool canManage = false;
    std::function<void()> onBack, onClose, onManage;
    QStringList photos;
    QString title;
    QString key;
    int index = 0;
    QPointF hover{-1, -1};

    static int heightFor(int width) { return std::clamp(int(std::lround(0.82 * width)), 280, 440); }
    static QRectF backRect() { return {12, 12, 34, 34}; }
    QRectF closeRect() const { return {width() - 46.0, 12, 34, 34}; }
    QRectF manageRect() const { return {width() - 86.0, 12, 34, 34}; }

    explicit Hero(QWidget *parent)
        : QWidget(parent)
    {
        setMouseTracking(true);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override { return {400, 328}; }
    int heightForWidth(int width) const override { return heightFor(width); }
    bool hasHeightForWidth() const override { return true; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPointF p = event->position();
        // Copies: a control's action may replace the page this header is on.
        auto run = [](std::function<void()> f) {
            if (f)
                f();
        };
        if (canBack && backRect().contains(p))
            return run(onBack);
        if (closeRect().contains(p))
            return run(onClose);
        if (canManage && manageRect().contains(p))
            return run(onManage);
        const int n = int(photos.size());
        if (n == 0)
            return;
        if (n >= 2 && p.x() < 0.3 * width()) {
            index = (index + n - 1) % n;
            update();
            return;
        }
        if (n >= 2 && p.x() > 0.7 * width()) {
            index = (index + 1) % n;
            update();
            return;
        }
        ImageViewer::show(this, photos, index);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        hover = event->position();
        setCursor(Qt::PointingHandCursor);
        update();
    }

    void leaveEvent(QEvent *) override
    {
        hover = {-1, -1};
        update();
    }

    void resizeEvent(QResizeEvent *) override { setFixedHeight(heightFor(width())); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double w = width();
        const double h = height();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, w, h + 20), 16, 16);
        p.setClipPath(clip);

        QImage picture;
        if (!photos.isEmpty())
            picture = Images::get()->image(photos.value(index));
        if (!picture.isNull()) {
            const QSizeF size = QSizeF(picture.size()).scaled(QSizeF(w, h), Qt::KeepAspectRatioByExpanding);
            paint::drawSmooth(
                p, QRectF((w - size.width()) / 2, (h - size.height()) / 2, size.width(), size.height()), picture);
        } else {
            const QColor base = paint::avatarColor(key);
            QLinearGradient fill(0, 0, w, h);
            fill.setColorAt(0, base.lighter(115));
            fill.setColorAt(1, base.darker(130));
            p.fillRect(QRectF(0, 0, w, h), fill);
            p.setPen(QColor(255, 255, 255, 230));
            p.setFont(Theme::get()->font(int(std::lround(0.28 * h)), 600));
            p.drawText(QRectF(0, -0.1 * h, w, 1.1 * h), Qt::AlignCenter, paint::initials(title));
        }

        QLinearGradient top(0, 0, 0, 90);
        top.setColorAt(0, QColor(0, 0, 0, 110));
        top.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, 0, w, 90), top);
        QLinearGradient bottom(0, h / 2, 0, h);
        bottom.setColorAt(0, QColor(0, 0, 0, 0));
        bottom.setColorAt(1, QColor(0, 0, 0, 190));
        p.fillRect(QRectF(0, h / 2, w, h / 2), bottom);

        const int n = int(photos.size());
        if (n >= 2) {
            const double barWidth = (w - 24 - 4.0 * (n - 1)) / n;
            p.setPen(Qt::NoPen);
            for (int i = 0; i < n; ++i) {
                p.setBrush(QColor(255, 255, 255, i == index ? 235 : 100));
                p.drawRoundedRect(QRectF(12 + i * (barWidth + 4), 6, barWidth, 3), 1.5, 1.5);
            }
        }

        auto control = [&](const QRectF &r, const QString &icon) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, r.contains(hover) ? 120 : 80));
            p.drawEllipse(r);
            icons::draw(p, r.adjusted(8, 8, -8, -8), icon, Qt::white);
        };
        if (canBack)
            control(backRect(), QStringLiteral("back"));
        if (canManage)
            control(manageRect(), QStringLiteral("edit"));
        control(closeRect(), QStringLiteral("close"));

        const QFont titleFont = Theme::get()->font(22, 700);
        p.setFont(titleFont);
        p.setPen(Qt::white);
        emoji::drawOutsideLine(p, QRectF(20, h - 76, w - 40, 32), title, Qt::AlignLeft | Qt::AlignVCenter);
        const double x = 20 + std::min(w - 40, emoji::outsideLineWidth(titleFont, title)) + 2;
        paint::badges(p, x, QRectF(20, h - 72, 0, 24), person);

        p.setFont(Theme::get()->font(14, 400));
        p.setPen(online ? QColor(0x7C, 0xE3, 0x8B) : QColor(255, 255, 255, 200));
        emoji::drawOutsideLine(p, QRectF(20, h - 42, w - 40, 22), subtitle, Qt::AlignLeft | Qt::AlignVCenter);
    }
};

// ---------------------------------------------------------------- Avatar

class Avatar : public QWidget {
public:
    bool online = false;
    QString ring;
    std::function<void()> onPress;
    QString url;
    QString name;
    QString key;

    Avatar(const QString &url, const QString &name, const QString &key, int size, QWidget *parent)
        : QWidget(parent)
        , url(url)
        , name(name)
        , key(key)
    {
        setFixedSize(size, size);
        connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
        paint::repaintOnRingTicks(this);
    }

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        if (auto f = onPress)
            f();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = width();
        QRectF r(0, 0, s, height());
        if (!ring.isEmpty()) {
            const double inset = std::max(3.0, s / 18);
            r.adjust(inset, inset, -inset, -inset);
        }
        paint::avatar(p, r, url, name, key, ring);
        if (online) {
            const double d = 0.13 * s;
            p.setBrush(Theme::get()->online);
            p.setPen(QPen(Theme::get()->background, 2));
            p.drawEllipse(QRectF(s - 2 * d - 1, height() - 2 * d - 1, 2 * d, 2 * d));
        }
    }
};

// ---------------------------------------------------------------- Clickable

// A row that takes clicks: "hot" rows light up under the pointer.
class Clickable : public QFrame {
public:
    std::function<void()> onClick, onContextMenu;

    Clickable(QWidget *parent, bool hot)
        : QFrame(parent)
    {
        setObjectName(hot ? QStringLiteral("hot") : QStringLiteral("cold"));
        setAttribute(Qt::WA_Hover, hot);
        if (hot)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Copied: the action may replace the page, this row included.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            if (auto f = onClick)
                f();
        }
    }

    void contextMenuEvent(QContextMenuEvent *) override
    {
        if (auto f = onContextMenu)
            f();
    }
};

// ---------------------------------------------------------------- BadgeStrip

class BadgeStrip : public QWidget {
public:
    Person person;

    BadgeStrip(const Person &person, QWidget *parent)
        : QWidget(parent)
        , person(person)
    {
        connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paint::badges(p, 0, QRectF(0, 0, 0, height()), person);
    }
};

// The person's badges sized once by painting them off screen; null when the
// person has none (a strip of 2 px or less is never placed).
inline BadgeStrip *badgeStrip(const Person &person, QWidget *parent)
{
    // One probe for every row of a page: 200 rows would otherwise allocate
    // and clear 200 images per build.
    static QImage probe(400, 20, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::transparent);
    double used = 0;
    {
        QPainter p(&probe);
        used = paint::badges(p, 0, QRectF(0, 0, 0, 20), person);
    }
    const int width = std::max(0, int(std::lround(used)) + 2);
    if (width <= 2)
        return nullptr;
    auto *strip = new BadgeStrip(person, parent);
    strip->setFixedSize(width, 20);
    strip->setToolTip(paint::rolesHint(person));
    return strip;
}

// ---------------------------------------------------------------- builders

inline QPushButton *actionButton(const QString &icon, const QString &text, QWidget *parent, bool danger)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QStringLiteral("action"));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(64);
    auto *column = new QVBoxLayout(button);
    column->setContentsMargins(4, 8, 4, 6);
    column->setSpacing(4);
    const Theme *t = Theme::get();
    auto *glyph = new QLabel(button);
    glyph->setPixmap(icons::pixmap(icon, 24, danger ? t->danger : t->accent, 2));
    auto *caption = new QLabel(text, button);
    caption->setObjectName(danger ? QStringLiteral("dangerSmall") : QStringLiteral("small"));
    for (QLabel *l : {glyph, caption}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(l, 0, Qt::AlignHCenter);
    }
    return button;
}

inline QLabel *label(const QString &text, const char *objectName, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(objectName));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// One line of the information card: icon, value and what it is; a click
// runs onClick and, with feedback, says "Скопировано" for 1.5 s.
inline Clickable *infoRow(const QString &icon, const QString &value, const QString &caption, QWidget *parent,
    std::function<void()> onClick, bool feedback)
{
    auto *row = new Clickable(parent, bool(onClick));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(14);
    auto *glyph = new QLabel(row);
    if (!icon.isEmpty())
        glyph->setPixmap(icons::pixmap(icon, 22, Theme::get()->muted, 2));
    glyph->setFixedSize(22, 22);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *valueLabel = new QLabel(breakable(value), row);
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setWordWrap(true);
    valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    valueLabel->setMinimumWidth(0);
    valueLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *captionLabel = new QLabel(caption, row);
    captionLabel->setObjectName(QStringLiteral("muted"));
    captionLabel->setTextFormat(Qt::PlainText);
    // Wrapped: a long caption ("Часы работы — нажмите, …") would otherwise
    // hold the page wider than a narrow sheet and push its right edge out.
    captionLabel->setWordWrap(true);
    captionLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(valueLabel);
    texts->addWidget(captionLabel);
    line->addLayout(texts, 1);
    if (onClick) {
        row->onClick = [onClick, feedback, shown = QPointer<QLabel>(captionLabel), caption] {
            onClick();
            if (!feedback || !shown)
                return;
            shown->setText(QStringLiteral("Скопировано"));
            // Bound to the label: a page rebuilt meanwhile takes the timer with it.
            QLabel *target = shown;
            QTimer::singleShot(1500, target, [target, caption] { target->setText(caption); });
        };
    }
    return row;
}

} // namespace
