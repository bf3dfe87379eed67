#include "stories/StoryMarkup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace story {

namespace {

const QColor kStrokeDefault(0xFF, 0x3B, 0x30);
constexpr double kStickerSize = 0.25;
constexpr double kTextSize = 0.06;
// Points closer than this to the last one kept add nothing visible at any
// card size and only bloat the overlay text.
constexpr double kThin = 0.004;

// The effects in the order the composer offers them, with the code the
// overlay text names them by and the title shown.
struct Named {
    Effect effect;
    const char *code;
    const char *title;
};
constexpr Named kEffects[] = {
    {Effect::None, "none", "Без эффекта"},
    {Effect::Wave, "wave", "Волна"},
    {Effect::Pulse, "pulse", "Пульс"},
    {Effect::Glow, "glow", "Свечение"},
    {Effect::Shake, "shake", "Дрожь"},
    {Effect::Neon, "neon", "Неон"},
};

// A value outside the known effects counts as none.
const Named &named(Effect effect)
{
    for (const Named &n : kEffects) {
        if (n.effect == effect)
            return n;
    }
    return kEffects[0];
}

double round4(double v) { return std::round(v * 10000) / 10000; }
double round2(double v) { return std::round(v * 100) / 100; }

// "#RRGGBB", upper case; alpha is not written.
QString hex(const QColor &c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Six hexadecimal digits are RRGGBB, eight AARRGGBB; a leading "#" is
// optional. Anything else, "#F00" included, is the fallback.
QColor colorOf(const QString &text, const QColor &fallback)
{
    const QStringView digits = text.startsWith(QLatin1Char('#')) ? QStringView(text).mid(1) : QStringView(text);
    if (digits.size() != 6 && digits.size() != 8)
        return fallback;
    // Only digits: the number reader would also take a sign, blanks or "0x".
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        const bool digit = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!digit)
            return fallback;
    }
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok)
        return fallback;
    return digits.size() == 6 ? QColor::fromRgb(v) : QColor::fromRgba(v);
}

QJsonObject placed(const Item &item)
{
    return {{QStringLiteral("x"), round4(item.x)}, {QStringLiteral("y"), round4(item.y)},
        {QStringLiteral("s"), round4(item.s)}, {QStringLiteral("r"), round4(item.r)}};
}

QJsonArray thinned(const QList<QPointF> &pts)
{
    QJsonArray out;
    QPointF last(-1, -1);
    for (qsizetype i = 0; i < pts.size(); ++i) {
        const QPointF p = pts.at(i);
        const bool end = i == 0 || i == pts.size() - 1;
        if (!end && std::hypot(p.x() - last.x(), p.y() - last.y()) < kThin)
            continue;
        out.append(QJsonArray{round4(p.x()), round4(p.y())});
        last = p;
    }
    return out;
}

QJsonObject written(const Item &item)
{
    if (item.kind == Item::Sticker) {
        QJsonObject o = placed(item);
        o.insert(QStringLiteral("t"), QStringLiteral("sticker"));
        o.insert(QStringLiteral("url"), item.url);
        return o;
    }
    if (item.kind == Item::Draw) {
        return {{QStringLiteral("t"), QStringLiteral("draw")}, {QStringLiteral("color"), hex(item.color)},
            {QStringLiteral("w"), round4(item.w)}, {QStringLiteral("pts"), thinned(item.pts)}};
    }
    QJsonObject o = placed(item);
    o.insert(QStringLiteral("t"), QStringLiteral("text"));
    o.insert(QStringLiteral("text"), item.text);
    o.insert(QStringLiteral("color"), hex(item.color));
    o.insert(QStringLiteral("align"), QStringLiteral("center"));
    return o;
}

double number(const QJsonObject &o, const char *key, double fallback)
{
    return o.value(QLatin1StringView(key)).toDouble(fallback);
}

QString text(const QJsonObject &o, const char *key) { return o.value(QLatin1StringView(key)).toString(); }

// At most `limit` UTF-16 units of text, never ending inside a character
// (a surrogate pair or a letter with its combining marks).
QString cut(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(int(limit));
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, graphemes.position()));
}

