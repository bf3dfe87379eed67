// The track menu against the test service, answered by the dialog answerer:
// its entries by ownership, hidden and liked state, the header's texts and
// links, the like toggle reaching the queue, deleting with its question,
// reporting, the composer's page, and the parent closing while the menu or
// its question is open.

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QWidgetAction>

#include <functional>
#include <memory>

#include "core/Store.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "music/Music.h"
#include "music/MusicForms.h"
#include "service/TestService.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/ScriptedEngine.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using music::Song;

namespace {

// The account signed in by initTestCase. A song composed by it counts as the user's own, which
// decides whether the menu offers editing and deleting or reporting.
const QString kMe = QStringLiteral("u-me");
const QString kAnn = QStringLiteral("u-ann");
const QColor kHeart(0xFF, 0x4D, 0x7A);
// Written in the form textOf gives a submenu: the entry's text, " > ", then the inner entries
// joined by "|". The order of the reasons is therefore checked too.
const QString kReportEntries = QStringLiteral(
    "Пожаловаться > Чужая музыка / нарушение прав|Оскорбления|Насилие|Непристойное|Спам|Мошенничество");

// Builds a song with fixed values that tests override where they matter. The 3 likes differ on
// purpose from the counts likeToggle seeds into the service, so a count taken from the wrong place
// shows up.
Song song(const QString &id, const QString &composer)
{
    Song s;
    s.id = id;
    s.title = QStringLiteral("Трек ") + id;
    s.genre = QStringLiteral("Рок");
    s.durationMs = 61000;
    s.composerId = composer;
    s.composerName = composer == kMe ? QStringLiteral("Я") : QStringLiteral("Анна");
    s.likes = 3;
    s.canDownload = true;
    return s;
}

// The colour of an icon's most opaque pixel: its tint.
QString tintOf(const QIcon &icon)
{
    const QImage image = icon.pixmap(32).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best;
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison is strict and starts from 0, so the first of equally opaque pixels
            // wins and a fully transparent or empty image never sets a colour, giving "none".
            // Faint edge pixels are passed over because their colour is less exact.
            if (c.alpha() > alpha) {
                alpha = c.alpha();
                best = c;
            }
        }
    }
    return alpha == 0 ? QStringLiteral("none") : best.name();
}

// Turns an action into one comparable string. Separators and the header widget get fixed marks, a
// submenu lists its entries' texts after " > ", and a disabled action ends in " (off)", so an
// entry that is wrongly disabled fails the comparison as well.
QString textOf(const QAction *a)
{
    if (a->isSeparator())
        return QStringLiteral("—");
    if (qobject_cast<const QWidgetAction *>(a))
        return QStringLiteral("[header]");
    QString text = a->text();
    if (a->menu()) {
        QStringList inner;
        for (const QAction *b : a->menu()->actions())
            inner << b->text();
        text += QStringLiteral(" > ") + inner.join(QLatin1Char('|'));
    }
    return a->isEnabled() ? text : text + QStringLiteral(" (off)");
}

// What an open menu offers, top to bottom.
QStringList entriesOf(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << textOf(a);
    return out;
}

// Gives null when no popup is open or the active one is not a QMenu. look and the timer in
// parentClosed rely on that to tell whether there is a menu to work with.
QMenu *openMenu() { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }

// The header's labels in their order: title, meta line, description.
QList<QLabel *> headerLabels(const QMenu *menu)
{
    // The first widget action is taken as the header. Without one the list is empty, so callers
    // check the size before they index it.
    for (QAction *a : menu->actions()) {
        if (auto *w = qobject_cast<QWidgetAction *>(a))
            return w->defaultWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    }
    return {};
}

// The links of a label's rich text, in order.
QStringList anchorsOf(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QStringList out;
    // A link is found by the character format of its fragments, block by block, so the result
    // keeps reading order. A link whose text was split into differently formatted fragments would
    // be listed once for each.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isAnchor())
                out << f.anchorHref();
        }
    }
    return out;
}

// What a reader would see of rich text. Comparing it with the source string proves the escaping:
// an unescaped "<b>Ночь</b>" would come back without its tags.
QString plainOf(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

} // namespace

