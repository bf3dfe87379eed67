#include "shell/LogoBar.h"

#include <QPainter>

#include "look/Theme.h"

namespace {

constexpr int kLogoHeight = 30;
constexpr int kLogoLeft = 16;
constexpr int kLineInset = 12;

} // namespace

LogoBar::LogoBar(QWidget *parent)
    : QWidget(parent)
{
}

QPixmap &LogoBar::logo(bool dark)
{
    // Each is decoded when first shown, on the GUI thread in the middle of
    // a paint: a theme that never turns dark never pays for the dark one.
    if (dark) {
        static QPixmap darkLogo(QStringLiteral(":/logo-dark.png"));
        return darkLogo;
    }
    static QPixmap light(QStringLiteral(":/logo-light.png"));
    return light;
}

QRect LogoBar::logoRect(QSize bar, QSize picture)
{
    if (picture.height() <= 0)
        return {};
    const int natural = kLogoHeight * picture.width() / picture.height();
    return {kLogoLeft, (bar.height() - kLogoHeight) / 2, qMin(bar.width() - 2 * kLogoLeft, natural), kLogoHeight};
}

void LogoBar::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), t->background);
    const int R = width() - 1;
    p.fillRect(QRect(QPoint(kLineInset, 0), QPoint(R - kLineInset, 0)), t->border);
    const QPixmap &picture = logo(t->dark);
    if (picture.isNull())
        return;
    const QRect target = logoRect(size(), picture.size());
    if (target.width() > 0)
        p.drawPixmap(target, picture);
}
