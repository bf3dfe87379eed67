// The photo gallery at the top of the settings root page: flipping and the
// click zones, tooltips, page bars, the photo menu, the cut of the picture
// and its cache; and the photo actions of the card against the local test
// service: make main, delete (with its question) and upload, with failures
// and a card closed during the upload.

#include <QtTest>

#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

#include "TestService.h"
#include "attach/ImageViewer.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "support/DialogAnswerer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"

using settings::Banner;

namespace {

const QString kMe = QStringLiteral("u-me");
const QStringList kPhotos{
    QStringLiteral("/media/g1.png"), QStringLiteral("/media/g2.png"), QStringLiteral("/media/g3.png")};
const QString kTip = QStringLiteral("Края — листать снимки, правая кнопка — что с ним сделать");

QJsonObject me(const QStringList &photos)
{
    return QJsonObject{
        {QStringLiteral("id"), kMe},
        {QStringLiteral("displayName"), QStringLiteral("Вера Тестова")},
        {QStringLiteral("username"), QStringLiteral("vera")},
        {QStringLiteral("phoneNumber"), QStringLiteral("+79990001122")},
        {QStringLiteral("avatarUrl"), photos.value(0)},
        {QStringLiteral("avatars"), QJsonArray::fromStringList(photos)},
    };
}

void rightClick(QWidget *w, QPoint at)
{
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
}

// The requests of the log after the first one matching method and path.
int countAfter(const TestService &s, const QByteArray &method, const QByteArray &path, const QByteArray &thenMethod,
    const QByteArray &thenPath)
{
    int count = -1;
    for (const TestService::Request &r : s.log()) {
        if (count < 0 && r.method == method && r.path == path)
            count = 0;
        else if (count >= 0 && r.method == thenMethod && r.path == thenPath)
            ++count;
    }
    return count;
}

} // namespace

