// The shared-media list against the test service: which entries each tab
// takes from a page, paging and its cursor, a tab switch while a page is in
// flight, failed pages, the grid and row geometry, what a mouse move
// repaints, opening each kind of entry, the context menus, and pictures of
// every state in both themes.
#include <QtTest>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QPaintEvent>

#include "attach/ImageViewer.h"
#include "attach/VideoViewer.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "manage/MediaList.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/PaintCounter.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "ProfileFixture.h"

namespace {

const QString kChat = QStringLiteral("g-media");
const QString kMedia = QStringLiteral("/api/chats/*/media");

QStringList urlsOf(const MediaList &list)
{
    QStringList out;
    for (const MediaList::Item &item : list.items)
        out.append(item.link.isEmpty() ? item.attachment.url : item.link);
    return out;
}

// A message of the paging chat: a document, or a video sent as a file.
QJsonObject pageMessage(int i, const QString &sentAt, bool video)
{
    const QString content = video ? QStringLiteral("![file](/media/p%1|клип.mov)").arg(i)
                                  : QStringLiteral("![file](/media/p%1.pdf|док %1.pdf)").arg(i);
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("p%1").arg(i)},
        {QStringLiteral("chatId"), QStringLiteral("g-page")}, {QStringLiteral("senderId"), profile::kMe},
        {QStringLiteral("sentAt"), sentAt}, {QStringLiteral("content"), content}};
}

// Sixty messages of the paging chat a minute apart, newest first: documents,
// or videos sent as files (which the files tab leaves out).
QJsonArray fullPage(bool video)
{
    QJsonArray all;
    for (int i = 0; i < 60; ++i)
        all.append(pageMessage(i, QStringLiteral("2026-03-02T10:%1:00Z").arg(59 - i, 2, 10, QLatin1Char('0')), video));
    return all;
}

} // namespace

