// The mini-app window on the real web engine under Xvfb: opening through
// the test service, the launch parameters as the test page parses them,
// every page event and its effect, host-to-page events, new windows (none
// without a click, one on a click, https only), messages that must not count
// (other frames, other origins, console lines, broken messages), and the
// program-level hooks (--grab-app=, quitting with windows open) in a child
// program.

#include <QtTest>

#include "WebAppWorld.h"
#include "bots/MiniApp.h"
#include "bots/WebModule.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "service/RoutesWebApps.h"
#include "shell/MainWindow.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/LinkCatcher.h"
#include "support/Shot.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <grp.h>
#include <unistd.h>

using webapp::step;

namespace {

// Whether a user other than the owner can reach `path`: every folder above
// it lets others pass. A build inside a private folder (mktemp -d) does not.
bool othersReach(const QString &path)
{
    QFileInfo at(path);
    for (QDir dir = at.absoluteDir();; ) {
        if (!(QFileInfo(dir.absolutePath()).permissions() & QFileDevice::ExeOther))
            return false;
        if (dir.isRoot() || !dir.cdUp())
            return true;
    }
}

const QString kBot = QStringLiteral("u-bot");
const QString kChat = QStringLiteral("d-bot");
const QString kTitle = QStringLiteral("Погода");
const QString kMark = QChar(0x0001) + QStringLiteral("tarv-webapp:");

QList<MiniApp *> openApps()
{
    QList<MiniApp *> out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *app = qobject_cast<MiniApp *>(w))
            out.append(app);
    }
    return out;
}

QString json(const QJsonValue &v)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

} // namespace

