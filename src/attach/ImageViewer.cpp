/*
 * Draws the current picture of a list over a window and turns mouse, wheel and key input into
 * paging, zooming, panning, saving and closing. Whenever m_url is set, loadLocal() follows and
 * decodes a registered local file on a worker thread into m_local; other pictures are asked of
 * Images, whose ready signal causes a repaint. picture() chooses between the two sources, and
 * rectFor() places the result by m_zoom and m_pan for painting and hit testing alike. The worker
 * gets copies of its arguments, so the members stay with the GUI thread.
 */
#include "attach/ImageViewer.h"

#include "attach/ViewerChrome.h"
#include "core/Api.h"
#include "look/Theme.h"
#include "media/Files.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "model/Models.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QUrl>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

constexpr double kZoomStep = 1.15;
constexpr double kMaxZoom = 8.0;
// Multiplying by the step and back can leave a rounding remainder just above 1, so a comparison
// with exactly 1 would be unreliable.
constexpr double kNoZoom = 1.01; // at or below this the picture is taken as unzoomed

const QString kHintOne = QStringLiteral("Колёсико — приблизить · Esc — закрыть");
const QString kHintList = QStringLiteral("← → — листать · Колёсико — приблизить · Esc — закрыть");

// The file a URL names when the client registered it itself; empty for
// anything else, so a picture named by a message never reads a local file.
QString registeredFile(const QString &url)
{
    const QUrl full(Api::media(url));
    // Both tests must pass. A web address already fails the first, and the empty result leaves it
    // to Images.
    if (!full.isLocalFile() || !MediaEngine::allowed(full.toString(QUrl::FullyEncoded)))
        return {};
    return full.toLocalFile();
}

// Runs on a worker thread: the picture, shrunk while decoding so that a
// huge photo never exists at full size when the screen cannot show it.
QImage decodeFile(const QString &path, QSize screen)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Reads the stored size without decoding the pixels, before any turning. If the format cannot
    // tell, the size is invalid and the picture is decoded unscaled.
    QSize size = reader.size();
    // The other quarter-turn values, such as 270 degrees, contain this bit too, so the test covers
    // them all.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    if (size.isValid() && screen.isValid() && (size.width() > screen.width() || size.height() > screen.height())) {
        // A photo stored as 4000 by 3000 with a quarter turn counts as 3000 by 4000. On a 1920 by
        // 1080 screen it fits as 810 by 1080, the reader is given 1080 by 810, and the turn yields
        // 810 by 1080.
        QSize target = size.scaled(screen, Qt::KeepAspectRatio);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            target.transpose(); // the reader scales before it turns
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    // Converted here on the worker, so painting gets a format that Qt draws quickly. A failed read
    // stays null.
    if (!image.isNull())
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

ImageViewer *ImageViewer::show(QWidget *parent, const QStringList &urls, int index)
{
    if (urls.isEmpty() || !parent)
        return nullptr;
    QWidget *window = parent->window();
    // With three pictures an index of -1 becomes 0 and 7 becomes 2.
    auto *viewer = new ImageViewer(window, urls, std::clamp(index, 0, int(urls.size()) - 1));
    viewerchrome::present(viewer);
    return viewer;
}

ImageViewer *ImageViewer::show(QWidget *parent, const QString &url) { return show(parent, QStringList{url}, 0); }

ImageViewer::ImageViewer(QWidget *window, const QStringList &urls, int index)
    : QWidget(window)
    , m_urls(urls)
    , m_index(index)
    , m_url(urls.value(index))
{
    viewerchrome::cover(this, window);
    connect(Images::get(), &Images::ready, this, qOverload<>(&QWidget::update));
    loadLocal();
}

ImageViewer::~ImageViewer() = default;

bool ImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    viewerchrome::follow(this, watched, event);
    return QWidget::eventFilter(watched, event);
}

void ImageViewer::step(int delta)
{
    const int target = m_index + delta;
    if (target < 0 || target >= m_urls.size())
        return;
    m_index = target;
    // Set before loadLocal(), which works on m_url.
    m_url = m_urls.at(target);
    m_zoom = 1.0;
    m_pan = QPointF();
    loadLocal();
    update();
}

