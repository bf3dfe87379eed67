/*
 * Keeps the table of message effects, finds the pictures they are drawn with and decides how a
 * reaction is scattered. A key goes through of to its row, and glyph turns the row's emoji texts
 * into images through a cache. forReaction uses the same lookup for its particles but takes flight
 * and accents from a table of its own. Time, chance and the picture source are replaceable
 * functions, and an empty one means the default. Neither they nor the cache are locked, so calls
 * have to come from one thread.
 */
#include "stickers/SendEffects.h"

#include "look/Emoji.h"
#include "stickers/EffectSprites.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace sendfx {

namespace {

// A static inside a function is built on first use, so a setter works whatever order other units'
// globals start in. The reference lets the setter assign to it.
std::function<qint64()> &clockFn()
{
    static std::function<qint64()> fn;
    return fn;
}

std::function<double()> &chanceFn()
{
    static std::function<double()> fn;
    return fn;
}

std::function<QImage(const QString &)> &packFn()
{
    static std::function<QImage(const QString &)> fn;
    return fn;
}

QStringList words(const char *utf8) { return QString::fromUtf8(utf8).split(u' ', Qt::SkipEmptyParts); }

Effect fx(const char *key, const char *name, bool vip, Flight flight, QStringList particles, QStringList accents)
{
    return Effect{QString::fromUtf8(key), QString::fromUtf8(name), vip, flight, std::move(particles),
        std::move(accents)};
}

// The emoji itself, then with each skin tone from the lightest.
QStringList toned(const char *utf8)
{
    const QString base = QString::fromUtf8(utf8);
    QStringList list{base};
    // The five modifiers lie above U+FFFF, so each is appended as a surrogate pair. A modifier has
    // to follow its base directly, so the base must be passed without U+FE0F.
    for (char32_t tone = 0x1F3FB; tone <= 0x1F3FF; ++tone)
        list << base + QString::fromUcs4(&tone, 1);
    return list;
}

QString withoutVariation(QString text) { return text.remove(QChar(0xFE0F)); }

} // namespace

const QList<Effect> &all()
{
    static const QList<Effect> list{
        fx("👍", "Класс", false, Burst, toned("👍"), words("✨ ⭐")),
        fx("👎", "Не нравится", false, Rain, toned("👎"), words("💧")),
        fx("❤️", "Сердечки", false, Float, words("❤️ 🧡 💛 💚 💙 💜 🩷 💖 💗"), words("✨")),
        fx("🔥", "Огонь", false, Flame, words("🔥"), words("✨ 💥")),
        fx("🎉", "Праздник", false, Burst, words("🎉 🎊 🎈"), words("✨ ⭐")),
        fx("💩", "Фу", false, Rain, words("💩"), words("💨")),
        fx("😘", "Поцелуй", true, Float, words("💋 😘 💕"), words("✨")),
        fx("😍", "Влюблённость", true, Float, words("😍 🌹 💘 💌"), words("✨")),
        fx("👏", "Аплодисменты", true, Burst, toned("👏"), words("✨ ⭐")),
        fx("🤣", "Смех до слёз", true, Burst, words("🤣 😂"), words("💧")),
        fx("🤯", "Взрыв мозга", true, Burst, words("🤯 💥"), words("💫")),
        fx("😱", "Шок", true, Burst, words("😱 ❗ ‼️"), words("💦")),
        fx("🤬", "Злость", true, Flame, words("🤬 💢 ⚡"), words("💨")),
        fx("😢", "Грусть", true, Rain, words("😢 💧"), words("💧")),
        fx("🤩", "Восторг", true, Burst, words("🤩 ⭐ 🌟"), words("✨")),
        fx("🎆", "Салют", true, Burst, words("🎆 🎇 ✨"), words("⭐")),
        fx("💸", "Деньги", true, Burst, words("💸 💵 🪙 💰"), words("✨")),
        fx("🚀", "Ракета", true, Flame, words("🚀 🪐 ☄️"), words("⭐ ✨")),
        fx("🌈", "Радуга", true, Float, words("🌈 ☁️"), words("✨")),
        fx("🦄", "Единорог", true, Float, words("🦄 🌟 💖"), words("✨")),
        fx("👑", "Корона", true, Burst, words("👑 💎"), words("✨")),
        fx("⚡", "Молния", true, Flame, words("⚡"), words("✨")),
        fx("🏆", "Кубок", true, Burst, words("🏆 🥇 🥈 🥉"), words("🎊 ✨")),
        fx("❄️", "Снежинка", true, Snow, words("❄️"), words("✨ ⚪")),
    };
    return list;
}

