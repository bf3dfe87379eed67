// The platform's widget style with the program's own pictures where Qt would
// look them up in the desktop's icon theme.
#pragma once

#include <QProxyStyle>

class AppStyle : public QProxyStyle {
public:
    AppStyle();

    // The clear button of line edits: the program's cross in the theme's
    // muted colour of the moment. Qt would read the desktop icon theme's
    // index for it, about 15 ms at start, for a picture that does not follow
    // the program's colours.
    QIcon standardIcon(
        StandardPixmap which, const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;

    // Buttons of dialog button boxes carry no pictures: the platform style's
    // ticks and crosses belong to another program's look.
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;

    // The tick boxes of list rows (people pickers): a ring in the muted
    // colour, filled with the accent when ticked. The platform's own box
    // all but vanished on the dark panel and ticked rows showed a bare mark.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;

    // Horizontal sliders in the theme's colours: a thin groove, the part up
    // to the handle and the round handle in the accent. The platform's light
    // groove and blue fill stood out on every dark panel.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};
