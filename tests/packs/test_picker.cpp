// The emoji, custom-emoji and sticker picker: its catalogue, the sections of
// both tabs, labels, geometry, and presses checked against the test service.
#include <QtTest>

#include "PackFixture.h"
#include "core/Store.h"
#include "look/Emoji.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stickers/EmojiPanel.h"
#include "stickers/PackWindow.h"
#include "stickers/StickerPaint.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>

namespace {

using Section = EmojiPanel::Section;
using Cell = EmojiPanel::Cell;

// The account initTestCase() signs in as, and the key under which seed() files the packs. The two
// must agree, or the lists the panel asks for would not be the ones seeded.
const QString kMe = QStringLiteral("u-me");
// Passed to popup() as the open chat and expected back as "chatId" in the body of a sent sticker.
const QString kChat = QStringLiteral("c-1");

// Builds a flag emoji from a country code by turning each letter into its regional indicator: for
// "NP", 'N' is 13 past 'A' and gives U+1F1F3, 'P' is 15 past and gives U+1F1F5. The code must be
// capital ASCII letters, since nothing here checks it.
QString flag(const char *code)
{
    QString out;
    for (const char *c = code; *c; ++c)
        out += QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F1E6 + (*c - 'A'))}.data(), 1);
    return out;
}

// "t:<title>", "h:<title>" for a heading, "o:<title>" for an offer, with the
// cell count and "+n" for a more cell.
QStringList shape(const QList<Section> &sections)
{
    QStringList out;
    for (const Section &s : sections) {
        // A heading wins over an offer if a section were both. The recent section is written as
        // "recent" whatever its title, so expectations do not depend on that text.
        QString line = s.heading ? QStringLiteral("h:") : s.offer ? QStringLiteral("o:") : QStringLiteral("t:");
        line += s.recent ? QStringLiteral("recent") : s.title;
        if (!s.heading)
            line += QStringLiteral(" %1").arg(s.cells.size());
        // The more cell is looked for only in last place, and the count before it includes that
        // cell. A closed pack of six stickers shows four of them and a more cell, so it reads
        // "t:Шестёрка 5 +2": 4 + 2 = 6.
        if (!s.cells.isEmpty() && s.cells.last().more > 0)
            line += QStringLiteral(" +%1").arg(s.cells.last().more);
        out << line;
    }
    return out;
}

// Gives the first section with that title, or null. The pointer goes into the caller's list, so it
// is good only until that list is rebuilt. Tests ask again after a scroll or a press for this
// reason.
const Section *titled(const QList<Section> &sections, const QString &title)
{
    for (const Section &s : sections) {
        if (s.title == title)
            return &s;
    }
    return nullptr;
}

// Reads through a fresh QSettings each time, so it sees what the panel wrote and not the panel's
// own state. A removed key gives an empty list, which the isEmpty() checks count on.
QStringList stored(const char *key) { return QSettings().value(QLatin1String(key)).toStringList(); }

} // namespace

// Runs real panels against one test service and one host window that live for the whole run, while
// init() resets what a test can leave behind. Tests read and set the panel's members directly, and
// setting one, such as tab, does not lay the panel out again: call layoutAll() or popup()
// afterwards where positions matter.
class PickerTest : public QObject {
    Q_OBJECT

    TestService service;
    // Parent of most panels here. The pack sheets they open become its direct children, which is
    // how sheets() finds them, and they stay until init() deletes them.
    QWidget host;
    int serial = 0;

    // Makes items "<prefix>-1" to "<prefix>-<count>", each with its own numbered picture. Odd
    // items carry the given tag and even ones 😺, so a pack of five has three tagged items: 1, 3
    // and 5. The search test counts on that split.
    QJsonArray items(const QString &prefix, int count, const QString &tag)
    {
        QJsonArray out;
        const QList<QColor> colours{QColor("#e8594f"), QColor("#f2a93b"), QColor("#4fb06d"), QColor("#3f8ee8"),
            QColor("#9a5fe0"), QColor("#e85fa8")};
        for (int i = 1; i <= count; ++i) {
            const QString id = QStringLiteral("%1-%2").arg(prefix).arg(i);
            const QString url = QStringLiteral("/media/%1.png").arg(id);
            // The prefix length shifts the colour so that packs do not all start alike: with "sf",
            // item 1 takes index (1 + 2) % 6 = 3.
            packfix::putStill(service, url, colours.at((i + prefix.size()) % colours.size()), QString::number(i));
            out.append(packfix::item(id, url, i % 2 ? tag : QStringLiteral("😺")));
        }
        return out;
    }

    QJsonObject packsOf()
    {
        using packfix::pack;
        // The sizes sit around one row, five stickers or nine emoji: a pack that just fills it,
        // one with a single item more, and offers both longer and shorter. The order matters as
        // well, because tests name packs by index: here 0 is "s-five", 1 "s-six" and 2 the locked
        // one.
        const QJsonArray stickers{pack("s-five", "Пятёрка", items("sf", 5, "🐱")),
            pack("s-six", "Шестёрка", items("ss", 6, "🐶")),
            pack("s-locked", "Тайник стикеров", items("sl", 3, "🐱"),
                {{"locked", true}, {"vipOnly", true}, {"price", 50}}),
            pack("s-offer", "Чужие котики", items("so", 7, "🐱"), {{"inPanel", false}}),
            pack("s-offer2", "Ещё чужие", items("so2", 3, "🐭"), {{"inPanel", false}})};
        QJsonArray tricky = items("en", 9, "🐱");
        // Index 8 is the ninth and last item, "en-9". Its new URL has a ")" for the reaction token
        // test and a "?", by which waitPictures() knows to skip it.
        tricky.replace(8, packfix::item("en-9", QStringLiteral("/media/en-9.png?v=a)b"), QStringLiteral("😺")));
        // Five packs, like the stickers, because loaded() waits for exactly five in both lists.
        // Index 3 is "e-offer" and 4 "e-offer2", which addPackIsSingleFlight() relies on.
        const QJsonArray emoji{pack("e-nine", "Девятка", tricky), pack("e-ten", "Десятка", items("et", 10, "🐶")),
            pack("e-locked", "Тайник эмодзи", items("el", 4, "🐱"), {{"locked", true}}),
            pack("e-offer", "Предложение", items("eo", 12, "🐭"), {{"inPanel", false}}),
            pack("e-offer2", "Второе предложение", items("eo2", 2, "🐭"), {{"inPanel", false}})};
        return QJsonObject{{QStringLiteral("emoji"), emoji}, {QStringLiteral("stickers"), stickers}};
    }

    // Puts the packs back as packsOf() describes them. Tests that add a pack or seed other data
    // change what the service answers, so init() calls this before each test.
    void seed() { service.seed(QJsonObject{{QStringLiteral("stickerPacks"), QJsonObject{{kMe, packsOf()}}}}); }

    // Counts list requests since the log was last cleared. One loadPacks() makes two, one for each
    // tab's list, so tests expect the count to grow by 2 for each reload.
    int gets() const { return int(service.requests("GET", QStringLiteral("/api/stickers")).size()); }

    // A picker whose two pack lists have arrived.
    std::unique_ptr<EmojiPanel> loaded()
    {
        // The host is the parent, but the unique_ptr decides the lifetime: the panel is deleted at
        // the end of the test and takes itself off the host's list of children.
        auto panel = std::make_unique<EmojiPanel>(&host);
        panel->loadPacks();
        // QTRY_VERIFY returns without a value when it fails, which would not compile in a function
        // that returns a pointer, so it runs inside a lambda. After a failure the caller still
        // gets a panel, though with incomplete lists.
        [&] { QTRY_VERIFY(panel->emojiPacks.size() == 5 && panel->stickerPacks.size() == 5); }();
        return panel;
    }

