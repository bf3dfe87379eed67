// Sticker packs as the service lists them, the tag rule, and the strip of
// emoji and sticker suggestions over the composer, against the test service.
#include <QtTest>

#include "PackFixture.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/EmojiSuggest.h"
#include "stickers/StickerPack.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QJsonDocument>

namespace {

// The account the run signs in as. seedPacks() files the packs under the same key, so changing one
// without the other would leave the signed-in user with no packs.
const QString kMe = QStringLiteral("u-me");
const QString kThumb = QStringLiteral("👍");
// The thumb with a skin tone. Item a3 carries it, so a query for the plain thumb finds a3 only
// while the tag rule ignores tones.
const QString kThumbTone = QStringLiteral("👍🏽");
const QString kWave = QStringLiteral("👋");
const QString kGrin = QStringLiteral("😀");
// A word whose keyword search finds exactly 15 emoji.
const QString kWord = QStringLiteral("фрукт");

// Text that is not valid JSON gives an empty object rather than an error, so a typo in a literal
// shows up later as default field values.
QJsonObject object(const char *json) { return QJsonDocument::fromJson(json).object(); }

// Every field but isEmoji, for comparing two parses.
QVariantList fieldsBut(const StickerPack &p)
{
    // Each sticker becomes one nested string list, so the comparison covers the number and order
    // of the items as well as their contents.
    QVariantList items;
    for (const StickerPack::Item &i : p.stickers)
        items << QVariant(QStringList{i.id, i.imageUrl, i.emoji});
    return {p.id, p.name, p.author, p.coverUrl, p.vipOnly, p.locked, p.price, p.owned, p.inPanel, items};
}

// Looks a member up by the name used in the parse_data() rows. An unknown name gives an invalid
// QVariant, which equals none of the expected values, so a misspelt row fails instead of passing.
// A row for a further field needs a branch here first.
QVariant field(const StickerPack &p, const QString &name)
{
    if (name == "id")
        return p.id;
    if (name == "name")
        return p.name;
    if (name == "author")
        return p.author;
    if (name == "coverUrl")
        return p.coverUrl;
    if (name == "inPanel")
        return p.inPanel;
    if (name == "price")
        return p.price;
    if (name == "locked")
        return p.locked;
    return {};
}

// Reduces stickers to their ids in order, so one comparison checks the selection, the order and
// the limit together.
QStringList ids(const QList<EmojiSuggest::Sticker> &list)
{
    QStringList out;
    for (const auto &s : list)
        out << s.id;
    return out;
}

} // namespace

// Runs the suggestion strip in two ways: offline() fills its cache by hand so that search, layout
// and painting need no pack request, while loaded() and the tests of the service section let it
// fetch the packs. All tests share one service and one host window; init() resets the service
// before each of them, and each test makes its own strip.
class SuggestTest : public QObject {
    Q_OBJECT

    TestService service;
    // Working directory for building the GIF; it is removed with its contents when the test object
    // goes.
    QTemporaryDir work;
    // Parent of most strips. A child widget counts as visible only while its parent is shown, so
    // the isVisible() checks depend on initTestCase() showing this one.
    QWidget host;
    // Empty until initTestCase() has stored the GIF. stickerPacks() copies it into the item
    // "anim", so it has to be set before the first seeding.
    QString animatedUrl;

