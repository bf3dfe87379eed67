// The in-chat search against the test service: one request after the
// typing pauses, the query and the chat id as the service receives them,
// replies that come too late, stepping through the hits with the keys and
// buttons, reopening, and what the count says when nothing or no answer
// comes; with pictures of the bar in both themes.

#include "chat/ChatHeader.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/SearchBar.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/MenuWorld.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace menuworld;

namespace {

const QString kRoute = QStringLiteral("/api/search/messages");

// The hits of "отчёт" in the group, newest first as the service orders them.
const QStringList kReports{"r-7", "r-6", "r-5", "r-4", "r-3", "r-2", "r-1"};

// Types text key by key (QTest::keyClicks takes Latin-1 alone).
void typeKeys(QWidget *w, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

QStringList ids(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toString());
    return out;
}

} // namespace

class TestPaneSearch : public QObject, PaneRig {
    Q_OBJECT

    SearchBar *bar = nullptr;

    int searches() const { return int(service.requests("GET", kRoute).size()); }

    void openLoaded(const QString &key)
    {
        openAndLoad(pane, key);
        service.clearLog();
    }

    // Types the query into a freshly begun bar and waits for its answer.
    void find(const QString &query)
    {
        const int before = searches();
        bar->query->setText(query);
        QTRY_COMPARE_WITH_TIMEOUT(searches(), before + 1, 10000);
        ServiceLogin::settle();
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, menuworld::world(), th, live, kOdd));
        store = Store::get();
    }

    void init()
    {
        Theme::get()->setDark(false);
        QVERIFY(hostPane(window, pane));
        bar = pane->search;
        ServiceLogin::settle();
        service.clearLog();
        service.clearFaults();
    }

    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
    }

    // The header's search button starts the bar for the open chat, with the
    // query focused; closing hands the focus back to the composer.
    void headerOpensForTheOpenChat()
    {
        openLoaded(kGroup);
        QVERIFY(!bar->isVisible());
        QTest::mouseClick(pane->header, Qt::LeftButton, {}, pane->header->searchButton().center().toPoint());
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->chatId, kGroup);
        QTRY_VERIFY(bar->query->hasFocus());
        // Between the header and the message view.
        QCOMPARE(bar->geometry().top(), pane->header->geometry().bottom() + 1);
        QCOMPARE(bar->height(), 48);

        QSignalSpy closed(bar, &SearchBar::closed);
        QTest::keyClick(bar->query, Qt::Key_Escape);
        QCOMPARE(closed.size(), 1);
        QVERIFY(!bar->isVisible());
        QTRY_VERIFY(pane->input->hasFocus());

        // Another chat hides a bar left open.
        bar->begin(kGroup);
        openLoaded(kDirect);
        QVERIFY(!bar->isVisible());
    }

    void typingSendsOneRequestAfterThePause()
    {
        openLoaded(kGroup);
        bar->begin(kGroup);
        QElapsedTimer typed;
        typeKeys(bar->query, QStringLiteral("от"));
        QCOMPARE(bar->query->text(), QStringLiteral("от"));
        typed.start();
        QCOMPARE(searches(), 0);
        QVERIFY(bar->debounce.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(searches(), 1, 10000);
        // Not before the pause (a coarse timer may fire a little early).
        QVERIFY2(typed.elapsed() >= 300, qPrintable(QString::number(typed.elapsed())));
        ServiceLogin::settle();
        QCOMPARE(searches(), 1);
        QCOMPARE(bar->count->text(), QStringLiteral("1 из 7"));
    }

    // Each query goes out trimmed and with every character outside the
    // unreserved set escaped, as Python's urllib.parse.quote(q, safe='')
    // writes it; under two characters nothing goes out.
    void queryOnTheWire_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("wire"); // empty: no request
        QTest::newRow("one letter") << "a" << QByteArray();
        QTest::newRow("one letter in blanks") << "   ы  " << QByteArray();
        QTest::newRow("trimmed") << "  ab  " << QByteArray("ab");
        QTest::newRow("blank inside") << "a b" << QByteArray("a%20b");
        QTest::newRow("ampersand") << "a&b=c" << QByteArray("a%26b%3Dc");
        QTest::newRow("hash") << "#tag" << QByteArray("%23tag");
        QTest::newRow("plus") << "1+1" << QByteArray("1%2B1");
        QTest::newRow("percent") << "100%" << QByteArray("100%25");
        QTest::newRow("unreserved") << "~x.y_z-w" << QByteArray("~x.y_z-w");
        QTest::newRow("sub-delims") << "!*'()" << QByteArray("%21%2A%27%28%29");
        QTest::newRow("cyrillic") << "привет" << QByteArray("%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82");
        QTest::newRow("emoji") << "👍🏽 ок" << QByteArray("%F0%9F%91%8D%F0%9F%8F%BD%20%D0%BE%D0%BA");
        QTest::newRow("slash and question") << "a/b?c" << QByteArray("a%2Fb%3Fc");
    }

    void queryOnTheWire()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, wire);
        openLoaded(kGroup);
        bar->begin(kGroup);
        bar->query->setText(typed);
        if (wire.isEmpty()) {
            // The pause passes, and with it the one chance of a request.
            QSignalSpy timeout(&bar->debounce, &QTimer::timeout);
            QVERIFY(timeout.wait(5000));
            ServiceLogin::settle();
            QCOMPARE(searches(), 0);
            QCOMPARE(bar->count->text(), QString());
            QVERIFY(bar->hits.isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(searches(), 1, 10000);
        const TestService::Request sent = service.requests("GET", kRoute).constFirst();
        QCOMPARE(sent.query, QByteArray("limit=100&chatId=g-team&q=") + wire);
        QCOMPARE(sent.queryValue(QStringLiteral("q")), typed.trimmed());
    }

    // An id holding "/", "?", "#" and "&" is one query value: the service
    // reads it back whole and searches that chat alone.
    void chatIdIsOneValue()
    {
        openLoaded(kOdd);
        bar->begin(kOdd);
        QSignalSpy go(bar, &SearchBar::go);
        find(QStringLiteral("отчёт"));
        const TestService::Request sent = service.requests("GET", kRoute).constFirst();
        QCOMPARE(sent.query, QByteArray("limit=100&chatId=g-a%2Fb%3Fc%23d%26e&q=%D0%BE%D1%82%D1%87%D1%91%D1%82"));
        QCOMPARE(sent.queryValue(QStringLiteral("chatId")), kOdd);
        QCOMPARE(bar->count->text(), QStringLiteral("1 из 1"));
        QCOMPARE(ids(go), QStringList{"o-1"});
    }

    // The answer to "от" comes after the one to "отч": it is dropped.
    void lateReplyIsIgnored()
    {
        openLoaded(kGroup);
        bar->begin(kGroup);
        QSignalSpy go(bar, &SearchBar::go);
        service.hold("GET", kRoute, 1);
        bar->query->setText(QStringLiteral("от"));
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        QCOMPARE(bar->count->text(), QStringLiteral("…"));
        bar->query->setText(QStringLiteral("номер 3"));
        QTRY_COMPARE_WITH_TIMEOUT(bar->count->text(), QStringLiteral("1 из 1"), 10000);
        QCOMPARE(ids(go), QStringList{"r-3"});
        service.release();
        ServiceLogin::settle();
        QCOMPARE(service.held(), 0);
        QCOMPARE(bar->count->text(), QStringLiteral("1 из 1"));
        QCOMPARE(bar->hits, QStringList{"r-3"});
        QCOMPARE(ids(go), QStringList{"r-3"});
    }

    // Return and the earlier button go down the service's list, Shift+Return
    // and the later button back up; both ends hold and show their hit again.
    void stepping()
    {
        openLoaded(kGroup);
        bar->begin(kGroup);
        QSignalSpy go(bar, &SearchBar::go);
        find(QStringLiteral("отчёт"));
        QCOMPARE(bar->hits, kReports);
        QCOMPARE(bar->count->text(), QStringLiteral("1 из 7"));
        QCOMPARE(ids(go), QStringList{"r-7"});

        struct Move {
            std::function<void()> act;
            QString label;
            QString hit;
        };
        auto key = [this](Qt::KeyboardModifiers mods) {
            return [this, mods] { QTest::keyClick(bar->query, Qt::Key_Return, mods); };
        };
        auto click = [](QPushButton *b) { return [b] { b->click(); }; };
        const QList<Move> moves{
            {key(Qt::ShiftModifier), "1 из 7", "r-7"}, // the first end holds
            {key(Qt::NoModifier), "2 из 7", "r-6"},
            {click(bar->earlier), "3 из 7", "r-5"},
            {click(bar->later), "2 из 7", "r-6"},
            {key(Qt::ShiftModifier), "1 из 7", "r-7"},
        };
        for (const Move &m : moves) {
            go.clear();
            m.act();
            QCOMPARE(bar->count->text(), m.label);
            QCOMPARE(ids(go), QStringList{m.hit});
        }
        for (int i = 0; i < 9; ++i)
            QTest::keyClick(bar->query, Qt::Key_Enter);
        QCOMPARE(bar->count->text(), QStringLiteral("7 из 7"));
        QCOMPARE(bar->current, 6);
        QCOMPARE(go.last().at(0).toString(), QStringLiteral("r-1"));
        go.clear();
        bar->step(+1);
        QCOMPARE(ids(go), QStringList{"r-1"});
        QCOMPARE(bar->count->text(), QStringLiteral("7 из 7"));
    }

    // The same chat again keeps the query (selected) and the hits; another
    // chat starts empty.
    void reopening()
    {
        openLoaded(kGroup);
        bar->begin(kGroup);
        find(QStringLiteral("отчёт"));
        bar->step(+1);
        QTest::keyClick(bar->query, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());

        bar->begin(kGroup);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->query->text(), QStringLiteral("отчёт"));
        QCOMPARE(bar->query->selectedText(), QStringLiteral("отчёт"));
        QCOMPARE(bar->hits, kReports);
        QCOMPARE(bar->count->text(), QStringLiteral("2 из 7"));

        bar->begin(kDirect);
        QCOMPARE(bar->chatId, kDirect);
        QCOMPARE(bar->query->text(), QString());
        QVERIFY(bar->hits.isEmpty());
        QCOMPARE(bar->current, -1);
        QCOMPARE(bar->count->text(), QString());
        QVERIFY(!bar->debounce.isActive()); // emptying the field is no search
        ServiceLogin::settle();
        QCOMPARE(searches(), 1);
    }

    // No match says "Ничего" and shows nothing; a failed request says why,
    // never that nothing matched.
    void nothingAndFailure()
    {
        openLoaded(kGroup);
        bar->begin(kGroup);
        QSignalSpy go(bar, &SearchBar::go);
        find(QStringLiteral("ёжик"));
        QCOMPARE(bar->count->text(), QStringLiteral("Ничего"));
        QVERIFY(go.isEmpty());
        QVERIFY(bar->hits.isEmpty());
        bar->step(+1);
        QVERIFY(go.isEmpty());

        const QByteArray body = R"({"message":"Поиск недоступен"})";
        service.fail("GET", kRoute, 503, body);
        find(QStringLiteral("отчёт"));
        Reply failed;
        failed.status = 503;
        failed.body = body;
        QVERIFY(!failed.error().isEmpty());
        QCOMPARE(bar->count->text(), failed.error());
        QVERIFY(go.isEmpty());

        // No answer at all (the network layer may try twice).
        service.clearFaults();
        service.reset("GET", kRoute);
        bar->query->setText(QStringLiteral("отчёт номер"));
        QTRY_VERIFY_WITH_TIMEOUT(bar->count->text() != QStringLiteral("…") && searches() > 2, 10000);
        ServiceLogin::settle();
        QVERIFY(bar->count->text() != QStringLiteral("Ничего"));
        QVERIFY(!bar->count->text().isEmpty());
        QVERIFY(bar->count->text() != QStringLiteral("…"));
        QVERIFY(go.isEmpty());
    }

    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        openLoaded(kGroup);
        bar->begin(kGroup);
        find(QStringLiteral("отчёт"));
        bar->step(+1);
        QCOMPARE(bar->count->text(), QStringLiteral("2 из 7"));
        const Theme *t = Theme::get();
        const QImage img = bar->grab().toImage();
        QCOMPARE(img.pixelColor(3, 3), t->panel);
        QCOMPARE(img.pixelColor(3, img.height() - 1), t->border);
        QVERIFY(!shot(pane, QStringLiteral("search-") + mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestPaneSearch)
#include "test_panesearch.moc"
