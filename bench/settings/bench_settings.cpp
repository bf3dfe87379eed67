// The settings root page with 4 parked accounts against the local test
// service, its photos one 4000×3000 picture:
//
//   bench_settings                          wall-clock figures: SettingsWindow::open
//                                           to the first paint of the root page, and
//                                           loadMe to the first paint of the rebuilt
//                                           page, for 2 and 200 photos; and the time
//                                           of one scroll step and one flip
//   bench_settings --callgrind KIND N FILE  only the measured steps (KIND "scroll"
//                                           or "flip", N photos, FILE the picture),
//                                           for callgrind (see callgrind.sh here)
//   bench_settings --make-photo FILE        writes the 4000×3000 picture
//
// A scroll step moves the page by 20 px and paints what is in view; a flip
// pages the gallery once and paints it. Both draw the photo from the scaled
// copy the gallery keeps per size, so neither should depend on the number of
// photos nor scale the source picture again.

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "TestService.h"
#include "core/Session.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

namespace {

const QString kMe = QStringLiteral("u-me");
constexpr int kStep = 20;

double msSince(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

QImage bigPhoto()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor(40, 90, 160));
    g.setColorAt(1, QColor(230, 150, 60));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(Qt::white, 12));
    for (int x = 0; x < 4000; x += 250)
        p.drawLine(x, 0, 4000 - x, 3000);
    return image;
}

// Notes every paint of a gallery anywhere in the program.
class PaintWatch : public QObject {
public:
    QList<QPointer<QWidget>> painted;
    PaintWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && qobject_cast<settings::Banner *>(o))
            painted.append(static_cast<QWidget *>(o));
        return false;
    }
    // Whether a gallery inside the page has painted since the last clear.
    bool paintedIn(QWidget *page) const
    {
        for (const QPointer<QWidget> &w : painted) {
            if (w && page && page->isAncestorOf(w))
                return true;
        }
        return false;
    }
};