    // The on-screen centre of a cell of the current tab.
    static QPoint centre(const EmojiPanel &panel, const Cell &cell)
    {
        // Cell rectangles are in content coordinates. The content starts 92 px below the panel's
        // top and moves up by the scroll, so a cell at y 32 with no scroll is drawn from y 124.
        // The result is in the panel's own coordinates, as click() expects.
        return cell.rect.translated(0, 92 - panel.scroll).center().toPoint();
    }

    // The position is in the panel's coordinates and may lie outside it, as pressOutsideHides()
    // needs.
    static void click(EmojiPanel &panel, const QPoint &at) { QTest::mouseClick(&panel, Qt::LeftButton, {}, at); }

    // Scrolls so that the section's top is in view and clicks its cell.
    static void clickCell(EmojiPanel &panel, const QString &title, int index)
    {
        const Section *s = titled(panel.sections(), title);
        // A failure here leaves only this helper. The calling test is marked as failed but runs
        // on, so its later checks may fail as a consequence.
        QVERIFY(s);
        panel.scrollTo(s->y);
        // Looked up again because the first pointer goes into the panel's own list and should not
        // be kept across a call that changes the panel. The cell's position also has to be worked
        // out with the new scroll.
        s = titled(panel.sections(), title);
        click(panel, centre(panel, s->cells.at(index)));
    }

    // Waits for every picture of the current tab. The waits run the event
    // loop, which may rebuild the panel's sections: the walk goes over a
    // copy, never over the panel's own list.
    void waitPictures(EmojiPanel &panel)
    {
        const QList<Section> sections = panel.sections();
        for (const Section &s : sections) {
            for (const Cell &c : s.cells) {
                // Standard emoji have no URL and need no wait. The "?" leaves out "en-9", whose
                // altered URL is not one that items() registered a picture for.
                if (!c.url.isEmpty() && !c.url.contains(u'?'))
                    QTRY_VERIFY2_WITH_TIMEOUT(!Images::get()->image(c.url).isNull(), qPrintable(c.url), 10000);
            }
        }
    }

private slots:
    void initTestCase()
    {
        // The login lasts for the whole run. If it fails, QVERIFY leaves initTestCase() and Qt
        // Test runs none of the tests.
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        seed();
        // A height of 700 gives popups 480 px high, as the "700" row of popupSize() shows. A popup
        // anchored at y 600 therefore fits above its anchor.
        host.resize(800, 700);
        host.show();
    }

    void init()
    {
        // Drops holds and failures a test may have left when it stopped half way, which would
        // otherwise stall the next one's requests. With the log cleared too, request counts start
        // from zero.
        service.clearFaults();
        service.clearLog();
        seed();
        QSettings settings;
        // A panel reads these keys when it is constructed, so they have to be gone before the test
        // creates one. A test that wants stored entries writes them first and builds its panel
        // after that.
        for (const char *key : {EmojiPanel::kRecentEmojiKey, EmojiPanel::kRecentStickerKey, EmojiPanel::kOpenPacksKey})
            settings.remove(QLatin1String(key));
        // Set by lockLabels(), where a non-empty value stands for an account with VIP.
        Store::get()->profile.vipRingColors.clear();
        // The host outlives the tests, so a sheet left open would be counted by the next test's
        // sheets().size(). The list is a copy, so deleting the children does not disturb the walk.
        qDeleteAll(sheets());
    }

    // The pack sheets opened over the host, oldest first.
    QList<PackWindow *> sheets() const
    {
        // Qt Test runs only private slots that return void and take no arguments, so this helper
        // is not taken for a test although it stands among them. Only direct children are
        // searched, which keeps out anything nested in a sheet.
        return host.findChildren<PackWindow *>(QString(), Qt::FindDirectChildrenOnly);
    }

    // ---------------------------------------------------------------- catalogue

    // A sticker is drawn from a copy scaled smoothly to the size shown: a
    // fine pattern comes out averaged, not in stair steps.
    void stickerScaledSmoothly()
    {
        // A checkerboard of single pixels shrunk from 320 to 64 makes each output pixel stand for
        // a 5 by 5 block with 13 pixels of one colour and 12 of the other. Their averages are
        // about 133 and 122, while picking one source pixel would give 0 or 255.
        QImage sticker(320, 320, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < sticker.height(); ++y)
            for (int x = 0; x < sticker.width(); ++x)
                sticker.setPixel(x, y, (x + y) % 2 ? 0xffffffffu : 0xff000000u);
        QImage out(64, 64, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            // The painter lives in its own scope so that it has finished with the image before the
            // pixels are read.
            QPainter p(&out);
            stickers::drawFitted(p, QRectF(0, 0, 64, 64), sticker);
        }
        // The largest distance of any pixel from middle grey. Proper averaging is about 6 off at
        // most, so a limit of 12 leaves room for rounding and filter weights, while an unfiltered
        // pixel would be 127 or 128 off.
        int worst = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                worst = std::max(worst, std::abs(qGray(out.pixel(x, y)) - 128));
        QVERIFY2(worst <= 12, qPrintable(QString::number(worst)));
    }

