// What the theme and data pages cost.
//
//   bench_settings_pages
//
// 1. One slider step of the theme page over a populated main window (500
//    chats in the list, an open chat of 200 loaded messages): the text-size
//    slider is dragged with the mouse from one end to the other and back,
//    ten times; each step is timed from the mouse move until the window has
//    handled everything it caused (the stored setting, every view's restyle
//    and repaint). Printed: the median and the 95th percentile of a step,
//    and how many times the settings file was written per drag.
// 2. Building the data page with a full image cache (512 MiB in 5,120
//    files) and 10,000 video posters: the first build (the cache folders not
//    yet walked in this run) and the median of ten more.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSlider>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "chat/ChatPane.h"
#include "core/Store.h"
#include "look/Prefs.h"
#include "media/Images.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "settings/SettingsWindow.h"
#include "shell/MainWindow.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

namespace {

// The id main() signs in with and the one Message::parse() is given as the reader's own. It is
// also the first entry of members(), so a third of the open chat's messages are the user's own.
const QString kMe = QStringLiteral("u-me");
// Must stay an id that chats() generates, since main() opens this chat and fillOpenChat() files
// its messages under it.
const QString kOpen = QStringLiteral("c-0");
constexpr int kChats = 500;
constexpr int kMessages = 200;
constexpr int kDrags = 10;

QJsonObject person(const QString &id, const QString &name)
{
    // Dropping the first two characters takes off the "u-" prefix, so "u-anna" gets the username
    // "anna". An id without a two-character prefix would lose part of its name here.
    return {{"id", id}, {"displayName", name}, {"username", id.mid(2)}};
}

QJsonArray members() { return {person(kMe, "Я"), person("u-anna", "Анна Петрова"), person("u-boris", "Борис")}; }

QJsonArray chats()
{
    QJsonArray out;
    const QDateTime newest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);
    for (int i = 0; i < kChats; ++i) {
        const QString id = QStringLiteral("c-%1").arg(i);
        // Last messages are one minute apart going back from 11:00, so c-0 is the newest and c-499
        // is from 02:41 the same day. Unread counts cycle from 0 to 6, which mixes rows with and
        // without unread messages.
        out.append(QJsonObject{{"id", id}, {"type", "Group"}, {"name", QStringLiteral("Чат номер %1").arg(i)},
            {"members", members()}, {"unreadCount", i % 7},
            {"lastMessage", QJsonObject{{"id", id + "-last"}, {"chatId", id}, {"senderId", "u-anna"},
                                {"content", QStringLiteral("Последнее сообщение чата %1 🙂").arg(i)},
                                {"sentAt", newest.addSecs(-60LL * i).toString(Qt::ISODateWithMs)}}}});
    }
    return out;
}

// Puts the messages straight into the store instead of loading them through the service, which was
// seeded with none. Both store entries are written before messagesChanged is emitted, so a
// directly connected slot already finds the full list.
void fillOpenChat()
{
    const QDateTime newest(QDate(2026, 12, 12), QTime(11, 0), Qt::UTC);
    QList<Message> list;
    // Counting down makes the list run from oldest to newest: m-199 comes first, 59,700 seconds
    // before 11:00, and m-0 comes last at 11:00 itself. Senders rotate through the three members,
    // and every fourth text is the long one.
    for (int i = kMessages - 1; i >= 0; --i) {
        const QString sender = members().at(i % 3).toObject().value("id").toString();
        list.append(Message::parse({{"id", QStringLiteral("m-%1").arg(i)}, {"chatId", kOpen}, {"senderId", sender},
                                       {"senderUsername", sender.mid(2)},
                                       {"content", i % 4 ? QStringLiteral("Сообщение %1 🙂").arg(i)
                                                         : QStringLiteral("Длинное сообщение %1, которое переносится "
                                                                          "на несколько строк в пузыре.")
                                                               .arg(i)},
                                       {"sentAt", newest.addSecs(-300LL * i).toString(Qt::ISODateWithMs)}},
            kMe));
    }
    Store::get()->messageLists.insert(kOpen, list);
    Store::get()->noOlder.insert(kOpen);
    emit Store::get()->messagesChanged(kOpen);
}

// Nearest-rank percentile over a by-value copy, so sorting leaves the caller's list in its order.
// For ten values, p = 0.5 gives index int(4.5 + 0.5) = 5, the upper of the two middle values, and
// p = 0.95 gives int(9.05) = 9, the largest.
double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(std::min<qsizetype>(v.size() - 1, qsizetype(p * (v.size() - 1) + 0.5)));
}

// The handle's centre for a slider at `value`.
QPoint handleAt(QSlider *s, int value)
{
    // The option is filled by hand because the position asked for is usually not the slider's
    // current one. The style needs the range and orientation as well to turn a value into a pixel
    // position.
    QStyleOptionSlider option;
    option.initFrom(s);
    option.orientation = s->orientation();
    option.minimum = s->minimum();
    option.maximum = s->maximum();
    option.sliderPosition = value;
    option.sliderValue = value;
    return s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s).center();
}

