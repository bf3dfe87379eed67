// The stories bar over a store and feed filled by hand: which bubbles it
// shows and in what order, scrolling, clicks, hover across rebuilds, what
// makes it repaint and what does not, and its rings painted in both themes.

#include <QtTest>

#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "stories/Stories.h"
#include "stories/StoriesBar.h"
#include "support/GuiFixture.h"
#include "support/PaintCounter.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QSignalSpy>
#include <QWheelEvent>

#include <memory>

namespace {

const QString kMe = QStringLiteral("u-me");
const QColor kGrey(0x9E, 0x9E, 0x9E);

// A feed user with one frame per publication; `unseen` says, per
// publication, whether it is still unviewed.
story::StoryUser feedUser(const QString &id, const QString &name, const QList<bool> &unseen, bool vip = false)
{
    story::StoryUser u;
    u.userId = id;
    u.name = name;
    u.isVip = vip;
    for (int j = 0; j < unseen.size(); ++j) {
        story::Story s;
        s.id = QStringLiteral("%1-s%2").arg(id).arg(j);
        s.userId = id;
        s.mediaUrl = QStringLiteral("/media/x.jpg");
        s.batchId = QStringLiteral("%1-b%2").arg(id).arg(j);
        s.isViewed = !unseen.at(j);
        u.stories.append(s);
    }
    return u;
}

// A chat whose one member wears a VIP ring of those colours.
Chat ringedChat(const QString &id, const QString &userId, const QString &ring)
{
    Chat chat;
    chat.id = id;
    Person person;
    person.id = userId;
    person.vipRingColors = ring;
    chat.members.insert(person.id, person);
    return chat;
}

QList<story::StoryUser> plainUsers(int count)
{
    QList<story::StoryUser> out;
    for (int i = 1; i <= count; ++i)
        out.append(feedUser(QStringLiteral("u-%1").arg(i), QStringLiteral("Друг %1").arg(i), {true}));
    return out;
}

void setFeed(const QList<story::StoryUser> &users)
{
    story::Feed::get()->users = users;
    emit story::Feed::get()->changed();
}

QStringList idsOf(const StoriesBar &bar)
{
    QStringList out;
    for (const StoriesBar::Bubble &b : bar.bubbles)
        out.append(b.userId);
    return out;
}

void release(StoriesBar &bar, QPointF at) { QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, at.toPoint()); }

void moveTo(StoriesBar &bar, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, bar.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
}

void wheel(StoriesBar &bar, QPoint angle)
{
    QWheelEvent event(QPointF(50, 40), bar.mapToGlobal(QPointF(50, 40)), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &event);
}

int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour on the ring of the bubble centred at cx, `degrees` clockwise
// from twelve o'clock, that comes nearest to `expected` across the pen's
// width (its edges are blended with what is around).
QColor ringAt(const QImage &image, double cx, double degrees, const QColor &expected)
{
    const double a = qDegreesToRadians(degrees);
    QColor best;
    for (const double r : {28.5, 29.5, 30.5}) {
        const QColor c = image.pixelColor(QPointF(cx + r * std::sin(a), 36 - r * std::cos(a)).toPoint());
        if (!best.isValid() || distance(c, expected) < distance(best, expected))
            best = c;
    }
    return best;
}

bool close(const QColor &a, const QColor &b, int tolerance = 40) { return distance(a, b) <= tolerance; }

// Whether the ring shows `expected` there.
bool shows(const QImage &image, double cx, double degrees, const QColor &expected, int tolerance = 40)
{
    return close(ringAt(image, cx, degrees, expected), expected, tolerance);
}

} // namespace

class TestStoriesBar : public QObject {
    Q_OBJECT

    std::unique_ptr<StoriesBar> bar;