// Each test seeds the service, queues answers in a DialogAnswerer, then opens the menu through run
// or look, which return when the menu is done. Service answers may come later, so their effects
// are awaited with QTRY_ checks or ServiceLogin::settle. The service, the engine and the player
// are shared by the tests, while the window, the toasts and the request log start afresh in init.
class TestMusicMenu : public QObject {
    Q_OBJECT

    TestService service;
    // Installed by address in initTestCase, so it has to live as long as the tests run, which a
    // member does.
    ScriptedEngine engine;
    // Texts of Store::problem in order of arrival. Confirmations such as "Трек удалён" come
    // through the same signal as refusals.
    QStringList toasts;
    // The menu's parent. It is held by pointer because some tests destroy it while the menu is
    // open or an answer is pending.
    std::unique_ptr<QWidget> window;

    // The service's record of a track. Whether the caller likes it is not part of it; seedTracks
    // keeps that in a separate list of ids for each user.
    QJsonObject track(const Song &s, int likes) const
    {
        return {{"id", s.id}, {"title", s.title}, {"composerId", s.composerId}, {"likes", likes}};
    }

    // Seeds the service with these tracks (likes as given, the caller's
    // likes in `liked`).
    void seedTracks(const QList<QPair<Song, int>> &tracks, const QStringList &liked = {})
    {
        QJsonObject all;
        for (const auto &t : tracks)
            all.insert(t.first.id, track(t.first, t.second));
        // These inserts replace what an earlier test or row left, since init does not reset the
        // service's data. Removing the reports lets each reporting row expect exactly one.
        service.data().insert("musicTracks", all);
        service.data().insert("musicLikes", QJsonObject{{kMe, QJsonArray::fromStringList(liked)}});
        service.data().remove("musicReports");
    }

    // Runs the menu with the queued answers and no callbacks unless given.
    void run(const Song &s, std::function<void(const Song &)> onSong = {}, std::function<void()> onChange = {},
        std::function<void(const QString &)> onComposer = {})
    {
        // Blocks while the menu runs its own event loop, so answers must be queued before the
        // call. Callbacks left out are passed on as empty functions, which the menu has to cope
        // with.
        musicui::songMenu(window.get(), s, window->mapToGlobal(QPoint(40, 40)), std::move(onSong),
            std::move(onChange), std::move(onComposer));
    }

    // Opens the menu, hands it to `at` while it is open, and closes it.
    void look(const Song &s, const std::function<void(QMenu *)> &at)
    {
        // The callback hangs on the answered signal, which comes while the menu is still open. The
        // cancel queued before run is what ends the menu's loop, so without it run would have
        // nothing to close it.
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        bool looked = false;
        connect(&answerer, &DialogAnswerer::answered, this, [&] {
            if (QMenu *menu = openMenu()) {
                looked = true;
                at(menu);
            }
        });
        answerer.cancel();
        run(s);
        QCOMPARE(answerer.errors(), QStringList());
        // Guards against a silent pass: if the signal never found an open menu, the checks inside
        // the callback would not have run at all.
        QVERIFY(looked);
    }

private slots:
    void initTestCase()
    {
        // The engine goes in before init first asks for the player, which that function does ahead
        // of every test.
        MediaEngine::install(&engine);
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        connect(Store::get(), &Store::problem, this, [this](const QString &t) { toasts << t; });
    }

    // QtTest calls this before each data row, not just before each test function, so every row
    // gets its own window and empty records.
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(480, 360);
        window->show();
        toasts.clear();
        // Tests that expect no requests compare the log's size with 0, and scripted refusals must
        // not carry over into the next row.
        service.clearLog();
        service.clearFaults();
        music::Player::get()->stop();
        // The icon tints in entries are compared with the current theme, and screenshots changes
        // the mode, so each row starts from a known one.
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    void cleanup()
    {
        // Settling comes before the window goes, so late answers land in the test that caused them
        // instead of in the next row's toasts and log.
        ServiceLogin::settle();
        window.reset();
    }

