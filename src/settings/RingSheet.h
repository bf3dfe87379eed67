#pragma once

// The sheet in which a VIP user chooses the colours of the ring round their
// avatar: one click on a named preset, or two to six palette colours picked
// in order and applied together. The sheet hands the ring text back to its
// opener and sends nothing itself.

#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "look/ModalCard.h"

class QLabel;
class QPushButton;

namespace settings {

// The sixteen palette colours, "RRGGBB", eight to a row as on screen.
const QStringList &ringPalette();
// The nine presets as (name, ring text); each ring closes on its first colour.
const QList<QPair<QString, QString>> &ringPresets();

class RingSheet : public ModalCard {
    Q_OBJECT
public:
    // The painted body: presets, palette and the sample of the picks.
    class Canvas : public QWidget {
    public:
        RingSheet *sheet = nullptr;
        QPointF pointer{-1, -1}; // (-1, -1) while outside

        explicit Canvas(RingSheet *owner, QWidget *parent);
        ~Canvas() override;

        // Geometry at the canvas width w.
        static QRectF presetCell(int i, double w);
        static QRectF paletteCircle(int j, double w);
        static double paletteTop();
        static double sampleTop();

    protected:
        void mouseReleaseEvent(QMouseEvent *event) override;
        void mouseMoveEvent(QMouseEvent *event) override;
        void leaveEvent(QEvent *event) override;
        void paintEvent(QPaintEvent *event) override;

    private:
        void paintPresets(QPainter &p, double w);
        void paintPalette(QPainter &p, double w);
    };

    QStringList picks; // palette codes in the order picked, at most six
    Canvas *canvas = nullptr;
    QPushButton *apply = nullptr;
    std::function<void(const QString &)> result; // may be empty

    RingSheet(QWidget *parent, std::function<void(const QString &)> onResult);
    ~RingSheet() override;

    // The digit colour on a palette swatch: white on a colour whose HSL
    // lightness is 150 of 255 or less, else a near black.
    static QColor digitColour(const QColor &swatch);

    // Picks a code not yet picked (while fewer than six), or removes it.
    void toggle(const QString &code);
    // Forgets the picks; the current ring stays as it is.
    void reset();
    // Hands the ring to the opener once and closes the sheet.
    void finish(const QString &ring);

private:
    void picksChanged();
    // Colours of the title and buttons from the theme in force.
    void restyle();

    QLabel *m_title = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_done = false;
};

} // namespace settings
