// The story composer's three sheets against the test service: the people
// who may or may not see the story (from the store's contacts and direct
// chats, in Russian order as Node's ICU collator has it), the sticker grid
// (which packs give cells, icons arriving later, what a pick does to the
// frame) and the music search (debounce, query encoding as Python's
// urllib writes it, rows, failures, a slow answer to an older text), where
// the sheets sit, and screenshots in both themes.

#include <QtTest>

#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "core/Store.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "service/TestService.h"
#include "stories/StoryComposer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

const QString kMe = QStringLiteral("u-me");

QJsonObject user(const QString &id, const QString &name, bool bot = false)
{
    QJsonObject u{{"id", id}, {"displayName", name}, {"username", id}};
    if (bot)
        u.insert("isBot", true);
    return u;
}

QJsonObject chat(const QString &id, const QString &type, const QString &name, const QJsonArray &members)
{
    return QJsonObject{{"id", id}, {"type", type}, {"name", name}, {"members", members}};
}

// The people world: saved contacts, direct chats (one with a saved contact,
// one with a bot, one with the user alone), a group and a channel.
QJsonObject peopleFixture()
{
    const QJsonObject me = user(kMe, "Я Сам");
    const QJsonObject anna = user("u-anna", "Анна Петрова");
    const QJsonObject boris = user("u-boris", "Боря");
    const QJsonObject bot = user("u-bot", "Погодный бот", true);
    const QJsonObject vera = user("u-vera", "Вера Мальцева");
    const QJsonObject gleb = user("u-gleb", "Глеб");
    const QJsonObject egor = user("u-egor", "егор маркин");
    return QJsonObject{
        {"users", QJsonArray{me, anna, boris, bot, vera, gleb, egor}},
        {"chats",
            QJsonArray{chat("c-anna", "Direct", "", {me, anna}), chat("c-boris", "Direct", "", {me, boris}),
                chat("c-bot", "Direct", "", {me, bot}), chat("c-self", "Direct", "", {me}),
                chat("c-egor", "Direct", "", {me, egor}), chat("c-group", "Group", "Мамина группа", {me, gleb, vera}),
                chat("c-chan", "Channel", "Маленький канал", {me, gleb})}},
        {"contactNames",
            QJsonObject{
                {kMe, QJsonObject{{"u-anna", "Аня"}, {"u-vera", "Вера с работы"}, {"u-zoe", "Зоя Марс"}, {kMe, "Я"}}}}},
    };
}

// What the rows of a list read.
QStringList rowTexts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList rowIds(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toString();
    return out;
}

QListWidgetItem *rowOf(const QListWidget *list, const QString &id)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toString() == id)
            return list->item(i);
    }
    return nullptr;
}

// A click on the row: on its text, or on its tick box at the left.
void clickRow(QListWidget *list, QListWidgetItem *row, bool onBox = false)
{
    list->scrollToItem(row);
    // An icon grid lays its cells out a moment after they are added.
    if (!QTest::qWaitFor([&] { return !list->visualItemRect(row).isEmpty(); }))
        return; // the test's next check fails on the missing click
    const QRect r = list->visualItemRect(row);
    const QPoint at = onBox ? QPoint(r.left() + 16, r.center().y()) : r.center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Types the text key by key; QTest::keyClicks takes ASCII only.
void type(QWidget *w, const QString &text)
{
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Output of a small node program; null when node is missing or failed.
QByteArray runNode(const QString &script, const QStringList &args = {})
{
    QProcess node;
    node.start(QStringLiteral("node"), QStringList{QStringLiteral("-e"), script} + args);
    if (!node.waitForFinished(30000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        return {};
    return node.readAllStandardOutput();
}

QJsonObject track(const QString &id, const QJsonValue &title, const QJsonValue &artist, const QJsonValue &ms)
{
    QJsonObject t{{"id", id}, {"audioUrl", "/media/" + id + ".mp3"}};
    if (!title.isUndefined())
        t.insert("title", title);
    if (!artist.isUndefined())
        t.insert("artist", artist);
    if (!ms.isUndefined())
        t.insert("durationMs", ms);
    return t;
}

QJsonObject pack(const QString &id, const QStringList &urls, const QJsonObject &flags = {})
{
    QJsonArray stickers;
    int k = 0;
    for (const QString &u : urls)
        stickers.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(id).arg(++k)}, {"imageUrl", u}});
    QJsonObject p = flags;
    p.insert("id", id);
    p.insert("name", id);
    p.insert("stickers", stickers);
    return p;
}

} // namespace