    // The sticker packs of the fixture: two usable packs in the panel, one
    // locked, one outside the panel; 10 thumbs in all among the usable ones.
    QJsonArray stickerPacks() const
    {
        using packfix::item;
        using packfix::pack;
        const QString u = QStringLiteral("/media/s-%1.png");
        // Three thumbs, a3 being the toned one, then a grin, a wave and an item without a tag. The
        // untagged a6 must never be suggested, because an empty tag matches nothing.
        QJsonArray first{item("a1", u.arg("a1"), kThumb), item("a2", u.arg("a2"), kGrin),
            item("a3", u.arg("a3"), kThumbTone), item("a4", u.arg("a4"), kWave), item("a5", u.arg("a5"), kThumb),
            item("a6", u.arg("a6"), QString())};
        // The locked pack and the one outside the panel repeat the thumb and grin tags, so a
        // filter that let either through would put l1, l2, o1 or o2 into the results.
        QJsonArray locked{item("l1", u.arg("l1"), kThumb), item("l2", u.arg("l2"), kGrin)};
        QJsonArray outside{item("o1", u.arg("o1"), kThumb), item("o2", u.arg("o2"), kGrin)};
        QJsonArray second;
        // Seven more thumbs bring the usable ones to 3 + 7 = 10, two over the limit of 8. The
        // expected list therefore stops at b5, and b6 and b7 are cut off.
        for (int i = 1; i <= 7; ++i)
            second.append(item(QStringLiteral("b%1").arg(i), u.arg(QStringLiteral("b%1").arg(i)), kThumb));
        second.append(item("b8", u.arg("b8"), kGrin));
        // Tagged with the first and the last emoji the word finds.
        const QStringList fruit = emoji::find(kWord, 0);
        // The item with the last emoji stands first, so the expected result f-last, f-first proves
        // that pack order decides and not search order. Index 14 also lies past the 12 emoji
        // shown. value() would give an empty tag if the search found fewer than 15, which is why
        // initTestCase() checks that count before seeding.
        QJsonArray third{item("f-last", u.arg("f-last"), fruit.value(14)), item("f-first", u.arg("f-first"), fruit.value(0)),
            item("anim", animatedUrl, QStringLiteral("🎉"))};
        // The array order is the order of the suggestions. The two unusable packs sit between
        // usable ones, so skipping them must not end the walk through the list.
        return {pack("p-first", "Первый", first), pack("p-locked", "Закрытый", locked, {{"locked", true}}),
            pack("p-outside", "Чужой", outside, {{"inPanel", false}}), pack("p-second", "Второй", second),
            pack("p-fruit", "Фрукты", third)};
    }

    // Stores the packs under the account and then under "stickers", the list that a request with
    // emoji=false is expected to return.
    void seedPacks()
    {
        service.seed(QJsonObject{{QStringLiteral("stickerPacks"),
            QJsonObject{{kMe, QJsonObject{{QStringLiteral("stickers"), stickerPacks()}}}}}});
    }

    // Counts the pack requests in the service's log. init() clears that log, so the number covers
    // the current test or data row alone.
    int packRequests() const { return int(service.requests("GET", QStringLiteral("/api/stickers")).size()); }

    // A strip whose cache is filled and fresh, so that no request goes out.
    std::unique_ptr<EmojiSuggest> offline()
    {
        // The valid, recent loadedAt is what marks the cache as fresh; with packs alone, the first
        // whole-message query would go to the service. An anchor at y 380 and a limit of 400 fit
        // the 600 by 420 host.
        auto strip = std::make_unique<EmojiSuggest>(&host);
        strip->packs = StickerPack::parseList(stickerPacks(), false);
        strip->loadedAt = QDateTime::currentDateTimeUtc();
        strip->place(QPoint(20, 380), 400);
        return strip;
    }