void ImageViewer::loadLocal()
{
    // Paging back, or a list naming the same URL twice, starts no second decoding.
    if (m_local.contains(m_url) || m_decoding.contains(m_url))
        return;
    const QString path = registeredFile(m_url);
    if (path.isEmpty())
        return;
    QSize screenPixels;
    // The limit is in device pixels: a 1440 by 900 screen at ratio 2 allows 2880 by 1800.
    if (QScreen *s = screen())
        screenPixels = (QSizeF(s->size()) * s->devicePixelRatio()).toSize();
    m_decoding.insert(m_url);
    auto *watcher = new QFutureWatcher<QImage>(this);
    // The URL is captured by value because the user may have paged on by the time the result
    // arrives. The connection is made before setFuture(), so even a very quick result is reported.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, url = m_url] {
        m_decoding.remove(url);
        m_local.insert(url, watcher->result()); // a failure is kept too: it stays "Загружаем…"
        watcher->deleteLater();
        update();
    });
    watcher->setFuture(QtConcurrent::run(decodeFile, path, screenPixels));
}

QImage ImageViewer::picture() const
{
    if (m_url.isEmpty())
        return {};
    const auto local = m_local.constFind(m_url);
    // A null image from a failed decoding is returned as well, so Images is not asked for a
    // registered file.
    if (local != m_local.constEnd())
        return *local;
    if (m_decoding.contains(m_url))
        return {};
    return Images::get()->image(m_url);
}

QRect ImageViewer::saveButton() const { return viewerchrome::saveButton(size()); }

QRect ImageViewer::closeButton() const { return viewerchrome::closeButton(size()); }

QRect ImageViewer::prevButton() const { return {20, height() / 2 - 26, 52, 52}; }

// 72 is the button's width of 52 plus the same margin of 20 that prevButton() has on the left.
QRect ImageViewer::nextButton() const { return {width() - 72, height() / 2 - 26, 52, 52}; }

int ImageViewer::buttonAt(QPointF point) const
{
    if (QRectF(saveButton()).contains(point))
        return 1;
    if (QRectF(closeButton()).contains(point))
        return 2;
    if (several()) {
        // The conditions match those in paintEvent(), so an arrow that is not drawn does not react
        // to hovering.
        if (m_index > 0 && QRectF(prevButton()).contains(point))
            return 3;
        if (m_index + 1 < m_urls.size() && QRectF(nextButton()).contains(point))
            return 4;
    }
    return 0;
}

QRectF ImageViewer::imageRect() const { return rectFor(picture()); }

QList<QRect> ImageViewer::buttons() const { return {saveButton(), closeButton(), prevButton(), nextButton()}; }

QRectF ImageViewer::rectFor(const QImage &image) const
{
    if (image.isNull())
        return {};
    // A 1000 by 800 window leaves 920 by 680. An 1840 by 1000 picture fits as 920 by 500; at zoom
    // 2 it is 1840 by 1000 again, placed at x -420, y -100 before the pan. Smaller pictures are
    // not enlarged at zoom 1, and the lower bound of 1 keeps the area positive in a tiny window.
    const QSizeF area(std::max(1, width() - 80), std::max(1, height() - 120));
    QSizeF size = image.size();
    if (size.width() > area.width() || size.height() > area.height())
        size = size.scaled(area, Qt::KeepAspectRatio);
    size *= m_zoom;
    return {(width() - size.width()) / 2 + m_pan.x(), (height() - size.height()) / 2 + m_pan.y(), size.width(),
        size.height()};
}

void ImageViewer::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    viewerchrome::hover(this, m_hovered, buttonAt(pos), buttons());
    // Dragging an unzoomed picture leaves m_moved false, so its release is still judged as a
    // click.
    if (m_dragging && m_zoom > kNoZoom) {
        m_pan += pos - m_last;
        m_moved = true;
        m_last = pos;
        update();
    }
}

void ImageViewer::leaveEvent(QEvent *event)
{
    viewerchrome::unhover(this, m_hovered, buttons());
    QWidget::leaveEvent(event);
}

void ImageViewer::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    if (QRectF(saveButton()).contains(pos)) {
        // Taken from the decoded path without the query: a URL ending in a%20b.png?x=1 gives the
        // name "a b.png".
        const QString name = QFileInfo(QUrl(m_url).path(QUrl::FullyDecoded)).fileName();
        files::save(Attachment{QStringLiteral("image"), m_url, name});
        return;
    }
    if (QRectF(closeButton()).contains(pos)) {
        close();
        return;
    }
    if (several()) {
        // Tested even at the ends of the list, where the arrow is hidden: step() then does
        // nothing, and the return keeps the press from starting a drag.
        if (QRectF(prevButton()).contains(pos)) {
            step(-1);
            return;
        }
        if (QRectF(nextButton()).contains(pos)) {
            step(+1);
            return;
        }
    }
    m_dragging = true;
    m_moved = false;
    m_last = pos;
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    // A drag that panned the picture may end over the veil and must not close the viewer.
    if (m_moved)
        return;
    const QPointF pos = event->position();
    // These buttons act on the press, so their release arrives here afterwards; without the test,
    // paging would also close the viewer.
    const bool onSide = several() && (QRectF(prevButton()).contains(pos) || QRectF(nextButton()).contains(pos));
    // While no picture is loaded imageRect() is empty, so a click in the middle closes the viewer
    // too.
    if (imageRect().contains(pos) || onSide || QRectF(saveButton()).contains(pos))
        return;
    close();
}

