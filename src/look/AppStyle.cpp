#include "look/AppStyle.h"

#include "look/Icons.h"
#include "look/Theme.h"

#include <QIconEngine>
#include <QPainter>

namespace {

// Tinted when drawn, so the picture follows a change of theme without the
// widgets that hold it asking again.
class ThemedIcon : public QIconEngine {
public:
    explicit ThemedIcon(QString name)
        : m_name(std::move(name))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        icons::draw(*painter, rect, m_name, colour(mode));
    }

    // QIcon asks in device pixels and sets the pixel ratio itself.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        return icons::pixmap(m_name, std::min(size.width(), size.height()), colour(mode), 1.0);
    }

    QIconEngine *clone() const override { return new ThemedIcon(m_name); }

private:
    static QColor colour(QIcon::Mode mode)
    {
        const Theme *t = Theme::get();
        return mode == QIcon::Active ? t->text : t->muted;
    }

    QString m_name;
};

} // namespace

AppStyle::AppStyle() = default;

QIcon AppStyle::standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const
{
    if (which == SP_LineEditClearButton)
        return QIcon(new ThemedIcon(QStringLiteral("close")));
    return QProxyStyle::standardIcon(which, option, widget);
}

int AppStyle::styleHint(
    StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    // Qt's Russian buttons carry mnemonics ("&Да"); they still answer Alt,
    // but the program draws no underlined letters anywhere else.
    if (hint == SH_UnderlineShortcut)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