    // Fills the cache by a real request, started by a whole-message query. It counts as one in
    // packRequests(), which the callers include in their totals.
    std::unique_ptr<EmojiSuggest> loaded()
    {
        auto strip = std::make_unique<EmojiSuggest>(&host);
        strip->place(QPoint(20, 380), 400);
        strip->setQuery(kThumb, true);
        // On failure QTRY_VERIFY executes a plain return, which does not compile in a function
        // that returns a pointer, hence the lambda. A timeout marks the test as failed but leaves
        // only the lambda, so the caller still gets the strip and runs on.
        [&] { QTRY_VERIFY(!strip->loading && strip->loadedAt.isValid()); }();
        return strip;
    }

private slots:
    // The order matters: sign in first, confirm the 15 emoji that stickerPacks() indexes into,
    // store the pictures and the GIF, and seed last, once animatedUrl is known.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        QCOMPARE(emoji::find(kWord, 0).size(), 15);
        const QList<QColor> colours{QColor("#e8594f"), QColor("#f2a93b"), QColor("#4fb06d"), QColor("#3f8ee8"),
            QColor("#9a5fe0")};
        int n = 0;
        // Every still item of stickerPacks() needs its id here, since the paths are built from the
        // same pattern. The colours repeat after five: a1 and a6 (n = 0 and 5) share one, and the
        // id drawn on the picture tells them apart.
        for (const char *id : {"a1", "a2", "a3", "a4", "a5", "a6", "l1", "l2", "o1", "o2", "b1", "b2", "b3", "b4",
                 "b5", "b6", "b7", "b8", "f-last", "f-first"}) {
            packfix::putStill(service, QStringLiteral("/media/s-%1.png").arg(QLatin1String(id)), colours.at(n % colours.size()),
                QString::fromLatin1(id).toUpper());
            ++n;
        }
        // One frame per colour with the same star on each, so that successive frames differ in
        // colour alone.
        QList<QImage> frames;
        for (const QColor &c : colours)
            frames << packfix::drawn(c, QStringLiteral("★"));
        const QByteArray body = packfix::gif(frames, 8, work);
        QVERIFY(!body.isEmpty());
        animatedUrl = QStringLiteral("/media/party.gif");
        service.putFile(animatedUrl, body, "image/gif");
        seedPacks();
        host.resize(600, 420);
        host.show();
    }

    // Runs before every test function and every data row. It removes holds and failures that a
    // test which stopped early may have left, and restarts the request count at zero.
    void init()
    {
        service.clearFaults();
        service.clearLog();
        seedPacks();
    }

    // ---------------------------------------------------------------- packs

    void parse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // A missing inPanel means true, while one that is present but not a boolean means false.
        // The text "true" therefore takes a pack out of the panel.
        QTest::newRow("inPanel missing") << QByteArray("{}") << "inPanel" << QVariant(true);
        QTest::newRow("inPanel false") << QByteArray(R"({"inPanel": false})") << "inPanel" << QVariant(false);
        QTest::newRow("inPanel text") << QByteArray(R"({"inPanel": "true"})") << "inPanel" << QVariant(false);
        // The service may send the word "null" as text. For author and coverUrl it counts as no
        // value, but a pack may really be called that, so the name keeps it.
        QTest::newRow("author null") << QByteArray(R"({"author": "null"})") << "author" << QVariant(QString());
        QTest::newRow("cover null") << QByteArray(R"({"coverUrl": "null"})") << "coverUrl" << QVariant(QString());
        QTest::newRow("name null stays") << QByteArray(R"({"name": "null"})") << "name" << QVariant("null");
        // Only the whole word counts as no value; a longer text that begins like it is kept.
        QTest::newRow("author kept") << QByteArray(R"({"author": "Nullа"})") << "author" << QVariant("Nullа");
        // A value of the wrong type is dropped, not converted: the number 42 gives an empty id,
        // and the text "15" below gives a price of 0.
        QTest::newRow("numeric id") << QByteArray(R"({"id": 42})") << "id" << QVariant(QString());
        QTest::newRow("price number") << QByteArray(R"({"price": 15})") << "price" << QVariant(15);
        QTest::newRow("price text") << QByteArray(R"({"price": "15"})") << "price" << QVariant(0);
        // A price has to be a whole number that fits an int. 12.5 is not rounded to 12, and 1e12
        // exceeds the range of about 2.1e9, so both give 0.
        QTest::newRow("price fraction") << QByteArray(R"({"price": 12.5})") << "price" << QVariant(0);
        QTest::newRow("price too big") << QByteArray(R"({"price": 1e12})") << "price" << QVariant(0);
        QTest::newRow("locked text") << QByteArray(R"({"locked": "yes"})") << "locked" << QVariant(false);
    }

    void parse()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        // The leading :: is needed because the fetched column named field hides the function of
        // that name.
        QCOMPARE(::field(StickerPack::parse(QJsonDocument::fromJson(json).object(), false), field), expected);
    }

    void parseItemsAndLists()
    {
        const QJsonObject full = object(R"({"id": "p1", "name": "Коты", "author": "Вера", "coverUrl": "/c.png",
            "vipOnly": true, "locked": true, "price": 50, "owned": true, "inPanel": false,
            "stickers": [{"id": "s1", "imageUrl": "/1.png", "emoji": "🐱"}, 7, {"id": 3, "emoji": "😺"}, []]})");
        // The second argument does not come from the JSON. It only sets isEmoji, so two parses of
        // one object must agree in everything fieldsBut() lists.
        const StickerPack sticker = StickerPack::parse(full, false);
        const StickerPack custom = StickerPack::parse(full, true);
        QVERIFY(!sticker.isEmoji && custom.isEmoji);
        QCOMPARE(fieldsBut(sticker), fieldsBut(custom));
        // Elements that are not objects keep their place as empty items.
        QCOMPARE(sticker.stickers.size(), 4);
        QCOMPARE(sticker.stickers.at(0).emoji, QStringLiteral("🐱"));
        // Positions 1 and 3 hold the number 7 and an empty array.
        for (int i : {1, 3})
            QVERIFY(sticker.stickers.at(i).id.isEmpty() && sticker.stickers.at(i).imageUrl.isEmpty()
                && sticker.stickers.at(i).emoji.isEmpty());
        // Only the numeric id is lost; the emoji of the same item survives, so one bad field does
        // not discard the item.
        QVERIFY(sticker.stickers.at(2).id.isEmpty());
        QCOMPARE(sticker.stickers.at(2).emoji, QStringLiteral("😺"));

        // A list keeps the array's order; a non-object element is an empty pack.
        const QList<StickerPack> list = StickerPack::parseList(
            QJsonDocument::fromJson(R"([{"id": "x"}, "y", {"id": "z"}])").array(), true);
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).id, QStringLiteral("x"));
        // The text "y" yields the same defaults as an empty object, inPanel true among them, and
        // still takes isEmoji from the argument.
        QVERIFY(list.at(1).id.isEmpty() && list.at(1).inPanel && list.at(1).isEmoji);
        QCOMPARE(list.at(2).id, QStringLiteral("z"));
        // A single pack object in place of an array gives an empty list, not a list of one.
        QVERIFY(StickerPack::parseList(QJsonValue(full), false).isEmpty());
    }

    void tagMatches_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<bool>("expected");
        // Tones are ignored on both sides: a toned tag finds the plain emoji, and the next row
        // checks the reverse.
        QTest::newRow("toned tag, plain list") << kThumbTone << QStringList{kThumb} << true;
        QTest::newRow("plain tag, toned list") << kThumb << QStringList{kThumbTone} << true;
        QTest::newRow("toned wave") << QStringLiteral("👋🏻") << QStringList{kWave} << true;
        // The family is a joined sequence of man, woman and girl, and a tag matches when it is one
        // of the parts. One matching entry is enough; the grin before it does not matter.
        QTest::newRow("woman in a family") << QStringLiteral("👩") << QStringList{kGrin, QStringLiteral("👨‍👩‍👧")}
                                           << true;
        // U+FE0F only asks for the coloured form of a character, so the heart matches with it or
        // without it.
        QTest::newRow("heart with and without FE0F")
            << QStringLiteral("❤") << QStringList{QStringLiteral("❤️")} << true;
        QTest::newRow("other emoji") << kThumb << QStringList{kWave, kGrin} << false;
        QTest::newRow("man is not woman") << QStringLiteral("👨") << QStringList{QStringLiteral("👩")} << false;
        QTest::newRow("empty tag") << QString() << QStringList{kThumb} << false;
        // An empty tag must not match even an empty entry, or untagged stickers could be suggested
        // by accident.
        QTest::newRow("empty tag, empty entry") << QString() << QStringList{QString()} << false;
        QTest::newRow("empty list") << kThumb << QStringList{} << false;
    }

    void tagMatches()
    {
        QFETCH(QString, tag);
        QFETCH(QStringList, list);
        QFETCH(bool, expected);
        QCOMPARE(stickers::tagMatches(tag, list), expected);
    }

    // ---------------------------------------------------------------- rebuild

    void rebuild_data()
    {
        // The column whole says whether the text is the entire message; stickers are offered only
        // then. emojiCount is 0 for a text that is itself an emoji, since the strip then offers
        // stickers alone.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("emojiCount");
        QTest::addColumn<QStringList>("expected");
        // Only unlocked packs in the panel, in pack and item order, 8 at most;
        // the toned thumb counts for the plain one.
        QTest::newRow("single emoji")
            << kThumb << true << 0 << QStringList{"a1", "a3", "a5", "b1", "b2", "b3", "b4", "b5"};
        // Blanks around the emoji do not matter. The grin is also on l2 and o2, which stay out
        // with their packs.
        QTest::newRow("single emoji, padded") << QStringLiteral(" 😀 ") << true << 0 << QStringList{"a2", "b8"};
        QTest::newRow("toned single emoji") << kThumbTone << true << 0
                                            << QStringList{"a1", "a3", "a5", "b1", "b2", "b3", "b4", "b5"};
        // Stickers tagged with any of the 15 emoji, also those past the 12 shown.
        QTest::newRow("word, whole message") << kWord << true << 12 << QStringList{"f-last", "f-first"};
        // The same word with whole set to false keeps its 12 emoji and loses both stickers.
        QTest::newRow("word after other text") << kWord << false << 12 << QStringList{};
        QTest::newRow("single emoji not whole") << kThumb << false << 0 << QStringList{};
        QTest::newRow("nothing found") << QStringLiteral("щщщщ") << true << 0 << QStringList{};
        QTest::newRow("empty") << QString() << true << 0 << QStringList{};
    }

    void rebuild()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(int, emojiCount);
        QFETCH(QStringList, expected);
        auto strip = offline();
        strip->setQuery(text, whole);
        QCOMPARE(strip->emoji.size(), emojiCount);
        if (emojiCount > 0)
            QCOMPARE(strip->emoji, emoji::find(text, 0).mid(0, emojiCount));
        QCOMPARE(ids(strip->stickers), expected);
        // The strip hides itself when it has neither emoji nor stickers, so an empty result must
        // leave no empty card over the composer.
        QCOMPARE(strip->isVisible(), emojiCount > 0 || !expected.isEmpty());
        QCOMPARE(packRequests(), 0);
    }

    // Typing, deleting and retyping a word, and phrases with blanks: each
    // step suggests exactly what the emoji search finds for it, whatever
    // was asked before (a word that found nothing, growing or not).
    void emojiFollowTheWordAsTyped()
    {
        // One strip serves all the steps, so anything it remembers from an earlier query can
        // affect the next. A fresh strip per step would hide such faults.
        auto strip = offline();
        const QStringList steps{QStringLiteral("жж"), QStringLiteral("жжж"), QStringLiteral("жжжд"),
            QStringLiteral("дом"), QStringLiteral("дома"), QStringLiteral("домаш"), QStringLiteral("дом"),
            QStringLiteral("до"), QStringLiteral("сердц"), QStringLiteral("сердце"), QStringLiteral("сердцеж"),
            QStringLiteral("сердцежж"), QStringLiteral("сердце"), QStringLiteral("сердце ж"),
            QStringLiteral("сердце жёл"), QStringLiteral("ёлк"), QStringLiteral("елка"), QStringLiteral("ЁЛКА")};
        for (const QString &q : steps) {
            strip->setQuery(q, false);
            // The expected list comes from the search itself, so it follows changes to the
            // keywords. The query is the failure message and names the step that went wrong.
            QVERIFY2(strip->emoji == emoji::find(q, 0).mid(0, EmojiSuggest::kMaxEmoji), qPrintable(q));
            QCOMPARE(strip->isVisible(), !strip->emoji.isEmpty());
        }
    }

    void dismissLastsWhileTheQueryStays()
    {
        auto strip = offline();
        const QString word = QStringLiteral("дом");
        const QString longer = QStringLiteral("дома");
        const QStringList wordFound = emoji::find(word, 0);
        const QStringList longerFound = emoji::find(longer, 0);
        // The two words must differ within their first 12 results; otherwise the later comparisons
        // could not tell a new list from a stale one.
        QVERIFY(!longerFound.isEmpty() && wordFound.mid(0, 12) != longerFound.mid(0, 12));
        strip->setQuery(word, true);
        QVERIFY(strip->isVisible());
        strip->dismiss();
        QVERIFY(!strip->isVisible());
        // Asking again for the dismissed query must neither show the strip nor fill its lists.
        strip->setQuery(word, true);
        QVERIFY(!strip->isVisible());
        QVERIFY(strip->emoji.isEmpty() && strip->stickers.isEmpty());
        // One more letter: the new word suggests.
        strip->setQuery(longer, true);
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->emoji, longerFound.mid(0, EmojiSuggest::kMaxEmoji));
        // Deleting it again brings the old word back.
        strip->setQuery(word, true);
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->emoji, wordFound.mid(0, EmojiSuggest::kMaxEmoji));
        // An empty query in between also forgets a dismissal.
        strip->dismiss();
        strip->setQuery(QString(), false);
        QVERIFY(!strip->isVisible());
        strip->setQuery(word, true);
        QVERIFY(strip->isVisible());
    }

    // ---------------------------------------------------------------- geometry

    void geometry_data()
    {
        QTest::addColumn<int>("emojiCount");
        QTest::addColumn<int>("stickerCount");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("probe");      // a sticker whose cell is checked
        QTest::addColumn<QRectF>("probeRect");
        QTest::newRow("3 emoji") << 3 << 0 << 400 << QSize(126, 50) << -1 << QRectF();
        // The 12 emoji need 6 + 12 * 38 + 6 = 468 and are cut to the limit of 400. A row holds
        // (400 - 12) / 72 = 5 stickers, so 8 take two rows and the height is 6 + 38 + 2 * 72 + 6 =
        // 194. Sticker 6 is second in the second row: x = 6 + 72 = 78, y = 6 + 38 + 72 = 116.
        QTest::newRow("12 emoji, 8 stickers") << 12 << 8 << 400 << QSize(400, 194) << 6 << QRectF(78, 116, 72, 72);
        // Without emoji their row takes no height, so the stickers start at y 6. The width is that
        // of the full row, 12 + 5 * 72 = 372, not the limit.
        QTest::newRow("8 stickers only") << 0 << 8 << 400 << QSize(372, 156) << 6 << QRectF(78, 78, 72, 72);
        QTest::newRow("3 stickers only") << 0 << 3 << 400 << QSize(228, 84) << 2 << QRectF(150, 6, 72, 72);
        QTest::newRow("narrow: one per row") << 0 << 3 << 100 << QSize(84, 228) << 2 << QRectF(6, 150, 72, 72);
        // The wider part sets the width: two emoji need 12 + 76 = 88, one sticker only 84.
        QTest::newRow("2 emoji, 1 sticker") << 2 << 1 << 400 << QSize(88, 122) << 0 << QRectF(6, 44, 72, 72);
    }

    void geometry()
    {
        QFETCH(int, emojiCount);
        QFETCH(int, stickerCount);
        QFETCH(int, limit);
        QFETCH(QSize, size);
        QFETCH(int, probe);
        QFETCH(QRectF, probeRect);
        EmojiSuggest strip(&host);
        // The lists are filled directly, so the layout is checked for exact counts without search
        // or cache.
        for (int i = 0; i < emojiCount; ++i)
            strip.emoji << kGrin;
        for (int j = 0; j < stickerCount; ++j)
            strip.stickers << EmojiSuggest::Sticker{QString::number(j), QString()};
        const QPoint anchor(30, 300);
        strip.place(anchor, limit);
        QCOMPARE(strip.size(), size);
        QCOMPARE(strip.pos().x(), anchor.x());
        // bottom() of a QRect is its last row inside. A strip 50 high at anchor y 300 covers rows
        // 250 to 299 and so ends just above the anchor, growing upwards with its content.
        QCOMPARE(strip.geometry().bottom(), anchor.y() - 1);
        // Emoji cells do not depend on the limit: cell 11 starts at 6 + 38 * 11 = 424, beyond a
        // strip 400 wide. Rows without emoji check cell 0.
        QCOMPARE(EmojiSuggest::emojiRect(emojiCount - 1 < 0 ? 0 : emojiCount - 1),
            QRectF(6 + 38 * qMax(0, emojiCount - 1), 6, 38, 38));
        if (probe >= 0)
            QCOMPARE(strip.stickerRect(probe), probeRect);
    }

    // ---------------------------------------------------------------- the service

    void twoQuickQueriesAskOnce()
    {
        service.hold("GET", QStringLiteral("/api/stickers"));
        EmojiSuggest strip(&host);
        strip.place(QPoint(20, 380), 400);
        strip.setQuery(kThumb, true);
        // Waiting until the service holds the request makes sure the second query arrives while
        // the first is still under way.
        QTRY_COMPARE(service.held(), 1);
        strip.setQuery(kGrin, true);
        QVERIFY(strip.loading);
        service.clearFaults();
        service.release();
        QTRY_VERIFY(!strip.loading);
        const auto sent = service.requests("GET", QStringLiteral("/api/stickers"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).query, QByteArray("emoji=false"));
        // The reply rebuilt for the later query.
        QCOMPARE(ids(strip.stickers), (QStringList{"a2", "b8"}));
        QVERIFY(strip.isVisible());
    }

    void failedLoadAsksAgain()
    {
        // The last argument limits the failure to one request, so the retry further down succeeds.
        service.fail("GET", QStringLiteral("/api/stickers"), 500, R"({"error":"down"})", 1);
        EmojiSuggest strip(&host);
        strip.place(QPoint(20, 380), 400);
        strip.setQuery(kWord, true);
        QTRY_VERIFY(!strip.loading);
        QCOMPARE(packRequests(), 1);
        // The emoji come from the local search, so a failed request costs only the stickers and
        // the strip still shows.
        QCOMPARE(strip.emoji.size(), 12);
        QVERIFY(strip.stickers.isEmpty());
        // A failure must not mark the cache as loaded, or the next query would wait out the
        // refresh time instead of asking again.
        QVERIFY(!strip.loadedAt.isValid());
        QVERIFY(strip.isVisible());
        // Not a whole message: nothing is asked.
        strip.setQuery(kWord, false);
        QCOMPARE(packRequests(), 1);
        strip.setQuery(kWord, true);
        QTRY_VERIFY(!strip.loading);
        QCOMPARE(packRequests(), 2);
        QCOMPARE(ids(strip.stickers), (QStringList{"f-last", "f-first"}));
    }

    void cacheRefreshedAfter600Seconds()
    {
        auto strip = loaded();
        QCOMPARE(packRequests(), 1);
        // Ageing the timestamp replaces a real wait. At 599 seconds neither query asks, with one
        // second left for them to run; one more second back makes 600, and the next query asks.
        strip->loadedAt = strip->loadedAt.addSecs(-599);
        strip->setQuery(kThumb, true);
        strip->setQuery(kGrin, true);
        QCOMPARE(packRequests(), 1);
        strip->loadedAt = strip->loadedAt.addSecs(-1);
        strip->setQuery(kThumb, true);
        QTRY_VERIFY(!strip->loading);
        QCOMPARE(packRequests(), 2);
        // The refresh must also renew the timestamp, or every later query would ask again.
        QVERIFY(strip->loadedAt.secsTo(QDateTime::currentDateTimeUtc()) < 60);
    }

    void accountSwitchDropsTheReply()
    {
        auto strip = loaded();
        QVERIFY(!strip->packs.isEmpty());
        // The switch itself empties the cache.
        Store::get()->clear();
        QVERIFY(strip->packs.isEmpty());
        QVERIFY(!strip->loadedAt.isValid());

        // A reply asked under the old account arrives after the next switch.
        service.hold("GET", QStringLiteral("/api/stickers"));
        strip->setQuery(kThumb, true);
        QTRY_COMPARE(service.held(), 1);
        // The account changes while the request is under way, so its reply belongs to the old one
        // and must be thrown away.
        Store::get()->clear();
        service.clearFaults();
        service.release();
        // The checks below expect that nothing happened, which cannot be polled for, so the late
        // reply first gets its chance to arrive.
        ServiceLogin::settle();
        QVERIFY(strip->packs.isEmpty());
        QVERIFY(strip->stickers.isEmpty());
        QVERIFY(!strip->loadedAt.isValid());
        // The new account asks for its own.
        strip->setQuery(kThumb, true);
        QTRY_VERIFY(!strip->loading);
        // One request from loaded(), the discarded one and this one.
        QCOMPARE(packRequests(), 3);
        QCOMPARE(strip->stickers.size(), 8);
    }

    // ---------------------------------------------------------------- input and painting

    void clickReportsTheCell()
    {
        auto strip = offline();
        // The query must count as the whole message, or there would be no sticker to click.
        strip->setQuery(kWord, true);
        QSignalSpy emojiSpy(strip.get(), &EmojiSuggest::emojiPicked);
        QSignalSpy stickerSpy(strip.get(), &EmojiSuggest::stickerPicked);
        QTest::mouseClick(strip.get(), Qt::LeftButton, {}, EmojiSuggest::emojiRect(2).center().toPoint());
        QCOMPARE(emojiSpy.size(), 1);
        QCOMPARE(emojiSpy.at(0).at(0).toString(), strip->emoji.at(2));
        QTest::mouseClick(strip.get(), Qt::LeftButton, {}, strip->stickerRect(1).center().toPoint());
        QCOMPARE(stickerSpy.size(), 1);
        QCOMPARE(stickerSpy.at(0).at(0).toString(), QStringLiteral("f-first"));
        // The padding is no cell; the strip stays where it is.
        QTest::mouseClick(strip.get(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(emojiSpy.size() + stickerSpy.size(), 2);
        QVERIFY(strip->isVisible());
    }

    void hoverDrawsThePlate()
    {
        auto strip = offline();
        strip->setQuery(kWord, false);
        const QImage plain = strip->grab().toImage();
        // Between the plate's top edge and the picture.
        const QPoint corner = EmojiSuggest::emojiRect(1).topLeft().toPoint() + QPoint(19, 3);
        QTest::mouseMove(strip.get(), EmojiSuggest::emojiRect(1).center().toPoint());
        // The move arrives through the event loop, hence the wait. Cell 1 has its centre at (63,
        // 25), whole numbers, so rounding to a QPoint loses nothing and the exact comparison
        // holds.
        QTRY_COMPARE(strip->hover, EmojiSuggest::emojiRect(1).center());
        const QImage hovered = strip->grab().toImage();
        QVERIFY(hovered.pixel(corner) != plain.pixel(corner));
        // Other cells stay as they were.
        const QPoint other = EmojiSuggest::emojiRect(4).topLeft().toPoint() + QPoint(19, 3);
        QCOMPARE(hovered.pixel(other), plain.pixel(other));
        // Sent directly, the event is handled before the next line. Hover goes back to (-1, -1),
        // which lies in no cell, and the picture must match the first one exactly.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(strip.get(), &leave);
        QCOMPARE(strip->hover, QPointF(-1, -1));
        QCOMPARE(strip->grab().toImage(), plain);
    }

    void emojiWithoutImageStaysClickable()
    {
        const QString unknown = QStringLiteral("🫨🫨");
        // The test means something only while this pair has no picture, so that is checked first.
        QVERIFY(emoji::image(unknown).isNull());
        EmojiSuggest strip(&host);
        strip.emoji = QStringList{kGrin, unknown};
        strip.place(QPoint(20, 380), 400);
        strip.show();
        const QImage picture = strip.grab().toImage();
        // Two pixels are left out on each side, which leaves the inner 34 by 34 of the cell.
        const QRect inner = EmojiSuggest::emojiRect(1).adjusted(2, 2, -2, -2).toRect();
        // Building a QColor from a pixel drops its alpha and rgb() returns an opaque value, so
        // both sides of the comparison are opaque.
        const QRgb card = Theme::get()->panel.rgb();
        for (int y = inner.top(); y <= inner.bottom(); ++y)
            for (int x = inner.left(); x <= inner.right(); ++x)
                QCOMPARE(QColor(picture.pixel(x, y)).rgb(), card);
        // The known emoji next to it was drawn.
        const QPoint middle = EmojiSuggest::emojiRect(0).center().toPoint();
        QVERIFY(QColor(picture.pixel(middle)).rgb() != card);
        QSignalSpy spy(&strip, &EmojiSuggest::emojiPicked);
        // The click reports the text of the cell, so a missing picture must not make the emoji
        // unreachable.
        QTest::mouseClick(&strip, Qt::LeftButton, {}, EmojiSuggest::emojiRect(1).center().toPoint());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), unknown);
    }

    void animatedStickerMoves()
    {
        EmojiSuggest strip(&host);
        strip.stickers = {EmojiSuggest::Sticker{QStringLiteral("anim"), animatedUrl}};
        strip.place(QPoint(20, 380), 400);
        strip.show();
        // The spy is set up before the first painting, so no early frame change is missed.
        QSignalSpy frames(Images::get(), &Images::frameChanged);
        // Called for its painting, which makes the strip ask for the picture; the image itself is
        // not used.
        strip.grab();
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->frame(animatedUrl).isNull(), 10000);
        QVERIFY(frames.wait(5000));
        const QImage first = strip.grab().toImage();
        QVERIFY(frames.wait(5000));
        const QImage second = strip.grab().toImage();
        QVERIFY(first != second);
        // The star is the same in every frame, so a point 20 pixels below the centre is checked as
        // well, where the change of colour has to show inside the sticker's cell.
        const QPoint middle = strip.stickerRect(0).center().toPoint() + QPoint(0, 20);
        QVERIFY(first.pixel(middle) != second.pixel(middle));
    }

    // ---------------------------------------------------------------- screenshots

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        QWidget page;
        page.resize(460, 320);
        page.setAutoFillBackground(true);
        QPalette pal = page.palette();
        pal.setColor(QPalette::Window, Theme::get()->chatBackground);
        page.setPalette(pal);
        page.show();
        // The left margin is 12, and the limit of 436 used below leaves the same on the right of
        // the page: 460 - 2 * 12.
        const QPoint anchor(12, 300);
        const struct {
            const char *name;
            QString text;
        } cases[] = {{"emoji-only", QStringLiteral("сердце")}, {"stickers-only", kThumb}, {"both", kWord}};
        for (const auto &c : cases) {
            // Each case gets its own strip, destroyed at the end of the round, so the next picture
            // does not show the previous one.
            EmojiSuggest strip(&page);
            strip.packs = StickerPack::parseList(stickerPacks(), false);
            strip.loadedAt = QDateTime::currentDateTimeUtc();
            strip.place(anchor, 436);
            // Only the first case is not a whole message, which keeps stickers out of it. The
            // thumb alone gives stickers without emoji, and the word gives both.
            strip.setQuery(c.text, QString::fromLatin1(c.name) != QLatin1String("emoji-only"));
            QVERIFY(strip.isVisible());
            // Wait for the pictures the strip shows.
            for (const auto &s : std::as_const(strip.stickers))
                QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->frame(s.url).isNull(), 10000);
            QVERIFY(!shot(&page, QStringLiteral("suggest-%1-%2").arg(QLatin1String(c.name), mode)).isEmpty());
        }
    }
};

// The test class is declared in a .cpp file, so the moc code its Q_OBJECT needs has to be included
// here, after the class.
TARV_GUI_TEST_MAIN(SuggestTest)
#include "test_suggest.moc"