// What is still allowed while the items of one overlay are read.
struct Budget {
    qsizetype points = kMaxPoints;
    qsizetype chars = kMaxTextTotal;
};

// The item the element describes, or nothing when it is dropped.
bool read(const QJsonObject &o, Item &item, Budget &budget)
{
    item.x = number(o, "x", 0.5);
    item.y = number(o, "y", 0.5);
    item.r = number(o, "r", 0);
    const QString kind = text(o, "t");
    if (kind == QLatin1String("sticker")) {
        item.kind = Item::Sticker;
        item.s = number(o, "s", kStickerSize);
        item.url = text(o, "url");
        return !item.url.isEmpty();
    }
    if (kind == QLatin1String("draw")) {
        item.kind = Item::Draw;
        item.color = colorOf(text(o, "color"), kStrokeDefault);
        item.w = number(o, "w", 0.012);
        const QJsonArray pts = o.value(QLatin1String("pts")).toArray();
        const qsizetype n = std::min({pts.size(), qsizetype(kMaxStrokePoints), budget.points});
        item.pts.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            const QJsonArray xy = pts.at(i).toArray();
            item.pts.append(QPointF(xy.at(0).toDouble(0), xy.at(1).toDouble(0)));
        }
        budget.points -= n;
        return !item.pts.isEmpty();
    }
    if (kind == QLatin1String("text")) {
        item.kind = Item::Text;
        item.s = number(o, "s", kTextSize);
        item.text = cut(text(o, "text"), std::min<qsizetype>(kMaxTextLength, budget.chars));
        item.color = colorOf(text(o, "color"), Qt::white);
        budget.chars -= item.text.size();
        return !item.text.isEmpty();
    }
    return false;
}

} // namespace

QList<Effect> allEffects()
{
    QList<Effect> out;
    for (const Named &n : kEffects)
        out.append(n.effect);
    return out;
}

QString effectCode(Effect effect) { return QString::fromLatin1(named(effect).code); }

QString effectTitle(Effect effect) { return QString::fromUtf8(named(effect).title); }

QString toJson(const Markup &markup)
{
    QJsonArray items;
    for (const Item &item : markup.items)
        items.append(written(item));
    QJsonObject top{{QStringLiteral("v"), 1}, {QStringLiteral("items"), items}};
    if (markup.fit)
        top.insert(QStringLiteral("fit"), true);
    if (markup.effect.type != Effect::None) {
        top.insert(QStringLiteral("effect"),
            QJsonObject{{QStringLiteral("t"), effectCode(markup.effect.type)},
                {QStringLiteral("i"), round2(markup.effect.intensity)}, {QStringLiteral("m"), markup.effect.beat}});
    }
    return QString::fromUtf8(QJsonDocument(top).toJson(QJsonDocument::Compact));
}

Markup parse(const QString &source)
{
    Markup m;
    // Larger than any overlay the composer writes within the bounds: not
    // worth the time it takes to read.
    if (source.size() > kMaxOverlayChars)
        return m;
    const QString trimmed = source.trimmed();
    if (trimmed.isEmpty())
        return m;
    const QJsonObject top = QJsonDocument::fromJson(trimmed.toUtf8()).object();
    m.fit = top.value(QLatin1String("fit")).toBool(false);
    const QJsonObject effect = top.value(QLatin1String("effect")).toObject();
    const QString code = text(effect, "t");
    for (Effect e : allEffects()) {
        if (code == effectCode(e)) {
            m.effect.type = e;
            break;
        }
    }
    if (m.effect.type != Effect::None) {
        m.effect.intensity = qBound(0.0, number(effect, "i", 0.6), 1.0);
        m.effect.beat = effect.value(QLatin1String("m")).toBool(true);
    }
    Budget budget;
    for (const QJsonValue &v : top.value(QLatin1String("items")).toArray()) {
        if (m.items.size() >= kMaxItems)
            break;
        Item item;
        if (read(v.toObject(), item, budget))
            m.items.append(std::move(item));
    }
    return m;
}

} // namespace story
