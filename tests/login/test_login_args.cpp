// The sign-in view of a program started with "--login-phone" and
// "--login-digits=9123456789": the phone step, Russia, the number grouped
// and ready to send.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <vector>

#include "TestService.h"
#include "look/Theme.h"
#include "shell/LoginView.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

class TestLogin : public QObject {
    Q_OBJECT

    TestService service;

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::start(service));
    }

    void phoneFromArguments()
    {
        LoginView view(nullptr);
        view.resize(956, 582);
        view.show();
        view.begin();
        QCOMPARE(view.step, LoginView::Phone);
        QCOMPARE(view.country->currentIndex(), 0);
        QCOMPARE(view.phoneEdit->text(), QStringLiteral("912 345-67-89"));
        QVERIFY(view.nextButton->isEnabled());
        QVERIFY(!shot(&view, QStringLiteral("login-phone-args")).isEmpty());
        // Shown again (a later sign-in page): the same digits, still one number.
        view.begin();
        QCOMPARE(view.phoneEdit->text(), QStringLiteral("912 345-67-89"));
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