void sliderSteps(MainWindow &window)
{
    SettingsWindow *card = SettingsWindow::open(&window);
    card->openPage(5);
    QCoreApplication::processEvents();
    QSlider *slider = card->stack->currentWidget()->findChild<QSlider *>();
    if (!slider) {
        std::printf("no slider on the theme page\n");
        return;
    }
    QList<double> steps;
    const int writesBefore = prefs::writes();
    QElapsedTimer clock;
    for (int drag = 0; drag < kDrags; ++drag) {
        // A slider at its minimum is dragged up, at any other value down from the maximum, so
        // drags that reach their end alternate in direction.
        const bool up = slider->value() == slider->minimum();
        const int from = up ? slider->minimum() : slider->maximum();
        const int to = up ? slider->maximum() : slider->minimum();
        QTest::mousePress(slider, Qt::LeftButton, {}, handleAt(slider, from));
        // The value is advanced before the move, so the start position is not timed: a range of 10
        // to 20 gives ten steps per drag.
        for (int v = from; v != to;) {
            v += up ? 1 : -1;
            const int before = slider->value();
            clock.start();
            QTest::mouseMove(slider, handleAt(slider, v));
            // Posted work such as repaints runs only when the event loop turns, so this has to
            // happen before the clock is read.
            QCoreApplication::processEvents();
            steps.append(clock.nsecsElapsed() / 1e6);
            // Such a step still counts in the timings; the line warns that the figures include
            // moves that changed nothing.
            if (slider->value() == before)
                std::printf("  (a move did not change the slider)\n");
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, handleAt(slider, to));
    }
    // Converting before the division keeps the fraction: 3 writes over 10 drags print as 0.3.
    const double writes = double(prefs::writes() - writesBefore) / kDrags;
    std::printf("slider step over %d chats and an open chat of %d messages: median %.2f ms, 95th percentile "
                "%.2f ms (%lld steps); settings-file writes per drag of %d steps: %.1f\n",
        kChats, kMessages, percentile(steps, 0.5), percentile(steps, 0.95), qint64(steps.size()),
        slider->maximum() - slider->minimum(), writes);
    card->close();
}

// Sparse files, so the benchmark writes no real half gigabyte.
bool makeFiles(const QString &folder, int count, qint64 size, const QString &suffix)
{
    for (int i = 0; i < count; ++i) {
        // Files are spread over sixteen folders named by one hex digit, 320 in each for 5,120
        // files. File 26 goes to folder "a", as 26 % 16 is 10.
        const QString dir = folder + QStringLiteral("/%1").arg(i % 16, 0, 16);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/%1%2").arg(i).arg(suffix));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return false;
    }
    return true;
}

void dataPage(MainWindow &window)
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    constexpr int kImages = 5120;
    // Integer division gives 104,857 bytes a file, so the whole set is 3,072 bytes short of 512
    // MiB.
    constexpr qint64 kImage = 512LL * 1024 * 1024 / kImages;
    if (!makeFiles(root + QStringLiteral("/images/data8"), kImages, kImage, QStringLiteral(".d"))) {
        std::printf("the image cache could not be filled\n");
        return;
    }
    // Posters lie directly in their folder.
    const QString posters = root + QStringLiteral("/posters");
    QDir().mkpath(posters);
    for (int i = 0; i < 10000; ++i) {
        QFile f(posters + QStringLiteral("/%1.jpg").arg(i));
        if (!f.open(QIODevice::WriteOnly) || !f.resize(24 * 1024)) {
            std::printf("the posters could not be written\n");
            return;
        }
    }
    SettingsWindow *card = SettingsWindow::open(&window);
    QList<double> builds;
    QElapsedTimer clock;
    for (int i = 0; i < 11; ++i) {
        clock.start();
        QWidget *page = card->dataPage();
        builds.append(clock.nsecsElapsed() / 1e6);
        // The time is already recorded, so tearing the page down is not part of a build's figure.
        delete page;
    }
    // Taking the first build out leaves exactly the ten later ones for the median and percentile
    // below.
    const double first = builds.takeFirst();
    std::printf("data page build with %s in the cache: first %.2f ms, then median %.2f ms, 95th percentile "
                "%.2f ms\n",
        qPrintable(QStringLiteral("%1 MiB and 10,000 posters").arg(Images::get()->diskUsage() / 1048576)), first,
        percentile(builds, 0.5), percentile(builds, 0.95));
    card->close();
}

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    GuiFixture::setUp();
    prefs::setFlag("animations", false);

    TestService service;
    service.seed({{"users", members()}, {"chats", chats()}, {"messages", QJsonArray()}});
    if (!ServiceLogin::start(service)) {
        std::printf("the test service did not start\n");
        return 1;
    }
    TestHub hub(&service);
    ServiceLogin::signIn(service, kMe);
    // Set before the chat is opened and released only after both measurements. The service has no
    // messages for this chat, so an answer in between could compete with the list fillOpenChat()
    // puts in.
    service.hold("GET", QStringLiteral("/api/chats/{id}/messages"));

    MainWindow window;
    window.resize(1400, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)
        || !QTest::qWaitFor([] { return Store::get()->chats.size() == kChats; }, 20000)) {
        std::printf("the main window did not load its chats\n");
        return 1;
    }
    window.pane()->open(kOpen);
    fillOpenChat();
    // Lets the event loop handle what opening and filling the chat queued, so that the first
    // slider step is not charged for it.
    QTest::qWait(0);

    sliderSteps(window);
    dataPage(window);
    service.release();
    return 0;
}