    StoriesBar &make(int width = 400)
    {
        bar = std::make_unique<StoriesBar>(nullptr);
        bar->resize(width, StoriesBar::kHeight);
        bar->show();
        return *bar;
    }

private slots:
    void init()
    {
        Session::get()->userId = kMe;
        Person me;
        me.id = kMe;
        me.displayName = QStringLiteral("Вера Тестова");
        Store::get()->profile = me;
        Store::get()->chats.clear();
        story::Feed::get()->users.clear();
    }

    void cleanup()
    {
        bar.reset();
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    void bubblesFollowTheFeed()
    {
        StoriesBar &b = make();
        QCOMPARE(idsOf(b), QStringList{kMe});
        QCOMPARE(b.bubbles.first().name, QStringLiteral("Моя история"));
        QVERIFY(!b.bubbles.first().hasStories);

        // The own entry of the feed fills the own bubble and is not repeated.
        QList<story::StoryUser> users{feedUser(QStringLiteral("u-z"), QStringLiteral("Зоя"), {true, false}),
            feedUser(kMe, QStringLiteral("Я"), {false, true, false}),
            feedUser(QStringLiteral("u-a"), QStringLiteral("Аня"), {false}, true)};
        setFeed(users);
        QCOMPARE(idsOf(b), (QStringList{kMe, QStringLiteral("u-z"), QStringLiteral("u-a")}));
        QCOMPARE(b.bubbles.at(0).name, QStringLiteral("Моя история"));
        QVERIFY(b.bubbles.at(0).hasStories);
        QCOMPARE(b.bubbles.at(0).segments, (QList<bool>{false, true, false}));
        QCOMPARE(b.bubbles.at(1).segments, (QList<bool>{true, false}));
        QCOMPARE(b.bubbles.at(1).name, QStringLiteral("Зоя"));
        QVERIFY(!b.bubbles.at(1).vip && b.bubbles.at(2).vip);

        // Ring colours come from the chats' members, a later chat winning;
        // a change of the chat list rebuilds.
        const Chat one = ringedChat(QStringLiteral("c-1"), QStringLiteral("u-a"), QStringLiteral("FF0000,00FF00"));
        Chat two = ringedChat(QStringLiteral("c-2"), QStringLiteral("u-a"), QStringLiteral("0000FF,FFFFFF"));
        Person plain;
        plain.id = QStringLiteral("u-z");
        two.members.insert(plain.id, plain);
        Store::get()->chats = {one, two};
        emit Store::get()->chatsChanged();
        QCOMPARE(b.bubbles.at(2).ring, QStringLiteral("0000FF,FFFFFF"));
        QCOMPARE(b.bubbles.at(1).ring, QString());

        // A change of one chat as the store reports it (chatChanged, then
        // chatsChanged): rings it gives, changes or takes away show, as
        // after a reload of the whole list.
        Store *store = Store::get();
        const auto changeOne = [store](const QString &id, const QString &user, const QString &ring) {
            store->find(id)->members[user].vipRingColors = ring;
            emit store->chatChanged(id);
            emit store->chatsChanged();
        };
        changeOne(QStringLiteral("c-2"), QStringLiteral("u-z"), QStringLiteral("00FFFF"));
        QCOMPARE(b.bubbles.at(1).ring, QStringLiteral("00FFFF"));
        changeOne(QStringLiteral("c-2"), QStringLiteral("u-a"), QStringLiteral("FFFF00"));
        QCOMPARE(b.bubbles.at(2).ring, QStringLiteral("FFFF00"));
        changeOne(QStringLiteral("c-2"), QStringLiteral("u-a"), QString());
        QCOMPARE(b.bubbles.at(2).ring, QStringLiteral("FF0000,00FF00")); // the first chat still has one
        changeOne(QStringLiteral("c-1"), QStringLiteral("u-a"), QString());
        QCOMPARE(b.bubbles.at(2).ring, QString());
        // A new message, people unchanged; then a chat that left the list.
        store->find(QStringLiteral("c-2"))->lastMessage.text = QStringLiteral("привет");
        emit store->chatChanged(QStringLiteral("c-2"));
        emit store->chatsChanged();
        QCOMPARE(b.bubbles.at(1).ring, QStringLiteral("00FFFF"));
        store->chats.removeFirst();
        store->chats.first().id = QStringLiteral("c-3");
        emit store->chatChanged(QStringLiteral("c-2"));
        emit store->chatsChanged();
        QCOMPARE(b.bubbles.at(1).ring, QStringLiteral("00FFFF"));
        store->chats.clear();
        emit store->chatChanged(QStringLiteral("c-3"));
        emit store->chatsChanged();
        QCOMPARE(b.bubbles.at(1).ring, QString());

        // The own profile's avatar and ring, on a change of the profile.
        Store::get()->profile.avatarUrl = QStringLiteral("/media/me.jpg");
        Store::get()->profile.vipRingColors = QStringLiteral("default");
        emit Store::get()->meChanged();
        QCOMPARE(b.bubbles.at(0).avatarUrl, QStringLiteral("/media/me.jpg"));
        QVERIFY(b.bubbles.at(0).vip);
        QCOMPARE(b.bubbles.at(0).ring, QStringLiteral("default"));
    }

    void wheelScrollsWithinTheStrip()
    {
        StoriesBar &b = make(300);
        setFeed(plainUsers(4));
        QCOMPARE(b.bubbles.size(), 5);
        QCOMPARE(b.maxScroll(), 126.0);
        wheel(b, QPoint(0, -120));
        QCOMPARE(b.scroll, 60.0);
        // A sideways wheel scrolls as well.
        wheel(b, QPoint(-60, 0));
        QCOMPARE(b.scroll, 90.0);
        wheel(b, QPoint(0, -120));
        QCOMPARE(b.scroll, 126.0);
        wheel(b, QPoint(0, 240));
        QCOMPARE(b.scroll, 6.0);
        wheel(b, QPoint(0, 120));
        QCOMPARE(b.scroll, 0.0);
        wheel(b, QPoint(0, -360));
        QCOMPARE(b.scroll, 126.0);
        // Scrolled, a click lands on the bubble now under the mouse.
        QSignalSpy opened(&b, &StoriesBar::openUser);
        release(b, QPointF(8 + 82 * 3 + 41 - 126, 36));
        QCOMPARE(opened.value(0).value(0).toString(), QStringLiteral("u-3"));
        // Fewer bubbles: the scroll comes back within the strip.
        setFeed(plainUsers(3));
        QCOMPARE(b.maxScroll(), 44.0);
        QCOMPARE(b.scroll, 44.0);
        setFeed({});
        QCOMPARE(b.scroll, 0.0);
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("ownStories");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<QString>("opened"); // empty: none
        QTest::addColumn<bool>("composed");
        // The own bubble is centred on (49, 36), its badge on (67.72, 54.72).
        const QPointF badge(67.72, 54.72);
        QTest::newRow("no own stories, avatar") << false << QPointF(49, 36) << QString() << true;
        QTest::newRow("no own stories, label") << false << QPointF(20, 80) << QString() << true;
        QTest::newRow("no own stories, left margin") << false << QPointF(2, 36) << QString() << true;
        QTest::newRow("own stories, avatar") << true << QPointF(49, 36) << kMe << false;
        QTest::newRow("own stories, badge") << true << badge << QString() << true;
        QTest::newRow("own stories, 18 px off the badge") << true << badge + QPointF(-18, 0) << QString() << true;
        QTest::newRow("own stories, 20 px off the badge") << true << badge + QPointF(-20, 0) << kMe << false;
        QTest::newRow("other bubble") << true << QPointF(8 + 82 + 41, 36) << QStringLiteral("u-1") << false;
        QTest::newRow("last bubble's edge") << true << QPointF(8 + 82 * 3 - 1, 36) << QStringLiteral("u-2") << false;
        QTest::newRow("after the last bubble") << true << QPointF(8 + 82 * 3 + 1, 36) << QString() << false;
    }

    void clicks()
    {
        QFETCH(bool, ownStories);
        QFETCH(QPointF, at);
        QFETCH(QString, opened);
        QFETCH(bool, composed);
        StoriesBar &b = make();
        QList<story::StoryUser> users = plainUsers(2);
        if (ownStories)
            users.append(feedUser(kMe, QStringLiteral("Я"), {true}));
        setFeed(users);
        QSignalSpy openSpy(&b, &StoriesBar::openUser);
        QSignalSpy composeSpy(&b, &StoriesBar::compose);
        release(b, at);
        QCOMPARE(composeSpy.size(), composed ? 1 : 0);
        QCOMPARE(openSpy.size(), opened.isEmpty() ? 0 : 1);
        if (!opened.isEmpty())
            QCOMPARE(openSpy.first().first().toString(), opened);
    }

    void hoverFollowsTheMouse()
    {
        StoriesBar &b = make();
        setFeed(plainUsers(3));
        moveTo(b, QPointF(8 + 82 * 2 + 41, 36));
        QCOMPARE(b.hovered, 2);
        QVERIFY(!b.hoverPlus);
        QCOMPARE(b.cursor().shape(), Qt::PointingHandCursor);
        moveTo(b, StoriesBar::plusCenter(QPointF(49, 36)));
        QCOMPARE(b.hovered, 0);
        QVERIFY(b.hoverPlus);
        moveTo(b, QPointF(49, 36));
        QVERIFY(!b.hoverPlus);
        moveTo(b, QPointF(8 + 82 * 2 + 41, 36));
        // A rebuild keeps the hover, even where the index now names nothing.
        setFeed(plainUsers(1));
        QCOMPARE(b.hovered, 2);
        moveTo(b, QPointF(8 + 82 * 3, 36));
        QCOMPARE(b.hovered, -1);
        QCOMPARE(b.cursor().shape(), Qt::ArrowCursor);
        moveTo(b, StoriesBar::plusCenter(QPointF(49, 36)));
        QVERIFY(b.hoverPlus);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&b, &leave);
        QCOMPARE(b.hovered, -1);
        QVERIFY(!b.hoverPlus);
    }