class TestMiniApp : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir certs;
    TestService::Tokens tokens;
    QWidget *host = nullptr;
    // The app page (its URL before "#") the running test opened, when it
    // opened one of its own: records of other pages (a window closed before
    // its page's last record left, in an earlier test) are not its.
    QString base;
    int opened = 0;

    QString page() const { return service.tlsOrigin() + QStringLiteral("/webapp/app.html"); }
    // The app page under a URL no earlier test opened.
    QString freshPage(const QString &origin)
    {
        base = origin + QStringLiteral("/webapp/app.html?open=%1").arg(++opened);
        return base;
    }
    QString otherOrigin() const
    {
        return QStringLiteral("https://localhost:%1").arg(service.tlsOrigin().section(':', -1));
    }

    QList<QJsonObject> records() const
    {
        QList<QJsonObject> out;
        for (const TestService::Request &r : service.requests("POST", QStringLiteral("/webapp/record"))) {
            const QJsonObject record = r.json();
            if (base.isEmpty() || !record.contains(QStringLiteral("base"))
                || record.value(QStringLiteral("base")).toString() == base)
                out.append(record);
        }
        return out;
    }
    // The newest record of the mini app itself (not of a forging page). The
    // page numbers its posts: several can be in flight, and the service may
    // log a later one before an earlier one.
    QJsonObject appRecord() const
    {
        QJsonObject newest;
        for (const QJsonObject &r : records()) {
            if (r.contains(QStringLiteral("received"))
                && r.value(QStringLiteral("seq")).toInt() >= newest.value(QStringLiteral("seq")).toInt())
                newest = r;
        }
        return newest;
    }
    QJsonArray received() const { return appRecord().value(QStringLiteral("received")).toArray(); }

    // Runs a script in the app's page, as the page's own code would.
    static void runScript(MiniApp *app, const QString &script, const std::function<void(const QVariant &)> &done = {})
    {
        const webmodule::Exports *engine = webmodule::exports();
        QVERIFY(engine && app->web->view);
        engine->run(app->web->view.data(), script, done);
    }

    // Opens the test page with these steps and waits until it has run them.
    MiniApp *openPage(const QJsonArray &steps, const QString &chat = kChat, const QString &url = QString())
    {
        service.data().insert(QStringLiteral("webappScript"), steps);
        service.clearLog();
        const QString launch = url.isEmpty() ? freshPage(service.tlsOrigin()) : url;
        base = launch.section(QLatin1Char('#'), 0, 0);
        MiniApp::open(host, kBot, chat, launch, kTitle);
        if (!webapp::waitUntil([] { return openApps().size() == 1; }, 10000))
            return nullptr;
        return openApps().first();
    }
    bool ranSteps() const
    {
        return webapp::waitUntil([this] { return appRecord().value(QStringLiteral("ran")).toInt(-1) >= 0; }, 20000);
    }
    // Lets the page ask for the theme and waits for the answer: every line the
    // page wrote before has been handled by then.
    // The page then holds `count` answers, the last one the theme.
    bool roundTrip(MiniApp *app, qsizetype count = -1)
    {
        if (count < 0)
            count = received().size() + 1;
        runScript(app, QStringLiteral("window.TelegramWebviewProxy.postEvent('web_app_request_theme', '')"));
        return webapp::waitUntil(
            [&] {
            const QJsonArray r = received();
            return r.size() >= count
                && r.last().toObject().value(QStringLiteral("name")).toString() == QLatin1String("theme_changed");
            },
            10000);
    }
    // Clicks in the middle of the page until the page has seen a click;
    // returns how many it saw (0 on failure). The engine drops input that
    // comes before the page's first frame is on screen, which a loaded
    // machine can delay: a click that left no trace is made again.
    int clickPage(MiniApp *app)
    {
        QWidget *view = app->web->view.data();
        if (!webapp::waitUntil([view] { return view->focusProxy() != nullptr; }, 10000))
            return 0;
        const auto clicks = [this] { return appRecord().value("clicks").toInt(); };
        for (int tries = 0; tries < 6 && clicks() == 0; ++tries) {
            QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, view->rect().center());
            webapp::waitUntil([&] { return clicks() > 0; }, 5000);
        }
        return clicks();
    }
    // The page that script led the app's window to (forge.html) got no
    // bridge at all and hears nothing the window sends to its app.
    void heardNothing(MiniApp *app, QSignalSpy &destroyed)
    {
        QVERIFY(!records().last().value(QStringLiteral("proxy")).toBool());
        QVERIFY(destroyed.isEmpty());
        app->send(QStringLiteral("theme_changed"), QJsonObject{{"theme_params", MiniApp::themeParams()}});
        app->send(QStringLiteral("main_button_pressed"), QJsonValue(), true);
        QString got;
        bool done = false;
        runScript(app, QStringLiteral("JSON.stringify(window.forgeGot)"), [&](const QVariant &v) {
            got = v.toString();
            done = true;
        });
        QTRY_VERIFY(done || !destroyed.isEmpty());
        QCOMPARE(got, QStringLiteral("[]"));
    }
    void closeAll()
    {
        for (MiniApp *app : openApps())
            app->close();
        QTRY_VERIFY(openApps().isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(certs.isValid());
        const QString problem = webapp::makeTrustedCertificate(certs.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-me")));
        tokens = service.issueTokens(QStringLiteral("u-me"));
        QVERIFY(service.listenTls(webapp::serverTls(certs.path())) != 0);
        host = new QWidget;
        host->resize(1400, 1000);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }

    void cleanupTestCase() { delete host; }

    void cleanup()
    {
        closeAll();
        base.clear();
        service.clearFaults();
        service.data().remove(QStringLiteral("webappScript"));
    }

    // ------------------------------------------------------------ opening

    void opening_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QJsonObject>("body");                                  // of the init request; empty: none made
        QTest::addColumn<QString>("warning");                                   // empty: the window opens
        const QString ok = QStringLiteral("https://127.0.0.1/webapp/app.html"); // replaced below
        QTest::newRow("with chat") << kChat << ok << QJsonObject{{"botId", kBot}, {"chatId", kChat}} << "";
        QTest::newRow("without chat") << "" << ok << QJsonObject{{"botId", kBot}} << "";
        QTest::newRow("HTTPS in capitals") << kChat << "HTTPS://127.0.0.1/webapp/app.html" << QJsonObject()
                                           << "Мини-приложение открывается только по https";
        QTest::newRow("http") << kChat << "http://127.0.0.1/webapp/app.html" << QJsonObject()
                              << "Мини-приложение открывается только по https";
    }

    void opening()
    {
        QFETCH(QString, chat);
        QFETCH(QString, url);
        QFETCH(QJsonObject, body);
        QFETCH(QString, warning);
        if (url.startsWith(QLatin1String("https://")))
            url = page();
        DialogAnswerer answers;
        if (!warning.isEmpty())
            answers.press(QMessageBox::Ok);
        service.clearLog();
        MiniApp::open(host, kBot, chat, url, kTitle);
        if (warning.isEmpty()) {
            QTRY_COMPARE(openApps().size(), 1);
            QCOMPARE(openApps().first()->windowTitle(), kTitle);
        } else {
            QCOMPARE(answers.seen().size(), 1);
            QCOMPARE(answers.seen().first().title, kTitle);
            QCOMPARE(answers.seen().first().text, warning);
        }
        ServiceLogin::settle();
        const QList<TestService::Request> inits = service.requests("POST", QStringLiteral("/api/webapps/init"));
        QCOMPARE(inits.size(), body.isEmpty() ? 0 : 1);
        if (!body.isEmpty())
            QCOMPARE(inits.first().json(), body);
    }

    void failedInit_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("warning");
        QTest::newRow("error text") << 403 << QByteArray(R"({"error":"Бот <b>недоступен</b>"})")
                                    << "Бот <b>недоступен</b>";
        QTest::newRow("server down") << 503 << QByteArray() << "Сервер не отвечает, попробуйте позже";
        QTest::newRow("empty initData") << 200 << QByteArray(R"({"initData":""})") << "Не получилось (200)";
        QTest::newRow("initData not a string")
            << 200 << QByteArray(R"({"data":{"initData":5}})") << "Не получилось (200)";
    }

    // A failed init is a warning with the service's word, and no window.
    void failedInit()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, warning);
        service.fail("POST", QStringLiteral("/api/webapps/init"), status, answer);
        DialogAnswerer answers;
        answers.press(QMessageBox::Ok);
        MiniApp::open(host, kBot, kChat, page(), kTitle);
        QTRY_COMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().first().title, kTitle);
        QCOMPARE(answers.seen().first().text, warning);
        QVERIFY(openApps().isEmpty());
    }

    // The conversation that asked is gone before the answer: nothing at all.
    void parentGone()
    {
        service.hold("POST", QStringLiteral("/api/webapps/init"));
        auto *parent = new QWidget;
        DialogAnswerer answers;
        answers.setCloseUnexpected(true);
        MiniApp::open(parent, kBot, kChat, page(), kTitle);
        QTRY_COMPARE(service.held(), 1);
        delete parent;
        service.release();
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        QVERIFY(answers.seen().isEmpty());
        QVERIFY(openApps().isEmpty());
    }

    // ------------------------------------------------------------ launch

    void launchParameters()
    {
        const QString url = page() + QStringLiteral("?city=%D0%9C#old=fragment&tgWebAppVersion=1");
        MiniApp *app = openPage({}, kChat, url);
        QVERIFY(app);
        QVERIFY(ranSteps());
        const QJsonObject record = appRecord();
        QCOMPARE(record.value("base").toString(), page() + QStringLiteral("?city=%D0%9C"));
        const QJsonObject params = record.value("params").toObject();
        QCOMPARE(
            params.keys(), (QStringList{"tgWebAppData", "tgWebAppPlatform", "tgWebAppThemeParams", "tgWebAppVersion"}));
        const QString initData = webAppInitData(kBot, kChat);
        QCOMPARE(params.value("tgWebAppData").toString().toUtf8(), initData.toUtf8());
        QCOMPARE(params.value("tgWebAppVersion").toString(), QStringLiteral("7.0"));
        QCOMPARE(params.value("tgWebAppPlatform").toString(), QStringLiteral("tdesktop"));

        const QJsonObject theme
            = QJsonDocument::fromJson(params.value("tgWebAppThemeParams").toString().toUtf8()).object();
        QCOMPARE(theme.size(), 7);
        const QRegularExpression colour(QStringLiteral("^#[0-9a-f]{6}$"));
        for (const char *key : {"bg_color", "secondary_bg_color", "text_color", "hint_color", "link_color",
                 "button_color", "button_text_color"})
            QVERIFY2(colour.match(theme.value(key).toString()).hasMatch(), qPrintable(key));
        QCOMPARE(theme.value("bg_color").toString(), Theme::get()->background.name());

        // The fragment as Python's own percent-encoding writes it.
        QProcess python;
        python.start(QStringLiteral("python3"),
            {"-c",
                "import sys, urllib.parse as u; q = lambda s: u.quote(s, safe='-._~'); "
                "print('tgWebAppData=' + q(sys.argv[1]) + '&tgWebAppVersion=7.0&tgWebAppPlatform=tdesktop"
                "&tgWebAppThemeParams=' + q(sys.argv[2]), end='')",
                initData, params.value("tgWebAppThemeParams").toString()});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(record.value("hash").toString(), QString::fromUtf8(python.readAllStandardOutput()));
    }

    // ------------------------------------------------------------ page events

    void pageEvents_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<QString>("click");      // "main", "back" or ""
        QTest::addColumn<QString>("chat");       // of the window
        QTest::addColumn<QString>("expect");     // what the window shows or does, see pageEvents
        QTest::addColumn<QJsonArray>("answers"); // what the page receives, in order
        QTest::addColumn<QStringList>("links");  // opened with the desktop handler
        const QJsonObject button{
            {"text", "Готово"}, {"is_visible", true}, {"color", "#112233"}, {"text_color", "#FFEEDD"}};
        const QJsonValue null;
        const auto got = [](const QString &name, const QJsonValue &data) {
            return QJsonObject{{"name", name}, {"data", data}};
        };
        QJsonObject inactive = button;
        inactive.insert("is_active", false);
        QJsonObject untitled = button;
        untitled.insert("text", "");
        QJsonObject hostile = button;
        hostile.insert("color", "red; background-image: url(file:///etc/passwd)");
        hostile.insert("text_color", "url(x)");

        QTest::newRow("main button") << QJsonArray{step("web_app_setup_main_button", button)} << "main" << kChat
                                     << "main enabled #112233 #ffeedd" << QJsonArray{got("main_button_pressed", null)}
                                     << QStringList();
        QTest::newRow("main button inactive") << QJsonArray{step("web_app_setup_main_button", inactive)} << "main"
                                              << kChat << "main disabled" << QJsonArray() << QStringList();
        QTest::newRow("main button without text")
            << QJsonArray{step("web_app_setup_main_button", button), step("web_app_setup_main_button", untitled)} << ""
            << kChat << "main hidden" << QJsonArray() << QStringList();
        QTest::newRow("main button hidden")
            << QJsonArray{step("web_app_setup_main_button", QJsonObject{{"text", "Ок"}})} << "" << kChat
            << "main hidden" << QJsonArray() << QStringList();
        QTest::newRow("main button colours not colours")
            << QJsonArray{step("web_app_setup_main_button", hostile)} << "" << kChat << "main enabled accent #ffffff"
            << QJsonArray() << QStringList();
        QTest::newRow("main button data not JSON")
            << QJsonArray{step("web_app_setup_main_button", QJsonValue("{\"text\":"))} << "" << kChat << "main hidden"
            << QJsonArray() << QStringList();
        QTest::newRow("back button") << QJsonArray{step("web_app_setup_back_button", QJsonObject{{"is_visible", true}})}
                                     << "back" << kChat << "header shown"
                                     << QJsonArray{got("back_button_pressed", null)} << QStringList();
        QTest::newRow("back button hidden again")
            << QJsonArray{step("web_app_setup_back_button", QJsonObject{{"is_visible", true}}),
                   step("web_app_setup_back_button", QJsonObject{{"is_visible", false}})}
            << "" << kChat << "header hidden" << QJsonArray() << QStringList();
        QTest::newRow("data with chat") << QJsonArray{step(
            "web_app_data_send", QJsonObject{{"data", "город=Москва & ещё"}})}
                                        << "" << kChat << "closed, data sent" << QJsonArray() << QStringList();
        QTest::newRow("data without chat") << QJsonArray{step("web_app_data_send", QJsonObject{{"data", "x"}})} << ""
                                           << ""
                                           << "closed" << QJsonArray() << QStringList();
        QTest::newRow("close") << QJsonArray{step("web_app_close")} << "" << kChat << "closed" << QJsonArray()
                               << QStringList();
        // Forty links posted with no gesture of the user's: no tab opens.
        QJsonArray flood;
        for (int i = 0; i < 32; ++i)
            flood.append(
                step("web_app_open_link", QJsonObject{{"url", QStringLiteral("https://example.org/%1").arg(i)}}));
        flood.append(step("web_app_open_link", QJsonObject{{"url", "http://example.org/plain"}}));
        flood.append(step("web_app_open_tg_link", QJsonObject{{"url", "/weatherbot?start=x"}}));
        flood.append(step("web_app_open_tg_link", QJsonObject{{"url", ""}, {"path_full", "/addstickers/pack"}}));
        flood.append(step("web_app_open_link", QJsonObject{{"url", ""}, {"path_full", ""}}));
        flood.append(step("web_app_open_link", QJsonObject{{"url", "file:///etc/passwd"}}));
        flood.append(step("web_app_open_link", QJsonObject{{"url", "tarvelo-x://run"}}));
        flood.append(step("web_app_open_link", QJsonObject{{"url", "smb://host/share"}}));
        flood.append(step("web_app_open_tg_link", QJsonObject{{"url", "https://example.org/tg"}}));
        QTest::newRow("links without a gesture") << flood << "" << kChat << "open" << QJsonArray() << QStringList();
        // A page opens windows only on the user's word: none of these is one.
        QTest::newRow("new windows without a gesture")
            << QJsonArray{QJsonObject{{"open", "https://example.org/new"}}, QJsonObject{{"open", "file:///etc/passwd"}},
                   QJsonObject{{"open", "tarvelo-x://run"}}, QJsonObject{{"open", "http://example.org/old"}},
                   QJsonObject{{"open", "https://example.org/flood"}, {"count", 28}}}
            << "" << kChat << "open" << QJsonArray() << QStringList();
        QTest::newRow("theme") << QJsonArray{step("web_app_request_theme")} << "" << kChat << "open"
                               << QJsonArray{got(
                                      "theme_changed", QJsonObject{{"theme_params", MiniApp::themeParams()}})}
                               << QStringList();
        QTest::newRow("viewport") << QJsonArray{step("web_app_setup_back_button", QJsonObject{{"is_visible", true}}),
            step("web_app_setup_main_button", button), step("web_app_request_viewport")}
                                  << "" << kChat << "viewport" << QJsonArray{got("viewport_changed", null)}
                                  << QStringList();
        QTest::newRow("unknown and empty names")
            << QJsonArray{step("web_app_expand"), step(""), step("WEB_APP_CLOSE"), step("web_app_close ")} << ""
            << kChat << "open" << QJsonArray() << QStringList();
    }

    void pageEvents()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(QString, click);
        QFETCH(QString, chat);
        QFETCH(QString, expect);
        QFETCH(QJsonArray, answers);
        QFETCH(QStringList, links);
        LinkCatcher caught(QStringList{"http", "https", "file", "smb", "tarvelo-x"});
        MiniApp *app = openPage(steps, chat);
        QVERIFY(app);
        QSignalSpy destroyed(app, &QObject::destroyed);

        if (expect.startsWith(QLatin1String("closed"))) {
            // The page posts its record after the step that closes the
            // window, which may take the page before the record leaves: the
            // window's end is the fact waited on.
            QVERIFY(destroyed.size() == 1 || destroyed.wait(20000));
            ServiceLogin::settle();
            const QList<TestService::Request> sent = service.requests("POST", QStringLiteral("/api/webapps/data"));
            if (expect.endsWith(QLatin1String("data sent"))) {
                QCOMPARE(sent.size(), 1);
                QCOMPARE(sent.first().json(),
                    (QJsonObject{{"botId", kBot}, {"chatId", kChat}, {"data", "город=Москва & ещё"}}));
            } else {
                QCOMPARE(sent.size(), 0);
            }
            return;
        }
        QVERIFY(ranSteps());

        // The page's answers: those to the steps, then to the click. Each
        // round trip adds one "theme_changed" of its own after them, which
        // is taken out before the comparison.
        const bool clickAnswered = !answers.isEmpty()
            && answers.last().toObject().value("name").toString().endsWith(QLatin1String("_pressed"));
        const qsizetype stepAnswers = answers.size() - (clickAnswered ? 1 : 0);
        QVERIFY(roundTrip(app, stepAnswers + 1)); // every step handled
        if (click == QLatin1String("main"))
            QTest::mouseClick(app->mainButton, Qt::LeftButton);
        if (click == QLatin1String("back"))
            QTest::mouseClick(app->header->findChild<QPushButton *>(), Qt::LeftButton);
        if (!click.isEmpty())
            QVERIFY(roundTrip(app, answers.size() + 2));
        QJsonArray own = received();
        own.removeAt(stepAnswers);
        if (!click.isEmpty())
            own.removeLast();
        if (expect == QLatin1String("viewport")) {
            QCOMPARE(own.size(), 1);
            const QJsonObject data = own.first().toObject().value("data").toObject();
            QCOMPARE(own.first().toObject().value("name").toString(), QStringLiteral("viewport_changed"));
            QCOMPARE(data.value("height").toInt(-1), app->webArea->height());
            QVERIFY(app->header->isVisible() && app->mainButton->isVisible());
            QCOMPARE(app->webArea->height() + app->header->height() + app->mainButton->height(), app->height());
            QCOMPARE(data.value("is_expanded"), QJsonValue(true));
            QCOMPARE(data.value("is_state_stable"), QJsonValue(true));
        } else {
            QCOMPARE(own, answers);
        }
        QVERIFY(destroyed.isEmpty());
        QCOMPARE(service.requests("POST", QStringLiteral("/api/webapps/data")).size(), 0);

        QStringList opened;
        for (const QUrl &u : caught.urls)
            opened.append(u.toString());
        QCOMPARE(opened, links);

        if (expect.startsWith(QLatin1String("main enabled"))) {
            QVERIFY(app->mainButton->isVisible());
            QVERIFY(app->mainButton->isEnabled());
            QCOMPARE(app->mainButton->text(), QStringLiteral("Готово"));
            const QStringList colours = expect.mid(13).split(' ');
            const QString background
                = colours.at(0) == QLatin1String("accent") ? Theme::get()->accent.name() : colours.at(0);
            QVERIFY2(app->mainButton->styleSheet().contains("background: " + background + ";"),
                qPrintable(app->mainButton->styleSheet()));
            QVERIFY(app->mainButton->styleSheet().contains("color: " + colours.at(1) + ";"));
            QVERIFY(!app->mainButton->styleSheet().contains(QLatin1String("url(")));
        } else if (expect == QLatin1String("main disabled")) {
            QVERIFY(app->mainButton->isVisible());
            QVERIFY(!app->mainButton->isEnabled());
        } else if (expect == QLatin1String("main hidden")) {
            QVERIFY(app->mainButton->isHidden());
        }
        if (expect.startsWith(QLatin1String("header")))
            QCOMPARE(app->header->isVisible(), expect.endsWith(QLatin1String("shown")));
    }

    // A disabled main button must look it: its colours are not those of the
    // enabled one.
    void disabledMainButtonLooksDisabled()
    {
        const QJsonObject button{
            {"text", "Оплатить"}, {"is_visible", true}, {"color", "#2ea6ff"}, {"text_color", "#ffffff"}};
        QJsonObject inactive = button;
        inactive.insert("is_active", false);
        MiniApp *app = openPage({step("web_app_setup_main_button", button)});
        QVERIFY(app);
        QVERIFY(ranSteps());
        QVERIFY(roundTrip(app));
        const QImage enabled = app->mainButton->grab().toImage();
        app->onEvent(QStringLiteral("web_app_setup_main_button"), inactive);
        const QImage disabled = app->mainButton->grab().toImage();
        // Inside the 10 px margin, left of the text.
        const QPoint spot(16, enabled.height() / 2);
        QCOMPARE(enabled.pixelColor(spot).name(), QStringLiteral("#2ea6ff"));
        QVERIFY2(
            disabled.pixelColor(spot).name() != QLatin1String("#2ea6ff"), qPrintable(disabled.pixelColor(spot).name()));
        shot(app, QStringLiteral("disabled-main-button"));
    }

    // A click in the page lets it open one window, which goes to the
    // desktop's browser like a link, and only over https.
    void newWindowOnClick_data()
    {
        QTest::addColumn<QStringList>("asked"); // by the page on the click, in order
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("https: the first of a flood") << QStringList{"https://example.org/a", "https://example.org/b",
            "https://example.org/c"} << QStringList{"https://example.org/a"};
        QTest::newRow("http") << QStringList{"http://example.org/plain"} << QStringList();
        QTest::newRow("file") << QStringList{"file:///etc/passwd"} << QStringList();
    }

    void newWindowOnClick()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, opened);
        LinkCatcher caught(QStringList{"http", "https", "file"});
        MiniApp *app = openPage({QJsonObject{{"openOnClick", QJsonArray::fromStringList(asked)}}});
        QVERIFY(app);
        QVERIFY(ranSteps());
        // Each click counts on its own below.
        const int clicks = clickPage(app);
        QVERIFY(clicks > 0);
        QVERIFY(roundTrip(app));
        QStringList got;
        for (const QUrl &u : caught.urls)
            got.append(u.toString());
        QStringList expected;
        for (int i = clicks; i > 0; --i)
            expected += opened; // one window per click at most
        QCOMPARE(got, expected);
    }

    // A link leaves the window only during a gesture of the user's, in the
    // page or on the window's own buttons, and one per gesture whatever the
    // page posts then, through whichever door.
    void linksOnGesture_data()
    {
        QTest::addColumn<QString>("gesture"); // "click" in the page, or the "main" or "back" button
        QTest::addColumn<bool>("later");      // the page posts once its handler of the press has returned
        QTest::addColumn<QJsonArray>("posted");
        QTest::addColumn<QStringList>("allowed"); // what may open, per gesture
        QTest::addColumn<int>("count");           // how many of them open, per gesture
        const auto link = [](const char *event, const QString &url) { return step(event, QJsonObject{{"url", url}}); };
        QJsonArray ten;
        for (int i = 0; i < 10; ++i)
            ten.append(link("web_app_open_link", QStringLiteral("https://example.org/%1").arg(i)));
        const QString tg = "https://" + MiniApp::kPublicLinkHost;
        QTest::newRow("click, ten links") << "click" << false << ten << QStringList{"https://example.org/0"} << 1;
        QTest::newRow("click, a path on the public link host")
            << "click" << false << QJsonArray{link("web_app_open_tg_link", "/weatherbot?start=x")}
            << QStringList{tg + "/weatherbot?start=x"} << 1;
        QTest::newRow("click, path_full")
            << "click" << false
            << QJsonArray{step("web_app_open_tg_link", QJsonObject{{"url", ""}, {"path_full", "/addstickers/pack"}})}
            << QStringList{tg + "/addstickers/pack"} << 1;
        // What is refused spends nothing: the web link after them goes.
        QTest::newRow("click, refused ones first")
            << "click" << false
            << QJsonArray{link("web_app_open_link", "file:///etc/passwd"), link("web_app_open_link", "tarvelo-x://run"),
                   link("web_app_open_link", "smb://host/share"),
                   step("web_app_open_link", QJsonObject{{"url", ""}, {"path_full", ""}}),
                   link("web_app_open_link", "http://example.org/plain"),
                   link("web_app_open_link", "https://example.org/b")}
            << QStringList{"http://example.org/plain"} << 1;
        QTest::newRow("click, a new window and a link")
            << "click" << false
            << QJsonArray{QJsonObject{{"open", "https://example.org/window"}},
                   link("web_app_open_link", "https://example.org/link")}
            << QStringList{"https://example.org/window", "https://example.org/link"} << 1;
        QTest::newRow("main button, ten links") << "main" << false << ten << QStringList{"https://example.org/0"} << 1;
        QTest::newRow("back button, a tg link")
            << "back" << false << QJsonArray{link("web_app_open_tg_link", "https://example.org/tg")}
            << QStringList{"https://example.org/tg"} << 1;
        QTest::newRow("main button, answered later") << "main" << true << ten << QStringList() << 0;
    }

    void linksOnGesture()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, later);
        QFETCH(QJsonArray, posted);
        QFETCH(QStringList, allowed);
        QFETCH(int, count);
        LinkCatcher caught(QStringList{"http", "https", "file", "smb", "tarvelo-x"});
        QJsonArray steps;
        if (gesture == QLatin1String("click")) {
            steps.append(QJsonObject{{"onClick", posted}});
        } else {
            const QString pressed = gesture == QLatin1String("main") ? "main_button_pressed" : "back_button_pressed";
            steps = QJsonArray{step("web_app_setup_main_button", QJsonObject{{"text", "Ок"}, {"is_visible", true}}),
                step("web_app_setup_back_button", QJsonObject{{"is_visible", true}}),
                QJsonObject{{"onEvent", pressed}, {"later", later}, {"steps", posted}}};
        }
        MiniApp *app = openPage(steps);
        QVERIFY(app);
        QVERIFY(ranSteps());
        int gestures = 1;
        if (gesture == QLatin1String("click")) {
            gestures = clickPage(app);
            QVERIFY(gestures > 0);
        } else {
            QVERIFY(roundTrip(app));
            QTest::mouseClick(
                gesture == QLatin1String("main") ? app->mainButton : app->header->findChild<QPushButton *>(),
                Qt::LeftButton);
            QVERIFY(webapp::waitUntil([this] { return appRecord().value("handled").toInt() == 1; }, 10000));
        }
        QVERIFY(roundTrip(app)); // everything posted before has been handled
        QCOMPARE(caught.urls.size(), count * gestures);
        for (const QUrl &u : caught.urls)
            QVERIFY2(allowed.contains(u.toString()), qPrintable(u.toString()));
        QVERIFY(!openApps().isEmpty());
    }

    // ------------------------------------------------------------ host to page

    void hostEvents()
    {
        MiniApp *app = openPage({});
        QVERIFY(app);
        QVERIFY(ranSteps());
        app->send(QStringLiteral("text"), QJsonValue(QStringLiteral("say \"hi\" </script> ёж")));
        app->send(QStringLiteral("nothing"), QJsonValue());
        app->send(QStringLiteral("list"), QJsonArray{1, "a"});
        app->send(QStringLiteral("odd \"name\""), QJsonObject{{"k", true}});
        // Each event is a script run in the page's own process, slow to come
        // round on a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(received().size(), 4, 30000);
        QCOMPARE(received(),
            (QJsonArray{QJsonObject{{"name", "text"}, {"data", "say \"hi\" </script> ёж"}},
                QJsonObject{{"name", "nothing"}, {"data", QJsonValue()}},
                QJsonObject{{"name", "list"}, {"data", QJsonArray{1, "a"}}},
                QJsonObject{{"name", "odd \"name\""}, {"data", QJsonObject{{"k", true}}}}}));
    }

    // ------------------------------------------------------------ messages that do not count

    // What the page's own scripts can do besides postEvent: a console line
    // (the bridge is no console), the bridge's DOM event with what postEvent
    // would never give it.
    void foreignMessages_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("counts");
        const QString close = QStringLiteral(R"({"eventType":"web_app_close","eventData":null})");
        QTest::newRow("postEvent") << "window.TelegramWebviewProxy.postEvent('web_app_close', '')" << true;
        QTest::newRow("the bridge event") << QStringLiteral("document.dispatchEvent(new CustomEvent('tarv-bridge', "
                                                            "{ detail: %1 }))")
                                                 .arg(json(close))
                                          << true;
        QTest::newRow("console line") << QStringLiteral("console.debug(%1)").arg(json(kMark + close)) << false;
        QTest::newRow("the bridge event, an object")
            << QStringLiteral("document.dispatchEvent(new CustomEvent('tarv-bridge', { detail: %1 }))").arg(close)
            << false;
        QTest::newRow("the bridge event, not JSON")
            << QStringLiteral("document.dispatchEvent(new CustomEvent('tarv-bridge', { detail: %1 }))")
                   .arg(json(close.chopped(1)))
            << false;
    }

    void foreignMessages()
    {
        QFETCH(QString, script);
        QFETCH(bool, counts);
        MiniApp *app = openPage({});
        QVERIFY(app);
        QSignalSpy destroyed(app, &QObject::destroyed);
        QVERIFY(ranSteps());
        runScript(app, script);
        if (counts) {
            QVERIFY(destroyed.wait(10000));
            return;
        }
        QVERIFY(roundTrip(app));
        QVERIFY(destroyed.isEmpty());
    }

    // Another site in a frame of the app, or in its place, forges data and
    // a close: nothing is sent, the window stays.
    void forgedFromAnotherOrigin_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("leak"); // the app's page hands the frame all it sees of the bridge
        QTest::newRow("frame") << "frame" << false;
        QTest::newRow("frame given what the app sees") << "frame" << true;
        QTest::newRow("navigation") << "navigate" << false;
    }

    void forgedFromAnotherOrigin()
    {
        QFETCH(QString, how);
        QFETCH(bool, leak);
        const QString forge = otherOrigin() + QStringLiteral("/webapp/forge.html");
        QJsonObject step{{how, forge}};
        if (leak)
            step.insert(QStringLiteral("leak"), true);
        MiniApp *app = openPage({step});
        QVERIFY(app);
        QSignalSpy destroyed(app, &QObject::destroyed);
        const auto forged = [this] {
            for (const QJsonObject &r : records()) {
                if (r.contains(QStringLiteral("forged")))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(forged(), 20000);
        if (how == QLatin1String("frame")) {
            QVERIFY(destroyed.isEmpty());
            QVERIFY(roundTrip(app));
        } else {
            heardNothing(app, destroyed);
        }
        ServiceLogin::settle();
        QVERIFY(destroyed.isEmpty());
        QCOMPARE(service.requests("POST", QStringLiteral("/api/webapps/data")).size(), 0);
    }

    // A launch URL the server answers with a redirect to another host: the
    // bridge goes where the launch landed, both ways, and a page that script
    // later leads to on another origin (the launch URL's own among them)
    // still gets none. A launch that lands off https gets no bridge at all.
    void redirectedLaunch_data()
    {
        QTest::addColumn<QList<int>>("redirects"); // statuses, the first one answering the launch URL
        QTest::addColumn<QString>("way");          // "https", "to http" (lands there), "via http" (the last
                                                   // redirect is answered over http, then lands on https)
        QTest::addColumn<QString>("then");         // "data": the main button sends data; "navigate": away
        QTest::newRow("301, data") << QList<int>{301} << "https"
                                   << "data";
        QTest::newRow("302 twice, navigate to the launch host") << QList<int>{302, 302} << "https"
                                                                << "navigate";
        QTest::newRow("307, data") << QList<int>{307} << "https"
                                   << "data";
        QTest::newRow("302 to http") << QList<int>{302} << "to http"
                                     << "";
        QTest::newRow("302 twice, via http") << QList<int>{302, 302} << "via http"
                                             << "";
    }

    void redirectedLaunch()
    {
        QFETCH(QList<int>, redirects);
        QFETCH(QString, way);
        QFETCH(QString, then);
        const bool plain = way != QLatin1String("https");
        const QString landing = freshPage(way == QLatin1String("to http") ? service.origin() : service.tlsOrigin());
        // From the last redirect back to the launch URL, all on the launch host
        // but the last one via http.
        QString url = landing;
        for (qsizetype i = redirects.size() - 1; i >= 0; --i) {
            const bool viaPlain = way == QLatin1String("via http") && i == redirects.size() - 1;
            url = (viaPlain ? service.origin() : otherOrigin())
                + QStringLiteral("/webapp/redirect?status=%1&to=").arg(redirects.at(i))
                + QString::fromLatin1(QUrl::toPercentEncoding(url));
        }
        const QJsonArray steps{
            step("web_app_setup_main_button", QJsonObject{{"text", "Отправить"}, {"is_visible", true}}),
            QJsonObject{{"onEvent", "main_button_pressed"},
                {"steps", QJsonArray{step("web_app_data_send", QJsonObject{{"data", "после переадресации"}})}}}};
        service.data().insert(QStringLiteral("webappScript"), steps);
        service.clearLog();
        MiniApp::open(host, kBot, kChat, url, kTitle);
        QVERIFY(webapp::waitUntil([] { return openApps().size() == 1; }, 10000));
        MiniApp *app = openApps().first();
        QSignalSpy destroyed(app, &QObject::destroyed);
        QSignalSpy loaded(app, &MiniApp::loaded);
        QVERIFY(loaded.wait(20000));
        QCOMPARE(service.requests("GET", QStringLiteral("/webapp/redirect")).size(), redirects.size());

        if (plain) {
            // The page is there, its launch data too, but no bridge.
            QVERIFY(webapp::waitUntil([this] { return !records().isEmpty(); }, 20000));
            QCOMPARE(records().first().value("base").toString(), landing);
            QVERIFY(!records().first().value("params").toObject().value("tgWebAppData").toString().isEmpty());
            QString proxy;
            runScript(app, QStringLiteral("typeof window.TelegramWebviewProxy"),
                [&](const QVariant &v) { proxy = v.toString(); });
            QTRY_COMPARE(proxy, QStringLiteral("undefined"));
            QVERIFY(webmodule::exports()->origin(app->web->view.data()).isEmpty());
            QVERIFY(app->mainButton->isHidden());
            return;
        }

        // Page to host: the steps ran, the main button shows.
        QVERIFY(ranSteps());
        QCOMPARE(appRecord().value("base").toString(), landing);
        QVERIFY(!appRecord().value("params").toObject().value("tgWebAppData").toString().isEmpty());
        QTRY_VERIFY(app->mainButton->isVisible());
        // Host to page.
        QVERIFY(roundTrip(app));
        if (then == QLatin1String("data")) {
            QTest::mouseClick(app->mainButton, Qt::LeftButton);
            QVERIFY(destroyed.wait(10000));
            ServiceLogin::settle();
            const QList<TestService::Request> sent = service.requests("POST", QStringLiteral("/api/webapps/data"));
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().json().value("data").toString(), QStringLiteral("после переадресации"));
            return;
        }
        runScript(app, QStringLiteral("location.href = %1").arg(json(otherOrigin() + "/webapp/forge.html")));
        QTRY_VERIFY_WITH_TIMEOUT(!records().isEmpty() && records().last().contains("forged"), 20000);
        heardNothing(app, destroyed);
        ServiceLogin::settle();
        QVERIFY(destroyed.isEmpty());
        QCOMPARE(service.requests("POST", QStringLiteral("/api/webapps/data")).size(), 0);
    }

    // ------------------------------------------------------------ account switch

    // A mini app belongs to the account it was opened under: a switch in
    // the main window closes it, a message of its page still on the way
    // does nothing, and launch data answered after the switch open nothing.
    void accountSwitch_data()
    {
        QTest::addColumn<bool>("lateInit"); // the init request is answered after the switch
        QTest::newRow("window open") << false;
        QTest::newRow("init answered after the switch") << true;
    }

    void accountSwitch()
    {
        QFETCH(bool, lateInit);
        const QString other = QStringLiteral("u-two");
        Session *session = Session::get();
        const TestService::Tokens two = service.issueTokens(other);
        session->parked = {Session::Parked{other, two.access, two.refresh, "Второй", {}, {}, false}};
        session->saveParked();
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        DialogAnswerer answers;
        answers.setCloseUnexpected(true);
        service.data().insert(QStringLiteral("webappScript"), QJsonArray());
        if (lateInit)
            service.hold("POST", QStringLiteral("/api/webapps/init"));
        MiniApp::open(window.get(), kBot, kChat, page(), kTitle);
        QPointer<MiniApp> app;
        if (lateInit) {
            QTRY_COMPARE(service.held(), 1);
        } else {
            QVERIFY(webapp::waitUntil([] { return openApps().size() == 1; }, 10000));
            app = openApps().first();
            QVERIFY(ranSteps());
        }
        service.clearLog();

        window->switchAccount(other);
        QCOMPARE(session->userId, other);
        if (lateInit) {
            service.release();
        } else {
            // Closed, but its page's last word may still arrive.
            QVERIFY(app);
            app->onEvent(QStringLiteral("web_app_data_send"), QJsonObject{{"data", "под чужим именем"}});
        }
        QTRY_VERIFY(!app);
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        QVERIFY(openApps().isEmpty());
        QVERIFY(answers.seen().isEmpty());
        QCOMPARE(service.requests("POST", QStringLiteral("/api/webapps/data")).size(), 0);

        window.reset();
        Hub::get()->stop();
        session->parked.clear();
        session->saveParked();
        session->save(tokens.access, tokens.refresh, QStringLiteral("u-me"));
    }

    // ------------------------------------------------------------ the program's hooks

    // The screenshot hook and quitting with two windows open, in a program
    // of their own (both end the application).
    void childProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("two windows at quit") << "quit";
        QTest::newRow("--grab-app=") << "grab";
    }

    void childProgram()
    {
        service.data().insert(QStringLiteral("webappScript"),
            QJsonArray{
                step("web_app_setup_main_button", QJsonObject{{"text", "Показать прогноз"}, {"is_visible", true}})});
        const QString shotFile
            = QString::fromUtf8(TARV_BINARY_DIR) + QStringLiteral("/shots/test_miniapp/grab-app.png");
        QDir().mkpath(QFileInfo(shotFile).path());
        QFile::remove(shotFile);
        QFETCH(QString, mode);
        QStringList args{mode, page(), tokens.access, tokens.refresh};
        if (mode == QLatin1String("grab"))
            args.append(QStringLiteral("--grab-app=") + shotFile);
        QProcess child;
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/miniapp_host"), args);
        QVERIFY(child.waitForStarted());
        QSignalSpy finished(&child, &QProcess::finished);
        QVERIFY(finished.wait(60000));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("WebEnginePage still not deleted")), qPrintable(err));
        // The engine, loaded only now, finds the shared OpenGL context made for it.
        QVERIFY2(!err.contains(QLatin1String("initialized from a plugin")), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("WebEngineContext used before")), qPrintable(err));
        // The one start-up line that says the sandbox is off, as asked.
        QCOMPARE(err.count(QLatin1String("QTWEBENGINE_DISABLE_SANDBOX=1, mini apps run without")), 1);
        if (mode == QLatin1String("quit")) {
            QVERIFY2(err.contains(QLatin1String("loaded: 2")), qPrintable(err));
        } else {
            QImage image(shotFile);
            QVERIFY(!image.isNull());
            QVERIFY(image.width() >= 400 && image.height() >= 560);
        }
    }

    // Without QTWEBENGINE_DISABLE_SANDBOX=1 from outside, the engine's
    // sandbox must work: not as root, nor where the kernel forbids user
    // namespaces to normal users. The app is then refused with a warning
    // that says what to do, and no engine object is made. A normal user's
    // run is a child of uid 65534 (when the test runs as root) that reads
    // the kernel's switches from files made here.
    void sandboxRefused_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QStringList>("switches"); // "path under /proc/sys=value"
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("said"); // the warning's text, then lines of what it says to do
        const QString refused = QStringLiteral("Мини-приложение не откроется: система не даёт встроенному браузеру "
                                               "работать в защищённом режиме.");
        const QStringList allowed{"kernel/unprivileged_userns_clone=1", "user/max_user_namespaces=1000"};
        QTest::newRow("root") << true << allowed << "dark"
                              << QStringList{"Мини-приложение не откроется: программа запущена от имени root, а "
                                             "встроенный браузер так работать не может.",
                                     "Закройте Tarvelo и запустите его от имени своего обычного пользователя."};
        const QStringList apparmor{refused,
            "Ядро запрещает программам обычных пользователей создавать пространства имён (настройка "
            "kernel.apparmor_restrict_unprivileged_userns = 1). Чтобы разрешить, выполните в терминале:",
            "sudo sysctl -w kernel.apparmor_restrict_unprivileged_userns=0",
            "и откройте мини-приложение снова. Чтобы так осталось и после перезагрузки, добавьте в файл "
            "/etc/sysctl.d/60-tarvelo.conf строку «kernel.apparmor_restrict_unprivileged_userns=0»."};
        QTest::newRow("user, AppArmor restricts, light")
            << false << (QStringList{"kernel/apparmor_restrict_unprivileged_userns=1"} + allowed) << "light"
            << apparmor;
        QTest::newRow("user, AppArmor restricts, dark")
            << false << (QStringList{"kernel/apparmor_restrict_unprivileged_userns=1"} + allowed) << "dark" << apparmor;
        QTest::newRow("user, clone switched off")
            << false
            << QStringList{"kernel/apparmor_restrict_unprivileged_userns=0", "kernel/unprivileged_userns_clone=0"}
            << "light"
            << QStringList{refused, "(настройка kernel.unprivileged_userns_clone = 0)",
                   "sudo sysctl -w kernel.unprivileged_userns_clone=1"};
        QTest::newRow("user, no namespaces") << false << QStringList{"user/max_user_namespaces=0"} << "dark"
                                             << QStringList{refused, "(настройка user.max_user_namespaces = 0)",
                                                    "sudo sysctl -w user.max_user_namespaces=10000"};
    }

    void sandboxRefused()
    {
        QFETCH(bool, root);
        QFETCH(QStringList, switches);
        QFETCH(QString, theme);
        QFETCH(QStringList, said);
        const bool asRoot = geteuid() == 0;
        if (root && !asRoot)
            QSKIP("needs root");
        // Everything the child touches is its own: uid 65534 reads and writes
        // nothing of root's.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString procSys = home.path() + QStringLiteral("/proc-sys");
        for (const QString &s : switches) {
            const QString path = procSys + QLatin1Char('/') + s.section('=', 0, 0);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(s.section('=', 1).toUtf8() + '\n');
        }
        const QString shotFile = home.path() + QStringLiteral("/shot.png");
        const QString runtime = home.path() + QStringLiteral("/runtime");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const bool dropUser = !root && asRoot;
        const QString hostProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/miniapp_host");
        if (dropUser && !othersReach(hostProgram))
            QSKIP("the build lies in a folder only its owner can enter: the unprivileged user cannot start the host");
        if (dropUser) {
            QProcess chown;
            chown.start(QStringLiteral("chown"), {"-R", "65534:65534", home.path()});
            QVERIFY(chown.waitForFinished(20000) && chown.exitCode() == 0);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        if (dropUser) {
            for (const char *key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
                env.insert(QString::fromLatin1(key), home.path());
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            // The X server is root's to reach; a message box needs none.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        if (dropUser) {
            child.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(90);
            });
        }
        QStringList args{
            "refuse", page(), tokens.access, tokens.refresh, "--proc-sys=" + procSys, "--shot=" + shotFile};
        if (theme == QLatin1String("light"))
            args.append(QStringLiteral("--light"));
        child.start(hostProgram, args);
        QVERIFY(child.waitForStarted());
        QSignalSpy finished(&child, &QProcess::finished);
        QVERIFY(finished.wait(60000));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(child.exitCode() == 0, qPrintable(err));
        const QString warning = err.section(QStringLiteral("warning: "), 1);
        QVERIFY2(
            warning.startsWith(QStringLiteral("Погода | ") + said.first() + QStringLiteral(" | ")), qPrintable(err));
        const QString advice = warning.section(QStringLiteral(" | "), 2, 2);
        for (const QString &line : said.mid(1))
            QVERIFY2(advice.contains(line), qPrintable(line + QStringLiteral("\n--- in ---\n") + err));
        QVERIFY2(warning.contains(QLatin1String(" | engine objects: 0")), qPrintable(err));
        QVERIFY(!err.contains(QLatin1String("run without the web engine's sandbox")));
        // The warning as the user sees it, in both themes: a file to look at.
        QImage image(shotFile);
        QVERIFY2(!image.isNull(), qPrintable(err));
        const QString shots = QString::fromUtf8(TARV_BINARY_DIR) + QStringLiteral("/shots/test_miniapp");
        QDir().mkpath(shots);
        const QString name
            = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^a-zA-Z]+"), "-");
        QVERIFY(image.save(shots + QStringLiteral("/sandbox-") + name + QStringLiteral(".png")));
    }
};

TARV_GUI_TEST_MAIN(TestMiniApp)
#include "test_miniapp.moc"