const Effect *of(const QString &key)
{
    // Only U+FE0F is dropped, not the skin tone, so a toned thumbs-up finds no row.
    const QString wanted = withoutVariation(key);
    for (const Effect &e : all()) {
        if (withoutVariation(e.key) == wanted)
            return &e;
    }
    return nullptr;
}

QImage glyph(const QString &sequence)
{
    static QHash<QString, QImage> cache;
    const auto hit = cache.constFind(sequence);
    if (hit != cache.cend())
        return *hit;
    // One arm is a stored object and the other a new one, so a set function is copied into a
    // temporary, which the reference keeps alive to the end of the call.
    const auto &pack = packFn() ? packFn() : std::function<QImage(const QString &)>(emoji::image);
    QImage image = pack(sequence);
    if (image.isNull() && sequence.contains(QChar(0xFE0F)))
        image = pack(withoutVariation(sequence));
    // kept in the raster engine's own format, which it would otherwise
    // convert to pixel by pixel each time a bit is drawn
    image = EffectSprites::premultiplied(image);
    // Stored under the text as asked for, so the retry without U+FE0F happens at most once for a
    // text.
    cache.insert(sequence, image);
    return image;
}

Effect forReaction(const QString &reaction)
{
    static const QRegularExpression tone(QStringLiteral("[\\x{FE0F}\\x{1F3FB}-\\x{1F3FF}]"));
    struct Group {
        QStringList emoji;
        Flight flight;
        QStringList accents;
    };
    // Disjoint sets; the first that holds the bare emoji decides.
    static const QList<Group> groups{
        {words("❤ 🧡 💛 💚 💙 💜 🖤 🤍 💖 💗 😍 🥰"), Float, words("✨")},
        {words("😢 😭 🥺 😿"), Rain, words("💧")},
        {words("😡 😠 🤬 👿"), Flame, words("💨")},
        {words("😂 🤣 😆 😹"), Burst, words("💧")},
        {words("👍 👌 💯 ⭐ 🌟 😮 😲 😯 🤯 😱 🎉 🥳 🎊 👏 🙌"), Burst, words("✨")},
    };
    // The bare form serves the groups alone. A toned thumbs-up thus has no row and scatters
    // itself, yet still bursts like the plain one.
    const QString base = QString(reaction).remove(tone);
    Effect e;
    e.key = reaction;
    const Effect *row = of(reaction);
    e.particles = row ? row->particles : QStringList{reaction};
    // Stands when no group matches, whatever the row holds: the rocket's row is Flame, but as a
    // reaction it floats.
    e.flight = Float;
    e.accents = words("✨");
    for (const Group &g : groups) {
        if (g.emoji.contains(base)) {
            e.flight = g.flight;
            e.accents = g.accents;
            break;
        }
    }
    return e;
}

void setClock(std::function<qint64()> msSinceEpoch) { clockFn() = std::move(msSinceEpoch); }

void setChance(std::function<double()> uniform) { chanceFn() = std::move(uniform); }

// Pictures already in glyph's cache stay, so a new source is asked only for texts not looked up
// before.
void setPack(std::function<QImage(const QString &)> image) { packFn() = std::move(image); }

qint64 nowMs() { return clockFn() ? clockFn()() : QDateTime::currentMSecsSinceEpoch(); }

double chance() { return chanceFn() ? chanceFn()() : QRandomGenerator::global()->generateDouble(); }

} // namespace sendfx