    void shippedCatalogue()
    {
        QFile file(QStringLiteral(":/emoji.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const QList<Section> catalog = EmojiPanel::parseCatalog(text);
        // For each category in file order: the title, the number of cells, and four samples,
        // namely the first three cells and the last. The samples catch a shifted or cut list that
        // happens to have the right length.
        const struct {
            const char *name;
            int count;
            QStringList ends;
        } expected[] = {
            {"Смайлики и люди", 269, {"😀", "😃", "😄", "👣"}},
            {"Животные и природа", 193, {"🐶", "🐱", "🐭", "🌫️"}},
            {"Еда и напитки", 123, {"🍏", "🍎", "🍐", "🧂"}},
            {"Занятия", 79, {"⚽", "🏀", "🏈", "✨"}},
            {"Путешествия и места", 128, {"🚗", "🚕", "🚙", "🌁"}},
            {"Предметы", 215, {"⌚", "📱", "📲", "🔓"}},
            {"Символы", 279, {"❤️", "🧡", "💛", "🕙"}},
            {"Флаги", 90, {"🏳️", "🏴", "🏁", flag("NP")}},
        };
        QCOMPARE(catalog.size(), 8);
        QSet<QString> seen;
        int listed = 0;
        for (int i = 0; i < 8; ++i) {
            const Section &s = catalog.at(i);
            QCOMPARE(s.title, QString::fromUtf8(expected[i].name));
            QCOMPARE(s.cells.size(), expected[i].count);
            const QStringList got{s.cells.at(0).text, s.cells.at(1).text, s.cells.at(2).text, s.cells.last().text};
            QCOMPARE(got, expected[i].ends);
            for (const Cell &c : s.cells) {
                // Each entry must be an emoji the program knows and may appear once in the whole
                // catalogue, not just once in its category: seen is never cleared between
                // sections.
                QVERIFY2(emoji::known(c.text), qPrintable(c.text));
                QVERIFY2(!seen.contains(c.text), qPrintable(c.text));
                seen.insert(c.text);
                // A pack of -1 marks a cell that belongs to no pack.
                QCOMPARE(c.pack, -1);
            }
            listed += int(s.cells.size());
        }
        // Nothing the file lists was dropped on load.
        int inFile = 0;
        // Counts the entries again without the parser, by the same format: a line starting with
        // "#" is skipped, and the third tab field holds entries separated by spaces. The parser
        // drops unknown entries silently, so only a second count shows a loss. Both should come to
        // 1376.
        for (const QString &line : text.split(u'\n')) {
            const QStringList fields = line.split(u'\t');
            if (!line.startsWith(u'#') && fields.size() >= 3)
                inFile += int(fields.at(2).split(u' ', Qt::SkipEmptyParts).size());
        }
        QCOMPARE(listed, inFile);
        QCOMPARE(text.count(u'\n'), 10); // two comment lines and eight categories
        QCOMPARE(catalog.first().icon, QStringLiteral("😀"));
        QCOMPARE(catalog.at(6).icon, QStringLiteral("❤️"));

        // Six other flags, then the neighbours, the USA and the United Kingdom.
        QStringList flags;
        // Twenty cells are the six flags that are not countries and the fourteen countries
        // compared below.
        for (int i = 0; i < 20; ++i)
            flags << catalog.last().cells.at(i).text;
        const QStringList countries{flag("RU"), flag("BY"), flag("KZ"), flag("UA"), flag("UZ"), flag("KG"),
            flag("TJ"), flag("AM"), flag("AZ"), flag("GE"), flag("MD"), flag("TM"), flag("US"), flag("GB")};
        QCOMPARE(flags.mid(0, 6),
            (QStringList{"🏳️", "🏴", "🏁", "🚩", QStringLiteral("🏳️‍🌈"), QStringLiteral("🏴‍☠️")}));
        QCOMPARE(flags.mid(6), countries);
        // Entries are written as the pack writes them.
        QVERIFY(text.contains(QStringLiteral("❤️")) && text.contains(QStringLiteral("🌶️")));
    }

    void catalogueLoaderRules()
    {
        // Only the third field holds emoji, so 😄 in the fifth is ignored and "Лица" keeps two. In
        // "Звери" the unknown "xyz" and the doubled 🫨🫨 are dropped and two remain. A line with
        // fewer than three fields, or with no known emoji left, gives no section. Spaces around a
        // line do no harm.
        const QString text = QStringLiteral(
            "# comment\n"
            "   # an indented comment\n"
            "\n"
            "😀\tЛица\t😀   😃\t\t😄 \t ignored field\n"
            "🐻\tДва поля\n"
            "🐻\tЗвери\t🐶 xyz 🫨🫨 🐱\n"
            "🍔\tПустая\tabc def\n"
            "🍔\tТоже пустая\t\n"
            "  ⚽\tС пробелами вокруг\t⚽  \n");
        const QList<Section> catalog = EmojiPanel::parseCatalog(text);
        // Three of the nine lines survive: two are comments, one is blank, one has only two fields
        // and two have nothing usable in the third.
        QCOMPARE(shape(catalog), (QStringList{"t:Лица 2", "t:Звери 2", "t:С пробелами вокруг 1"}));
        QCOMPARE(catalog.at(0).cells.at(1).text, QStringLiteral("😃"));
        QCOMPARE(catalog.at(1).icon, QStringLiteral("🐻"));
        QCOMPARE(catalog.at(1).cells.at(1).text, QStringLiteral("🐱"));
        QVERIFY(EmojiPanel::parseCatalog(QString()).isEmpty());
    }

    // ---------------------------------------------------------------- sections

    void recentEntries()
    {
        // An emoji entry is either the plain character or "e|id|url", and a sticker entry is
        // "id|url". Only the first separators split, as a URL may contain "|":
        // "e|c1|/media/x|y|z.png" has id "c1" and URL "/media/x|y|z.png". The empty entry is
        // skipped, so five stored entries give four cells.
        QSettings().setValue(QLatin1String(EmojiPanel::kRecentEmojiKey),
            QStringList{"😀", "", "e|c1|/media/x|y|z.png", "e|en-2|/old.png", "e|el-1|/media/el-1.png"});
        QSettings().setValue(QLatin1String(EmojiPanel::kRecentStickerKey), QStringList{"ss-3|/old|x.png", "gone|/g.png"});
        // Constructed after the settings are written, because the panel builds its first sections
        // from them with no further call.
        EmojiPanel panel(&host);
        // Before any list arrived every entry shows with its stored URL.
        Section recent = panel.emojiSections.first();
        QVERIFY(recent.recent);
        QCOMPARE(recent.icon, QStringLiteral("clock"));
        QCOMPARE(recent.cells.size(), 4);
        QCOMPARE(recent.cells.at(0).text, QStringLiteral("😀"));
        QCOMPARE(recent.cells.at(1).id, QStringLiteral("c1"));
        QCOMPARE(recent.cells.at(1).url, QStringLiteral("/media/x|y|z.png"));
        // No pack is known yet, so the cell has no index into the lists.
        QCOMPARE(recent.cells.at(1).pack, -1);
        QCOMPARE(panel.stickerSections.first().cells.at(0).url, QStringLiteral("/old|x.png"));

        panel.loadPacks();
        QTRY_VERIFY(panel.emojiPacks.size() == 5 && panel.stickerPacks.size() == 5);
        // Then only items of unlocked packs, with the pack's URL.
        recent = panel.emojiSections.first();
        // Of the four, "c1" is in no pack and "el-1" is in a locked one, so 😀 and "en-2" stay. The
        // latter now has the pack's URL instead of the stored "/old.png".
        QCOMPARE(recent.cells.size(), 2);
        QCOMPARE(recent.cells.at(1).id, QStringLiteral("en-2"));
        QCOMPARE(recent.cells.at(1).url, QStringLiteral("/media/en-2.png"));
        QCOMPARE(recent.cells.at(1).pack, 0);
        const Section stickers = panel.stickerSections.first();
        // "gone" is in no pack and disappears. "ss-3" is found in the second sticker pack, hence
        // index 1 below.
        QCOMPARE(stickers.cells.size(), 1);
        QCOMPARE(stickers.cells.at(0).url, QStringLiteral("/media/ss-3.png"));
        QCOMPARE(stickers.cells.at(0).pack, 1);
    }

    void otherTabsRecentWaitsForItsList()
    {
        QSettings().setValue(QLatin1String(EmojiPanel::kRecentEmojiKey), QStringList{"e|en-1|/media/en-1.png"});
        QSettings().setValue(QLatin1String(EmojiPanel::kRecentStickerKey), QStringList{"sf-1|/media/sf-1.png"});
        // Holds both list requests at the service so that the test can let them through one at a
        // time.
        service.hold("GET", QStringLiteral("/api/stickers"));
        EmojiPanel panel(&host);
        panel.loadPacks();
        QTRY_COMPARE(service.held(), 2);
        // Removes the hold for later requests. The two already held stay held until they are
        // released.
        service.clearFaults();
        QVERIFY(service.releaseLast(QStringLiteral("/api/stickers")));
        QTRY_VERIFY(panel.packsLoaded);
        // Whichever list came first, the other tab's recent images wait for their own.
        const bool emojiFirst = !panel.emojiPacks.isEmpty();
        // The list that came finds its stored item and shows it. The other tab shows nothing,
        // although before any answer it would have shown its entry with the stored URL: once one
        // list has arrived, unresolved images are hidden.
        QCOMPARE(panel.emojiSections.first().cells.size(), emojiFirst ? 1 : 0);
        QCOMPARE(panel.stickerSections.first().cells.size(), emojiFirst ? 0 : 1);
        service.release();
        QTRY_VERIFY(!panel.emojiPacks.isEmpty() && !panel.stickerPacks.isEmpty());
        QCOMPARE(panel.emojiSections.first().cells.size(), 1);
        QCOMPARE(panel.stickerSections.first().cells.size(), 1);
    }

    void recentCaps_data()
    {
        // Both caps are three full rows: 27 is 3 × 9 emoji and 15 is 3 × 5 stickers.
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("cap");
        QTest::newRow("emoji") << 0 << 27;
        QTest::newRow("stickers") << 1 << 15;
    }

    void recentCaps()
    {
        QFETCH(int, tab);
        QFETCH(int, cap);
        EmojiPanel panel(&host);
        // Decides which of the two stored lists remember() writes to.
        panel.tab = tab;
        // On the emoji tab odd numbers are standard emoji and even ones custom. The id and the URL
        // are filled in for both, which checks that a cell with text is stored as its text alone.
        // The URL has a "|" to show it is stored unchanged.
        auto cellOf = [tab](int i) {
            Cell c;
            if (tab == 0 && i % 2)
                c.text = QString::fromUcs4(std::array<char32_t, 1>{char32_t(0x1F600 + i)}.data(), 1);
            c.id = QStringLiteral("id%1").arg(i);
            c.url = QStringLiteral("/u|%1.png").arg(i);
            return c;
        };
        // The stored form expected for a cell: 1 on the emoji tab is U+1F601 itself, 2 is
        // "e|id2|/u|2.png", and on the sticker tab 2 is "id2|/u|2.png".
        auto entryOf = [&](int i) {
            const Cell c = cellOf(i);
            if (tab == 1)
                return c.id + u'|' + c.url;
            return c.text.isEmpty() ? QStringLiteral("e|") + c.id + u'|' + c.url : c.text;
        };
        const char *key = tab == 0 ? EmojiPanel::kRecentEmojiKey : EmojiPanel::kRecentStickerKey;
        // Remembering 0, 1 and 0 again moves 0 to the front instead of storing it twice.
        panel.remember(cellOf(0));
        panel.remember(cellOf(1));
        panel.remember(cellOf(0));
        QCOMPARE(stored(key), (QStringList{entryOf(0), entryOf(1)}));
        // Starts at 1, which is already stored and only moves ahead of 0. The rest are new, so the
        // last one would make cap + 1 entries and pushes out 0, by then the oldest.
        for (int i = 1; i <= cap; ++i)
            panel.remember(cellOf(i));
        const QStringList list = stored(key);
        QCOMPARE(list.size(), cap);
        QCOMPARE(list.first(), entryOf(cap));
        QCOMPARE(list.last(), entryOf(1)); // the oldest, 0, went out
        QVERIFY(!list.contains(entryOf(0)));
    }

    void packSections()
    {
        auto panel = loaded();
        // The order is recent, own packs with the locked one among them, then a heading and the
        // offers. An offer is cut to one row with no more cell: seven stickers show as five, with
        // no "+n".
        QCOMPARE(shape(panel->stickerSections),
            (QStringList{"t:recent 0", "t:Пятёрка 5", "t:Шестёрка 5 +2", "t:Тайник стикеров 3", "h:Ещё наборы",
                "o:Чужие котики 5", "o:Ещё чужие 3"}));
        const QStringList emojiShape = shape(panel->emojiSections);
        // One recent section, eight catalogue categories, then three own packs, the heading and
        // two offers. The packs therefore begin at index 9.
        QCOMPARE(emojiShape.size(), 1 + 8 + 6);
        QCOMPARE(emojiShape.mid(9), (QStringList{"t:Девятка 9", "t:Десятка 9 +2", "t:Тайник эмодзи 4",
                                        "h:Ещё наборы", "o:Предложение 9", "o:Второе предложение 2"}));
        // A pack can be opened only if it has more than one row: five stickers or nine emoji just
        // fit, six and ten do not. The bar icon is the picture of the pack's first item.
        const Section *five = titled(panel->stickerSections, "Пятёрка");
        QVERIFY(!five->expandable);
        QCOMPARE(five->iconUrl, QStringLiteral("/media/sf-1.png"));
        QVERIFY(titled(panel->stickerSections, "Шестёрка")->expandable);
        QVERIFY(!titled(panel->emojiSections, "Девятка")->expandable);
        QVERIFY(titled(panel->emojiSections, "Десятка")->expandable);
        const Section *locked = titled(panel->stickerSections, "Тайник стикеров");
        QVERIFY(locked->cells.first().locked);
        QCOMPARE(locked->cells.first().pack, 2);
        const Section *offer = titled(panel->stickerSections, "Чужие котики");
        QVERIFY(offer->iconUrl.isEmpty() && !offer->expandable);

        // Opening a pack shows all of it and is kept in the settings.
        panel->tab = 1;
        // The index counts within the current tab, so with tab 1 this is "s-six". With tab 0 it
        // would be "e-ten".
        panel->togglePack(1);
        QCOMPARE(stored(EmojiPanel::kOpenPacksKey), QStringList{"s-six"});
        QCOMPARE(shape(panel->stickerSections).at(2), QStringLiteral("t:Шестёрка 6"));
        // A second panel knows the pack is open from the settings alone.
        EmojiPanel again(&host);
        QVERIFY(again.openPacks.contains(QStringLiteral("s-six")));
        panel->togglePack(1);
        QVERIFY(stored(EmojiPanel::kOpenPacksKey).isEmpty());
        QCOMPARE(shape(panel->stickerSections).at(2), QStringLiteral("t:Шестёрка 5 +2"));
        panel->togglePack(99); // no pack: nothing
        QVERIFY(stored(EmojiPanel::kOpenPacksKey).isEmpty());

        // No offers in reaction mode.
        panel->popupReaction(QPoint(0, 0));
        QVERIFY(!titled(panel->emojiSections, "Ещё наборы"));
        QVERIFY(!titled(panel->emojiSections, "Предложение"));
        QVERIFY(titled(panel->emojiSections, "Девятка"));
    }

    void searchByNameAndTag()
    {
        auto panel = loaded();
        // The word must find no standard emoji, otherwise an untitled emoji section would come
        // first and the exact shapes below would not hold.
        QVERIFY(emoji::find(QStringLiteral("тайник"), 0).isEmpty());
        panel->search->setText(QStringLiteral("  ТАЙНИК "));
        // Spaces around the text are cut but its case is kept. The match itself ignores case.
        QCOMPARE(panel->query, QStringLiteral("ТАЙНИК"));
        // Every item of the pack whose name matches, locked or not.
        QCOMPARE(shape(panel->stickerSections), QStringList{"t:Тайник стикеров 3"});
        QCOMPARE(shape(panel->emojiSections), QStringList{"t:Тайник эмодзи 4"});
        // Search results have no section bar.
        QVERIFY(panel->barSections().isEmpty());
        QVERIFY(emoji::find(QStringLiteral("чужие"), 0).isEmpty());
        panel->search->setText(QStringLiteral("чужие"));
        // A match by name shows the whole pack, even an offer: seven items here, against five in
        // the ordinary view.
        QCOMPARE(shape(panel->stickerSections), (QStringList{"t:Чужие котики 7", "t:Ещё чужие 3"}));
        // By keyword: the emoji first, then items tagged with what it found.
        panel->search->setText(QStringLiteral("кошка"));
        const QStringList found = emoji::find(QStringLiteral("кошка"), 0);
        QVERIFY(found.contains(QStringLiteral("🐱")));
        const Section &first = panel->emojiSections.first();
        // The standard emoji found come first, in a section without a title.
        QVERIFY(first.title.isEmpty());
        QCOMPARE(first.cells.size(), found.size());
        const Section *five = titled(panel->stickerSections, "Пятёрка");
        QVERIFY(five);
        // The even items carry 😺, which this word does not find. If it did, the pack would show
        // all five and "Шестёрка", tagged 🐶 and 😺, would appear too.
        QCOMPARE(five->cells.size(), 3); // items 1, 3 and 5 carry the cat
        QVERIFY(titled(panel->stickerSections, "Чужие котики"));
        QVERIFY(!titled(panel->stickerSections, "Шестёрка"));
    }

    void lockLabels_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<bool>("offer");
        QTest::addColumn<QString>("label");
        // The price is shown only if it is above zero and the user can pay it: a VIP-only pack
        // shows it to VIP accounts alone. Every other locked pack reads "🔒 VIP". A lock also goes
        // before the offer label, so a locked offer shows its price and not "Добавить".
        QTest::newRow("locked, no price") << R"({"locked": true, "price": 0})" << true << false << "🔒 VIP";
        QTest::newRow("VIP-only 50, no VIP") << R"({"locked": true, "vipOnly": true, "price": 50})" << false << false
                                            << "🔒 VIP";
        QTest::newRow("VIP-only 50, VIP") << R"({"locked": true, "vipOnly": true, "price": 50})" << true << false
                                         << "🔒 50 🪙";
        QTest::newRow("for sale 50") << R"({"locked": true, "price": 50})" << false << false << "🔒 50 🪙";
        QTest::newRow("negative price") << R"({"locked": true, "price": -5})" << true << false << "🔒 VIP";
        QTest::newRow("offer") << R"({"inPanel": false})" << false << true << "Добавить";
        QTest::newRow("locked offer") << R"({"inPanel": false, "locked": true, "price": 7})" << false << true
                                      << "🔒 7 🪙";
        QTest::newRow("own pack") << "{}" << false << false << "⋯";
    }

    void lockLabels()
    {
        QFETCH(QString, extra);
        QFETCH(bool, vip);
        QFETCH(bool, offer);
        QFETCH(QString, label);
        EmojiPanel panel(&host);
        panel.tab = 1;
        QJsonObject o = QJsonDocument::fromJson(extra.toUtf8()).object();
        // The id gives busyPack something to match further down.
        o.insert("id", "p");
        panel.stickerPacks = {StickerPack::parse(o, false)};
        Store::get()->profile.vipRingColors = vip ? QStringLiteral("default") : QString();
        Section s;
        s.title = QStringLiteral("Набор");
        // An index into the current tab's list, which is why tab is set to 1 and the only pack put
        // into stickerPacks.
        s.pack = 0;
        s.offer = offer;
        QCOMPARE(panel.headerLabel(s), label);
        // While the pack is being added its label is "…", whatever the lock, price or offer.
        panel.busyPack = QStringLiteral("p");
        QCOMPARE(panel.headerLabel(s), QStringLiteral("…"));
        // The list has one pack, so index 1 is past its end and the label is empty.
        s.pack = 1;
        QVERIFY(panel.headerLabel(s).isEmpty());
    }

    // ---------------------------------------------------------------- geometry

    void popupSize_data()
    {
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<int>("height");
        QTest::newRow("700") << 700 << 480;
        QTest::newRow("500") << 500 << 360;
        QTest::newRow("900") << 900 << 560;
    }

    void popupSize()
    {
        QFETCH(int, windowHeight);
        QFETCH(int, height);
        QWidget window;
        window.resize(800, windowHeight);
        // The panel's parent is a bare inner widget that is never resized. The expected heights
        // follow the window, so the panel must measure that and not its direct parent.
        auto *inner = new QWidget(&window);
        EmojiPanel panel(inner);
        const QPoint anchor(300, windowHeight - 40);
        panel.popup(anchor, kChat);
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.size(), QSize(376, height));
        // The popup opens upwards with its lower left corner at the anchor: in a window of 700 the
        // anchor is at y 660 and the top at 660 - 480 = 180.
        QCOMPARE(panel.pos(), QPoint(300, anchor.y() - height));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1.
        QCOMPARE(panel.geometry().bottom() + 1, anchor.y());
        // A margin of 12 px on both sides leaves 352 px for the field.
        QCOMPARE(panel.search->geometry(), QRect(12, 52, 376 - 24, 34));
        panel.hide();
    }

