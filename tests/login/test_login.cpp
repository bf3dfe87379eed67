// The sign-in view against the local test service: the QR code that a phone
// scans, the phone number, the SMS code, registration, and what is saved.

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "RoutesAuth.h"
#include "TestService.h"
#include "core/Api.h"
#include "core/Session.h"
#include "look/Theme.h"
#include "shell/LoginView.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

// The page the sign-in view gets in the main window's default size on a
// 1366 x 728 screen (the window is 956 x 582, all of it the page).
const QSize kDefaultPage(956, 582);
const QString kKnownPhone = QStringLiteral("+79990000001");

QString decode(const QString &png)
{
    QProcess z;
    z.start(
        QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--nodbus"), png});
    if (!z.waitForFinished(30000))
        return QStringLiteral("<zbarimg hung>");
    return QString::fromUtf8(z.readAllStandardOutput()).trimmed();
}

// One timeout of the timer, as if its interval had passed.
void fire(QTimer &timer) { QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection); }

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<LoginView> view;

    // A fresh view at the default page size, with fast timers so waits stay short.
    LoginView *make()
    {
        view = std::make_unique<LoginView>(nullptr);
        view->resize(kDefaultPage);
        view->pollTimer.setInterval(40);
        view->retryTimer.setInterval(40);
        view->show();
        return view.get();
    }

    // The view's QR token once the service has issued one.
    QString waitForToken()
    {
        if (!QTest::qWaitFor([&] { return !view->token.isEmpty(); }, 5000))
            return QString();
        return view->token;
    }

    int count(const QByteArray &method, const QString &pattern) const
    {
        return int(service.requests(method, pattern).size());
    }

    // A request of our own made after everything the view may have sent;
    // once the service has it, anything the view sent earlier is logged too.
    void barrier()
    {
        bool done = false;
        Api::get()->send(
            QStringLiteral("GET"), QStringLiteral("/barrier"), QJsonObject(), [&done](const Reply &) { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    }

    // One parked account beside the session, saved.
    static void parkOne(const QString &userId, const QString &name)
    {
        Session *s = Session::get();
        s->parked = {Session::Parked{userId, QStringLiteral("pa"), QStringLiteral("pr"), name, {}, {}, false}};
        s->saveParked();
    }

    // Phone step with a number typed, code asked for, code step shown.
    void toCode(const QString &national)
    {
        view->begin();
        view->setStep(LoginView::Phone);
        QTest::keyClicks(view->phoneEdit, national);
        QVERIFY(view->nextButton->isEnabled());
        QTest::mouseClick(view->nextButton, Qt::LeftButton);
        QTRY_COMPARE(view->step, LoginView::Code);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
        QVERIFY(service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/service/fixtures/default.json")));
        Theme::get()->setMode(QStringLiteral("light"));
    }

    void init()
    {
        Session *s = Session::get();
        s->clear(QStringLiteral("test"));
        s->parked.clear();
        s->saveParked();
        service.clearFaults();
        service.clearLog();
    }

    void cleanup() { view.reset(); }

    // The QR step shows a code that decodes to "qr:" + the issued token; the
    // phone that confirms it signs the view in, and the tokens are stored
    // owner-only. Nothing asks for QR codes afterwards.
    void qrSignIn_data() { addThemeRows(); }
    void qrSignIn()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        make();
        QSignalSpy signedIn(view.get(), &LoginView::signedIn);
        view->begin();
        const QString token = waitForToken();
        QVERIFY(!token.isEmpty());
        QCOMPARE(qrTokens(service).last(), token);
        QCOMPARE(view->qr.size, 29);
        QTRY_VERIFY(count("GET", QStringLiteral("/api/auth/qr/poll/*")) > 0);

        QVERIFY(!shot(view.get(), QStringLiteral("qr-") + mode).isEmpty());
        // Decoded from a private copy: parallel runs share the shots folder.
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("qr.png"));
        QVERIFY(view->grab().save(png, "PNG"));
        QCOMPARE(decode(png), QStringLiteral("qr:") + token);

        QVERIFY(confirmQr(service, token, QStringLiteral("u-anna")));
        QVERIFY(signedIn.wait(5000));
        QCOMPARE(signedIn.size(), 1);
        const Session *s = Session::get();
        QVERIFY(!s->access.isEmpty());
        QVERIFY(!s->refresh.isEmpty());
        QCOMPARE(s->userId, QStringLiteral("u-anna"));
        QCOMPARE(service.userForAccess(s->access), QStringLiteral("u-anna"));

        // What is on disk: the three values, and nobody but the owner may read them.
        QSettings file(s->path(), QSettings::IniFormat);
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(file.value(QStringLiteral("keys")).toByteArray())),
            s->access + QLatin1Char('\n') + s->refresh + QStringLiteral("\nu-anna"));
        QFile::Permissions const perms = QFileInfo(s->path()).permissions();
        QVERIFY(perms & QFile::ReadOwner);
        QCOMPARE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
            QFile::Permissions());

        // Signed in: the hidden view's timers may fire, but nothing asks for codes.
        QVERIFY(!view->pollTimer.isActive());
        service.clearLog();
        fire(view->pollTimer);
        fire(view->retryTimer);
        view->setStep(LoginView::Phone);
        view->setStep(LoginView::Qr);
        barrier();
        QCOMPARE(count("", QStringLiteral("/api/auth/qr/**")), 0);
        Theme::get()->setMode(QStringLiteral("light"));
    }

    // A token too long for the symbol: the white box stays empty, polling goes on.
    void tokenTooLong()
    {
        const QString longToken(40, QLatin1Char('x'));
        service.fail("POST", QStringLiteral("/api/auth/qr/create"), 200,
            compact(QJsonObject{{QStringLiteral("token"), longToken}}), 1);
        make();
        view->begin();
        QCOMPARE(waitForToken(), longToken);
        QCOMPARE(view->qr.size, 0);
        QTRY_VERIFY(count("GET", QStringLiteral("/api/auth/qr/poll/") + longToken) >= 2);
        const QImage img = view->grab().toImage();
        LoginView::Panel const g = view->panel();
        const QRect inner = g.box.toRect().adjusted(20, 20, -20, -20);
        QVERIFY(inner.width() > 200);
        for (int y = inner.top(); y <= inner.bottom(); y += 3)
            for (int x = inner.left(); x <= inner.right(); x += 3)
                QCOMPARE(img.pixelColor(x, y), QColor(Qt::white));
        QVERIFY(!shot(view.get(), QStringLiteral("qr-too-long")).isEmpty());
    }

    // The service cannot give a code: its text shows, and it is asked again.
    void createRetried()
    {
        service.fail("POST", QStringLiteral("/api/auth/qr/create"), 503, QByteArray(), 1);
        make();
        view->retryTimer.setInterval(60000);
        view->begin();
        QTRY_COMPARE(view->status, QStringLiteral("Сервер не отвечает, попробуйте позже"));
        QVERIFY(view->retryTimer.isActive());
        QCOMPARE(view->retryTimer.interval(), 60000);
        fire(view->retryTimer);
        QVERIFY(!waitForToken().isEmpty());
        QCOMPARE(count("POST", QStringLiteral("/api/auth/qr/create")), 2);
    }

    // "expired" while the phone step is on show: the token goes; back at the
    // QR step a new one is asked for, with "Получаем код…" meanwhile.
    void expiredWhileAway()
    {
        make();
        view->begin();
        const QString first = waitForToken();
        QVERIFY(!first.isEmpty());
        view->setStep(LoginView::Phone);
        QVERIFY(!view->pollTimer.isActive());
        QTRY_VERIFY(!view->polling);
        QVERIFY(expireQr(service, first));
        // A poll still out when the phone step came is answered "expired".
        view->poll();
        QTRY_VERIFY(view->token.isEmpty());
        QCOMPARE(count("POST", QStringLiteral("/api/auth/qr/create")), 1);
        service.hold("POST", QStringLiteral("/api/auth/qr/create"));
        QTest::mouseClick(view->switchLink, Qt::LeftButton);
        QCOMPARE(view->step, LoginView::Qr);
        QCOMPARE(view->status, QStringLiteral("Получаем код…"));
        QTRY_COMPARE(service.held(), 1);
        service.clearFaults();
        service.release();
        const QString second = waitForToken();
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
    }

    // A code that arrives after the user went to the phone step is kept but
    // not polled for (a busy machine answers late); a retry due meanwhile
    // asks for none. Back at the QR step the kept code is polled.
    void codeArrivingWhileAway()
    {
        make();
        service.hold("POST", QStringLiteral("/api/auth/qr/create"));
        view->begin();
        QTRY_COMPARE(service.held(), 1);
        view->setStep(LoginView::Phone);
        service.clearFaults();
        service.release();
        QVERIFY(!waitForToken().isEmpty());
        QVERIFY(!view->pollTimer.isActive());
        fire(view->retryTimer);
        barrier();
        QCOMPARE(count("", QStringLiteral("/api/auth/qr/poll/**")), 0);
        QCOMPARE(count("POST", QStringLiteral("/api/auth/qr/create")), 1);
        view->setStep(LoginView::Qr);
        QVERIFY(view->pollTimer.isActive());
        QTRY_VERIFY(count("", QStringLiteral("/api/auth/qr/poll/**")) > 0);
    }

    // A confirmed code whose sign-in lacks a key saves nothing and says so.
    void qrIncomplete_data()
    {
        QTest::addColumn<QJsonObject>("auth");
        const QJsonObject user{{QStringLiteral("id"), QStringLiteral("u2")}};
        QTest::newRow("no refresh") << QJsonObject{
            {QStringLiteral("accessToken"), QStringLiteral("a")}, {QStringLiteral("user"), user}};
        QTest::newRow("no access") << QJsonObject{
            {QStringLiteral("refreshToken"), QStringLiteral("r")}, {QStringLiteral("user"), user}};
        QTest::newRow("no user id") << QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")},
            {QStringLiteral("refreshToken"), QStringLiteral("r")}};
    }
    void qrIncomplete()
    {
        QFETCH(QJsonObject, auth);
        Session *s = Session::get();
        parkOne(QStringLiteral("u2"), QStringLiteral("Parked"));
        make();
        view->retryTimer.setInterval(60000);
        QSignalSpy signedIn(view.get(), &LoginView::signedIn);
        view->begin();
        QVERIFY(!waitForToken().isEmpty());
        service.fail("GET", QStringLiteral("/api/auth/qr/poll/*"), 200,
            compact(
                QJsonObject{{QStringLiteral("status"), QStringLiteral("confirmed")}, {QStringLiteral("auth"), auth}}),
            1);
        QTRY_COMPARE(view->status, QStringLiteral("Сервер не прислал данные для входа, попробуйте ещё раз"));
        QVERIFY(s->access.isEmpty());
        QVERIFY(s->refresh.isEmpty());
        QCOMPARE(s->parked.size(), 1);
        QCOMPARE(signedIn.size(), 0);
        QVERIFY(view->token.isEmpty());
        QCOMPARE(view->qr.size, 0);
        // A fresh code follows.
        QVERIFY(view->retryTimer.isActive());
        fire(view->retryTimer);
        QTRY_VERIFY(!view->token.isEmpty());
        QCOMPARE(view->qr.size, 29);
    }

    // Live formatting of the phone field.
    void reformat_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("complete");
        QTest::newRow("ru ten") << 0 << "9123456789" << true << "912 345-67-89" << true;
        QTest::newRow("ru part") << 0 << "9123" << true << "912 3" << false;
        QTest::newRow("ru 7 pasted") << 0 << "79123456789" << false << "912 345-67-89" << true;
        QTest::newRow("ru 8 pasted") << 0 << "89123456789" << false << "912 345-67-89" << true;
        QTest::newRow("ru 7 typed") << 0 << "79123456789" << true << "912 345-67-89" << true;
        QTest::newRow("ru letters") << 0 << "+7 (912) abc 345-67 89!" << true << "912 345-67-89" << true;
        QTest::newRow("kz 8") << 2 << "87011234567" << false << "701 123-45-67" << true;
        QTest::newRow("by 375") << 1 << "375291234567" << false << "29 123-45-67" << true;
        QTest::newRow("by 8 kept") << 1 << "80291234567" << false << "80 291-23-45" << true;
        QTest::newRow("am 374") << 6 << "37412345678" << false << "12 34-56-78" << true;
        QTest::newRow("am cut") << 6 << "123456789" << false << "12 34-56-78" << true;
        QTest::newRow("am 8 kept") << 6 << "812345678" << false << "81 23-45-67" << true;
    }
    void reformat()
    {
        QFETCH(int, row);
        QFETCH(QString, input);
        QFETCH(bool, typed);
        QFETCH(QString, shown);
        QFETCH(bool, complete);
        make();
        view->setStep(LoginView::Phone);
        view->country->setCurrentIndex(row);
        if (typed)
            QTest::keyClicks(view->phoneEdit, input);
        else
            view->phoneEdit->insert(input);
        QCOMPARE(view->phoneEdit->text(), shown);
        QCOMPARE(view->nextButton->isEnabled(), complete);
    }

    // Another country regroups the digits, cuts the surplus, changes the
    // placeholder and enables the button only for a complete number.
    void countryChange()
    {
        make();
        view->setStep(LoginView::Phone);
        QCOMPARE(view->phoneEdit->placeholderText(), QStringLiteral("912 345-67-89"));
        QCOMPARE(view->country->itemText(0), QStringLiteral("+7  Россия"));
        QCOMPARE(view->country->count(), 11);
        QVERIFY(!view->country->itemIcon(0).isNull());
        QTest::keyClicks(view->phoneEdit, QStringLiteral("9123456789"));
        view->country->setCurrentIndex(6); // Armenia, 8 digits
        QCOMPARE(view->phoneEdit->text(), QStringLiteral("91 23-45-67"));
        QCOMPARE(view->phoneEdit->placeholderText(), QStringLiteral("91 23-45-67"));
        QVERIFY(view->nextButton->isEnabled());
        view->country->setCurrentIndex(1); // Belarus, 9 digits: only 8 left
        QCOMPARE(view->phoneEdit->text(), QStringLiteral("91 234-56-7"));
        QCOMPARE(view->phoneEdit->placeholderText(), QStringLiteral("91 234-56-78"));
        QVERIFY(!view->nextButton->isEnabled());
        QTest::keyClicks(view->phoneEdit, QStringLiteral("8"));
        QVERIFY(view->nextButton->isEnabled());
        QTest::keyClick(view->phoneEdit, Qt::Key_Return);
        QTRY_COMPARE(count("POST", QStringLiteral("/api/auth/phone/start")), 1);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/phone/start")).first().json(),
            (QJsonObject{{QStringLiteral("phone"), QStringLiteral("+375912345678")}}));
    }

    // A known number: the code goes to otp-login on the sixth digit, once,
    // and signs in; no QR request follows the sign-in.
    void phoneSignIn()
    {
        Session *s = Session::get();
        parkOne(QStringLiteral("u-anna"), QStringLiteral("Me"));
        make();
        QSignalSpy signedIn(view.get(), &LoginView::signedIn);
        toCode(QStringLiteral("9990000001"));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/phone/start")).last().json(),
            (QJsonObject{{QStringLiteral("phone"), kKnownPhone}}));
        QCOMPARE(view->hint->text(), QStringLiteral("Отправили код на ") + kKnownPhone);
        QVERIFY(view->codeEdit->isVisible());
        QVERIFY(!view->phoneRow->isVisible());
        QVERIFY(!shot(view.get(), QStringLiteral("code-light")).isEmpty());

        // A wrong code: the service's text, the fields back, the step kept.
        QTest::keyClicks(view->codeEdit, QStringLiteral("000000"));
        QTRY_VERIFY(view->error->isVisible());
        QCOMPARE(view->error->text(), QStringLiteral("Неверный код"));
        QCOMPARE(view->step, LoginView::Code);
        QVERIFY(view->codeEdit->isEnabled());
        QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/otp-login")), 1);

        view->codeEdit->clear();
        QTest::keyClicks(view->codeEdit, QStringLiteral("12345"));
        QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/otp-login")), 1);
        // Letters never get in.
        QTest::keyClicks(view->codeEdit, QStringLiteral("x"));
        QCOMPARE(view->codeEdit->text(), QStringLiteral("12345"));
        service.clearLog();
        QTest::keyClicks(view->codeEdit, QStringLiteral("6"));
        QVERIFY(!view->codeEdit->isEnabled());
        // Enter while the request is out sends nothing more.
        QTest::keyClick(view->codeEdit, Qt::Key_Return);
        QVERIFY(signedIn.wait(5000));
        const QList<TestService::Request> sent = service.requests("POST", QStringLiteral("/api/auth/phone/otp-login"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json(),
            (QJsonObject{{QStringLiteral("phone"), kKnownPhone}, {QStringLiteral("code"), QStringLiteral("123456")}}));
        QCOMPARE(s->userId, QStringLiteral("u-anna"));
        QCOMPARE(service.userForAccess(s->access), QStringLiteral("u-anna"));
        QVERIFY(!s->refresh.isEmpty());
        QVERIFY(s->parked.isEmpty()); // the parked entry of the same account is gone
        QCOMPARE(view->step, LoginView::Qr);
        QVERIFY(view->phoneEdit->text().isEmpty());
        QVERIFY(!view->resendTimer.isActive());
        barrier();
        QCOMPARE(count("", QStringLiteral("/api/auth/qr/**")), 0);
    }

    // One code, one request: Enter pressed after the sixth digit (where a
    // user's Enter lands, the focused widget) sends nothing more, whether the
    // reply is still out, has signed in, or refused the code. A refused code
    // leaves the field empty and focused for the next one.
    void oneCodeOneRequest_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("held");
        QTest::newRow("reply still out") << QStringLiteral("123456") << true;
        QTest::newRow("signed in") << QStringLiteral("123456") << false;
        QTest::newRow("wrong code") << QStringLiteral("000000") << false;
    }
    void oneCodeOneRequest()
    {
        QFETCH(QString, code);
        QFETCH(bool, held);
        make();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        toCode(QStringLiteral("9990000001"));
        QVERIFY(view->codeEdit->hasFocus());
        service.clearLog();
        if (held)
            service.hold("POST", QStringLiteral("/api/auth/phone/otp-login"));
        QTest::keyClicks(view->codeEdit, code);
        if (held)
            QTRY_COMPARE(service.held(), 1);
        else
            QTRY_VERIFY(view->step == LoginView::Qr || view->error->isVisible());
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : view.get(), Qt::Key_Return);
        if (held) {
            service.clearFaults();
            service.release();
            QTRY_COMPARE(view->step, LoginView::Qr);
        }
        barrier();
        QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/otp-login")), 1);
        if (code == QLatin1String("000000")) {
            QCOMPARE(view->step, LoginView::Code);
            QVERIFY(view->codeEdit->text().isEmpty());
            QVERIFY(view->codeEdit->hasFocus());
            // The next code goes out as typed.
            QTest::keyClicks(view->codeEdit, QStringLiteral("123456"));
            QTRY_COMPARE(view->step, LoginView::Qr);
            QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/otp-login")), 2);
        }
    }

    // The number field has the keyboard focus whenever the phone step
    // shows: from the QR step's link, and back from the code step.
    void phoneFieldFocused()
    {
        make();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        view->begin();
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->phoneLink().center().toPoint());
        QCOMPARE(view->step, LoginView::Phone);
        QVERIFY(view->phoneEdit->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9990000001"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(view->step, LoginView::Code);
        QVERIFY(view->codeEdit->hasFocus());
        QTest::mouseClick(view->switchLink, Qt::LeftButton);
        QCOMPARE(view->step, LoginView::Phone);
        QVERIFY(view->phoneEdit->hasFocus());

        // A number the service refuses: the error, and the field takes the
        // keys again (it lost the focus while the request was out).
        service.fail("POST", QStringLiteral("/api/auth/phone/start"), 400,
            compact(QJsonObject{{QStringLiteral("error"), QStringLiteral("Неверный номер")}}), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(view->error->isVisible());
        QCOMPARE(view->step, LoginView::Phone);
        QVERIFY(view->phoneEdit->hasFocus());
    }

    // A successful sign-in reply without a refresh token saves nothing,
    // keeps the parked account and shows an error.
    void phoneIncomplete()
    {
        Session *s = Session::get();
        parkOne(QStringLiteral("u-anna"), QStringLiteral("Me"));
        make();
        QSignalSpy signedIn(view.get(), &LoginView::signedIn);
        toCode(QStringLiteral("9990000001"));
        service.fail("POST", QStringLiteral("/api/auth/phone/otp-login"), 200,
            compact(QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("a")},
                {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("u-anna")}}}}),
            1);
        QTest::keyClicks(view->codeEdit, QStringLiteral("123456"));
        QTRY_VERIFY(view->error->isVisible());
        QCOMPARE(view->error->text(), QStringLiteral("Сервер не прислал данные для входа, попробуйте ещё раз"));
        QCOMPARE(view->step, LoginView::Code);
        QVERIFY(view->codeEdit->isEnabled());
        QVERIFY(s->access.isEmpty());
        QCOMPARE(s->parked.size(), 1);
        QCOMPARE(signedIn.size(), 0);
    }

    // A new number: check-code, then the name, then otp-register.
    void registration()
    {
        make();
        QSignalSpy signedIn(view.get(), &LoginView::signedIn);
        toCode(QStringLiteral("9123456789"));
        QVERIFY(!view->userExists);
        QTest::keyClicks(view->codeEdit, QStringLiteral("123456"));
        QTRY_COMPARE(view->step, LoginView::Name);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/phone/check-code")).last().json(),
            (QJsonObject{{QStringLiteral("phone"), QStringLiteral("+79123456789")},
                {QStringLiteral("code"), QStringLiteral("123456")}}));
        QCOMPARE(view->title->text(), QStringLiteral("Как вас зовут?"));
        QVERIFY(!shot(view.get(), QStringLiteral("name-light")).isEmpty());

        QTest::keyClicks(view->nameEdit, QStringLiteral("   "));
        QTest::keyClick(view->nameEdit, Qt::Key_Return);
        QCOMPARE(view->error->text(), QStringLiteral("Укажите имя"));
        QVERIFY(view->error->isVisible());
        QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/otp-register")), 0);

        view->nameEdit->setText(QStringLiteral("  Мария  "));
        QTest::keyClick(view->nameEdit, Qt::Key_Return);
        QVERIFY(signedIn.wait(5000));
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/phone/otp-register")).last().json(),
            (QJsonObject{{QStringLiteral("phone"), QStringLiteral("+79123456789")},
                {QStringLiteral("code"), QStringLiteral("123456")},
                {QStringLiteral("displayName"), QStringLiteral("Мария")}}));
        const Session *s = Session::get();
        QVERIFY(!s->userId.isEmpty());
        QCOMPARE(service.userForAccess(s->access), s->userId);
    }

    // The resend link counts down from 5:00 a second at a time, then asks
    // again, clearing the code field and restarting the count.
    void resendCountdown()
    {
        make();
        toCode(QStringLiteral("9990000001"));
        QCOMPARE(view->resendLink->text(), QStringLiteral("Отправить ещё раз через 5:00"));
        QVERIFY(!view->resendLink->isEnabled());
        view->resendTimer.stop(); // the test is the clock from here on
        auto second = [this] { fire(view->resendTimer); };
        second();
        QCOMPARE(view->resendLink->text(), QStringLiteral("Отправить ещё раз через 4:59"));
        for (int i = 0; i < 240; ++i)
            second();
        QCOMPARE(view->resendLink->text(), QStringLiteral("Отправить ещё раз через 0:59"));
        // Clicking a disabled link does nothing; nor does a click while counting.
        QTest::mouseClick(view->resendLink, Qt::LeftButton);
        QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/start")), 1);
        for (int i = 0; i < 59; ++i)
            second();
        QCOMPARE(view->resendLink->text(), QStringLiteral("Отправить код ещё раз"));
        QVERIFY(view->resendLink->isEnabled());
        QCOMPARE(view->resendLeft, 0);

        QTest::keyClicks(view->codeEdit, QStringLiteral("12"));
        QTest::mouseClick(view->resendLink, Qt::LeftButton);
        QTRY_COMPARE(count("POST", QStringLiteral("/api/auth/phone/start")), 2);
        QTRY_COMPARE(view->resendLink->text(), QStringLiteral("Отправить ещё раз через 5:00"));
        QVERIFY(view->codeEdit->text().isEmpty());
        QVERIFY(view->resendTimer.isActive());
    }

    // Wrong input caught before any request.
    void localErrors()
    {
        make();
        toCode(QStringLiteral("9990000001"));
        QTest::keyClicks(view->codeEdit, QStringLiteral("123"));
        QTest::keyClick(view->codeEdit, Qt::Key_Return);
        QCOMPARE(view->error->text(), QStringLiteral("Код — 6 цифр"));
        QVERIFY(view->error->isVisible());
        QCOMPARE(count("POST", QStringLiteral("/api/auth/phone/otp-login")), 0);
        // Going back to the number keeps it; the error goes with the step.
        QTest::mouseClick(view->switchLink, Qt::LeftButton);
        QCOMPARE(view->step, LoginView::Phone);
        QVERIFY(!view->error->isVisible());
        QCOMPARE(view->phoneEdit->text(), QStringLiteral("999 000-00-01"));
    }

    // While the code is asked for, the fields take no input.
    void busyWhilePending()
    {
        make();
        view->begin();
        view->setStep(LoginView::Phone);
        QTest::keyClicks(view->phoneEdit, QStringLiteral("9990000001"));
        service.hold("POST", QStringLiteral("/api/auth/phone/start"));
        QTest::mouseClick(view->nextButton, Qt::LeftButton);
        QVERIFY(!view->phoneEdit->isEnabled());
        QVERIFY(!view->country->isEnabled());
        QVERIFY(!view->nextButton->isEnabled());
        QTRY_COMPARE(service.held(), 1);
        service.clearFaults();
        service.release();
        QTRY_COMPARE(view->step, LoginView::Code);
        QVERIFY(view->codeEdit->isEnabled());
    }

    // The return pill and the phone link answer the pointer; the link stays
    // inside the view at the default page size.
    void pointer()
    {
        make();
        QSignalSpy returned(view.get(), &LoginView::returnAsked);
        const QRectF link = view->phoneLink();
        QVERIFY(QRectF(view->rect()).contains(link));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->returnButton().center().toPoint());
        QCOMPARE(returned.size(), 0); // no pill without a name
        view->returnName = QStringLiteral("Анна");
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->returnButton().center().toPoint());
        QCOMPARE(returned.size(), 1);
        QTest::mouseMove(view.get(), link.center().toPoint());
        QCOMPARE(view->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, link.center().toPoint());
        QCOMPARE(view->step, LoginView::Phone);
        QTest::mouseMove(view.get(), link.center().toPoint() + QPoint(0, 1));
        QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
    }

    // Every step at the default page size, light and dark, for a person to
    // look at; the geometry checks catch what would be cut off.
    void screens_data() { addThemeRows(); }
    void screens()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        make();
        view->returnName = QStringLiteral("Анна Петрова");
        view->begin();
        QVERIFY(!waitForToken().isEmpty());
        QVERIFY(!shot(view.get(), QStringLiteral("step-qr-") + mode).isEmpty());
        QVERIFY(QRectF(view->rect()).contains(view->panel().rect));

        view->setStep(LoginView::Phone);
        QTest::keyClicks(view->phoneEdit, QStringLiteral("912345"));
        QVERIFY(!shot(view.get(), QStringLiteral("step-phone-") + mode).isEmpty());
        QVERIFY(view->rect().contains(view->card->geometry()));

        view->phone = QStringLiteral("+79123456789");
        view->resendLeft = 300;
        view->setStep(LoginView::Code);
        QTest::keyClicks(view->codeEdit, QStringLiteral("000"));
        view->codeRefused(QStringLiteral("Неверный код"));
        QVERIFY(view->codeEdit->text().isEmpty());
        QVERIFY(!shot(view.get(), QStringLiteral("step-code-") + mode).isEmpty());
        QVERIFY(view->rect().contains(view->card->geometry()));

        view->setStep(LoginView::Name);
        QVERIFY(!shot(view.get(), QStringLiteral("step-name-") + mode).isEmpty());
        QVERIFY(view->rect().contains(view->card->geometry()));
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(TestLogin)
#include "test_login.moc"
