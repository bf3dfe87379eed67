#pragma once
// A paint device that records what is drawn on it instead of pixels: every
// text with its place and pen colour, every filled shape with its bounds and
// brush colour, every picture with its target and source. Header-only.
// Paint a row on it (`view->drawItem(painter, row, 0)`) and ask what was
// drawn where and in which colour.

#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextItem>

#include <memory>

class PaintLog : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF at; // the baseline's start, device coordinates
        QColor pen;
        QRectF clip; // the clip's bounds in force; null without a clip
    };
    struct Shape {
        QRectF bounds; // device coordinates
        QColor brush;  // invalid without a solid brush
        QColor pen;    // invalid without a pen
        QPainterPath path;
    };
    struct Picture {
        QRectF target;
        QRectF source;
        QSize size;
        QRectF clip;
    };

    QList<Text> texts;
    QList<Shape> shapes;
    QList<Picture> pictures;

    explicit PaintLog(QSize size)
        : m_size(size)
        , m_engine(std::make_unique<Engine>(this))
    {
    }

    QPaintEngine *paintEngine() const override { return m_engine.get(); }

    // The texts drawn, in order, without the marks that isolate outside text.
    QStringList strings() const
    {
        QStringList out;
        for (const Text &t : texts) {
            QString text = t.text;
            text.remove(QRegularExpression(QStringLiteral("[\\x{2066}-\\x{2069}]")));
            out << text;
        }
        return out;
    }
    // The texts drawn on each baseline, pieces joined from left to right.
    QStringList lines() const
    {
        QMap<int, QMap<double, QString>> rows;
        const QStringList all = strings();
        for (qsizetype i = 0; i < texts.size(); ++i)
            rows[qRound(texts.at(i).at.y())].insert(texts.at(i).at.x(), all.at(i));
        QStringList out;
        for (const auto &row : std::as_const(rows))
            out << QStringList(row.values()).join(QString());
        return out;
    }
    // Shapes filled with about this colour (each channel within 2).
    QList<Shape> filled(const QColor &c) const
    {
        QList<Shape> out;
        for (const Shape &s : shapes) {
            if (s.brush.isValid() && std::abs(s.brush.red() - c.red()) <= 2 && std::abs(s.brush.green() - c.green()) <= 2
                && std::abs(s.brush.blue() - c.blue()) <= 2 && std::abs(s.brush.alpha() - c.alpha()) <= 2)
                out << s;
        }
        return out;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(PaintLog *log)
            : QPaintEngine(AllFeatures)
            , m_log(log)
        {
        }
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }

        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyPen)
                m_pen = state.pen();
            if (state.state() & DirtyBrush)
                m_brush = state.brush();
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
            if (state.state() & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
                const QPainter *p = painter();
                m_clip = p && p->hasClipping() ? p->clipBoundingRect() : QRectF();
                if (!m_clip.isNull())
                    m_clip = p->transform().mapRect(m_clip);
            }
        }

        void drawPath(const QPainterPath &path) override { shape(path); }
        void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
        {
            QPainterPath path;
            path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
            shape(path);
        }
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i) {
                QPainterPath path;
                path.addRect(rects[i]);
                shape(path);
            }
        }
        void drawEllipse(const QRectF &r) override
        {
            QPainterPath path;
            path.addEllipse(r);
            shape(path);
        }
        void drawPixmap(const QRectF &r, const QPixmap &pm, const QRectF &sr) override
        {
            m_log->pictures.append({m_transform.mapRect(r), sr, pm.size(), m_clip});
        }
        void drawImage(const QRectF &r, const QImage &image, const QRectF &sr, Qt::ImageConversionFlags) override
        {
            m_log->pictures.append({m_transform.mapRect(r), sr, image.size(), m_clip});
        }
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            m_log->texts.append({item.text(), m_transform.map(p), m_pen.color(), m_clip});
        }

    private:
        void shape(const QPainterPath &path)
        {
            Shape s;
            s.path = m_transform.map(path);
            s.bounds = s.path.boundingRect();
            if (m_brush.style() == Qt::SolidPattern)
                s.brush = m_brush.color();
            if (m_pen.style() != Qt::NoPen)
                s.pen = m_pen.color();
            m_log->shapes.append(s);
        }

        PaintLog *m_log;
        QPen m_pen;
        QBrush m_brush;
        QTransform m_transform;
        QRectF m_clip;
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};
