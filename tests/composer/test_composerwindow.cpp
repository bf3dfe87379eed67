// Keys typed into the composer of the shown main window, with the side
// panel beside the pane: what else repaints. A key changes the chat's draft,
// and the store reports the chat list changed; the stories bar shows no
// draft and the open chat's highlighted row shows its last message instead,
// so neither repaints. A row that does show the draft (its chat not the
// highlighted one) repaints alone. Likewise a picture arriving (a photo for
// the open chat) repaints only the views that show it.

#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "shell/ChatList.h"
#include "shell/MainWindow.h"
#include "shell/SideTop.h"
#include "stories/Stories.h"
#include "stories/StoriesBar.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/PaintCounter.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QJsonArray>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kAnna = QStringLiteral("u-anna");
const QString kBoris = QStringLiteral("u-boris");
const QString kDirect = QStringLiteral("c-anna");
const QString kGroup = QStringLiteral("c-group");

QJsonObject user(const QString &id, const QString &name)
{
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}, {"avatarUrl", "/media/" + id + ".png"}};
}

QJsonObject chat(const QString &id, const QString &type, const QString &name, const QJsonArray &members)
{
    return {{"id", id}, {"type", type}, {"name", name}, {"members", members}, {"createdAt", "2026-11-20T12:00:00Z"}};
}

QJsonObject message(const QString &id, const QString &chatId, const QString &sender, const QString &text, int minute)
{
    return {{"id", id}, {"chatId", chatId}, {"senderId", sender}, {"content", text},
        {"sentAt", QStringLiteral("2026-11-20T12:%1:00Z").arg(minute, 2, 10, QLatin1Char('0'))}};
}

// The on-screen rectangle of a chat's row in the list's viewport, or an
// empty one when the chat has no row.
QRect rowRect(const ChatList *list, const QString &chatId)
{
    for (int i = 0; i < list->rowCount(); ++i) {
        int place = -1;
        if (list->kindAt(i, &place) != ChatList::Kind::Chat || list->rows.at(place).id != chatId)
            continue;
        const int scroll = list->verticalScrollBar()->value();
        return QRect(0, list->rowTop(i) - scroll, list->viewport()->width(), list->rowTop(i + 1) - list->rowTop(i));
    }
    return {};
}

} // namespace

