/*
 * Puts a layer of pass-through overrides between a Qt widget class and the program's widgets. Each
 * override hands its arguments unchanged to Base and returns what Base returns, so the layer adds
 * no behaviour and holds no state. Qt's virtual calls reach the most derived override first; a
 * widget that doesn't override a function lands here and goes on to Base. A widget's own override
 * can likewise call the version here to get Base's default handling.
 */
#pragma once
// LocalObject's forwarders for widgets: the sixty-odd virtual functions of
// QWidget and its paint device, each passed on to the base, so that a
// widget class's table names the program's functions and not Qt's. Widgets
// of the program derive through it:
//
//     class ChatList : public LocalWidget<QWidget> { Q_OBJECT ... };
//     class Composer : public LocalWidget<QFrame> { ... };
//
// The access of each function is the one QWidget gives it.

#include "core/LocalObject.h"

#include <QWidget>

// Base must be QWidget or a class derived from it, with these functions neither final nor private,
// or the overrides won't compile.
template <class Base>
class LocalWidget : public LocalObject<Base> {
    using Up = LocalObject<Base>;

public:
    using Up::Up;

    // The Base:: qualifier here and below switches off virtual dispatch; an unqualified call would
    // come back to the same override and recurse without end.
    int devType() const override { return Base::devType(); }
    QPaintEngine *paintEngine() const override { return Base::paintEngine(); }
    void setVisible(bool visible) override { Base::setVisible(visible); }
    // Naming Base rather than QWidget keeps a richer base's answer: LocalWidget<QFrame> reports
    // QFrame's hint, frame included.
    QSize sizeHint() const override { return Base::sizeHint(); }
    QSize minimumSizeHint() const override { return Base::minimumSizeHint(); }
    int heightForWidth(int width) const override { return Base::heightForWidth(width); }
    bool hasHeightForWidth() const override { return Base::hasHeightForWidth(); }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override { return Base::inputMethodQuery(query); }

protected:
    // Base's event calls the separate handlers below virtually, so a widget that overrides event
    // must pass on what it doesn't handle, or its other handlers fall silent.
    bool event(QEvent *event) override { return Base::event(event); }
    // QWidget's mouse handlers ignore the event so that it travels on to the parent. An empty body
    // here would leave it accepted and stop it.
    void mousePressEvent(QMouseEvent *event) override { Base::mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { Base::mouseReleaseEvent(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { Base::mouseDoubleClickEvent(event); }
    void mouseMoveEvent(QMouseEvent *event) override { Base::mouseMoveEvent(event); }
    void wheelEvent(QWheelEvent *event) override { Base::wheelEvent(event); }
    void keyPressEvent(QKeyEvent *event) override { Base::keyPressEvent(event); }
    void keyReleaseEvent(QKeyEvent *event) override { Base::keyReleaseEvent(event); }
    void focusInEvent(QFocusEvent *event) override { Base::focusInEvent(event); }
    void focusOutEvent(QFocusEvent *event) override { Base::focusOutEvent(event); }
    void enterEvent(QEnterEvent *event) override { Base::enterEvent(event); }
    void leaveEvent(QEvent *event) override { Base::leaveEvent(event); }
    void paintEvent(QPaintEvent *event) override { Base::paintEvent(event); }
    void moveEvent(QMoveEvent *event) override { Base::moveEvent(event); }
    void resizeEvent(QResizeEvent *event) override { Base::resizeEvent(event); }
    void closeEvent(QCloseEvent *event) override { Base::closeEvent(event); }
    void contextMenuEvent(QContextMenuEvent *event) override { Base::contextMenuEvent(event); }
    void tabletEvent(QTabletEvent *event) override { Base::tabletEvent(event); }
    void actionEvent(QActionEvent *event) override { Base::actionEvent(event); }
    void dragEnterEvent(QDragEnterEvent *event) override { Base::dragEnterEvent(event); }
    void dragMoveEvent(QDragMoveEvent *event) override { Base::dragMoveEvent(event); }
    void dragLeaveEvent(QDragLeaveEvent *event) override { Base::dragLeaveEvent(event); }
    void dropEvent(QDropEvent *event) override { Base::dropEvent(event); }
    void showEvent(QShowEvent *event) override { Base::showEvent(event); }
    void hideEvent(QHideEvent *event) override { Base::hideEvent(event); }
    // Returning true tells Qt that the native message is dealt with and stops its own handling, so
    // Base's answer has to be returned as it is.
    bool nativeEvent(const QByteArray &type, void *message, qintptr *result) override
    {
        return Base::nativeEvent(type, message, result);
    }
    void changeEvent(QEvent *event) override { Base::changeEvent(event); }
    void inputMethodEvent(QInputMethodEvent *event) override { Base::inputMethodEvent(event); }
    // The result says whether a widget was found to take the focus.
    bool focusNextPrevChild(bool next) override { return Base::focusNextPrevChild(next); }
    // The paint device's size and pixel ratio are read through this, so painting relies on Base's
    // values arriving unaltered.
    int metric(QPaintDevice::PaintDeviceMetric metric) const override { return Base::metric(metric); }
    void initPainter(QPainter *painter) const override { Base::initPainter(painter); }
    QPaintDevice *redirected(QPoint *offset) const override { return Base::redirected(offset); }
    QPainter *sharedPainter() const override { return Base::sharedPainter(); }
};