    // The entries and their icons by ownership, hidden and liked state and
    // whether the service lets the user download.
    void entries_data()
    {
        QTest::addColumn<QString>("composer");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("liked");
        QTest::addColumn<bool>("canDownload");
        QTest::addColumn<QStringList>("expected");
        const QStringList top{"[header]", "—"};
        // The user's own track offers the download although canDownload is false. The flag matters
        // for other people's tracks, as the "no download" row shows.
        QTest::newRow("own") << kMe << false << false << false
                             << top + QStringList{"Скачать", "В избранное", "Профиль композитора", "Изменить трек",
                                    "Удалить трек"};
        QTest::newRow("another's") << kAnn << false << false << true
                                   << top + QStringList{"Скачать", "В избранное", "Профиль композитора", kReportEntries};
        // Hiding a track removes both the download and the like entry, even for its composer, but
        // leaves editing and deleting.
        QTest::newRow("hidden own") << kMe << true << false << true
                                    << top + QStringList{"Профиль композитора", "Изменить трек", "Удалить трек"};
        // Liked and downloadable, yet neither entry appears: the hidden state outweighs both
        // flags, while the composer's page and reporting stay.
        QTest::newRow("hidden another's") << kAnn << true << true << true
                                          << top + QStringList{"Профиль композитора", kReportEntries};
        QTest::newRow("liked") << kAnn << false << true << true
                               << top
                + QStringList{"Скачать", "Убрать из избранного", "Профиль композитора", kReportEntries};
        QTest::newRow("no download") << kAnn << false << false << false
                                     << top + QStringList{"В избранное", "Профиль композитора", kReportEntries};
        QTest::newRow("own, liked, no download")
            << kMe << false << true << false
            << top
                + QStringList{"Скачать", "Убрать из избранного", "Профиль композитора", "Изменить трек", "Удалить трек"};
    }

    void entries()
    {
        QFETCH(QString, composer);
        QFETCH(bool, hidden);
        QFETCH(bool, liked);
        QFETCH(bool, canDownload);
        QFETCH(QStringList, expected);
        Song s = song(QStringLiteral("t1"), composer);
        s.hidden = hidden;
        s.liked = liked;
        s.canDownload = canDownload;

        QStringList seen;
        QStringList wrongTints;
        look(s, [&](QMenu *menu) {
            // Results are copied out and compared after look returns. A failing QCOMPARE inside
            // the lambda would leave just the lambda and the test would go on.
            seen = entriesOf(menu);
            const Theme *theme = Theme::get();
            for (const QAction *a : menu->actions()) {
                if (a->isSeparator() || qobject_cast<const QWidgetAction *>(a))
                    continue;
                // Expected tints: the heart colour for taking a track out of the favourites, the
                // theme's danger colour for deleting and reporting, the secondary text colour for
                // the rest.
                const QString want = a->text() == QStringLiteral("Убрать из избранного") ? kHeart.name()
                    : a->text() == QStringLiteral("Удалить трек") || a->text() == QStringLiteral("Пожаловаться")
                    ? theme->danger.name()
                    : theme->secondaryText.name();
                if (tintOf(a->icon()) != want)
                    wrongTints << a->text() + QLatin1Char(' ') + tintOf(a->icon()) + QStringLiteral(" != ") + want;
                if (a->menu()) {
                    for (const QAction *reason : a->menu()->actions()) {
                        if (!reason->icon().isNull())
                            wrongTints << reason->text() + QStringLiteral(" has an icon");
                    }
                }
            }
        });
        QCOMPARE(seen, expected);
        // Mismatches are joined into one string so that a failure names every wrong icon at once,
        // with the found and the wanted colour.
        QCOMPARE(wrongTints.join(QStringLiteral("; ")), QString());
        // Looking is free: nothing was asked of the service.
        ServiceLogin::settle();
        // The settle before this gives a request that is still under way the time to reach the
        // log.
        QCOMPARE(service.log().size(), 0);
    }