class TestComposerWindow : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<TestHub> hub;
    std::unique_ptr<MainWindow> window;

    ChatPane *pane() { return window->pane(); }

    // One key into the composer, until the editor has painted it and the
    // window has handled what the key left behind.
    void key(QChar letter)
    {
        PaintCounter shown;
        pane()->input->viewport()->installEventFilter(&shown);
        QTest::sendKeyEvent(QTest::Press, pane()->input, Qt::Key_unknown, QString(letter), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, pane()->input, Qt::Key_unknown, QString(letter), Qt::NoModifier);
        QTRY_VERIFY(shown.paints > 0);
        pane()->input->viewport()->removeEventFilter(&shown);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // Opens the chat as a click on its row does, with a draft typed into it.
    void openWithDraft(const QString &chatId)
    {
        window->openChat(chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!Store::get()->messages(chatId).isEmpty(), 10000);
        ServiceLogin::settle();
        pane()->input->setFocus();
        for (QChar c : QStringLiteral("привет"))
            key(c);
        QCOMPARE(Store::get()->draft(chatId), QStringLiteral("привет"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        hub = std::make_unique<TestHub>(&service);
        const QJsonObject me = user(kMe, "Я");
        const QJsonObject anna = user(kAnna, "Анна");
        const QJsonObject boris = user(kBoris, "Борис");
        QJsonObject annaStories = anna;
        annaStories.insert("userId", kAnna);
        annaStories.insert("stories",
            QJsonArray{QJsonObject{{"id", "s-anna"}, {"userId", kAnna}, {"mediaUrl", "/demo/none.png"},
                {"mediaType", "image"}, {"createdAt", "2026-11-20T11:00:00Z"}, {"expiresAt", "2099-01-01T00:00:00Z"},
                {"isViewed", false}}});
        service.seed({{"users", QJsonArray{me, anna, boris}},
            {"chats",
                QJsonArray{chat(kDirect, "Direct", "", {me, anna}), chat(kGroup, "Group", "Дача", {me, anna, boris})}},
            {"messages",
                QJsonArray{message("m-1", kDirect, kAnna, "Как дела?", 1), message("m-2", kGroup, kBoris, "Едем?", 2)}},
            {"stories", QJsonObject{{kMe, QJsonArray{annaStories}}}}});
        ServiceLogin::signIn(service, kMe);
        window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        for (const QString &id : {kMe, kAnna, kBoris})
            service.putFile("/media/" + id + ".png", encoded(picture(16, 16, Qt::darkCyan)), "image/png");
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(Hub::get()->live, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(int(Store::get()->chats.size()), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(int(window->storiesBar->bubbles.size()), 2, 10000);
        QVERIFY(window->storiesBar->isVisible());
        QVERIFY(!rowRect(window->chatList, kDirect).isEmpty());
    }

    void cleanupTestCase()
    {
        window.reset();
        Hub::get()->stop();
    }

    // The open chat's row is the highlighted one: keys change its draft,
    // which neither it nor the stories bar shows.
    void keysRepaintNeitherTheBarNorTheHighlightedRow()
    {
        openWithDraft(kDirect);
        QCOMPARE(window->chatList->selectedId, kDirect);
        PaintCounter bar;
        PaintRegions list;
        window->storiesBar->installEventFilter(&bar);
        window->chatList->viewport()->installEventFilter(&list);
        const QString before = Store::get()->draft(kDirect);
        for (QChar c : QStringLiteral("как ты"))
            key(c);
        window->storiesBar->removeEventFilter(&bar);
        window->chatList->viewport()->removeEventFilter(&list);
        QCOMPARE(Store::get()->draft(kDirect), before + QStringLiteral("как ты"));
        QCOMPARE(bar.paints, 0);
        QCOMPARE(list.regions.size(), 0);
    }

    // With another chat highlighted the open chat's row shows "Черновик: "
    // and the draft: a key repaints that row and nothing else of the list.
    void keyRepaintsTheRowShowingTheDraftAlone()
    {
        openWithDraft(kGroup);
        PaintCounter settled;
        window->chatList->viewport()->installEventFilter(&settled);
        window->chatList->select(kDirect);
        QTRY_VERIFY(settled.paints > 0);
        window->chatList->viewport()->removeEventFilter(&settled);
        QCoreApplication::processEvents();
        shot(window->chatList, QStringLiteral("composerwindow-draft-row"));

        PaintCounter bar;
        PaintRegions list;
        window->storiesBar->installEventFilter(&bar);
        window->chatList->viewport()->installEventFilter(&list);
        key(u'!');
        window->storiesBar->removeEventFilter(&bar);
        window->chatList->viewport()->removeEventFilter(&list);
        QCOMPARE(bar.paints, 0);
        QVERIFY(!list.regions.isEmpty());
        const QRect row = rowRect(window->chatList, kGroup);
        QRegion painted;
        for (const QRegion &r : std::as_const(list.regions))
            painted += r;
        QVERIFY2(row.contains(painted.boundingRect()),
            qPrintable(QStringLiteral("painted %1,%2 %3x%4")
                           .arg(painted.boundingRect().x())
                           .arg(painted.boundingRect().y())
                           .arg(painted.boundingRect().width())
                           .arg(painted.boundingRect().height())));
    }

    // A burst of photos for the open chat must not repaint the side panel
    // and the header once per photo: a picture repaints the views that drew
    // its placeholder (here Anna's avatar in her row, her stories bubble and
    // the header), and nothing else.
    void picturesRepaintOnlyTheViewsShowingThem()
    {
        window->openChat(kDirect);
        QTRY_VERIFY_WITH_TIMEOUT(!Store::get()->messages(kDirect).isEmpty(), 10000);
        Images *images = Images::get();
        const QString anna = QStringLiteral("/media/u-anna.png");
        QTRY_VERIFY_WITH_TIMEOUT(images->holds(anna) && images->holds(QStringLiteral("/media/u-me.png")), 10000);
        ServiceLogin::settle();
        // The pulse of the side bar's button has a clock of its own.
        window->sideTop->timer.stop();
        QCoreApplication::processEvents();

        const QList<QWidget *> views{window->sideTop, window->storiesBar, window->chatList->viewport(), pane()->header};
        QList<std::shared_ptr<PaintCounter>> paints;
        for (QWidget *view : views) {
            paints.append(std::make_shared<PaintCounter>());
            view->installEventFilter(paints.last().get());
        }
        const auto painted = [&](int i) { return paints.at(i)->paints; };

        const QString photo = QStringLiteral("/media/photo.png");
        service.putFile(photo, encoded(picture(16, 16, Qt::darkRed)), "image/png");
        QVERIFY(images->image(photo).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(images->holds(photo), 10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (int i = 0; i < views.size(); ++i)
            QVERIFY2(painted(i) == 0, views.at(i)->metaObject()->className());

        // The avatars forgotten: the views draw initials and repaint once
        // the picture they show is back (the side bar shows the user's own).
        images->clearAll();
        for (QWidget *view : views)
            view->repaint();
        QVERIFY(!images->holds(anna));
        const QList<int> before{painted(0), painted(1), painted(2), painted(3)};
        QTRY_VERIFY_WITH_TIMEOUT(images->holds(anna) && images->holds(QStringLiteral("/media/u-me.png")), 10000);
        for (int i = 0; i < views.size(); ++i)
            QTRY_VERIFY2(painted(i) > before.at(i), views.at(i)->metaObject()->className());
        for (int i = 0; i < views.size(); ++i)
            views.at(i)->removeEventFilter(paints.at(i).get());
        window->sideTop->timer.start(1);
    }

    void longParagraphShown_data() { addThemeRows(); }

    // Keys in the middle of one long paragraph with emoji: the letters stand
    // where they were typed, in the draft and on screen (a shot for a
    // person to look at).
    void longParagraphShown()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        window->openChat(kDirect);
        QString paragraph;
        for (int i = 0; paragraph.size() < 3000; ++i)
            paragraph += QStringLiteral("слово %1 ").arg(i) + (i % 3 == 0 ? QStringLiteral("😀 ") : QString());
        Store::get()->setDraft(kDirect, paragraph);
        pane()->showDraft();
        QTextCursor at = pane()->input->textCursor();
        at.setPosition(pane()->input->document()->characterCount() - 40);
        pane()->input->setTextCursor(at);
        const int before = pane()->input->markup().size();
        for (QChar c : QStringLiteral("ВСТАВКА"))
            key(c);
        const QString draft = Store::get()->draft(kDirect);
        QCOMPARE(draft.size(), before + 7);
        QVERIFY(draft.contains(QStringLiteral("ВСТАВКА")));
        QCOMPARE(draft, pane()->input->markup());
        shot(window.get(), QStringLiteral("composerwindow-paragraph-") + mode);
        Store::get()->setDraft(kDirect, QString());
        pane()->showDraft();
        Theme::get()->setMode(QStringLiteral("dark"));
    }
};

TARV_GUI_TEST_MAIN(TestComposerWindow)
#include "test_composerwindow.moc"