class TestStoryPickers : public QObject {
    Q_OBJECT

    TestService service;
    ScriptedEngine engine;
    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;
    QPointer<StoryComposer> composer;
    QString photo;

    // A composer with the given number of frames (the same photo) whose
    // limits answer has come in.
    StoryComposer *open(int frames)
    {
        QStringList files;
        for (int i = 0; i < frames; ++i)
            files << photo;
        composer = StoryComposer::openWith(window.get(), files);
        ServiceLogin::settle();
        return composer;
    }

    // The list of the open sheet; null while none is open.
    QListWidget *sheetList() const
    {
        if (!composer)
            return nullptr;
        for (QListWidget *list : composer->findChildren<QListWidget *>()) {
            if (list->window()->isVisible())
                return list;
        }
        return nullptr;
    }

    static QWidget *sheetOf(QListWidget *list) { return list->window(); }
    static QLineEdit *searchOf(QListWidget *list) { return sheetOf(list)->findChild<QLineEdit *>(); }
    static QString titleOf(QListWidget *list)
    {
        auto *label = sheetOf(list)->findChild<QLabel *>(QStringLiteral("title"));
        return label ? label->text() : QString();
    }

    // Opens the people sheet with the store loaded from the fixture.
    QListWidget *openPeople(StoryComposer *c, int audience)
    {
        c->audienceBox->setCurrentIndex(audience);
        c->peopleButton->click();
        return sheetList();
    }

    void loadStore()
    {
        Store::get()->loadChats();
        Store::get()->loadContactNames();
        ServiceLogin::settle();
    }

    // Opens the music sheet and waits for its first answer.
    QListWidget *openMusic(StoryComposer *c)
    {
        const qsizetype before = service.requests("GET", "/api/stories/music").size();
        c->trackButton->click();
        QListWidget *list = sheetList();
        if (!list || !QTest::qWaitFor([&] { return musicRequests().size() == before + 1; }))
            return nullptr;
        ServiceLogin::settle();
        return list;
    }

    QList<TestService::Request> musicRequests() const { return service.requests("GET", "/api/stories/music"); }

    // One pack of thirty stickers, more than the sheet shows at once, with
    // pictures no earlier test loaded (named by prefix).
    void seedManyStickers(const QString &prefix)
    {
        QStringList urls;
        for (int i = 0; i < 30; ++i) {
            urls << QStringLiteral("/media/%1-%2.png").arg(prefix).arg(i);
            const QColor colour = QColor::fromHsv(i * 37 % 360, 200, 230);
            service.putFile(urls.last(), encoded(picture(120, 120, colour)), "image/png");
        }
        service.seed({{"stickerPacks", QJsonObject{{kMe, QJsonObject{{"stickers", QJsonArray{pack("p", urls)}}}}}}});
    }

