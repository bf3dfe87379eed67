// Rounded popups where windows cannot be see-through. A popup that paints a
// rounded card on a translucent window shows black where it paints nothing
// when no compositor runs (an X11 session without one, Xvfb): there the
// window is cut to the shape it paints instead, with a window mask.
#pragma once

class QWidget;

namespace corners {

// Whether top-level windows can be see-through on this display now: false
// for X11 without a compositing manager, true elsewhere.
bool translucent();

// Cuts a translucent window to what it paints (its pixels at least half
// opaque) when translucent() is false; lifts a cut made before when it is
// true. Done by itself for every translucent popup once install() ran; a
// window of another kind calls it once its content is painted.
void fit(QWidget *window);

// Makes every translucent popup window fit itself as it is shown or
// resized. Theme::get() calls it until a widget application exists; true
// once installed.
bool install();

} // namespace corners
