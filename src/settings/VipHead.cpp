#include "settings/VipHead.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "core/Store.h"
#include "look/Icons.h"
#include "look/Paint.h"
#include "look/PaintBadges.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/Resolver.h"

namespace settings {

namespace {

constexpr double kDisc = 96;
constexpr double kAvatar = 86;
constexpr double kNameTop = 110;
constexpr double kNameHeight = 26;
constexpr int kScratchWidth = 300;

// Keeps a right-to-left or override run inside the name from reordering
// what is drawn after it.
QString isolated(const QString &text) { return QChar(0x2068) + text + QChar(0x2069); }

} // namespace

VipHead::VipHead(bool vip, QWidget *parent)
    : QWidget(parent)
    , m_vip(vip)
{
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    connect(Resolver::get(), &Resolver::resolved, this, qOverload<>(&QWidget::update));
    connect(Store::get(), &Store::meChanged, this, qOverload<>(&QWidget::update));
    paint::repaintOnRingTicks(this);
}

VipHead::~VipHead() = default;

void VipHead::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme *t = Theme::get();
    const double w = width();
    const QRectF disc(w / 2 - kDisc / 2, 6, kDisc, kDisc);

    if (!m_vip) {
        QColor plate = t->text;
        plate.setAlpha(14);
        p.setPen(Qt::NoPen);
        p.setBrush(plate);
        p.drawEllipse(disc);
        icons::draw(p, QRectF(disc.center().x() - 22, disc.center().y() - 22, 44, 44), QStringLiteral("premium"),
            t->secondaryText);
        return;
    }

    const Person &me = Store::get()->profile;
    const QString ring = me.vipRingColors.isEmpty() ? QStringLiteral("default") : me.vipRingColors;
    paint::avatar(p, QRectF(w / 2 - kAvatar / 2, 11, kAvatar, kAvatar), me.avatarUrl, me.displayName, me.id, ring);

    // The badges are measured on a scratch picture that is never shown, so
    // the name and badges can be centred together.
    double badgesWidth = 0;
    {
        QImage scratch(kScratchWidth, int(kNameHeight), QImage::Format_ARGB32_Premultiplied);
        scratch.fill(Qt::transparent);
        QPainter measure(&scratch);
        badgesWidth = paint::badges(measure, 0, QRectF(0, 0, 0, kNameHeight), me);
    }
    const QFont font = t->font(17, 700);
    p.setFont(font);
    const QFontMetricsF fm(font);
    // A name too long for the head is cut short rather than drawn over the
    // edges or under its badges.
    const double room = std::max(0.0, w - 24 - badgesWidth);
    const QString name = fm.elidedText(me.displayName, Qt::ElideRight, room);
    const double nameWidth = fm.horizontalAdvance(name);
    const double x0 = (w - nameWidth - badgesWidth) / 2;
    p.setPen(t->text);
    p.drawText(QRectF(x0, kNameTop, nameWidth + 2, kNameHeight), Qt::AlignLeft | Qt::AlignVCenter, isolated(name));
    paint::badges(p, x0 + nameWidth, QRectF(0, kNameTop, 0, kNameHeight), me);
}

} // namespace settings