    void seedMusic()
    {
        service.seed({{"storyMusic",
            QJsonArray{track("t-sea", "Прибой", "Волны", 185000), track("t-night", "Ночной город", QJsonValue(), 59999),
                track("t-abc", "abc song", "ABC Band", 120000), track("t-ab", "ab only", "", 60000)}}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The people's order follows the user's language; the tests run under
        // C.UTF-8, where it would be code point order.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        MediaEngine::install(&engine);
        service.seed(peopleFixture());
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        photo = dir.filePath(QStringLiteral("a.png"));
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(encoded(picture(360, 640, QColor(200, 60, 60))));
        f.close();
        for (int i = 1; i <= 6; ++i) {
            const QColor colour = QColor::fromHsv(i * 50, 200, 230);
            service.putFile(QStringLiteral("/media/st-%1.png").arg(i), encoded(picture(120, 120, colour)), "image/png");
        }
        seedMusic();
        loadStore();
        QVERIFY(Store::get()->chats.size() >= 7);
        QVERIFY(!Store::get()->contactNames.isEmpty());
    }

    void init()
    {
        Theme::get()->setMode(QStringLiteral("dark"));
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        if (QListWidget *list = sheetList())
            sheetOf(list)->close();
        if (composer)
            composer->close();
        QTRY_VERIFY(!composer);
        window.reset();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
        seedMusic();
    }

    // ---- people

    // Contacts and direct-chat peers, once each under the saved name,
    // without bots, the user or groups; the title by audience.
    void peopleRows_data()
    {
        QTest::addColumn<int>("audience");
        QTest::addColumn<QString>("title");
        QTest::newRow("all but the chosen") << 1 << QStringLiteral("Кому не показывать");
        QTest::newRow("only the chosen") << 2 << QStringLiteral("Кому показывать");
    }

    void peopleRows()
    {
        QFETCH(int, audience);
        StoryComposer *c = open(1);
        QListWidget *list = openPeople(c, audience);
        QVERIFY(list);
        QTEST(titleOf(list), "title");
        QCOMPARE(searchOf(list)->placeholderText(), QStringLiteral("Поиск"));
        QVERIFY(searchOf(list)->hasFocus());
        QCOMPARE(rowTexts(list), (QStringList{"Аня", "Боря", "Вера с работы", "егор маркин", "Зоя Марс"}));
        QCOMPARE(rowIds(list), (QStringList{"u-anna", "u-boris", "u-vera", "u-egor", "u-zoe"}));
        for (int i = 0; i < list->count(); ++i) {
            QVERIFY(list->item(i)->flags() & Qt::ItemIsUserCheckable);
            QCOMPARE(list->item(i)->checkState(), Qt::Unchecked);
        }
        QCOMPARE(list->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    }

    // The filter: letters in order in any case, a space, nothing.
    void peopleFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("two letters") << QStringLiteral("ма") << QStringList{"егор маркин", "Зоя Марс"};
        QTest::newRow("same in capitals") << QStringLiteral("МА") << QStringList{"егор маркин", "Зоя Марс"};
        QTest::newRow("letters out of order") << QStringLiteral("ам") << QStringList{};
        QTest::newRow("one space") << QStringLiteral(" ") << QStringList{"Вера с работы", "егор маркин", "Зоя Марс"};
        QTest::newRow("typed and erased")
            << QStringLiteral("ма\b\b") << QStringList{"Аня", "Боря", "Вера с работы", "егор маркин", "Зоя Марс"};
    }

    void peopleFilter()
    {
        QFETCH(QString, typed);
        StoryComposer *c = open(1);
        c->people = {QStringLiteral("u-zoe")};
        QListWidget *list = openPeople(c, 2);
        QVERIFY(list);
        for (QChar ch : typed) {
            if (ch == QLatin1Char('\b'))
                QTest::keyClick(searchOf(list), Qt::Key_Backspace);
            else
                type(searchOf(list), QString(ch));
        }
        QTEST(rowTexts(list), "rows");
        if (QListWidgetItem *zoe = rowOf(list, QStringLiteral("u-zoe")))
            QCOMPARE(zoe->checkState(), Qt::Checked); // a refill keeps the chosen ticked
    }

    // Two clicks on a person put the set and the tick back as they were;
    // the panel counts the chosen in between. On the text or on the box.
    void peopleToggle_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("onBox");
        QTest::addColumn<bool>("chosenBefore");
        QTest::newRow("new person, on the name") << "u-boris" << false << false;
        QTest::newRow("new person, on the box") << "u-boris" << true << false;
        QTest::newRow("chosen person, on the name") << "u-vera" << false << true;
        QTest::newRow("chosen person, on the box") << "u-vera" << true << true;
    }

    void peopleToggle()
    {
        QFETCH(QString, id);
        QFETCH(bool, onBox);
        QFETCH(bool, chosenBefore);
        StoryComposer *c = open(1);
        c->people = {QStringLiteral("u-vera"), QStringLiteral("u-zoe")};
        c->refreshPanel();
        const QSet<QString> before = c->people;
        QListWidget *list = openPeople(c, 1);
        QVERIFY(list);
        QListWidgetItem *row = rowOf(list, id);
        QVERIFY(row);
        QCOMPARE(row->checkState(), chosenBefore ? Qt::Checked : Qt::Unchecked);

        clickRow(list, row, onBox);
        QCOMPARE(c->people.contains(id), !chosenBefore);
        QCOMPARE(row->checkState(), chosenBefore ? Qt::Unchecked : Qt::Checked);
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрано: %1").arg(chosenBefore ? 1 : 3));
        QVERIFY(list->window()->isVisible()); // stays open for more

        clickRow(list, row, onBox);
        QCOMPARE(c->people, before);
        QCOMPARE(row->checkState(), chosenBefore ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(c->peopleButton->text(), QStringLiteral("Выбрано: 2"));
    }

    // The order of many names, Latin and Cyrillic, ё, capitals and digits,
    // agrees with ICU's Russian collation as Node has it: every neighbour
    // pair is in order or equal for it.
    void peopleOrder()
    {
        if (runNode(QStringLiteral("console.log(1)")).isEmpty())
            QSKIP("node is not available");
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/store.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject store = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray chats = store.value("chats").toArray();
        QJsonArray users = store.value("users").toArray();
        const QJsonObject me = user(kMe, "Я");
        const QStringList extra{"ёжик", "Ежевика", "елка", "Ёлка", "Елена", "apple", "Zebra", "zoo", "борис", "Борис",
            "123 Иван", "Юля", "Эльза", "Ян", "Ärger", "Мария-Луиза", "Мария Луиза", "мария"};
        int k = 0;
        for (const QString &name : extra) {
            const QJsonObject u = user(QStringLiteral("u-x%1").arg(++k), name);
            users.append(u);
            chats.append(chat(QStringLiteral("c-x%1").arg(k), "Direct", "", {me, u}));
        }
        service.seed({{"users", users}, {"chats", chats}, {"contactNames", store.value("contactNames")}});
        loadStore();

        StoryComposer *c = open(1);
        QListWidget *list = openPeople(c, 2);
        QVERIFY(list);
        const QStringList names = rowTexts(list);
        QVERIFY2(names.size() > 70, qPrintable(QString::number(names.size())));
        for (const QString &name : extra)
            QVERIFY2(names.contains(name), qPrintable(name));
        QVERIFY(names.contains(QStringLiteral("Мама")));          // a saved name
        QVERIFY(names.contains(QStringLiteral("Саша с работы"))); // saved, trimmed, without a chat
        QVERIFY(!names.contains(QStringLiteral("Я сам")));        // the user's own saved name
        QCOMPARE(names.count(QStringLiteral("Борис 1")), 0);      // listed as "Мама"

        const QByteArray out = runNode(
            QStringLiteral("const c=new Intl.Collator('ru');const n=JSON.parse(process.argv[1]);const bad=[];"
                           "for(let i=1;i<n.length;i++)if(c.compare(n[i-1],n[i])>0)bad.push(n[i-1]+' > '+n[i]);"
                           "console.log(JSON.stringify(bad))"),
            {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact))});
        QVERIFY(!out.isEmpty());
        const QJsonArray bad = QJsonDocument::fromJson(out).array();
        QVERIFY2(bad.isEmpty(), out.constData());

        service.seed(peopleFixture());
        loadStore();
    }

