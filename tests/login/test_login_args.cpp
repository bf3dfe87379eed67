// The sign-in view of a program started with "--login-phone" and
// "--login-digits=9123456789": the phone step, Russia, the number grouped
// and ready to send.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include <vector>

#include "TestService.h"
#include "look/Theme.h"
#include "shell/LoginView.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

class TestLogin : public QObject {
    Q_OBJECT

    TestService service;

private slots:
    void initTestCase() { QVERIFY(ServiceLogin::start(service)); }

    // As the main window does it: begin() before the window is shown. The
    // phone step asks for no QR code and has the number field focused.
    void phoneFromArguments()
    {
        LoginView view(nullptr);
        view.resize(956, 582);
        view.begin();
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(view.phoneEdit->hasFocus());
        QCOMPARE(view.step, LoginView::Phone);
        QCOMPARE(view.country->currentIndex(), 0);
        QCOMPARE(view.phoneEdit->text(), QStringLiteral("912 345-67-89"));
        QVERIFY(view.nextButton->isEnabled());
        QVERIFY(!shot(&view, QStringLiteral("login-phone-args")).isEmpty());
        // Shown again (a later sign-in page): the same digits, still one number.
        view.begin();
        QCOMPARE(view.phoneEdit->text(), QStringLiteral("912 345-67-89"));
        ServiceLogin::settle();
        QCOMPARE(service.requests("", QStringLiteral("/api/auth/qr/**")).size(), 0);

        // The QR step asks for its code once the user goes there.
        QTest::mouseClick(view.switchLink, Qt::LeftButton);
        QCOMPARE(view.step, LoginView::Qr);
        QTRY_VERIFY(!view.token.isEmpty());
        QCOMPARE(service.requests("POST", QStringLiteral("/api/auth/qr/create")).size(), 1);
        // And back: the number field has the focus again.
        QTest::mouseClick(&view, Qt::LeftButton, {}, view.phoneLink().center().toPoint());
        QCOMPARE(view.step, LoginView::Phone);
        QVERIFY(view.phoneEdit->hasFocus());
    }

    // The program's own start: the main window opens on the phone step with
    // the number field focused, and asks for no QR code.
    void mainWindowStartsOnPhone()
    {
        service.clearLog();
        MainWindow window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        LoginView *view = window.loginView;
        QCOMPARE(window.pages->currentWidget(), view);
        QCOMPARE(view->step, LoginView::Phone);
        QTRY_COMPARE(QApplication::focusWidget(), view->phoneEdit);
        ServiceLogin::settle();
        QCOMPARE(service.requests("", QStringLiteral("/api/auth/qr/**")).size(), 0);
        QVERIFY(!shot(&window, QStringLiteral("main-window-phone")).isEmpty());
    }
};

// The program's own arguments go to the application; QtTest sees only its own.
int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    std::vector<char *> args(argv, argv + argc);
    char phone[] = "--login-phone";
    char digits[] = "--login-digits=9123456789";
    args.push_back(phone);
    args.push_back(digits);
    int appArgc = int(args.size());
    QApplication app(appArgc, args.data());
    GuiFixture::setUp();
    TestLogin tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_login_args.moc"