    // The bar repaints for a picture it drew without (here the own avatar,
    // not loaded), never for another view's picture.
    void repaintsOnPicturesAndTheme()
    {
        Store::get()->profile.avatarUrl = QStringLiteral("/media/me.jpg");
        StoriesBar &b = make();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        PaintCounter counter;
        b.installEventFilter(&counter);
        const QList<std::function<void()>> triggers{
            [] { emit Images::get()->ready(QStringLiteral("/media/me.jpg")); },
            [] { emit Theme::get()->changed(); },
            [] { setFeed(plainUsers(2)); },
        };
        b.update();
        QTRY_VERIFY(counter.paints > 0);
        QCoreApplication::sendPostedEvents();
        counter.paints = 0;
        emit Images::get()->ready(QStringLiteral("https://x/a.jpg"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(counter.paints, 0);
        for (const auto &trigger : triggers) {
            // Nothing else is pending, so a paint now comes from the trigger.
            QCoreApplication::sendPostedEvents();
            counter.paints = 0;
            trigger();
            QTRY_VERIFY(counter.paints > 0);
        }
        Store::get()->profile.avatarUrl.clear();
    }

    // A rebuild that ends with the bubbles shown repaints nothing; so does a
    // draft typed in a chat, which changes the chat list and nothing the bar
    // shows. A change the bar shows still repaints it.
    void sameBubblesRepaintNothing()
    {
        StoriesBar &b = make();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        const QString ring = QStringLiteral("FF0000,00FF00");
        Store *store = Store::get();
        store->chats = {ringedChat(QStringLiteral("c-1"), QStringLiteral("u-1"), ring)};
        setFeed(plainUsers(3));
        QCOMPARE(b.bubbles.size(), 4);
        QCOMPARE(b.bubbles.at(1).ring, ring);
        PaintCounter counter;
        b.installEventFilter(&counter);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        counter.paints = 0;

        const QList<std::function<void()>> unchanged{
            [] { emit story::Feed::get()->changed(); },
            [store] { emit store->meChanged(); },
            [store] { emit store->chatsChanged(); },
            [store] {
            emit store->chatChanged(QStringLiteral("c-1"));
            emit store->chatsChanged();
            },
            [store] { store->setDraft(QStringLiteral("c-1"), QStringLiteral("привет")); },
            [store] { store->setDraft(QStringLiteral("c-1"), QStringLiteral("привет!")); },
            };
        for (const auto &trigger : unchanged) {
            trigger();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QCOMPARE(counter.paints, 0);
        QCOMPARE(store->chat(QStringLiteral("c-1"))->draft, QStringLiteral("привет!"));

        // The same signals after a change of what a bubble shows.
        store->find(QStringLiteral("c-1"))->members[QStringLiteral("u-1")].vipRingColors = QStringLiteral("0000FF");
        emit store->chatChanged(QStringLiteral("c-1"));
        emit store->chatsChanged();
        QCOMPARE(b.bubbles.at(1).ring, QStringLiteral("0000FF"));
        QTRY_VERIFY(counter.paints > 0);
        // No service here to upload the drafts to.
        store->draftTimer.stop();
        store->pendingDrafts.clear();
        store->chats.clear();
    }

    void rings_data() { addThemeRows(); }

    void rings()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        StoriesBar &b = make(400);
        setFeed({feedUser(QStringLiteral("u-three"), QStringLiteral("Три"), {true, false, true}),
            feedUser(QStringLiteral("u-ten"), QStringLiteral("Десять"), QList<bool>(10, true)),
            feedUser(QStringLiteral("u-vip"), QStringLiteral("Вип без чатов"), {true}, true),
            feedUser(QStringLiteral("u-long"), QStringLiteral("Константин Константинопольский"), {false})});
        const QString first = shot(&b, QStringLiteral("bar-%1").arg(mode));
        QVERIFY(!first.isEmpty());
        const QImage image = b.grab().toImage();
        const QColor accent = Theme::get()->accent;
        const double three = 8 + 82 + 41;
        const double ten = 8 + 82 * 2 + 41;
        // Three arcs clockwise from twelve o'clock with gaps between them, the
        // middle one grey; ten arcs without gaps.
        const QColor bg = Theme::get()->background;
        // The gaps are clear across the whole pen: every sample is background.
        for (const double deg : {0.0, 120.0, 240.0}) {
            for (const double r : {28.5, 29.5, 30.5}) {
                const double a = qDegreesToRadians(deg);
                QVERIFY2(
                    close(image.pixelColor(QPointF(three + r * std::sin(a), 36 - r * std::cos(a)).toPoint()), bg, 30),
                    qPrintable(QStringLiteral("gap at %1").arg(deg)));
            }
        }
        QVERIFY(shows(image, three, 60, accent));
        QVERIFY(shows(image, three, 180, kGrey));
        QVERIFY(!shows(image, three, 180, accent));
        QVERIFY(shows(image, three, 300, accent));
        for (const double deg : {0.0, 36.0, 180.0, 324.0})
            QVERIFY2(shows(image, ten, deg, accent), qPrintable(QString::number(deg)));
        // The own bubble without stories: a thin neutral ring, neither accent nor grey.
        const QColor neutral = ringAt(image, 49, 300, Theme::get()->dark ? Qt::white : Qt::black);
        QVERIFY(!close(neutral, accent) && !close(neutral, kGrey, 20));
        QVERIFY(!close(neutral, bg, 20));
        // The VIP user in no chat: the default ring starts in gold at twelve o'clock.
        QVERIFY(shows(image, 8 + 82 * 3 + 41, 2, QColor(0xFF, 0xD7, 0x00), 60));

        b.scroll = b.maxScroll();
        b.update();
        QVERIFY(!shot(&b, QStringLiteral("bar-%1-scrolled").arg(mode)).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestStoriesBar)
#include "test_storiesbar.moc"
