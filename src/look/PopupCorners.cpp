// Window masks for translucent popups without a compositor. Whether one
// runs is the X11 way of asking: the _NET_WM_CM_S<screen> selection has an
// owner exactly while a compositing manager manages that screen.

#include "look/PopupCorners.h"
#include "look/AppFilter.h"

#include <QApplication>
#include <QBitmap>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#ifdef TARV_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

const char *const kCut = "tarvCornersCut";

#ifdef TARV_HAVE_XCB
bool compositorRuns(xcb_connection_t *connection)
{
    // The screen the display name points at (":0.1" is screen 1).
    int screen = 0;
    if (const char *display = std::getenv("DISPLAY")) {
        const QByteArray name(display);
        const int dot = name.lastIndexOf('.');
        if (dot > name.lastIndexOf(':'))
            screen = name.mid(dot + 1).toInt();
    }
    const QByteArray atomName = "_NET_WM_CM_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(atomName.size()), atomName.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // never interned: no compositor ever claimed it
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}
#endif

class CornerWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Resize) && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            // Popups only: they are whole when they show. A tool window (a
            // call's) may show before its content, and a cut made then would
            // hide the content, and take the pointer with it, for good.
            if (w->windowType() == Qt::Popup && w->isVisible() && w->testAttribute(Qt::WA_TranslucentBackground))
                corners::fit(w);
        }
        return false;
    }
};

} // namespace

namespace corners {

bool translucent()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
#ifdef TARV_HAVE_XCB
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return compositorRuns(x11->connection());
#endif
    // An X11 display that cannot be asked: the safe guess is none.
    return false;
}

void fit(QWidget *window)
{
    if (!window || window->size().isEmpty())
        return;
    if (translucent()) {
        if (window->property(kCut).toBool()) {
            window->clearMask();
            window->setProperty(kCut, false);
        }
        return;
    }
    // What the window paints, on nothing: its card and controls opaque, the
    // corners and soft shadows around them clear.
    QImage shape(window->size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    window->render(&shape, QPoint(), QRegion(), QWidget::DrawChildren);
    const QBitmap opaque = QBitmap::fromImage(shape.createAlphaMask(Qt::ThresholdAlphaDither));
    window->setMask(opaque);
    window->setProperty(kCut, true);
}

bool install() { return look::installAppFilter<CornerWatch>(); }

} // namespace corners
