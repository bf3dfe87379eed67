// Rounded popups on a display without a compositor (Xvfb has none): the
// corners a popup leaves unpainted show the window under it, not black. The
// pictures (the screen as X11 shows it) go under <build>/shots/test_popups.
#include <QPainter>
#include <QScreen>
#include <QtTest>

#include "look/PopupCorners.h"
#include "look/Theme.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"

namespace {

// A popup as the program's own are made: a translucent frameless window
// that paints a rounded card and leaves its corners clear.
class RoundPopup : public QWidget {
public:
    RoundPopup()
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        resize(220, 140);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::get()->panel);
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

} // namespace

class TestPopups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X11 display without a compositor (Xvfb)");
    }

    void noCompositorSeen() { QVERIFY(!corners::translucent()); }

    void cornersShowWhatIsUnder_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void cornersShowWhatIsUnder()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        const QColor under(40, 160, 90);
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, under);
        window.setPalette(palette);
        window.setGeometry(40, 40, 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        RoundPopup popup;
        popup.move(window.geometry().topLeft() + QPoint(60, 60));
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QTRY_VERIFY(!popup.mask().isEmpty());
        QVERIFY(!popup.mask().contains(QPoint(0, 0)));
        QVERIFY(popup.mask().contains(QPoint(110, 0)));
        QVERIFY(popup.mask().contains(QPoint(110, 70)));

        // What X11 shows: the window's colour in the corner, the card inside.
        const QPoint at = popup.geometry().topLeft();
        QImage screen;
        QTRY_VERIFY(
            (screen = QGuiApplication::primaryScreen()->grabWindow(0, at.x() - 20, at.y() - 20, 260, 180).toImage(),
                screen.pixelColor(21, 21) == under));
        shot(screen, QStringLiteral("popup-corner-") + mode);
        QCOMPARE(screen.pixelColor(20 + 110, 20 + 70).rgb(), Theme::get()->panel.rgb());
    }
};

TARV_GUI_TEST_MAIN(TestPopups)
#include "test_popups.moc"