    void layoutAndBar()
    {
        auto panel = loaded();
        panel->resize(376, 480);
        panel->tab = 0;
        panel->layoutAll();
        // A reference to the panel's own list, so the positions read below are those of the latest
        // layout.
        const QList<Section> &s = panel->emojiSections;
        // The empty recent section takes no room; the first category has a header.
        const double c = 356.0 / 9;
        // The width of 376 less two margins of 10 leaves 356, and nine columns of that are about
        // 39.56 px each.
        QCOMPARE(qRound(c * 100), 3956);
        QCOMPARE(s.at(0).y, 0.0);
        QCOMPARE(s.at(1).y, 0.0);
        // Cells begin below the section's header of 32 px. Index 10 in the next check is the
        // second column of the second row.
        QCOMPARE(s.at(1).cells.first().rect, QRectF(10, 32, c, c));
        QCOMPARE(s.at(1).cells.at(10).rect, QRectF(10 + c, 32 + c, c, c));
        // 269 emoji at nine to a row take 30 rows, the last one not full, and a gap of 4 px
        // follows each section.
        QVERIFY(qFuzzyCompare(s.at(2).y, 32 + 30 * c + 4));
        const int heading = int(shape(s).indexOf(QStringLiteral("h:Ещё наборы")));
        QVERIFY(qFuzzyCompare(s.at(heading + 1).y, s.at(heading).y + 36));
        // Scrolling is held between the top and the end of the content.
        panel->scrollTo(-50);
        QCOMPARE(panel->scroll, 0.0);
        panel->scrollTo(1e9);
        // The content has 480 - 142 = 338 px to show itself in: 92 above it, and the remaining 50
        // below, where the bar is.
        QCOMPARE(panel->scroll, panel->contentHeight - (480 - 142));

        panel->tab = 1;
        panel->layoutAll();
        // Five columns of 356 px are 71.2 px each.
        QCOMPARE(qRound(panel->stickerSections.at(1).cells.first().rect.width() * 10), 712);

        // The bar: sections with cells, no offers or headings; it follows the scroll.
        panel->tab = 0;
        panel->scroll = 0;
        panel->barScroll = 0;
        panel->layoutAll();
        const QList<int> bar = panel->barSections();
        // Eight categories and the three own packs. The empty recent section is left out, so the
        // bar starts with section 1 and bar item n is section n + 1.
        QCOMPARE(bar.size(), 8 + 3);
        QCOMPARE(bar.first(), 1);
        QCOMPARE(panel->currentSection(), 1);
        panel->scrollTo(s.at(4).y);
        QCOMPARE(panel->currentSection(), 4);
        QCOMPARE(panel->barScroll, 0.0);
        panel->scrollTo(s.at(4).y - 2); // within a pixel of a top still counts for the one before
        QCOMPARE(panel->currentSection(), 3);
        panel->scrollTo(s.at(10).y);
        QCOMPARE(panel->currentSection(), 10);
        const double visible = 376 - 16 - 40;
        // Section 10 is bar item 9. Items are 38 px wide, so it ends at 380, and with 320 px
        // visible the bar moves by 60, just enough to show it whole. Section 4 ended at 152 and
        // needed no move.
        QCOMPARE(panel->barScroll, 38 * 9 + 38 - visible);
        // At the end the last section that starts in view is still the ten-pack.
        panel->scrollTo(1e9);
        // What follows the ten-pack is too short to be scrolled to the top, so the ten-pack stays
        // current and the bar stays where it was.
        QCOMPARE(panel->currentSection(), 10);
        QCOMPARE(panel->barScroll, 38 * 9 + 38 - visible);
        // The wheel over the bar moves only the bar, held to its length.
        auto wheel = [&](const QPointF &at, int delta) {
            // Sends a wheel event with only an angle and no pixel delta, as an ordinary mouse
            // does. A negative angle scrolls forward.
            QWheelEvent e(at, panel->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(panel.get(), &e);
        };
        const double end = panel->scroll;
        wheel(QPointF(100, 480 - 26), -1200);
        // Eleven items take 418 px, so the bar can move by 98 at most and the large turn stops
        // there. The content keeps its scroll.
        QCOMPARE(panel->barScroll, 38 * 11 - visible);
        QCOMPARE(panel->scroll, end);
        wheel(QPointF(100, 480 - 26), 40);
        // The bar moves by half the angle: 40 takes it back 20 px, from 98 to 78.
        QCOMPARE(panel->barScroll, 38 * 11 - visible - 20);
        QVERIFY(!shot(panel.get(), "picker-bar-scrolled").isEmpty()); // fades at both ends
        // Elsewhere it scrolls the content by two thirds of the angle.
        wheel(QPointF(100, 200), 120);
        QCOMPARE(panel->scroll, end - 80);
        panel->scrollTo(0);
        QCOMPARE(panel->barScroll, 0.0);
        // Narrower than its margins: no room for cells, and still it paints.
        panel->resize(16, 300);
        // 16 px is less than the two margins of 10, so the room for cells is negative. Painting
        // must cope with that.
        QCOMPARE(panel->grab().size(), QSize(16, 300));
        panel->resize(376, 480);
        // A press on a bar item scrolls to its section.
        panel->show();
        // Bar item 2 stands for section 3, as the empty recent section has no item.
        click(*panel, panel->barItemRect(2).center().toPoint());
        QCOMPARE(panel->scroll, s.at(3).y);
        panel->hide();
    }

    // ---------------------------------------------------------------- input

    void tabsKeepTheSearch()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        // Inserted one character at a time, as typing does, so the panel searches again on each of
        // them.
        for (const QChar ch : QStringLiteral("котик"))
            panel->search->insert(ch);
        QCOMPARE(panel->query, QStringLiteral("котик"));
        click(*panel, panel->tabRect(1).center().toPoint());
        QCOMPARE(panel->tab, 1);
        QCOMPARE(panel->search->text(), QStringLiteral("котик"));
        QCOMPARE(panel->search->placeholderText(), QStringLiteral("Поиск стикеров"));
        // During a search sections() gives the results for the current tab, and
        // searchSections(true) gives those for stickers.
        QCOMPARE(shape(panel->sections()), shape(panel->searchSections(true)));
        QCOMPARE(titled(panel->sections(), "Чужие котики")->cells.size(), 7);
        click(*panel, panel->tabRect(0).center().toPoint());
        QCOMPARE(panel->search->placeholderText(), QStringLiteral("Поиск"));
        // The next popup starts with an empty field on the tab left open.
        click(*panel, panel->tabRect(1).center().toPoint());
        panel->popup(QPoint(100, 600), kChat);
        QVERIFY(panel->search->text().isEmpty());
        QCOMPARE(panel->tab, 1);
        panel->hide();
    }