    void header_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("composerName");
        QTest::addColumn<QString>("genre");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("links");
        // The title must show its tags and ampersand as typed. 61000 ms is 61 s, shown as 1:01.
        QTest::newRow("markup in the title") << "<b>Ночь</b> & <i>день</i>" << "Анна" << "Рок" << 61000
                                             << "Анна · Рок · 1:01" << "" << QStringList();
        // An empty composer name keeps the separator after it, so the line starts with " · ".
        // There is no hours field: 3600000 ms reads 60:00.
        QTest::newRow("no composer name") << "Тишина" << "" << "Эмбиент" << 3600000 << " · Эмбиент · 60:00" << ""
                                          << QStringList();
        // An empty genre drops out together with its separator. 999 ms is cut down to 0:00, not
        // rounded up to a second.
        QTest::newRow("no genre") << "A<B" << "Анна" << "" << 999 << "Анна · 0:00" << "" << QStringList();
        // The title is an entity typed literally; escaped once too little, it would show as a bare
        // "&".
        QTest::newRow("neither") << "&amp;" << "" << "" << 5000 << " · 0:05" << "" << QStringList();
        // A link ends before "<" and before a quote, and the full stop closing the sentence is not
        // part of it. Other schemes stay plain text. The typed anchor tag stays text too, but the
        // https address inside it becomes a link of its own.
        QTest::newRow("description with links")
            << "Трек" << "Анна" << "Рок" << 1000 << "Анна · Рок · 0:01"
            << "Слушайте https://ex.am/ple?a=1&b=<2> и http://old.example/x.\n"
               "Не ссылки: javascript:alert(1) ftp://files.example/a file:///etc/passwd <a href=\"https://bad\">x</a>"
            << QStringList{"https://ex.am/ple?a=1&b=", "http://old.example/x", "https://bad"};
        // A description made of tags alone must show as typed, neither vanishing nor producing a
        // link.
        QTest::newRow("markup only") << "Трек" << "Анна" << "Рок" << 1000 << "Анна · Рок · 0:01"
                                     << "<img src=\"file:///etc/x.png\"><script>alert(1)</script>" << QStringList();
    }

    void header()
    {
        QFETCH(QString, title);
        QFETCH(QString, composerName);
        QFETCH(QString, genre);
        QFETCH(int, durationMs);
        QFETCH(QString, meta);
        QFETCH(QString, description);
        QFETCH(QStringList, links);
        Song s = song(QStringLiteral("t1"), kAnn);
        s.title = title;
        s.composerName = composerName;
        s.genre = genre;
        s.durationMs = durationMs;
        s.description = description;

        QList<QLabel *> labels;
        QString titleHtml, metaText, aboutHtml;
        bool bold = false;
        Qt::TextFormat metaFormat = Qt::AutoText;
        look(s, [&](QMenu *menu) {
            labels = headerLabels(menu);
            QVERIFY(labels.size() >= 2);
            titleHtml = labels.at(0)->text();
            QTextDocument doc;
            doc.setHtml(titleHtml);
            QTextCursor at(&doc);
            // A cursor's charFormat describes the character before it, so position 1 reads the
            // format of the title's first character.
            at.setPosition(1);
            bold = at.charFormat().fontWeight() >= QFont::Bold;
            metaText = labels.at(1)->text();
            // The meta line is plain text, so a composer name or genre containing markup cannot be
            // rendered as rich text.
            metaFormat = labels.at(1)->textFormat();
            aboutHtml = labels.size() > 2 ? labels.at(2)->text() : QString();
        });
        QCOMPARE(plainOf(titleHtml), title);
        QVERIFY(bold);
        QCOMPARE(metaText, meta);
        QCOMPARE(metaFormat, Qt::PlainText);
        // An empty description gets no label at all. Just the number of labels is used here,
        // because the label texts were copied while the menu was open.
        QCOMPARE(labels.size(), description.isEmpty() ? 2 : 3);
        if (!description.isEmpty()) {
            QCOMPARE(plainOf(aboutHtml), description);
            QCOMPARE(anchorsOf(aboutHtml), links);
        }
    }

    // Only http and https links of the description open, through the one
    // handler, and opening one closes the menu.
    void descriptionLinks()
    {
        Song s = song(QStringLiteral("t1"), kAnn);
        s.description = QStringLiteral("Сайт: https://ex.am/ple?a=1&b=2");
        // Catches links of the unwanted schemes as well, so one that wrongly got through would be
        // recorded and fail the comparison.
        LinkCatcher catcher({"http", "https", "file", "javascript", "ftp", "mailto"});
        QList<QUrl> beforeHttps;
        bool openAfter = false;
        look(s, [&](QMenu *menu) {
            const QList<QLabel *> labels = headerLabels(menu);
            QCOMPARE(labels.size(), 3);
            QLabel *about = labels.at(2);
            QVERIFY(about->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));
            QVERIFY(about->textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard));
            // With openExternalLinks on, the label would open links itself instead of emitting
            // linkActivated, and the scheme check would be bypassed.
            QVERIFY(!about->openExternalLinks());
            // The signal is emitted directly, so the handler is tested apart from the code that
            // decides what becomes a link. "https:nohost" has an accepted scheme but no host, and
            // "/relative" has no scheme.
            for (const char *bad : {"javascript:alert(1)", "file:///etc/passwd", "ftp://files.example/a",
                     "mailto:a@b.c", "https:nohost", "/relative"})
                emit about->linkActivated(QString::fromLatin1(bad));
            // Both snapshots are taken before the good link, which closes the menu and adds to the
            // caught links.
            beforeHttps = catcher.urls;
            openAfter = menu->isVisible();
            emit about->linkActivated(QStringLiteral("https://ex.am/ple?a=1&b=2"));
        });
        QCOMPARE(beforeHttps, QList<QUrl>());
        QVERIFY(openAfter);
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("https://ex.am/ple?a=1&b=2"))});
    }

    // The like toggle: the song callback gets a copy with the service's
    // state and count, and every queued copy takes it over.
    void likeToggle_data()
    {
        QTest::addColumn<bool>("liked");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("serviceLikes");
        QTest::addColumn<int>("expectedLikes");
        // The song's own count is stale (3): the answer's count wins.
        QTest::newRow("unlike") << true << "Убрать из избранного" << QByteArray("DELETE") << 10 << 9;
        // The service starts from 10 and answers 11; adding one to the song's own 3 would give 4.
        QTest::newRow("like") << false << "В избранное" << QByteArray("POST") << 10 << 11;
    }

    void likeToggle()
    {
        QFETCH(bool, liked);
        QFETCH(QString, entry);
        QFETCH(QByteArray, method);
        QFETCH(int, serviceLikes);
        QFETCH(int, expectedLikes);
        // The space and the slash in the id check that it travels as a single path segment.
        Song s = song(QStringLiteral("t 1/x"), kAnn);
        s.liked = liked;
        const Song other = song(QStringLiteral("t2"), kAnn);
        seedTracks({{s, serviceLikes}, {other, 1}}, liked ? QStringList{s.id} : QStringList{});
        music::Player *player = music::Player::get();
        // The same song stands on both sides of another one, so updating just the first match, or
        // touching the neighbour, would be noticed.
        player->queue = {s, other, s};
        QSignalSpy queueChanged(player, &music::Player::changed);

        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        answerer.trigger(entry);
        QList<Song> got;
        run(s, [&](const Song &updated) { got << updated; });
        QCOMPARE(answerer.errors(), QStringList());
        QTRY_COMPARE(got.size(), 1);
        QCOMPARE(got.first().id, s.id);
        QCOMPARE(got.first().liked, !liked);
        QCOMPARE(got.first().likes, expectedLikes);
        QCOMPARE(got.first().title, s.title); // the rest of the copy is the song's
        QCOMPARE(service.requests(method, "/api/music/tracks/*/like").size(), 1);
        // Counting from 0, the segments are api, music, tracks and then the id, which must come
        // back exactly as it was, slash included.
        QCOMPARE(service.requests(method, "/api/music/tracks/*/like").first().segments().value(3), s.id);
        // At least one signal is asked for, without fixing how many the update of two copies may
        // send.
        QVERIFY(queueChanged.size() >= 1);
        for (int i : {0, 2}) {
            QCOMPARE(player->queue.at(i).liked, !liked);
            QCOMPARE(player->queue.at(i).likes, expectedLikes);
        }
        QCOMPARE(player->queue.at(1).liked, other.liked);
        QCOMPARE(player->queue.at(1).likes, other.likes);
        QCOMPARE(toasts, QStringList());
    }

    // A refused like changes nothing and tells the service's reason.
    void likeRefused()
    {
        Song s = song(QStringLiteral("t1"), kAnn);
        seedTracks({{s, 3}});
        service.fail("POST", "/api/music/tracks/t1/like", 429, R"({"error":"Слишком часто"})");
        music::Player::get()->queue = {s};
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("В избранное"));
        int calls = 0;
        run(s, [&](const Song &) { ++calls; });
        // Waiting for the toast shows that the refusal has arrived; checked earlier, the zero
        // calls below would prove nothing.
        QTRY_COMPARE(toasts, QStringList{"Слишком часто"});
        QCOMPARE(calls, 0);
        QCOMPARE(music::Player::get()->queue.first().liked, false);
    }

    void composerPage()
    {
        // The id looks like a path, yet the callback must receive it unchanged.
        const Song s = song(QStringLiteral("t1"), QStringLiteral("u-ann/../x"));
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Профиль композитора"));
        QStringList composers;
        int songs = 0, changes = 0;
        run(
            s, [&](const Song &) { ++songs; }, [&] { ++changes; }, [&](const QString &id) { composers << id; });
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(composers, QStringList{"u-ann/../x"});
        QCOMPARE(songs + changes, 0);
        // Without a callback the entry does nothing at all.
        answerer.trigger(QStringLiteral("Профиль композитора"));
        run(s);
        QCOMPARE(answerer.errors(), QStringList());
        ServiceLogin::settle();
        QCOMPARE(service.log().size(), 0);
    }

    void deleting_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<QStringList>("expectedToasts");
        QTest::addColumn<int>("expectedChanges");
        QTest::newRow("yes") << true << 0 << QStringList{"Трек удалён"} << 1;
        // Answering no sends no request, so there is neither a toast nor a change.
        QTest::newRow("no") << false << 0 << QStringList() << 0;
        QTest::newRow("refused") << true << 403 << QStringList{"Трек защищён правообладателем"} << 0;
    }

    void deleting()
    {
        QFETCH(bool, yes);
        QFETCH(int, failStatus);
        QFETCH(QStringList, expectedToasts);
        QFETCH(int, expectedChanges);
        Song s = song(QStringLiteral("t own/1"), kMe);
        s.title = QStringLiteral("<b>Мой</b> трек");
        seedTracks({{s, 0}});
        // A status of 0 means that no fault is scripted and the service deletes the track.
        if (failStatus)
            service.fail("DELETE", "/api/music/tracks/*", failStatus, R"({"error":"Трек защищён правообладателем"})");

        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        // Two answers in the order they are needed: the first picks the menu entry, the second
        // presses a button in the question that follows.
        answerer.trigger(QStringLiteral("Удалить трек")).press(yes ? QMessageBox::Yes : QMessageBox::No);
        Qt::TextFormat format = Qt::AutoText;
        connect(&answerer, &DialogAnswerer::answered, this, [&] {
            // The signal also comes for the menu, when no message box is active; the cast then
            // fails and the format stays as it was.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                format = box->textFormat();
        });
        int changes = 0;
        run(s, {}, [&] { ++changes; });
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Удалить трек?"));
        QCOMPARE(answerer.seen().at(1).text, QStringLiteral("«<b>Мой</b> трек» пропадёт из «Музыки» и у тех, кто его отметил."));
        // The title in the question holds tags, so the box has to be plain text for them to show
        // as typed.
        QCOMPARE(format, Qt::PlainText);
        QTRY_COMPARE(toasts, expectedToasts);
        // For "no" the expected list is empty and the wait above ends at once, so settling gives a
        // stray request the time to show up.
        ServiceLogin::settle();
        QCOMPARE(changes, expectedChanges);
        const QList<TestService::Request> sent = service.requests("DELETE", "/api/music/tracks/*");
        QCOMPARE(sent.size(), yes ? 1 : 0);
        // The space becomes %20 and the slash %2F; a bare slash would have split the id into two
        // segments.
        if (yes) {
            // The id went out as one segment.
            QCOMPARE(sent.first().path, QByteArray("/api/music/tracks/t%20own%2F1"));
        }
        // The track is gone just for a confirmed and accepted deletion. With yes and 403 it is
        // still there, as it is after no.
        QCOMPARE(service.data().value("musicTracks").toObject().contains(s.id), !yes || failStatus);
    }

    void reporting_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("comment");
        // The one reason that sends a comment: the code "other" alone would not tell the
        // moderators that it is about rights.
        QTest::newRow("other") << "Чужая музыка / нарушение прав" << "other" << "Нарушение авторских прав";
        QTest::newRow("abuse") << "Оскорбления" << "abuse" << "";
        QTest::newRow("violence") << "Насилие" << "violence" << "";
        QTest::newRow("porn") << "Непристойное" << "porn" << "";
        QTest::newRow("spam") << "Спам" << "spam" << "";
        QTest::newRow("fraud") << "Мошенничество" << "fraud" << "";
    }

    void reporting()
    {
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        QFETCH(QString, comment);
        // A question mark left unescaped in the path would start a query and cut the id to "t";
        // the stored trackId shows that it stays whole.
        const Song s = song(QStringLiteral("t?2"), kAnn);
        seedTracks({{s, 0}});
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        // A list of texts leads through the submenu: first its entry, then the reason inside.
        answerer.trigger({QStringLiteral("Пожаловаться"), entry});
        int changes = 0;
        run(s, {}, [&] { ++changes; });
        QCOMPARE(answerer.errors(), QStringList());
        QTRY_COMPARE(toasts, QStringList{"Спасибо, жалоба отправлена модераторам"});
        const QJsonArray reports = service.data().value("musicReports").toArray();
        QCOMPARE(reports.size(), 1);
        const QJsonObject r = reports.first().toObject();
        QCOMPARE(r.value("trackId").toString(), s.id);
        QCOMPARE(r.value("reason").toString(), reason);
        // toString gives an empty string for a missing value as well, so this tells an empty
        // comment from one that was not sent.
        QVERIFY(r.value("comment").isString());
        QCOMPARE(r.value("comment").toString(), comment);
        QCOMPARE(changes, 0);
    }

    void reportRefused()
    {
        const Song s = song(QStringLiteral("t2"), kAnn);
        seedTracks({{s, 0}});
        service.fail("POST", "/api/music/tracks/t2/report", 409, R"({"error":"Вы уже пожаловались"})");
        DialogAnswerer answerer;
        answerer.trigger({QStringLiteral("Пожаловаться"), QStringLiteral("Спам")});
        run(s);
        QTRY_COMPARE(toasts, QStringList{"Вы уже пожаловались"});
    }

    // The parent closing while the menu, the delete question or the quality
    // menu runs its loop: no crash, and nothing of the menu goes on.
    void parentClosed_data()
    {
        QTest::addColumn<QString>("entry"); // chosen before the parent closes; empty: none
        QTest::addColumn<QString>("during"); // the window open when it closes
        QTest::addColumn<bool>("later");     // deleteLater instead of delete
        QTest::newRow("menu") << "" << "menu" << false;
        QTest::newRow("menu, deleted later") << "" << "menu" << true;
        QTest::newRow("delete question") << "Удалить трек" << "question" << false;
        QTest::newRow("delete question, deleted later") << "Удалить трек" << "question" << true;
        QTest::newRow("quality menu") << "Скачать" << "quality" << false;
    }

    void parentClosed()
    {
        QFETCH(QString, entry);
        QFETCH(QString, during);
        QFETCH(bool, later);
        const Song s = song(QStringLiteral("t1"), kMe);
        seedTracks({{s, 0}});
        DialogAnswerer answerer;
        // With no entry queued the track menu stays open for the timer to find. In the other rows
        // the entry opens the question or the quality menu, which is then left unanswered.
        if (!entry.isEmpty())
            answerer.trigger(entry);
        // Turns null by itself once the widget is destroyed, whichever way that happens, so it can
        // be tested safely afterwards.
        QPointer<QWidget> parent = window.get();
        QTimer closer;
        // The timer keeps firing inside the nested loops of the menu and the question, which is
        // how the parent can be closed while songMenu has not returned.
        closer.setInterval(5);
        connect(&closer, &QTimer::timeout, this, [&] {
            QMenu *menu = openMenu();
            // The window is recognised by its content, because in the quality row the track menu
            // opens first and is a QMenu too.
            const bool ready = during == QLatin1String("menu")
                ? menu && menu->isVisible() && entriesOf(menu).contains(QStringLiteral("Профиль композитора"))
                : during == QLatin1String("quality")
                ? menu && menu->isVisible() && entriesOf(menu).contains(QStringLiteral("Высокое качество"))
                : qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
            if (!ready || !parent)
                return;
            // Stopped before the parent goes, so the closing happens once.
            closer.stop();
            if (later) {
                // The widget is destroyed on a later pass of the event loop, while the reset below
                // destroys it right here, underneath the running menu.
                parent->deleteLater();
            } else {
                window.reset();
            }
        });
        closer.start();
        int calls = 0;
        musicui::songMenu(
            window.get(), s, QPoint(40, 40), [&](const Song &) { ++calls; }, [&] { ++calls; },
            [&](const QString &) { ++calls; });
        // The parent may outlive the call when it is deleted later, so its end is awaited.
        QTRY_VERIFY(!parent);
        // After deleteLater the unique_ptr still holds the address of the destroyed widget;
        // letting go of it prevents a second delete in cleanup. After reset it is already null and
        // this does nothing.
        window.release(); // already gone
        ServiceLogin::settle();
        QCOMPARE(answerer.errors(), QStringList());
        QCOMPARE(calls, 0);
        // In the question row this also proves that a question closed along with its parent does
        // not count as a yes.
        QCOMPARE(service.log().size(), 0);
        QCOMPARE(toasts, QStringList());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // An answer that arrives after the parent closed still reaches the
    // queue, but not the callbacks, which point into what closed.
    void answerAfterParentClosed()
    {
        Song s = song(QStringLiteral("t1"), kAnn);
        seedTracks({{s, 7}});
        music::Player::get()->queue = {s};
        service.hold("POST", "/api/music/tracks/*/like");
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("В избранное"));
        int calls = 0;
        run(s, [&](const Song &) { ++calls; });
        // The like has reached the service and waits there, so the window below closes between
        // request and answer.
        QTRY_COMPARE(service.held(), 1);
        window.reset();
        service.release();
        QTRY_VERIFY(music::Player::get()->queue.first().liked);
        // The seeded 7 plus this like.
        QCOMPARE(music::Player::get()->queue.first().likes, 8);
        ServiceLogin::settle();
        QCOMPARE(calls, 0);
    }

    // Answers for an account that is no longer active are dropped.
    void accountSwitched()
    {
        const Song s = song(QStringLiteral("t1"), kMe);
        seedTracks({{s, 0}});
        service.hold("DELETE", "/api/music/tracks/*");
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Удалить трек")).press(QMessageBox::Yes);
        int changes = 0;
        run(s, {}, [&] { ++changes; });
        QTRY_COMPARE(service.held(), 1);
        // The account is reset while the deletion is held. The same answer in the "yes" row of
        // deleting brings a toast and one change; here it must bring neither.
        music::Account::get()->reset();
        service.release();
        ServiceLogin::settle();
        QCOMPARE(changes, 0);
        QCOMPARE(toasts, QStringList());
    }

    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        Song own = song(QStringLiteral("t1"), kMe);
        // Long enough to test how the title is fitted, with characters that need escaping.
        own.title = QStringLiteral("Очень длинное название трека, которое не помещается в одну строку <и> & всё");
        own.description = QStringLiteral("Записано дома. Ноты: https://notes.example/t1\nВторая строка описания.");
        Song liked = song(QStringLiteral("t2"), kAnn);
        liked.liked = true;
        // Shows the header without a composer name next to the complete one.
        liked.composerName.clear();
        const QList<QPair<Song, QString>> menus{{own, QStringLiteral("own")}, {liked, QStringLiteral("liked")}};
        for (const auto &m : menus) {
            const Song &s = m.first;
            const QString &name = m.second;
            QString path;
            // The picture is taken while the menu is open. With the mode "dark" the names are
            // "own-dark" and "liked-dark", so the themes do not overwrite each other.
            look(s, [&](QMenu *menu) { path = shot(menu, name + QLatin1Char('-') + mode); });
            QVERIFY(!path.isEmpty());
            // An image that loads proves that the file was written and can be read, not just that
            // a path was returned.
            QVERIFY(!QImage(path).isNull());
        }
    }
};

TARV_GUI_TEST_MAIN(TestMusicMenu)
#include "test_musicmenu.moc"