bool waitFor(const std::function<bool()> &fact, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!fact()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Outside an event loop deferred deletions wait for this: a closed
        // card goes only here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

struct World {
    TestService service;
    std::unique_ptr<QWidget> window;

    bool start(const QByteArray &photo)
    {
        if (!ServiceLogin::startSignedIn(service, kMe))
            return false;
        service.putFile(QStringLiteral("/media/big.jpg"), photo, "image/jpeg");
        // Two distinct addresses of the same picture, so a flip shows another photo.
        service.putFile(QStringLiteral("/media/big-2.jpg"), photo, "image/jpeg");
        for (int i = 0; i < 4; ++i) {
            Session::Parked p;
            p.userId = QStringLiteral("u-parked-%1").arg(i);
            p.access = p.refresh = QStringLiteral("t%1").arg(i);
            p.name = QStringLiteral("Аккаунт %1").arg(i);
            p.phone = QStringLiteral("+7900000000%1").arg(i);
            p.vip = i == 0;
            Session::get()->parked.append(p);
        }
        prefs::setFlag("animations", false);
        Store::get()->profile.id = kMe;
        Store::get()->profile.displayName = QStringLiteral("Алексей Воронцов");
        Store::get()->profile.username = QStringLiteral("alexey_v");
        window = std::make_unique<QWidget>();
        window->resize(1200, 900);
        window->show();
        return true;
    }

    void seedPhotos(int n)
    {
        QJsonArray photos;
        for (int i = 0; i < n; ++i)
            photos.append(i % 2 ? QStringLiteral("/media/big-2.jpg") : QStringLiteral("/media/big.jpg"));
        service.seed(QJsonObject{{QStringLiteral("users"),
            QJsonArray{QJsonObject{{QStringLiteral("id"), kMe},
                {QStringLiteral("displayName"), QStringLiteral("Алексей Воронцов")},
                {QStringLiteral("phoneNumber"), QStringLiteral("+79161234567")},
                {QStringLiteral("vipExpiresAt"), QStringLiteral("2099-12-31T00:00:00.000Z")},
                {QStringLiteral("avatars"), photos}}}}});
    }

    // A card whose root page holds the profile and whose photos are loaded
    // and shown once each (so their scaled copies exist).
    SettingsWindow *readyCard(int n)
    {
        seedPhotos(n);
        SettingsWindow *card = SettingsWindow::open(window.get());
        waitFor([&] { return !card->profile.isEmpty(); });
        waitFor([] {
            return !Images::get()->image(QStringLiteral("/media/big.jpg")).isNull()
                && !Images::get()->image(QStringLiteral("/media/big-2.jpg")).isNull();
        });
        QCoreApplication::processEvents();
        settings::Banner *b = banner(card);
        b->repaint();
        flip(b);
        flip(b);
        return card;
    }

    static settings::Banner *banner(SettingsWindow *card)
    {
        return card->stack->widget(0)->findChild<settings::Banner *>();
    }

    static QScrollArea *area(SettingsWindow *card) { return qobject_cast<QScrollArea *>(card->stack->widget(0)); }

    static void flip(settings::Banner *b)
    {
        const QPointF at(b->width() - 10, b->height() / 2);
        QMouseEvent release(
            QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b, &release);
        b->repaint();
    }
};

// The measured steps; callgrind counts this function alone.
__attribute__((noinline)) void measuredSteps(SettingsWindow *card, bool scroll, int steps)
{
    if (scroll) {
        QScrollArea *a = World::area(card);
        QScrollBar *bar = a->verticalScrollBar();
        for (int i = 0; i < steps; ++i) {
            // Down and back up, so every step keeps the gallery in view.
            bar->setValue(bar->value() + ((i / 5) % 2 ? -kStep : kStep));
            a->viewport()->repaint();
        }
    } else {
        settings::Banner *b = World::banner(card);
        for (int i = 0; i < steps; ++i)
            World::flip(b);
    }
}

QByteArray encodedPhoto()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bigPhoto().save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (argc >= 3 && qstrcmp(argv[1], "--make-photo") == 0) {
        QFile f(QString::fromLocal8Bit(argv[2]));
        if (!f.open(QIODevice::WriteOnly) || f.write(encodedPhoto()) < 0)
            return 1;
        return 0;
    }

    if (argc >= 5 && qstrcmp(argv[1], "--callgrind") == 0) {
        QFile f(QString::fromLocal8Bit(argv[4]));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        World world;
        if (!world.start(f.readAll()))
            return 1;
        const bool scroll = qstrcmp(argv[2], "scroll") == 0;
        const int n = QByteArray(argv[3]).toInt();
        SettingsWindow *card = world.readyCard(n);
        const int before = World::banner(card)->scaledCount();
        constexpr int kSteps = 20;
        measuredSteps(card, scroll, kSteps);
        std::printf("%s %d photos: %d steps, %d pictures scaled during them\n", argv[2], n, kSteps,
            World::banner(card)->scaledCount() - before);
        return 0;
    }

    World world;
    if (!world.start(encodedPhoto())) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    std::printf("settings root page, 4 parked accounts, 4000x3000 photos\n");
    for (int n : {2, 200}) {
        world.seedPhotos(n);
        QList<double> opens;
        QList<double> rebuilds;
        for (int round = 0; round < 10; ++round) {
            PaintWatch watch;
            QElapsedTimer t;
            t.start();
            SettingsWindow *card = SettingsWindow::open(world.window.get());
            waitFor([&] { return watch.paintedIn(card->stack); });
            opens << msSince(t);
            waitFor([&] { return !card->profile.isEmpty(); });
            waitFor([] { return !Images::get()->image(QStringLiteral("/media/big.jpg")).isNull(); });
            QCoreApplication::processEvents();

            QWidget *old = card->stack->widget(0);
            watch.painted.clear();
            t.restart();
            card->loadMe();
            waitFor([&] { return card->stack->widget(0) != old && watch.paintedIn(card->stack->widget(0)); });
            rebuilds << msSince(t);
            card->close();
            waitFor([&] { return world.window->findChildren<SettingsWindow *>().isEmpty(); });
        }
        std::sort(opens.begin(), opens.end());
        std::sort(rebuilds.begin(), rebuilds.end());
        std::printf("  %3d photos: open to first paint median %.2f ms (slowest %.2f); loadMe to first paint of the "
                    "rebuilt page (loopback round trip included) median %.2f ms (slowest %.2f)\n",
            n, opens.at(opens.size() / 2), opens.last(), rebuilds.at(rebuilds.size() / 2), rebuilds.last());
    }

    for (int n : {2, 200}) {
        SettingsWindow *card = world.readyCard(n);
        for (bool scroll : {true, false}) {
            const int before = World::banner(card)->scaledCount();
            QElapsedTimer t;
            t.start();
            constexpr int kSteps = 100;
            measuredSteps(card, scroll, kSteps);
            std::printf("  %3d photos: one %s %.3f ms (mean of %d), %d pictures scaled\n", n,
                scroll ? "scroll step" : "flip", msSince(t) / kSteps, kSteps,
                World::banner(card)->scaledCount() - before);
        }
        card->close();
        waitFor([&] { return world.window->findChildren<SettingsWindow *>().isEmpty(); });
    }
    return 0;
}