class TestMediaList : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QWidget> window;
    QJsonArray fixtureMessages;

    // A list in a shown window at the info panel's width, its first page in.
    MediaList *newList(const QString &chat, int tab, int width = 340)
    {
        auto *list = new MediaList(chat, tab, window.get());
        list->resize(width, list->height());
        list->show();
        if (!waitLoaded(list))
            return nullptr;
        return list;
    }

    static bool waitLoaded(MediaList *list)
    {
        ServiceLogin::settle();
        return !list->loading;
    }

    // The query of the i-th shared-media request of the log.
    QByteArray query(int i) const { return service.requests("GET", kMedia).value(i).query; }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine); // the media services keep it to the end
        QVERIFY(profile::start(service));
        QFile file(QStringLiteral(TARV_SOURCE_DIR "/tests/profile/medialist.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject extra = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray chats = service.data().value(QStringLiteral("chats")).toArray();
        for (const QJsonValue &c : extra.value(QStringLiteral("chats")).toArray())
            chats.append(c);
        service.data().insert(QStringLiteral("chats"), chats);
        fixtureMessages = extra.value(QStringLiteral("messages")).toArray();
        service.data().insert(QStringLiteral("messages"), fixtureMessages);
        const QList<QColor> fills{QColor("#e0a030"), QColor("#3080c0")};
        for (int i = 0; i < fills.size(); ++i) {
            QImage photo(240, 160, QImage::Format_RGB32);
            photo.fill(fills.at(i));
            service.putFile(QStringLiteral("/media/g%1.png").arg(i + 1), encoded(photo), "image/png");
        }
        service.putFile(QStringLiteral("/media/report.pdf"), QByteArray("%PDF-1.4 report"), "application/pdf");
        Store::get()->loadChats();
        ServiceLogin::settle();
        QVERIFY(Store::get()->chat(kChat));
        Theme::get()->setMode(QStringLiteral("light"));
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        service.clearLog();
        service.clearFaults();
        service.data().insert(QStringLiteral("messages"), fixtureMessages);
    }

    void cleanup()
    {
        Player::get()->stop();
        window.reset();
        ServiceLogin::settle();
    }

    // ---------------------------------------------------------------- pages

    // With the sheet open, a message that brings an entry, and its deletion,
    // show in the list; message changes that bring none ask for nothing.
    void followsNewAndDeletedMessages()
    {
        Store *store = Store::get();
        store->loadMessages(kChat);
        QTRY_VERIFY(!store->messages(kChat).isEmpty());
        MediaList *list = newList(kChat, 0);
        QVERIFY(list);
        ServiceLogin::settle();
        const QStringList before = urlsOf(*list);
        QVERIFY(!before.isEmpty());

        const QJsonObject fresh{{"id", "m-new-photo"}, {"chatId", kChat}, {"senderId", profile::kMe},
            {"sentAt", "2030-01-01T10:00:00Z"}, {"content", "![image](/media/g2.png)"}};
        QJsonArray messages = service.data().value(QStringLiteral("messages")).toArray();
        messages.prepend(fresh);
        service.data().insert(QStringLiteral("messages"), messages);
        service.clearLog();
        emit Hub::get()->event(QStringLiteral("ReceiveMessage"), QJsonArray{fresh});
        QTRY_COMPARE(urlsOf(*list).size(), before.size() + 1);
        QCOMPARE(urlsOf(*list).first(), QStringLiteral("/media/g2.png"));
        QCOMPARE(service.requests("GET", kMedia).size(), 1);

        // A reaction changes the chat's messages but not what is listed.
        service.clearLog();
        emit store->messagesChanged(kChat);
        QVERIFY(list->stale->isActive());
        QTRY_VERIFY(!list->stale->isActive());
        ServiceLogin::settle();
        QVERIFY(service.requests("GET", kMedia).isEmpty());

        service.data().insert(QStringLiteral("messages"), fixtureMessages);
        emit Hub::get()->event(
            QStringLiteral("MessageDeleted"), QJsonArray{QJsonObject{{"chatId", kChat}, {"messageId", "m-new-photo"}}});
        QTRY_COMPARE(urlsOf(*list), before);
    }

    void tabsTakeTheirEntries_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("messages");
        // Two images of one message are two cells; a video is a file by its
        // name (.mov) or its URL (.mkv) and is shown with the media only.
        QTest::newRow("media") << 0 << QByteArray("all")
                               << QStringList{"/media/g1.png", "/media/g2.png", "/media/trip", "/media/film.mkv"}
                               << QStringList{"m01", "m01", "m02", "m03"};
        QTest::newRow("files") << 1 << QByteArray("file") << QStringList{"/media/report.pdf", "/media/blob"}
                               << QStringList{"m04", "m09"};
        QTest::newRow("voice") << 2 << QByteArray("voice")
                               << QStringList{"/media/v1.ogg", "/media/c1.mp4", "/media/v2.ogg"}
                               << QStringList{"m05", "m06", "m10"};
        // Three links of one text are three rows; a link stops at ")".
        QTest::newRow("links") << 3 << QByteArray("link")
                               << QStringList{"https://example.com/route", "https://пример.рф/путь",
                                      "http://b.org/x?y=1", "https://a.b/c?d=1"}
                               << QStringList{"m07", "m07", "m07", "m08"};
    }

    void tabsTakeTheirEntries()
    {
        QFETCH(int, tab);
        QFETCH(QByteArray, type);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, messages);
        MediaList *list = newList(kChat, tab);
        QVERIFY(list);
        QCOMPARE(service.requests("GET", kMedia).size(), 1);
        QCOMPARE(service.requests("GET", kMedia).at(0).path, QByteArray("/api/chats/g-media/media"));
        QCOMPARE(query(0), "type=" + type + "&limit=60");
        QCOMPARE(urlsOf(*list), entries);
        QStringList ids;
        for (const MediaList::Item &item : list->items)
            ids.append(item.message.id);
        QCOMPARE(ids, messages);
        QVERIFY(!list->hasMore);
        QVERIFY(list->moreRect.isEmpty());
    }

    void linksStopAtDelimiters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("bracket") << "see https://a.b/c?d=1)x" << QStringList{"https://a.b/c?d=1"};
        QTest::newRow("angle") << "<https://a.b/c>next" << QStringList{"https://a.b/c"};
        QTest::newRow("open angle") << "https://a.b<c" << QStringList{"https://a.b"};
        QTest::newRow("square") << "[https://a.b/x]y" << QStringList{"https://a.b/x"};
        QTest::newRow("open square") << "https://a.b/x[1" << QStringList{"https://a.b/x"};
        QTest::newRow("open paren") << "https://a.b/x(1" << QStringList{"https://a.b/x"};
        QTest::newRow("space, tab, line") << "http://a.b/1 http://a.b/2\thttp://a.b/3\nhttp://a.b/4"
                                          << QStringList{"http://a.b/1", "http://a.b/2", "http://a.b/3", "http://a.b/4"};
        QTest::newRow("no-break space") << QStringLiteral("https://a.b/c\u00A0дальше") << QStringList{"https://a.b/c"};
        QTest::newRow("other schemes") << "ftp://a.b javascript:alert(1) file:///etc" << QStringList{};
        QTest::newRow("bare scheme") << "https:// nothing" << QStringList{};
    }

    void linksStopAtDelimiters()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, links);
        QCOMPARE(MediaList::linksIn(text), links);
    }

    // A page of exactly sixty messages promises more, even when nothing
    // follows; the cursor is the last message's own time, zone and all, also
    // when that message gave no entry (a video on the files tab).
    void pagingFollowsTheLastMessage()
    {
        QJsonArray all = fixtureMessages;
        const QJsonArray documents = fullPage(false);
        for (qsizetype i = 0; i < 59; ++i)
            all.append(documents.at(i));
        all.append(pageMessage(59, QStringLiteral("2026-03-02T12:30:00+03:00"), true));
        service.data().insert(QStringLiteral("messages"), all);

        MediaList *list = newList(QStringLiteral("g-page"), 1);
        QVERIFY(list);
        QCOMPARE(list->items.size(), 59);
        QVERIFY(list->hasMore);
        QCOMPARE(list->before, QStringLiteral("2026-03-02T12:30:00+03:00"));
        QVERIFY(!list->moreRect.isEmpty());
        QCOMPARE(list->moreRect, QRectF(0, 46 + 54 * 59 + 6, 340, 34));
        QCOMPARE(list->height(), int(46 + 54 * 59 + 44 + 6));

        QTest::mouseClick(list, Qt::LeftButton, {}, list->moreRect.center().toPoint());
        QVERIFY(list->loading);
        QVERIFY(waitLoaded(list));
        QCOMPARE(service.requests("GET", kMedia).size(), 2);
        QCOMPARE(query(1), QByteArray("type=file&limit=60&before=2026-03-02T12%3A30%3A00%2B03%3A00"));
        QCOMPARE(list->items.size(), 59); // nothing older: the entries stay
        QVERIFY(!list->hasMore);
        QVERIFY(list->moreRect.isEmpty());
        QCOMPARE(list->height(), int(46 + 54 * 59 + 6));
    }

    // A full page with no entry for the tab still offers the next page.
    void aFullPageWithoutEntriesOffersMore()
    {
        service.data().insert(QStringLiteral("messages"), fullPage(true));
        MediaList *list = newList(QStringLiteral("g-page"), 1);
        QVERIFY(list);
        QVERIFY(list->items.isEmpty());
        QVERIFY(list->hasMore);
        // Under the empty-state text, not over it.
        QCOMPARE(list->moreRect, QRectF(0, 46 + 70 + 6, 340, 34));
        QCOMPARE(list->height(), 166);
        shot(list, QStringLiteral("full-page-without-entries"));
        QTest::mouseClick(list, Qt::LeftButton, {}, list->moreRect.center().toPoint());
        QVERIFY(waitLoaded(list));
        QCOMPARE(query(1), QByteArray("type=file&limit=60&before=2026-03-02T10%3A00%3A00Z"));
    }

    void aFailedPageIsEmpty()
    {
        service.fail("GET", kMedia, 500, QByteArray("{\"error\":\"boom\"}"), 1);
        MediaList *list = newList(kChat, 0);
        QVERIFY(list);
        QVERIFY(list->items.isEmpty());
        QVERIFY(!list->hasMore);
        QVERIFY(list->moreRect.isEmpty());
        QCOMPARE(list->height(), 46 + 70 + 6);

        // A failed next page keeps what is shown and asks no further.
        service.data().insert(QStringLiteral("messages"), fullPage(false));
        MediaList *paged = newList(QStringLiteral("g-page"), 1);
        QVERIFY(paged);
        QCOMPARE(paged->items.size(), 60);
        QVERIFY(paged->hasMore);
        service.fail("GET", kMedia, 503, QByteArray(), 1);
        paged->load(true);
        QVERIFY(waitLoaded(paged));
        QCOMPARE(paged->items.size(), 60);
        QVERIFY(!paged->hasMore);
        QVERIFY(paged->moreRect.isEmpty());
    }

    // A tab switch while the first page is held back by the service asks for
    // the new tab at once; the old tab's reply, let go afterwards, is dropped.
    void aTabSwitchSupersedesThePageInFlight()
    {
        service.hold("GET", kMedia, 1);
        auto *list = new MediaList(kChat, 0, window.get());
        list->resize(340, list->height());
        list->show();
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(list->loading);
        QSignalSpy tabs(list, &MediaList::tabChanged);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->tabRect(1).center().toPoint());
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(tabs.at(0).at(0).toInt(), 1);
        QCOMPARE(list->tab, 1);
        QTRY_COMPARE(service.requests("GET", kMedia).size(), 2);
        QCOMPARE(query(1), QByteArray("type=file&limit=60"));
        QTRY_COMPARE(list->items.size(), 2);
        service.release();
        ServiceLogin::settle();
        QVERIFY(!list->loading);
        QCOMPARE(urlsOf(*list), (QStringList{"/media/report.pdf", "/media/blob"}));

        // The current tab again: nothing is sent, nothing is reported.
        service.clearLog();
        QTest::mouseClick(list, Qt::LeftButton, {}, list->tabRect(1).center().toPoint());
        ServiceLogin::settle();
        QCOMPARE(service.requests("GET", kMedia).size(), 0);
        QCOMPARE(tabs.size(), 1);
        QCOMPARE(list->items.size(), 2);
    }

    // ---------------------------------------------------------------- geometry

    void gridGeometry_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("340") << 340;
        QTest::newRow("341") << 341;
        QTest::newRow("400") << 400;
    }

    void gridGeometry()
    {
        QFETCH(int, width);
        MediaList *list = newList(kChat, 0, width);
        QVERIFY(list);
        QCOMPARE(list->items.size(), 4);
        const double c = (width - 4) / 3.0;
        const double s = c + 2;
        QCOMPARE(list->height(), int(46 + 2 * s + 6));
        QCOMPARE(list->items.at(2).rect, QRectF(2 * s, 46, c, c));
        QCOMPARE(list->items.at(3).rect, QRectF(0, 46 + s, c, c));
        QCOMPARE(list->tabRect(2), QRectF(2 * width / 4.0, 0, width / 4.0, 40));
        // The entry under a point, by arithmetic, matches the laid-out cells;
        // the gaps, the strip and the empty slots are no entry.
        for (int i = 0; i < 4; ++i) {
            const QRectF r = list->items.at(i).rect;
            QCOMPARE(list->itemAt(r.center()), i);
            QCOMPARE(list->itemAt(r.topLeft() + QPointF(0.5, 0.5)), i);
            QCOMPARE(list->itemAt(r.bottomRight() - QPointF(0.5, 0.5)), i);
        }
        QCOMPARE(list->itemAt(QPointF(c + 1, 60)), -1);      // between two columns
        QCOMPARE(list->itemAt(QPointF(10, 46 + c + 1)), -1); // between two rows
        QCOMPARE(list->itemAt(QPointF(s + 10, 46 + s + 10)), -1); // the empty fifth slot
        QCOMPARE(list->itemAt(QPointF(10, 20)), -1);
        QCOMPARE(list->itemAt(QPointF(-1, -1)), -1);
    }

    void rowGeometry()
    {
        MediaList *list = newList(kChat, 3);
        QVERIFY(list);
        QCOMPARE(list->items.size(), 4);
        QCOMPARE(list->height(), 46 + 54 * 4 + 6);
        QCOMPARE(list->items.at(3).rect, QRectF(0, 46 + 54 * 3, 340, 52));
        QCOMPARE(list->itemAt(QPointF(200, 46 + 54 + 10)), 1);
        QCOMPARE(list->itemAt(QPointF(200, 46 + 53)), -1); // the gap under a row
        QCOMPARE(list->itemAt(QPointF(200, 46 + 54 * 4 + 2)), -1);
    }

    // A move repaints the entry left and the entry entered, and the strip
    // when its own hover changes; a move inside one entry repaints nothing.
    void aMoveRepaintsOnlyWhatItsHoverChanged()
    {
        MediaList *list = newList(kChat, 3);
        QVERIFY(list);
        QApplication::processEvents();
        PaintRegions log;
        list->installEventFilter(&log);
        const QRect first = list->items.at(0).rect.toAlignedRect();
        const QRect second = list->items.at(1).rect.toAlignedRect();

        QTest::mouseMove(list, first.center());
        QTRY_COMPARE(log.regions.size(), 1);
        QCOMPARE(log.regions.at(0), QRegion(first));
        QCOMPARE(list->cursor().shape(), Qt::PointingHandCursor);

        log.regions.clear();
        QTest::mouseMove(list, first.center() + QPoint(30, 3));
        QTest::mouseMove(list, second.center());
        QTRY_COMPARE(log.regions.size(), 1);
        QCOMPARE(log.regions.at(0), QRegion(first) + QRegion(second));

        log.regions.clear();
        QTest::mouseMove(list, QPoint(30, 20));
        QTRY_COMPARE(log.regions.size(), 1);
        QCOMPARE(log.regions.at(0), QRegion(second) + QRegion(0, 0, 340, 40));

        log.regions.clear();
        QTest::mouseMove(list, QPoint(300, 46 + 53)); // the gap: no entry, no strip
        QTRY_COMPARE(log.regions.size(), 1);
        QCOMPARE(log.regions.at(0), QRegion(0, 0, 340, 40));
        QCOMPARE(list->cursor().shape(), Qt::ArrowCursor);
        list->removeEventFilter(&log);
    }

    // ---------------------------------------------------------------- opening

    void openingEachKind()
    {
        LinkCatcher links;
        MediaList *grid = newList(kChat, 0);
        QVERIFY(grid);
        // The second image opens the viewer on both pictures at its place.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->items.at(1).rect.center().toPoint());
        const QList<ImageViewer *> viewers = window->findChildren<ImageViewer *>();
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers.at(0)->index(), 1);
        QCOMPARE(viewers.at(0)->currentUrl(), QStringLiteral("/media/g2.png"));
        viewers.at(0)->close();
        // A video, the viewer of videos.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->items.at(2).rect.center().toPoint());
        QCOMPARE(window->findChildren<VideoViewer *>().size(), 1);
        window->findChildren<VideoViewer *>().at(0)->close();

        // A file is saved: fetched from the service, then its folder shown.
        MediaList *files = newList(kChat, 1);
        QVERIFY(files);
        QTest::mouseClick(files, Qt::LeftButton, {}, files->items.at(0).rect.center().toPoint());
        QTRY_COMPARE(service.requests("GET", QStringLiteral("/media/report.pdf")).size(), 1);
        QTRY_COMPARE(links.urls.size(), 1);
        QCOMPARE(links.urls.at(0).scheme(), QStringLiteral("file"));

        // A voice note plays and pauses, and its glyph follows.
        MediaList *voice = newList(kChat, 2);
        QVERIFY(voice);
        const QRectF row = voice->items.at(0).rect;
        const QPoint probe = QPointF(row.x() + 6 + 20 - 5, row.y() + 6 + 20).toPoint();
        const QColor accent = Theme::get()->accent;
        QCOMPARE(voice->grab().toImage().pixelColor(probe), accent); // left of the triangle
        QTest::mouseClick(voice, Qt::LeftButton, {}, QPointF(row.center()).toPoint());
        QVERIFY(Player::get()->playing(QStringLiteral("/media/v1.ogg")));
        QCOMPARE(voice->grab().toImage().pixelColor(probe), QColor(Qt::white)); // the left bar
        QTest::mouseClick(voice, Qt::LeftButton, {}, QPointF(row.center()).toPoint());
        QVERIFY(!Player::get()->playing(QStringLiteral("/media/v1.ogg")));
        QCOMPARE(voice->grab().toImage().pixelColor(probe), accent);

        // A link goes to the desktop.
        MediaList *linkList = newList(kChat, 3);
        QVERIFY(linkList);
        QTest::mouseClick(linkList, Qt::LeftButton, {}, linkList->items.at(1).rect.center().toPoint());
        QCOMPARE(links.urls.size(), 2);
        QCOMPARE(links.urls.at(1), QUrl(QStringLiteral("https://пример.рф/путь")));
    }

    void contextMenus_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("pick");
        const QString go = QStringLiteral("Перейти к сообщению");
        const QString save = QStringLiteral("Сохранить");
        const QString copy = QStringLiteral("Скопировать ссылку");
        QTest::newRow("image, go") << 0 << 1 << QStringList{go, save} << go;
        QTest::newRow("video, go") << 0 << 3 << QStringList{go, save} << go;
        QTest::newRow("file, save") << 1 << 0 << QStringList{go, save} << save;
        QTest::newRow("voice, go") << 2 << 2 << QStringList{go, save} << go;
        QTest::newRow("link, copy") << 3 << 3 << QStringList{go, copy} << copy;
        QTest::newRow("link, go") << 3 << 0 << QStringList{go, copy} << go;
    }

    void contextMenus()
    {
        QFETCH(int, tab);
        QFETCH(int, index);
        QFETCH(QStringList, choices);
        QFETCH(QString, pick);
        LinkCatcher links; // the folder a save shows
        MediaList *list = newList(kChat, tab);
        QVERIFY(list);
        QSignalSpy go(list, &MediaList::goToMessage);
        QApplication::clipboard()->clear();
        DialogAnswerer answers;
        answers.trigger(pick);
        const QPoint at = list->items.at(index).rect.center().toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &event);
        QCOMPARE(answers.errors(), QStringList());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).choices, choices);
        const MediaList::Item item = list->items.at(index);
        if (pick == choices.at(0)) {
            QCOMPARE(go.size(), 1);
            QCOMPARE(go.at(0), (QVariantList{kChat, item.message.id}));
        } else if (pick == QLatin1String("Сохранить")) {
            QTRY_COMPARE(service.requests("GET", item.attachment.url).size(), 1);
            QCOMPARE(go.size(), 0);
        } else {
            QCOMPARE(QApplication::clipboard()->text(), item.link);
            QCOMPARE(go.size(), 0);
        }

        // Outside the entries there is no menu.
        QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(10, 20), list->mapToGlobal(QPoint(10, 20)));
        QApplication::sendEvent(list, &outside);
        QCOMPARE(answers.seen().size(), 1);
    }

    // ---------------------------------------------------------------- pictures

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // The panel's page background behind the list, as in the sheet.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Theme::get()->background);
        window->setPalette(palette);
        Posters::get()->durations.insert(Posters::full(QStringLiteral("/media/trip")), 65000);
        MediaList *grid = newList(kChat, 0);
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(QStringLiteral("/media/g2.png")).isNull(), 10000);
        QTest::mouseMove(grid, grid->items.at(1).rect.center().toPoint());
        shot(grid, QStringLiteral("grid-") + mode);

        MediaList *files = newList(kChat, 1);
        QVERIFY(files);
        QTest::mouseMove(files, files->items.at(1).rect.center().toPoint());
        shot(files, QStringLiteral("files-") + mode);

        MediaList *voice = newList(kChat, 2);
        QVERIFY(voice);
        Player::get()->toggle(QStringLiteral("/media/c1.mp4"));
        QVERIFY(Player::get()->playing(QStringLiteral("/media/c1.mp4")));
        shot(voice, QStringLiteral("voice-") + mode);

        MediaList *linkList = newList(kChat, 3);
        QVERIFY(linkList);
        shot(linkList, QStringLiteral("links-") + mode);

        MediaList *empty = newList(QStringLiteral("g-empty"), 0);
        QVERIFY(empty);
        shot(empty, QStringLiteral("empty-") + mode);

        service.hold("GET", kMedia, 1);
        auto *waiting = new MediaList(kChat, 2, window.get());
        waiting->resize(340, waiting->height());
        QTRY_COMPARE(service.held(), 1);
        shot(waiting, QStringLiteral("loading-") + mode);
        service.release();
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(TestMediaList)
#include "test_medialist.moc"