    // ---- stickers

    // Locked packs and packs taken out of the panel give no cells; a pack
    // without the panel mark does. Icons come in with the pictures.
    void stickerCells()
    {
        service.seed({{"stickerPacks",
            QJsonObject{{kMe,
                QJsonObject{{"emoji", QJsonArray{pack("e", {"/media/st-6.png"})}},
                    {"stickers",
                        QJsonArray{pack("locked", {"/media/st-5.png"}, {{"locked", true}, {"inPanel", true}}),
                            pack("no-mark", {"/media/st-1.png", "/media/st-2.png"}),
                            pack("out", {"/media/st-6.png"}, {{"inPanel", false}}),
                            pack("plain", {"/media/st-3.png", "", "/media/st-4.png"},
                                {{"inPanel", true}, {"locked", false}})}}}}}}});
        service.hold("GET", "/media/**");
        StoryComposer *c = open(1);
        QPushButton *stickerButton = nullptr;
        for (QPushButton *b : c->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Стикер"))
                stickerButton = b;
        }
        QVERIFY(stickerButton);
        stickerButton->click();
        QListWidget *list = sheetList();
        QVERIFY(list);
        QCOMPARE(titleOf(list), QStringLiteral("Стикеры"));
        QVERIFY(!searchOf(list)->isVisible());
        QCOMPARE(list->viewMode(), QListView::IconMode);
        QCOMPARE(list->iconSize(), QSize(72, 72));
        QCOMPARE(list->gridSize(), QSize(84, 84));
        QTRY_COMPARE(service.requests("GET", "/api/stickers").size(), 1);
        const QList<TestService::Request> asked = service.requests("GET", "/api/stickers");
        QCOMPARE(asked.at(0).query, QByteArray("emoji=false"));
        const QStringList urls{"/media/st-1.png", "/media/st-2.png", "/media/st-3.png", "/media/st-4.png"};
        QTRY_COMPARE(rowIds(list), urls);
        for (int i = 0; i < list->count(); ++i) {
            QVERIFY(list->item(i)->text().isEmpty());
            QVERIFY(list->item(i)->icon().isNull()); // the pictures are held
        }
        QTRY_VERIFY(service.held() >= 4);
        service.release();
        for (int i = 0; i < list->count(); ++i)
            QTRY_VERIFY2(!list->item(i)->icon().isNull(), qPrintable(urls.at(i)));
        // The icon shows the picture itself.
        const QImage icon = list->item(0)->icon().pixmap(QSize(72, 72)).toImage();
        QCOMPARE(icon.pixel(icon.width() - 4, icon.height() - 4), QColor::fromHsv(50, 200, 230).rgb());
    }