class SettingsGallery : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> window;

    Banner *standalone(const QStringList &photos, int w = 400, int h = 340)
    {
        auto *b = new Banner(window.get());
        b->photos = photos;
        b->setGeometry(0, 0, w, h);
        b->show();
        return b;
    }

    SettingsWindow *openCard()
    {
        SettingsWindow *card = SettingsWindow::open(window.get());
        ServiceLogin::settle();
        return card;
    }

    static Banner *bannerOf(SettingsWindow *card) { return card->stack->widget(0)->findChild<Banner *>(); }

    // GETs of the own profile (the store's and the card's) that follow the
    // first request with this method and path.
    int reloadsAfter(const QByteArray &method, const QByteArray &path)
    {
        return countAfter(service, method, path, "GET", "/api/users/me");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        for (int i = 0; i < kPhotos.size(); ++i)
            service.putFile(kPhotos.at(i), encoded(picture(600, 800, QColor(40 + 60 * i, 120, 200))), "image/png");
        prefs::setFlag("animations", false);
        Theme::get()->setMode(QStringLiteral("dark"));
    }

    void init()
    {
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{me(kPhotos)}}});
        service.clearFaults();
        service.clearLog();
        Store::get()->profile = Person();
        Store::get()->profile.id = kMe;
        Store::get()->profile.displayName = QStringLiteral("Вера Тестова");
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
    }

    // Left clicks: the buttons, the edges (wrapping both ways) and the middle;
    // the edge limits themselves open the photo (both comparisons are strict).
    void clickZones_data()
    {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("start");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("called");
        // The banner is 400 wide: 0.3·W is 120, 0.7·W is 280.
        QTest::newRow("left wraps to last") << 3 << 0 << QPoint(10, 200) << 2 << "";
        QTest::newRow("right wraps to first") << 3 << 2 << QPoint(390, 200) << 0 << "";
        QTest::newRow("left from middle") << 3 << 1 << QPoint(119, 200) << 0 << "";
        QTest::newRow("right from middle") << 3 << 1 << QPoint(281, 200) << 2 << "";
        QTest::newRow("exactly 0.3 W opens") << 3 << 1 << QPoint(120, 200) << 1 << "open 1";
        QTest::newRow("exactly 0.7 W opens") << 3 << 2 << QPoint(280, 200) << 2 << "open 2";
        QTest::newRow("middle opens") << 3 << 0 << QPoint(200, 200) << 0 << "open 0";
        QTest::newRow("one photo: edge opens") << 1 << 0 << QPoint(10, 200) << 0 << "open 0";
        QTest::newRow("no photo: opens 0") << 0 << 0 << QPoint(390, 200) << 0 << "open 0";
        QTest::newRow("close button") << 3 << 1 << QPoint(400 - 50 + 18, 38) << 1 << "close";
        QTest::newRow("new photo button") << 3 << 1 << QPoint(400 - 92 + 18, 38) << 1 << "add";
    }

    void clickZones()
    {
        QFETCH(int, photos);
        QFETCH(int, start);
        QFETCH(QPoint, at);
        QFETCH(int, index);
        QFETCH(QString, called);
        Banner *b = standalone(kPhotos.mid(0, photos));
        b->index = start;
        QStringList calls;
        b->onOpen = [&](int i) { calls.append(QStringLiteral("open %1").arg(i)); };
        b->onClose = [&] { calls.append(QStringLiteral("close")); };
        b->onAdd = [&] { calls.append(QStringLiteral("add")); };
        QTest::mouseClick(b, Qt::LeftButton, {}, at);
        QCOMPARE(b->index, index);
        QCOMPARE(calls.join(QLatin1Char(',')), called);
        // Other buttons do nothing.
        QTest::mouseClick(b, Qt::RightButton, {}, at);
        QTest::mouseClick(b, Qt::MiddleButton, {}, at);
        QCOMPARE(b->index, index);
        QCOMPARE(calls.size(), called.isEmpty() ? 0 : 1);
    }

    void tooltips()
    {
        Banner *many = standalone(kPhotos);
        Banner *one = standalone(kPhotos.mid(0, 1));
        for (Banner *b : {many, one}) {
            QCOMPARE(b->tipAt(b->addButton().center()), QStringLiteral("Сменить снимок"));
            QCOMPARE(b->tipAt(b->closeButton().center()), QStringLiteral("Закрыть"));
        }
        QCOMPARE(many->tipAt(QPoint(20, 200)), kTip);
        QCOMPARE(one->tipAt(QPoint(20, 200)), QString());
        // The pointer sets it as it moves, also without a button pressed.
        const auto move = [](QWidget *w, QPoint at) {
            QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        move(many, QPoint(200, 200));
        QCOMPARE(many->toolTip(), kTip);
        move(many, many->closeButton().center());
        QCOMPARE(many->toolTip(), QStringLiteral("Закрыть"));
        one->setToolTip(QStringLiteral("старое"));
        move(one, QPoint(200, 200));
        QCOMPARE(one->toolTip(), QString());
    }

    void barWidth_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("bar");
        QTest::newRow("one photo") << 400 << 1 << 0.0;
        QTest::newRow("two") << 400 << 2 << 186.0;
        QTest::newRow("three") << 400 << 3 << 368.0 / 3;
        QTest::newRow("sixty") << 400 << 60 << 140.0 / 60;
        QTest::newRow("seventy: narrower than 2 px") << 400 << 70 << 0.0;
        QTest::newRow("two hundred: negative") << 400 << 200 << 0.0;
        QTest::newRow("two hundred, wide") << 1200 << 200 << 0.0;
        QTest::newRow("a hundred, wide") << 1000 << 100 << 5.8;
    }

    void barWidth()
    {
        QFETCH(int, w);
        QFETCH(int, n);
        QFETCH(double, bar);
        QVERIFY(qAbs(Banner::barWidth(w, n) - bar) < 1e-9);
    }

    // The bars show in the picture for three photos and not at all for one
    // or for two hundred (where they would have a negative width).
    void barsPainted()
    {
        const QStringList unknown{QStringLiteral("/media/none.png")};
        QStringList many;
        for (int i = 0; i < 200; ++i)
            many.append(unknown.first());
        const auto strip = [&](const QStringList &photos) {
            Banner *b = standalone(photos);
            const QImage shown = b->grab().toImage();
            delete b;
            return shown.copy(0, 5, 400, 8);
        };
        const QImage none = strip(unknown);
        QVERIFY(strip(QStringList{unknown.first(), unknown.first(), unknown.first()}) != none);
        QCOMPARE(strip(many), none);
    }

    // The photo covers the banner: centred across, a third of the vertical
    // overflow cut at the top (the test picture's yellow corner shows where).
    void coverCut()
    {
        // 800×900 covers 400×300 as 400×450: 50 px cut at the top (not 75 as
        // centred, not 0), so the yellow corner (112 px high) ends at y 62.
        // 1600×600 covers it as 800×300, 200 px cut at the left: the corner
        // (200 px wide) is just out of view.
        const QString tall = QStringLiteral("/media/tall.png");
        const QString wide = QStringLiteral("/media/wide.png");
        service.putFile(tall, encoded(picture(800, 900)), "image/png");
        service.putFile(wide, encoded(picture(1600, 600)), "image/png");
        QTRY_VERIFY(!Images::get()->image(tall).isNull() && !Images::get()->image(wide).isNull());
        // Under the top shade: yellow stays red and green, blue stays blue.
        const auto yellow = [](QRgb c) { return qRed(c) > 150 && qGreen(c) > 150 && qBlue(c) < 60; };
        const auto blue = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 60; };
        const QImage high = standalone(QStringList{tall}, 400, 300)->grab().toImage();
        QVERIFY(yellow(high.pixel(50, 55)));
        QVERIFY(blue(high.pixel(50, 70)));
        QVERIFY(blue(high.pixel(150, 55)));
        const QImage broad = standalone(QStringList{wide}, 400, 300)->grab().toImage();
        QVERIFY(blue(broad.pixel(5, 40)));
        QVERIFY(blue(broad.pixel(5, 100)));
    }

    // The scaled picture is made once per photo and size: repaints, a flip
    // back to a photo already shown, and a scroll-like partial repaint reuse it.
    void coverCached()
    {
        for (const QString &p : kPhotos)
            QTRY_VERIFY(!Images::get()->image(p).isNull());
        Banner *b = standalone(kPhotos.mid(0, 2));
        b->grab();
        b->grab();
        b->repaint(QRect(0, 100, 400, 10));
        QCOMPARE(b->scaledCount(), 1);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(390, 200));
        b->grab();
        QCOMPARE(b->scaledCount(), 2);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(390, 200));
        b->grab();
        QCOMPARE(b->scaledCount(), 2);
        b->resize(420, 340);
        b->grab();
        QCOMPARE(b->scaledCount(), 3);
    }

    // The photo menu: "Сделать основным" only past the first photo and only
    // with its callback; each entry calls its callback with the shown URL.
    void photoMenu_data()
    {
        QTest::addColumn<int>("photos");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("pick");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("called");
        const QStringList all{
            QStringLiteral("Сделать основным"), QStringLiteral("Новый снимок…"), QStringLiteral("Удалить снимок")};
        QTest::newRow("second photo: make main") << 3 << 1 << all.at(0) << all << "main " + kPhotos.at(1);
        QTest::newRow("third photo: delete") << 3 << 2 << all.at(2) << all << "delete " + kPhotos.at(2);
        QTest::newRow("first photo: no make main") << 3 << 0 << all.at(1) << all.mid(1) << "add";
        QTest::newRow("one photo") << 1 << 0 << all.at(2) << all.mid(1) << "delete " + kPhotos.at(0);
        QTest::newRow("closed without a choice") << 3 << 1 << QString() << all << "";
    }

    void photoMenu()
    {
        QFETCH(int, photos);
        QFETCH(int, index);
        QFETCH(QString, pick);
        QFETCH(QStringList, choices);
        QFETCH(QString, called);
        Banner *b = standalone(kPhotos.mid(0, photos));
        b->index = index;
        QStringList calls;
        b->onAdd = [&] { calls.append(QStringLiteral("add")); };
        b->onMakeMain = [&](const QString &u) { calls.append(QStringLiteral("main ") + u); };
        b->onDelete = [&](const QString &u) { calls.append(QStringLiteral("delete ") + u); };
        DialogAnswerer answerer;
        if (pick.isEmpty())
            answerer.cancel();
        else
            answerer.trigger(pick);
        rightClick(b, QPoint(200, 200));
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join('\n')));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().choices, choices);
        QCOMPARE(calls.join(QLatin1Char(',')), called);
        QTRY_VERIFY(b->findChildren<QMenu *>().isEmpty());
    }

    // Without the callbacks the menu keeps only "Новый снимок…".
    void menuWithoutCallbacks()
    {
        Banner *b = standalone(kPhotos);
        b->index = 1;
        DialogAnswerer answerer;
        answerer.cancel();
        rightClick(b, QPoint(200, 200));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().choices, QStringList{QStringLiteral("Новый снимок…")});
    }

    // No photo and no own avatar: no menu on a right click, and on the root
    // page a click opens no viewer.
    void noPhotoNoAvatar()
    {
        service.seed(QJsonObject{{QStringLiteral("users"),
            QJsonArray{
                QJsonObject{{QStringLiteral("id"), kMe}, {QStringLiteral("displayName"), QStringLiteral("Вера")}}}}});
        SettingsWindow *card = openCard();
        Banner *b = bannerOf(card);
        QVERIFY(b);
        QVERIFY(b->photos.isEmpty());
        DialogAnswerer answerer;
        answerer.setCloseUnexpected(true);
        rightClick(b, QPoint(200, 200));
        QCOMPARE(answerer.seen().size(), 0);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
        QVERIFY(window->findChildren<ImageViewer *>().isEmpty());
    }

    // On the root page a click in the middle opens the viewer on the shown photo.
    void openOnRootPage()
    {
        SettingsWindow *card = openCard();
        Banner *b = bannerOf(card);
        QCOMPARE(b->photos, kPhotos);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() - 5, 200));
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, 200));
        const QList<ImageViewer *> viewers = window->findChildren<ImageViewer *>();
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers.first()->index(), 1);
        QCOMPARE(viewers.first()->currentUrl(), kPhotos.at(1));
    }

    // Make main: PUT {"avatarUrl"}, then the store's and the card's profile
    // reloads; a refused PUT shows the service's word and reloads all the same.
    void makeMain_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }

    void makeMain()
    {
        QFETCH(bool, refused);
        if (refused)
            service.fail("PUT", QStringLiteral("/api/users/me"), 403, R"({"error":"Снимок нельзя сделать основным"})");
        SettingsWindow *card = openCard();
        QWidget *root = card->stack->widget(0);
        Banner *b = bannerOf(card);
        b->index = 2;
        QSignalSpy problems(Store::get(), &Store::problem);
        service.clearLog();
        DialogAnswerer answerer;
        answerer.trigger(QStringLiteral("Сделать основным"));
        rightClick(b, QPoint(200, 200));
        QTRY_COMPARE(reloadsAfter("PUT", "/api/users/me"), 2);
        ServiceLogin::settle();
        const QList<TestService::Request> puts = service.requests("PUT", QStringLiteral("/api/users/me"));
        QCOMPARE(puts.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(puts.first().body).object(),
            (QJsonObject{{QStringLiteral("avatarUrl"), kPhotos.at(2)}}));
        QCOMPARE(problems.size(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(problems.first().first().toString(), QStringLiteral("Снимок нельзя сделать основным"));
        // The page was rebuilt from the answer: the gallery starts again at
        // the first photo, in the service's new order.
        QTRY_VERIFY(card->stack->widget(0) != root);
        Banner *fresh = bannerOf(card);
        QCOMPARE(fresh->index, 0);
        QCOMPARE(fresh->photos.first(), refused ? kPhotos.first() : kPhotos.at(2));
    }

    // Delete asks first, with no default button; No sends nothing; Yes sends
    // the URL encoded exactly as Python's quote(url, safe='-._~') does.
    void deletePhoto_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("yes");
        QTest::newRow("no") << kPhotos.at(1) << false;
        QTest::newRow("yes, plain") << kPhotos.at(1) << true;
        QTest::newRow("yes, every kind of byte")
            << QStringLiteral("https://cdn.example/a b/ф%20?x=1&y=2+3#frag;~._-!*'()@:$,=") << true;
    }

    void deletePhoto()
    {
        QFETCH(QString, url);
        QFETCH(bool, yes);
        SettingsWindow *card = openCard();
        service.clearLog();
        // The box is looked at and answered by hand, so its buttons can be
        // checked while it is open.
        bool anyDefault = true;
        QString title;
        QString text;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            probe.stop();
            title = box->windowTitle();
            text = box->text();
            anyDefault = box->defaultButton() != nullptr;
            for (QAbstractButton *b : box->buttons())
                anyDefault = anyDefault || qobject_cast<QPushButton *>(b)->isDefault()
                    || qobject_cast<QPushButton *>(b)->autoDefault();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        probe.start();
        card->deletePhoto(url);
        QCOMPARE(title, QStringLiteral("Удалить снимок?"));
        QCOMPARE(text, QStringLiteral("Снимок пропадёт из профиля."));
        QVERIFY(!anyDefault);
        ServiceLogin::settle();
        if (!yes) {
            QVERIFY(service.log().isEmpty());
            return;
        }
        const QList<TestService::Request> deletes = service.requests("DELETE", QStringLiteral("/api/users/me/avatars"));
        QCOMPARE(deletes.size(), 1);
#ifdef TARV_PYTHON
        QProcess python;
        python.start(QStringLiteral(TARV_PYTHON),
            {QStringLiteral("-c"),
                QStringLiteral("import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe='-._~'))"), url});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(deletes.first().query, "url=" + python.readAllStandardOutput().trimmed());
#endif
        QCOMPARE(deletes.first().query.startsWith("url="), true);
        QCOMPARE(QUrl::fromPercentEncoding(deletes.first().query.mid(4)), url);
        QTRY_COMPARE(reloadsAfter("DELETE", "/api/users/me/avatars"), 2);
    }

    // A refused delete (a photo the service does not have) shows its word
    // and still reloads both profiles.
    void deleteRefused()
    {
        SettingsWindow *card = openCard();
        service.clearLog();
        QSignalSpy problems(Store::get(), &Store::problem);
        DialogAnswerer answerer;
        answerer.press(QMessageBox::Yes);
        card->deletePhoto(QStringLiteral("/media/gone.png"));
        QTRY_COMPARE(reloadsAfter("DELETE", "/api/users/me/avatars"), 2);
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems.first().first().toString(), QStringLiteral("Снимок не найден"));
    }

    // Upload through the file dialog: the file goes up as the form field
    // "file" with its name, then the PUT names the URL the service gave.
    void upload_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("uploaded") << "uploaded";
        QTest::newRow("upload failed") << "failed";
        QTest::newRow("card closed meanwhile") << "closed";
        QTest::newRow("dialog cancelled") << "cancelled";
    }

    void upload()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("мой снимок.png"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(encoded(picture(64, 48)));
        }
        if (mode == QLatin1String("failed"))
            service.fail("POST", QStringLiteral("/api/files/upload"), 500);
        if (mode == QLatin1String("closed"))
            service.hold("POST", QStringLiteral("/api/files/upload"), 1);
        QPointer<SettingsWindow> card = openCard();
        service.clearLog();
        const int uploadsBefore = int(service.uploads().size());
        QSignalSpy problems(Store::get(), &Store::problem);
        DialogAnswerer answerer;
        if (mode == QLatin1String("cancelled"))
            answerer.cancel();
        else
            answerer.type(file);
        card->pickAvatar();
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join('\n')));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().kind, DialogAnswerer::Kind::FileDialog);
        if (mode == QLatin1String("cancelled")) {
            ServiceLogin::settle();
            QVERIFY(service.log().isEmpty());
            return;
        }
        if (mode == QLatin1String("closed")) {
            QTRY_COMPARE(service.held(), 1);
            card->close();
            QTRY_VERIFY(!card);
            service.release();
        }
        if (mode == QLatin1String("failed")) {
            QTRY_COMPARE(problems.size(), 1);
            QCOMPARE(problems.first().first().toString(), QStringLiteral("Снимок не загрузился"));
            ServiceLogin::settle();
            QVERIFY(service.requests("PUT", QStringLiteral("/api/users/me")).isEmpty());
            QVERIFY(service.requests("GET", QStringLiteral("/api/users/me")).isEmpty());
            return;
        }
        // The card's own reload runs only while the card exists.
        const int reloads = mode == QLatin1String("closed") ? 1 : 2;
        QTRY_COMPARE(reloadsAfter("PUT", "/api/users/me"), reloads);
        ServiceLogin::settle();
        QCOMPARE(reloadsAfter("PUT", "/api/users/me"), reloads);
        QCOMPARE(service.uploads().size(), uploadsBefore + 1);
        const TestService::Upload &up = service.uploads().last();
        QCOMPARE(up.field, QStringLiteral("file"));
        QCOMPARE(up.fileName, QStringLiteral("мой снимок.png"));
        const QList<TestService::Request> puts = service.requests("PUT", QStringLiteral("/api/users/me"));
        QCOMPARE(puts.size(), 1);
        QCOMPARE(
            QJsonDocument::fromJson(puts.first().body).object(), (QJsonObject{{QStringLiteral("avatarUrl"), up.url}}));
        QCOMPARE(problems.size(), 0);
        QCOMPARE(Store::get()->profile.avatarUrl, up.url);
    }
};

TARV_GUI_TEST_MAIN(SettingsGallery)
#include "test_settings_gallery.moc"