    void reactionModeHasOneInertTab()
    {
        auto panel = loaded();
        ServiceLogin::settle();
        // Counted after settle() so that requests from loaded() are not mistaken for new ones.
        const int asked = gets();
        panel->popupReaction(QPoint(40, 40));
        QCOMPARE(gets(), asked); // lists already here: not asked again
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->pos(), QPoint(40, 40));
        // Opened at the screen's corner, it stays whole on the screen.
        const QRect area = panel->screen()->availableGeometry();
        // Only 5 px from the corner, where a panel of this size cannot fit to the right and below.
        // It must be moved back in.
        panel->popupReaction(area.bottomRight() - QPoint(5, 5));
        QVERIFY2(area.contains(panel->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                  .arg(panel->x()).arg(panel->y())
                                                                  .arg(panel->width()).arg(panel->height())));
        panel->popupReaction(QPoint(40, 40));
        const QRectF tab = panel->tabRect(0);
        // In reaction mode there is a single tab, centred across the panel.
        QCOMPARE(tab.center().x(), 376 / 2.0);
        click(*panel, tab.center().toPoint());
        QCOMPARE(panel->tab, 0);
        QVERIFY(panel->isVisible());
        // Where the plus button would be: an ordinary bar press.
        click(*panel, panel->plusRect().center().toPoint());
        QVERIFY(sheets().isEmpty());
        QVERIFY(panel->isVisible());
        // Composer popups ask every time.
        panel->popup(QPoint(40, 600), kChat);
        QTRY_COMPARE(gets(), asked + 2);
        click(*panel, panel->plusRect().center().toPoint());
        QCOMPARE(sheets().size(), 1);
        // The plus button opens the sheet on no particular pack. It is in emoji mode because the
        // emoji tab was the current one.
        QVERIFY(!sheets().first()->page->packPage);
        QVERIFY(sheets().first()->page->emojiMode);
        QVERIFY(!panel->isVisible());
    }

    void emojiPickKeepsThePopup()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        QSignalSpy emojiSpy(panel.get(), &EmojiPanel::emoji);
        QSignalSpy custom(panel.get(), &EmojiPanel::customEmoji);
        clickCell(*panel, QStringLiteral("Смайлики и люди"), 0);
        QCOMPARE(emojiSpy.size(), 1);
        QCOMPARE(emojiSpy.at(0).at(0).toString(), QStringLiteral("😀"));
        QVERIFY(panel->isVisible());
        clickCell(*panel, QStringLiteral("Девятка"), 1);
        QCOMPARE(custom.size(), 1);
        QCOMPARE(custom.at(0).at(0).toString(), QStringLiteral("en-2"));
        QCOMPARE(custom.at(0).at(1).toString(), QStringLiteral("/media/en-2.png"));
        QVERIFY(panel->isVisible());
        // The newest pick comes first, and each kind is stored in its own form.
        QCOMPARE(stored(EmojiPanel::kRecentEmojiKey), (QStringList{"e|en-2|/media/en-2.png", "😀"}));
        // The recent section shows the new order the next time it is built.
        QVERIFY(panel->emojiSections.first().cells.isEmpty());
        panel->popup(QPoint(100, 600), kChat);
        QCOMPARE(panel->emojiSections.first().cells.size(), 2);
        panel->hide();
    }

    void lockedAndOfferCellsOpenThePack()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        clickCell(*panel, QStringLiteral("Тайник эмодзи"), 0);
        QVERIFY(!panel->isVisible());
        QCOMPARE(sheets().size(), 1);
        QVERIFY(sheets().first()->page->packPage);
        QCOMPARE(sheets().first()->page->pack.id, QStringLiteral("e-locked"));
        // A press on a locked item opens its pack instead of picking it, so nothing enters the
        // recent list. The same holds for an offer below.
        QVERIFY(stored(EmojiPanel::kRecentEmojiKey).isEmpty());
        panel->popup(QPoint(100, 600), kChat);
        clickCell(*panel, QStringLiteral("Второе предложение"), 1);
        // The first sheet is still there, as init() deletes them only before the next test. The
        // newest is last.
        QCOMPARE(sheets().size(), 2);
        QCOMPARE(sheets().last()->page->pack.id, QStringLiteral("e-offer2"));
        QVERIFY(stored(EmojiPanel::kRecentEmojiKey).isEmpty());
        // The sheet's change reloads the lists.
        ServiceLogin::settle();
        const int before = gets();
        QVERIFY(!sheets().isEmpty());
        // Emitted by hand in place of a real change in the sheet. The panel is hidden by now and
        // must still reload both lists.
        emit sheets().last()->changed();
        QTRY_COMPARE(gets(), before + 2);
    }

    void moreCellAndHeaderOpenPacks()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        const Section *ten = titled(panel->sections(), "Десятка");
        panel->scrollTo(ten->y);
        ten = titled(panel->sections(), "Десятка");
        // The last cell of a closed pack is its more cell, here "+2".
        click(*panel, centre(*panel, ten->cells.last()));
        QCOMPARE(stored(EmojiPanel::kOpenPacksKey), QStringList{"e-ten"});
        ten = titled(panel->sections(), "Десятка");
        QCOMPARE(ten->cells.size(), 10);
        // A press on the title of an expandable pack closes it again.
        click(*panel, QPoint(40, int(92 + ten->y - panel->scroll + 16)));
        QVERIFY(stored(EmojiPanel::kOpenPacksKey).isEmpty());
        // Its "⋯" opens the pack sheet.
        ten = titled(panel->sections(), "Десятка");
        click(*panel, panel->headerButtonRect(*ten).center().toPoint());
        QCOMPARE(sheets().size(), 1);
        QCOMPARE(sheets().first()->page->pack.id, QStringLiteral("e-ten"));
    }

    void stickerIsSent()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        click(*panel, panel->tabRect(1).center().toPoint());
        QSignalSpy sent(panel.get(), &EmojiPanel::sent);
        // Index 2 is the third sticker, "sf-3".
        clickCell(*panel, QStringLiteral("Пятёрка"), 2);
        QCOMPARE(sent.size(), 1);
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/stickers/send")).size(), 1);
        const QJsonObject body = service.requests("POST", QStringLiteral("/api/stickers/send")).first().json();
        // Compares the whole body, so any extra field would fail too.
        QCOMPARE(body, (QJsonObject{{"chatId", kChat}, {"stickerId", "sf-3"}}));
        QCOMPARE(stored(EmojiPanel::kRecentStickerKey), QStringList{"sf-3|/media/sf-3.png"});

        // Without a chat (the story viewer) it only closes.
        panel->popup(QPoint(100, 600), QString());
        clickCell(*panel, QStringLiteral("Пятёрка"), 1);
        QVERIFY(!panel->isVisible());
        QCOMPARE(sent.size(), 1);
        // Gives a wrongly sent request time to arrive. Without it the count below could pass
        // merely by being read too early.
        ServiceLogin::settle();
        QCOMPARE(service.requests("POST", QStringLiteral("/api/stickers/send")).size(), 1);
        QCOMPARE(stored(EmojiPanel::kRecentStickerKey).size(), 1);
    }

    void noStickersInCommentThreads()
    {
        auto panel = loaded();
        // Set before popup(), which keeps the tab that was last open.
        panel->tab = 1;
        // A comment thread is named by a key made from the chat and the message, and the panel
        // must tell it from a plain chat id.
        panel->popup(QPoint(100, 600), Store::commentsKey(kChat, QStringLiteral("m-7")));
        QSignalSpy sent(panel.get(), &EmojiPanel::sent);
        clickCell(*panel, QStringLiteral("Пятёрка"), 0);
        QVERIFY(panel->isVisible());
        // Unlike an ordinary send, the refusal leaves the popup open with a note, which goes away
        // by itself. Nothing is sent or remembered.
        QCOMPARE(panel->toast, QStringLiteral("Стикеры в комментариях недоступны"));
        QVERIFY(sent.isEmpty());
        QVERIFY(stored(EmojiPanel::kRecentStickerKey).isEmpty());
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", QStringLiteral("/api/stickers/send")).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(panel->toast.isEmpty(), 5000);
        panel->hide();
    }

    void customReaction()
    {
        auto panel = loaded();
        // One list for both signals, so the comparison also fixes their order: customPicked comes
        // before reaction.
        QStringList heard;
        connect(panel.get(), &EmojiPanel::customPicked, this,
            [&](const QString &id, const QString &url) { heard << "custom:" + id + " " + url; });
        connect(panel.get(), &EmojiPanel::reaction, this, [&](const QString &value) { heard << "reaction:" + value; });
        panel->popupReaction(QPoint(10, 10));
        clickCell(*panel, QStringLiteral("Девятка"), 0);
        QVERIFY(!panel->isVisible());
        QCOMPARE(heard, (QStringList{"custom:en-1 /media/en-1.png", "reaction:![e](/media/en-1.png)"}));
        // A ")" in the URL cannot end the token.
        heard.clear();
        panel->popupReaction(QPoint(10, 10));
        clickCell(*panel, QStringLiteral("Девятка"), 8);
        // Only the token has ")" written as "%29". customPicked still passes the URL as the pack
        // has it.
        QCOMPARE(heard, (QStringList{"custom:en-9 /media/en-9.png?v=a)b", "reaction:![e](/media/en-9.png?v=a%29b)"}));
        // A standard emoji is the reaction itself.
        heard.clear();
        panel->popupReaction(QPoint(10, 10));
        clickCell(*panel, QStringLiteral("Смайлики и люди"), 1);
        QCOMPARE(heard, QStringList{"reaction:😃"});
        // A reaction enters the recent list like any other pick.
        QCOMPARE(stored(EmojiPanel::kRecentEmojiKey).first(), QStringLiteral("😃"));
    }

    void embeddedPickerStays()
    {
        QWidget sheet;
        sheet.resize(420, 500);
        auto *panel = new EmojiPanel(&sheet);
        panel->setFixedSize(380, 460);
        panel->move(20, 20);
        // Asks for the packs by itself: the test never calls loadPacks(), yet the list arrives.
        panel->embedForReaction();
        sheet.show();
        QVERIFY(!panel->isWindow());
        QVERIFY(panel->isVisible());
        QTRY_VERIFY(panel->emojiPacks.size() == 5);
        QSignalSpy reaction(panel, &EmojiPanel::reaction);
        clickCell(*panel, QStringLiteral("Смайлики и люди"), 2);
        QCOMPARE(reaction.size(), 1);
        // The embedded panel stays after a pick, where popupReaction() would have closed it.
        // Offers are left out in both.
        QVERIFY(panel->isVisible());
        QVERIFY(!titled(panel->emojiSections, "Ещё наборы"));
    }

    void pressOutsideHides()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        QVERIFY(panel->isVisible());
        // 10 px to the left of the panel's own edge.
        click(*panel, QPoint(-10, 30));
        QVERIFY(!panel->isVisible());
    }

    void addPackIsSingleFlight()
    {
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        ServiceLogin::settle();
        const int before = gets();
        // Keeps the first request unanswered so that a second one can be tried while it is under
        // way.
        service.hold("POST", QStringLiteral("/api/stickers/packs/{id}/add"));
        const Section *offer = titled(panel->sections(), "Предложение");
        panel->scrollTo(offer->y);
        offer = titled(panel->sections(), "Предложение");
        QCOMPARE(panel->headerLabel(*offer), QStringLiteral("Добавить"));
        click(*panel, panel->headerButtonRect(*offer).center().toPoint());
        // Set at once by the press, before the service has answered.
        QCOMPARE(panel->busyPack, QStringLiteral("e-offer"));
        // The click may have rebuilt the sections: asked for afresh.
        offer = titled(panel->sections(), "Предложение");
        QVERIFY(offer);
        QCOMPARE(panel->headerLabel(*offer), QStringLiteral("…"));
        // Index 4 is "e-offer2", a different pack: while one is being added, no other is sent
        // either. The single POST counted further down shows it was dropped and not queued.
        panel->addPack(4);
        QTRY_COMPARE(service.held(), 1);
        // The hold goes first so that later requests are not caught by it, then the waiting one is
        // let through.
        service.clearFaults();
        service.release();
        QTRY_COMPARE(panel->toast, QStringLiteral("Набор добавлен"));
        QVERIFY(panel->busyPack.isEmpty());
        QTRY_COMPARE(gets(), before + 2);
        // After the reload the pack is still listed but is no longer an offer.
        QTRY_VERIFY(titled(panel->emojiSections, "Предложение") && !titled(panel->emojiSections, "Предложение")->offer);
        const auto posts = service.requests("POST", QStringLiteral("/api/stickers/packs/{id}/add"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().path, QByteArray("/api/stickers/packs/e-offer/add"));
        // Waits for the first note to go so that the next one is seen on its own.
        QTRY_VERIFY_WITH_TIMEOUT(panel->toast.isEmpty(), 5000);

        // A refusal shows the service's text; the lists are asked for anyway.
        service.fail("POST", QStringLiteral("/api/stickers/packs/{id}/add"), 403, R"({"error":"Нужен VIP"})");
        ServiceLogin::settle();
        const int again = gets();
        panel->addPack(4);
        QTRY_COMPARE(panel->toast, QStringLiteral("Нужен VIP"));
        QTRY_COMPARE(gets(), again + 2);
        panel->hide();
    }

    void packIdIsOnePathSegment()
    {
        EmojiPanel panel(&host);
        panel.stickerPacks = {StickerPack::parse(QJsonObject{{"id", "../a/b?c"}}, false)};
        panel.tab = 1;
        panel.addPack(0);
        QTRY_COMPARE(service.requests("POST", QStringLiteral("/api/stickers/packs/{id}/add")).size(), 1);
        // "/" and "?" in the id are escaped as "%2F" and "%3F". Left as they are, the id would add
        // path segments and start a query.
        QCOMPARE(service.requests("POST", QStringLiteral("/api/stickers/packs/{id}/add")).first().path,
            QByteArray("/api/stickers/packs/..%2Fa%2Fb%3Fc/add"));
        // Waits for the answer while the panel, a local variable, still exists.
        QTRY_VERIFY(panel.busyPack.isEmpty());
    }

    void accountSwitchDropsThePacks()
    {
        auto panel = loaded();
        QVERIFY(panel->packsLoaded);
        // A second load is left waiting at the service, so its answers come only after the account
        // has been cleared.
        service.hold("GET", QStringLiteral("/api/stickers"));
        panel->loadPacks();
        QTRY_COMPARE(service.held(), 2);
        Store::get()->clear();
        // Checked with no wait: clearing the store must empty the lists at once.
        QVERIFY(panel->emojiPacks.isEmpty() && panel->stickerPacks.isEmpty());
        QVERIFY(!panel->packsLoaded);
        QVERIFY(!titled(panel->emojiSections, "Девятка"));
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        // The late answers belong to the former account and must be ignored, or its packs would
        // come back.
        QVERIFY(!panel->packsLoaded);
        QVERIFY(panel->emojiPacks.isEmpty());
    }

    // The demo's packs: every flag the picker tells apart, animated stickers,
    // custom emoji, all of it served and shown.
    void demoPacks()
    {
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/demo.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject demo = QJsonDocument::fromJson(file.readAll()).object();
        service.seed(QJsonObject{{"stickerPacks", demo.value("stickerPacks")}, {"media", demo.value("media")}});
        // Built here and not by loaded(), which waits for the five packs that seed() provides.
        auto panel = std::make_unique<EmojiPanel>(&host);
        panel->loadPacks();
        QTRY_VERIFY(!panel->emojiPacks.isEmpty() && !panel->stickerPacks.isEmpty());
        // Each kind must occur at least once in the demo data: locked for VIP only, locked with a
        // price, and an offer.
        bool vipOnly = false, priced = false, offer = false;
        QStringList urls;
        // A copy: the waits below run the event loop, which may replace the list.
        const QList<StickerPack> packs = panel->stickerPacks;
        for (const StickerPack &p : packs) {
            vipOnly |= p.locked && p.vipOnly;
            priced |= p.locked && !p.vipOnly && p.price > 0;
            offer |= !p.inPanel;
            QVERIFY(!p.name.isEmpty() && p.author == QStringLiteral("Тарвело") && p.coverUrl.isEmpty());
            for (const StickerPack::Item &item : p.stickers) {
                QVERIFY(emoji::known(item.emoji));
                // section(u'/', 2) is what follows "/media/", so "/media/x.png" must be stored in
                // the demo's media as "/demo/x.png".
                const QString key = QStringLiteral("/demo/") + item.imageUrl.section(u'/', 2);
                QVERIFY2(demo.value("media").toObject().contains(key), qPrintable(item.imageUrl));
                QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(item.imageUrl).isNull(), 10000);
                urls << item.imageUrl;
            }
        }
        QVERIFY(vipOnly && priced && offer);
        // Some of them move: asking for frames starts their animation.
        QTRY_VERIFY(std::count_if(urls.cbegin(), urls.cend(), [](const QString &url) {
            // The frame has to be asked for before its interval means anything, so the condition
            // does both and is tried again until at least four are moving.
            Images::get()->frame(url);
            return Images::get()->frameInterval(url) > 0;
        }) >= 4);
        QVERIFY(std::all_of(panel->emojiPacks.cbegin(), panel->emojiPacks.cend(),
            [](const StickerPack &p) { return p.isEmoji && !p.stickers.isEmpty(); }));
        panel->tab = 1;
        panel->popup(QPoint(100, 600), kChat);
        waitPictures(*panel);
        QVERIFY(!shot(panel.get(), "picker-demo").isEmpty());
        panel->hide();
    }

    // ---------------------------------------------------------------- screenshots

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // Written before the panel is built, with one custom emoji among the standard ones, so the
        // recent row shows both kinds.
        QSettings().setValue(QLatin1String(EmojiPanel::kRecentEmojiKey), QStringList{"😂", "👍", "e|en-1|/media/en-1.png", "🔥"});
        auto panel = loaded();
        panel->popup(QPoint(100, 600), kChat);
        if (panel->tab != 0)
            click(*panel, panel->tabRect(0).center().toPoint());
        // Pictures load in the background, so each shot waits until those of its tab are there.
        waitPictures(*panel);
        QVERIFY(!shot(panel.get(), "picker-emoji-" + mode).isEmpty());

        click(*panel, panel->tabRect(1).center().toPoint());
        panel->scrollTo(titled(panel->sections(), "Шестёрка")->y);
        waitPictures(*panel);
        QVERIFY(!shot(panel.get(), "picker-stickers-" + mode).isEmpty());

        click(*panel, panel->tabRect(0).center().toPoint());
        panel->search->setText(QStringLiteral("кошка"));
        waitPictures(*panel);
        QVERIFY(!shot(panel.get(), "picker-search-" + mode).isEmpty());
        // Emptied so that the next shots show the ordinary sections again.
        panel->search->clear();

        // Used only to bring up a note, whatever the outcome of the request.
        panel->addPack(0);
        QTRY_VERIFY(!panel->toast.isEmpty());
        QVERIFY(!shot(panel.get(), "picker-note-" + mode).isEmpty());
        panel->hide();

        panel->popupReaction(QPoint(10, 10));
        waitPictures(*panel);
        QVERIFY(!shot(panel.get(), "picker-reaction-" + mode).isEmpty());
        panel->hide();

        QWidget sheet;
        sheet.resize(380, 460);
        auto *embedded = new EmojiPanel(&sheet);
        embedded->setFixedSize(380, 460);
        embedded->embedForReaction();
        sheet.show();
        QTRY_VERIFY(embedded->packsLoaded);
        waitPictures(*embedded);
        QVERIFY(!shot(&sheet, "picker-embedded-" + mode).isEmpty());

        // Leaves the account without any packs. loaded() would wait in vain for five, so the test
        // waits for packsLoaded, which is set by an empty answer as well.
        service.seed(QJsonObject{{QStringLiteral("stickerPacks"), QJsonObject()}});
        auto empty = std::make_unique<EmojiPanel>(&host);
        empty->tab = 1;
        empty->popup(QPoint(100, 600), kChat);
        QTRY_VERIFY(empty->packsLoaded);
        QVERIFY(!shot(empty.get(), "picker-empty-" + mode).isEmpty());
        empty->hide();
    }
};

// The .moc file is included below because the class with Q_OBJECT is defined in this source file,
// so the code moc generates for it has to be compiled here.
TARV_GUI_TEST_MAIN(PickerTest)
#include "test_picker.moc"