    // Thirty stickers, their pictures still loading when the sheet opens,
    // scroll in four whole columns: no cell reaches past the sheet's edge.
    void stickerGrid()
    {
        seedManyStickers(QStringLiteral("grid"));
        service.hold("GET", "/media/**");
        StoryComposer *c = open(1);
        c->pickSticker();
        QListWidget *list = sheetList();
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 30);
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0); // more than a sheet's height
        QTRY_VERIFY(service.held() >= 1);
        service.clearFaults();
        service.release();
        // The pictures come in while the grid is already laid out.
        for (int i = 0; i < list->count(); ++i)
            QTRY_VERIFY(!list->item(i)->icon().isNull());
        QCoreApplication::processEvents();
        const int viewport = list->viewport()->width();
        QList<int> columns;
        for (int i = 0; i < list->count(); ++i) {
            const QRect r = list->visualItemRect(list->item(i));
            QVERIFY2(r.left() >= 0 && r.right() < viewport,
                qPrintable(
                    QStringLiteral("cell %1 at %2..%3 of %4").arg(i).arg(r.left()).arg(r.right()).arg(viewport)));
            if (!columns.contains(r.left()))
                columns.append(r.left());
        }
        QCOMPARE(columns.size(), 4);
        // The sheet scrolls with the program's thin thumb, inside itself,
        // not with the platform's bar.
        QWidget *sheet = sheetOf(list);
        QVERIFY(!list->verticalScrollBar()->isVisible());
        auto *thumb = list->findChild<ScrollThumb *>();
        QVERIFY(thumb);
        QVERIFY(sheet->rect().contains(QRect(thumb->mapTo(sheet, QPoint(0, 0)), thumb->size())));
    }

    // A pick puts the sticker in the frame's centre at 0.35 and selects it,
    // unless drawing was on: then drawing ends and nothing stays selected.
    void stickerPick_data()
    {
        QTest::addColumn<bool>("drawing");
        QTest::addColumn<int>("selected");
        QTest::newRow("not drawing") << false << 1;
        QTest::newRow("while drawing") << true << -1;
    }

    void stickerPick()
    {
        QFETCH(bool, drawing);
        service.seed({{"stickerPacks",
            QJsonObject{
                {kMe, QJsonObject{{"stickers", QJsonArray{pack("p", {"/media/st-1.png", "/media/st-2.png"})}}}}}}});
        StoryComposer *c = open(2);
        story::Item first;
        first.kind = story::Item::Text;
        first.text = QStringLiteral("привет");
        c->frames[0].items.append(first);
        c->drawButton->setChecked(drawing);
        QCOMPARE(c->drawing, drawing);
        c->pickSticker();
        QListWidget *list = sheetList();
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 2);
        QPointer<QWidget> sheet = sheetOf(list);
        clickRow(list, list->item(1));
        QTRY_VERIFY(!sheet);

        const StoryComposer::Frame &f = c->frames.at(0);
        QCOMPARE(f.items.size(), 2);
        story::Item expected;
        expected.kind = story::Item::Sticker;
        expected.s = 0.35;
        expected.url = QStringLiteral("/media/st-2.png");
        QCOMPARE(f.items.at(1), expected);
        QCOMPARE(f.items.at(1).x, 0.5);
        QCOMPARE(f.items.at(1).color, QColor(Qt::white));
        QTEST(c->selected, "selected");
        QVERIFY(!c->drawing);
        QVERIFY(!c->drawButton->isChecked());
        QVERIFY(c->frames.at(1).items.isEmpty());
    }

    // Without a frame the sheet does not open; a frame gone while it is open
    // makes a pick only close it; a failed list leaves the grid empty.
    void stickerWithoutFrame()
    {
        StoryComposer *c = open(0);
        c->pickSticker();
        QVERIFY(!sheetList());
        QVERIFY(service.requests("GET", "/api/stickers").isEmpty());

        service.seed({{"stickerPacks",
            QJsonObject{{kMe, QJsonObject{{"stickers", QJsonArray{pack("p", {"/media/st-1.png"})}}}}}}});
        c->addPaths({photo});
        c->pickSticker();
        QListWidget *list = sheetList();
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 1);
        c->frames.clear();
        c->current = -1;
        QPointer<QWidget> sheet = sheetOf(list);
        clickRow(list, list->item(0));
        QTRY_VERIFY(!sheet);
        QVERIFY(c->frames.isEmpty());

        c->addPaths({photo});
        service.fail("GET", "/api/stickers", 500);
        c->pickSticker();
        list = sheetList();
        QVERIFY(list);
        QTRY_COMPARE(service.requests("GET", "/api/stickers").size(), 2);
        ServiceLogin::settle();
        QCOMPARE(list->count(), 0);
    }

    // ---- music

    // Five quick keystrokes make one request, 300 ms after the last.
    void musicDebounce()
    {
        StoryComposer *c = open(1);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        QCOMPARE(titleOf(list), QStringLiteral("Музыка для истории"));
        QVERIFY(searchOf(list)->hasFocus());
        QCOMPARE(musicRequests().size(), 1);
        QVERIFY(musicRequests().at(0).query.isEmpty());
        QCOMPARE(list->count(), 4);

        QElapsedTimer sinceLast;
        type(searchOf(list), QStringLiteral("волн"));
        sinceLast.start();
        type(searchOf(list), QStringLiteral("ы"));
        QTRY_COMPARE(musicRequests().size(), 2);
        QVERIFY2(sinceLast.elapsed() >= 300 - 15, qPrintable(QString::number(sinceLast.elapsed())));
        QCOMPARE(musicRequests().at(1).queryValue("q"), QStringLiteral("волны"));
        QTRY_COMPARE(rowIds(list), QStringList{"t-sea"});
        auto *timer = sheetOf(list)->findChild<QTimer *>();
        QVERIFY(timer && !timer->isActive()); // nothing more is on its way
        QCOMPARE(musicRequests().size(), 2);
    }

    // The query is the trimmed text's UTF-8, every byte but letters, digits
    // and - . _ ~ percent-encoded, as Python's urllib.parse.quote writes it.
    void musicQuery_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Cyrillic with blanks around") << QStringLiteral("  Прибой волны  ");
        QTest::newRow("reserved characters") << QStringLiteral("a+b&c=d/e?f#g");
        QTest::newRow("unreserved kept") << QStringLiteral("rock-n_roll.2~x");
        QTest::newRow("quote, percent and ё") << QStringLiteral("ёЁ 100% 'ok'");
        QTest::newRow("CJK and emoji") << QStringLiteral("日本 🎵");
    }

    void musicQuery()
    {
        QFETCH(QString, text);
        QProcess py;
        py.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
                QStringLiteral("import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1].strip(),safe='-._~'))"),
                text});
        if (!py.waitForFinished(30000) || py.exitCode() != 0)
            QSKIP("python3 is not available");
        const QByteArray expected = py.readAllStandardOutput().trimmed();
        QVERIFY(!expected.isEmpty());

        StoryComposer *c = open(1);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        searchOf(list)->setText(text);
        QTRY_COMPARE(musicRequests().size(), 2);
        QCOMPARE(musicRequests().at(1).path, QByteArray("/api/stories/music"));
        QCOMPARE(musicRequests().at(1).query, "q=" + expected);
    }

    // Clearing the search asks for everything again, without "?q=".
    void musicCleared()
    {
        StoryComposer *c = open(1);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        type(searchOf(list), QStringLiteral("ab"));
        QTRY_COMPARE(musicRequests().size(), 2);
        QTRY_COMPARE(rowIds(list), (QStringList{"t-abc", "t-ab"}));
        searchOf(list)->clear();
        QTRY_COMPARE(musicRequests().size(), 3);
        QCOMPARE(musicRequests().at(2).path, QByteArray("/api/stories/music"));
        QVERIFY(musicRequests().at(2).query.isEmpty());
        QTRY_COMPARE(list->count(), 4);
    }

    // How a track reads in its row and what the row carries.
    void musicRows_data()
    {
        QTest::addColumn<QJsonObject>("track");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<int>("ms");
        QTest::newRow("artist and title") << track("t1", "Прибой", "Волны", 185000) << "Волны — Прибой   3:05"
                                          << "Прибой"
                                          << "Волны" << 185000;
        QTest::newRow("no artist") << track("t1", "Прибой", QJsonValue(), 185000) << "Прибой   3:05"
                                   << "Прибой"
                                   << "" << 185000;
        QTest::newRow("just under a minute") << track("t1", "Миг", "", 59999) << "Миг   0:59"
                                             << "Миг"
                                             << "" << 59999;
        QTest::newRow("no length") << track("t1", "Тишина", "Кто-то", QJsonValue()) << "Кто-то — Тишина   0:00"
                                   << "Тишина"
                                   << "Кто-то" << 0;
        QTest::newRow("not strings") << track("t1", 42, QJsonArray{"x"}, "185000") << "   0:00"
                                     << ""
                                     << "" << 0;
        QTest::newRow("negative length") << track("t1", "Назад", "", -5000) << "Назад   0:00"
                                         << "Назад"
                                         << "" << 0;
        QTest::newRow("an hour") << track("t1", "Долго", "", 3600000) << "Долго   60:00"
                                 << "Долго"
                                 << "" << 3600000;
    }

    void musicRows()
    {
        QFETCH(QJsonObject, track);
        service.seed({{"storyMusic", QJsonArray{track}}});
        StoryComposer *c = open(1);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        QListWidgetItem *row = list->item(0);
        QTEST(row->text(), "row");
        QCOMPARE(row->data(Qt::UserRole).toString(), QStringLiteral("t1"));
        QTEST(row->data(257).toString(), "title");
        QTEST(row->data(258).toString(), "artist");
        QCOMPARE(row->data(259).toString(), QStringLiteral("/media/t1.mp3"));
        QTEST(row->data(260).toInt(), "ms");
    }

    // Nothing found: one row that does nothing; a failure: an empty list.
    void musicNothingAndFailure()
    {
        StoryComposer *c = open(1);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        searchOf(list)->setText(QStringLiteral("нет такого"));
        QTRY_COMPARE(rowTexts(list), QStringList{"Ничего не нашлось"});
        clickRow(list, list->item(0));
        QVERIFY(list->window()->isVisible());
        QVERIFY(c->track.id.isEmpty());

        service.fail("GET", "/api/stories/music", 500);
        searchOf(list)->setText(QStringLiteral("волны"));
        QTRY_COMPARE(list->count(), 0);
        QCOMPARE(musicRequests().size(), 3);
    }

    // A pick fills the track and starts it from the beginning, also when
    // the same track was chosen and moved along already.
    void musicPick()
    {
        StoryComposer *c = open(1);
        c->track = {QStringLiteral("t-sea"), QStringLiteral("Прибой"), QStringLiteral("Волны"), QString(), 185000};
        c->refreshPanel();
        c->startSlider->setValue(7000);
        QCOMPARE(c->musicStartMs, 7000);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        QPointer<QWidget> sheet = sheetOf(list);
        clickRow(list, rowOf(list, QStringLiteral("t-sea")));
        QTRY_VERIFY(!sheet);
        QCOMPARE(c->musicStartMs, 0);
        QCOMPARE(c->startSlider->value(), 0);
        QCOMPARE(c->track.id, QStringLiteral("t-sea"));
        QCOMPARE(c->track.audioUrl, QStringLiteral("/media/t-sea.mp3"));

        list = openMusic(c);
        QVERIFY(list);
        sheet = sheetOf(list);
        clickRow(list, rowOf(list, QStringLiteral("t-night")));
        QTRY_VERIFY(!sheet);
        QCOMPARE(c->track.id, QStringLiteral("t-night"));
        QCOMPARE(c->track.title, QStringLiteral("Ночной город"));
        QVERIFY(c->track.artist.isEmpty());
        QCOMPARE(c->track.durationMs, 59999);
        QCOMPARE(c->trackLabel->text(), QStringLiteral("♪ Ночной город"));
        QCOMPARE(c->trackButton->text(), QStringLiteral("Другой трек"));
    }

    // A slow answer to an older text arriving after the current text's
    // answer does not replace the current results.
    void musicOlderAnswerLate()
    {
        StoryComposer *c = open(1);
        QListWidget *list = openMusic(c);
        QVERIFY(list);
        service.hold("GET", "/api/stories/music");
        searchOf(list)->setText(QStringLiteral("ab"));
        QTRY_COMPARE(service.held(), 1);
        searchOf(list)->setText(QStringLiteral("abc"));
        QTRY_COMPARE(service.held(), 2);
        QVERIFY(service.releaseLast());
        QTRY_COMPARE(rowIds(list), QStringList{"t-abc"});
        service.release();
        ServiceLogin::settle();
        QCOMPARE(musicRequests().size(), 3);
        QCOMPARE(rowIds(list), QStringList{"t-abc"});
    }

    // Escape closes a sheet; its answer arriving later is dropped.
    void closedBeforeAnswer()
    {
        StoryComposer *c = open(1);
        service.hold("GET", "/api/stories/music");
        c->pickMusic();
        QListWidget *list = sheetList();
        QVERIFY(list);
        QPointer<QWidget> sheet = sheetOf(list);
        QTRY_COMPARE(service.held(), 1);
        QTest::keyClick(searchOf(list), Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        service.release();
        ServiceLogin::settle();
        QVERIFY(c->track.id.isEmpty());
        QVERIFY(c->isVisible()); // Escape went to the sheet, not the composer
    }

    // ---- all three

    // Each sheet sits left of the side panel, its right edge 12 px short of
    // the panel's top left corner, its top level with it.
    void placing_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("people") << 0 << QSize(1200, 800);
        QTest::newRow("stickers") << 1 << QSize(1200, 800);
        QTest::newRow("music, smaller window") << 2 << QSize(1000, 700);
    }

    void placing()
    {
        QFETCH(int, which);
        QFETCH(QSize, windowSize);
        window->resize(windowSize);
        window->move(37, 23);
        StoryComposer *c = open(1);
        if (which == 0)
            c->pickPeople();
        else if (which == 1)
            c->pickSticker();
        else
            c->pickMusic();
        QListWidget *list = sheetList();
        QVERIFY(list);
        QWidget *sheet = sheetOf(list);
        QCOMPARE(sheet->size(), QSize(380, 520));
        QVERIFY(sheet->windowFlags() & Qt::Popup);
        const QPoint corner = c->side->mapToGlobal(QPoint(0, 0));
        QCOMPARE(corner, c->mapToGlobal(QPoint(c->width() - 400, 24)));
        QCOMPARE(sheet->geometry().x() + sheet->width(), corner.x() - 12);
        QCOMPARE(sheet->geometry().y(), corner.y());
    }

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        seedManyStickers(mode);
        StoryComposer *c = open(1);
        c->people = {QStringLiteral("u-vera")};

        QListWidget *list = openPeople(c, 1);
        QVERIFY(list);
        QVERIFY(!shot(sheetOf(list), mode + "-people").isEmpty());
        QPointer<QWidget> sheet = sheetOf(list);
        sheet->close();
        QTRY_VERIFY(!sheet);

        c->pickSticker();
        list = sheetList();
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 30);
        for (int i = 0; i < 30; ++i)
            QTRY_VERIFY(!list->item(i)->icon().isNull());
        QVERIFY(!shot(sheetOf(list), mode + "-stickers").isEmpty());
        sheet = sheetOf(list);
        sheet->close();
        QTRY_VERIFY(!sheet);

        list = openMusic(c);
        QVERIFY(list);
        QVERIFY(!shot(sheetOf(list), mode + "-music").isEmpty());
        const QImage painted = sheetOf(list)->grab().toImage();
        // The sheet is painted in the panel colour.
        QCOMPARE(painted.pixelColor(painted.width() / 2, painted.height() - 4), Theme::get()->panel);
    }
};

TARV_GUI_TEST_MAIN(TestStoryPickers)
#include "test_storypickers.moc"