void ImageViewer::wheelEvent(QWheelEvent *event)
{
    const int dy = event->angleDelta().y();
    if (dy == 0)
        return; // a sideways scroll is no zoom
    // Each event is one step whatever the size of dy. From 1.0, fourteen steps up give about 7.08
    // and the fifteenth is cut to 8.
    double zoom = dy > 0 ? m_zoom * kZoomStep : m_zoom * (1.0 / kZoomStep);
    if (zoom < 1.0) {
        zoom = 1.0;
        m_pan = QPointF();
    } else if (zoom > kMaxZoom) {
        zoom = kMaxZoom;
    } else if (zoom <= kNoZoom) {
        // Back at practically no zoom the picture is centred again, since dragging no longer works
        // there and could not bring it back.
        m_pan = QPointF();
    }
    m_zoom = zoom;
    update();
}

void ImageViewer::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
        step(-1);
        return;
    case Qt::Key_Right:
        step(+1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ImageViewer::paintSide(QPainter &painter, const QRect &rect, bool next) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(viewerchrome::buttonFill(m_hovered == (next ? 4 : 3)));
    painter.drawEllipse(QRectF(rect));
    const QPointF c = QRectF(rect).center();
    // For next the line runs from x -5 to 5 and back, pointing right; the opposite sign mirrors it
    // for previous.
    const double dx = next ? -5 : 5;
    QPainterPath chevron(c + QPointF(dx, -10));
    chevron.lineTo(c + QPointF(-dx, 0));
    chevron.lineTo(c + QPointF(dx, 10));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
}

void ImageViewer::drawPicture(QPainter &painter, const QImage &image)
{
    const QRectF target = rectFor(image);
    if (m_zoom > kNoZoom) {
        // Zoomed pictures can be many times the window; scaling on the fly
        // touches only what is visible.
        painter.drawImage(target, image);
        return;
    }
    // Unzoomed, the smooth scaling is done once per picture and size, not
    // on every hover repaint.
    const double ratio = devicePixelRatioF();
    // In device pixels, so a picture drawn 600 by 400 on a screen of ratio 2 is scaled to 1200 by
    // 800 and stays sharp.
    const QSize pixels = (target.size() * ratio).toSize();
    // Rebuilt when there is no scaled copy yet, when the source picture has changed, or when the
    // window, ratio or zoom gives another size.
    if (m_scaled.isNull() || m_scaledKey != image.cacheKey() || m_scaled.size() != pixels) {
        m_scaled
            = pixels == image.size() ? image : image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Makes the painter draw the 1200 by 800 copy at 600 by 400; without it the picture would
        // appear twice too large.
        m_scaled.setDevicePixelRatio(ratio);
        // The key comes from the source and not from m_scaled, whose own key differs after
        // scaling.
        m_scaledKey = image.cacheKey();
    }
    painter.drawImage(target.topLeft(), m_scaled);
}

void ImageViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    viewerchrome::veil(p, rect(), 225);

    // Fetched once, so the null test and the drawing use the same image.
    const QImage image = picture();
    if (image.isNull())
        viewerchrome::loading(p, rect());
    else
        drawPicture(p, image);

    viewerchrome::paintSave(p, saveButton(), m_hovered == 1);
    viewerchrome::paintClose(p, closeButton(), m_hovered == 2);
    if (several()) {
        if (m_index > 0)
            paintSide(p, prevButton(), false);
        if (m_index + 1 < m_urls.size())
            paintSide(p, nextButton(), true);
        p.setFont(Theme::get()->font(14, 600));
        p.setPen(Qt::white);
        p.drawText(
            QRect(0, 18, width(), 38), Qt::AlignCenter, QStringLiteral("%1 из %2").arg(m_index + 1).arg(m_urls.size()));
    }
    p.setFont(Theme::get()->font(12, 400));
    p.setPen(QColor(255, 255, 255, 140));
    p.drawText(QRect(0, height() - 34, width(), 20), Qt::AlignCenter, several() ? kHintList : kHintOne);
}
