// What the info panel's page costs: one rebuild of a person's page with 16
// gifts and of a group's page with 200 member rows (of 250), wall time per
// build, laid out and painted; then chat list changes at 10 Hz for 3 s that
// touch only other chats, with the rebuilds of the shown page and the
// shared-media requests they caused per second (the goal is none of either),
// and the same for changes to the shown group, which rebuild it once per
// change without asking for its media again.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollArea>
#include <QTimer>

#include <cstdio>

#include "TestService.h"
#include "core/Store.h"
#include "support/Encoded.h"
#include "manage/InfoPanel.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

namespace {

// An empty role leaves the key out of the object instead of sending an empty string.
QJsonObject person(const QString &id, const QString &name, const QString &role, bool online)
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("displayName"), name},
        {QStringLiteral("isOnline"), online}};
    if (!role.isEmpty())
        o.insert(QStringLiteral("role"), role);
    return o;
}

// Fills the service's data with the users, gifts and chats that the pages show. It has to run
// before loadChats(), which fetches the chats from the service.
void seed(TestService &service)
{
    // The owner plus m1 to m249 makes 250, matching the memberCount given below. Multiples of 40
    // are admins (6 of them) and multiples of 7 are online.
    QJsonArray members{person(QStringLiteral("u-me"), QStringLiteral("Я"), QStringLiteral("Owner"), true)};
    for (int i = 1; i < 250; ++i)
        members.append(person(QStringLiteral("m%1").arg(i), QStringLiteral("Участник %1").arg(i),
            i % 40 == 0 ? QStringLiteral("Admin") : QString(), i % 7 == 0));
    // All 16 gifts point at one picture path, which main() must register with the service under
    // the same name.
    QJsonArray gifts;
    for (int i = 0; i < 16; ++i)
        gifts.append(QJsonObject{{QStringLiteral("gift"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Подарок")},
                                                             {QStringLiteral("imageUrl"), QStringLiteral("/media/g.png")}}},
            {QStringLiteral("senderDisplayName"), QStringLiteral("Вера")}});
    service.data().insert(QStringLiteral("users"),
        QJsonArray{person(QStringLiteral("u-me"), QStringLiteral("Я"), {}, true),
            QJsonObject{{QStringLiteral("id"), QStringLiteral("u-anna")}, {QStringLiteral("displayName"), QStringLiteral("Анна")},
                {QStringLiteral("username"), QStringLiteral("anna")}, {QStringLiteral("phoneNumber"), QStringLiteral("+7 900 1")},
                {QStringLiteral("bio"), QStringLiteral("Фотограф")}, {QStringLiteral("birthDate"), QStringLiteral("1990-03-05T00:00:00Z")},
                {QStringLiteral("city"), QStringLiteral("Казань")}}});
    service.data().insert(QStringLiteral("userGifts"), QJsonObject{{QStringLiteral("u-anna"), gifts}});
    // g-big is the group whose page is shown, d-anna is the direct chat with the person shown, and
    // g-other exists to be changed while it is not on screen.
    QJsonArray chats{
        QJsonObject{{QStringLiteral("id"), QStringLiteral("g-big")}, {QStringLiteral("type"), QStringLiteral("Group")},
            {QStringLiteral("name"), QStringLiteral("Большая")}, {QStringLiteral("myRole"), QStringLiteral("Owner")},
            {QStringLiteral("memberCount"), 250}, {QStringLiteral("members"), members}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("d-anna")}, {QStringLiteral("type"), QStringLiteral("Direct")},
            {QStringLiteral("members"), QJsonArray{person(QStringLiteral("u-me"), QStringLiteral("Я"), {}, true),
                                            person(QStringLiteral("u-anna"), QStringLiteral("Анна"), {}, false)}}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("g-other")}, {QStringLiteral("type"), QStringLiteral("Group")},
            {QStringLiteral("name"), QStringLiteral("Другая")}, {QStringLiteral("myRole"), QStringLiteral("Member")},
            {QStringLiteral("memberCount"), 1},
            {QStringLiteral("members"), QJsonArray{person(QStringLiteral("u-me"), QStringLiteral("Я"), {}, true)}}},
    };
    service.data().insert(QStringLiteral("chats"), chats);
}

// Returns a pointer into the store's own list so callers can edit the chat in place, or null if
// the id is not loaded. It can dangle once the list changes, so it is looked up again for each
// change and not kept.
Chat *storeChat(const QString &id)
{
    for (Chat &c : Store::get()->chats) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Wall time of `rounds` forced rebuilds, each laid out and painted.
double buildMs(QWidget &window, InfoPanel &panel, int rounds)
{
    // One clock covers all rounds, and the total in nanoseconds becomes the mean in milliseconds.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        panel.rebuild();
        // grab() renders the widget at once, so layout and painting fall inside the timed round
        // instead of waiting for the event loop.
        window.grab();
    }
    return double(timer.nsecsElapsed()) / 1e6 / rounds;
}

// Changes at 10 Hz for `seconds`; `change` alters the store before each
// chatsChanged. Prints the page's rebuilds and media requests per second.
void storm(TestService &service, InfoPanel &panel, const char *what, const std::function<void(int)> &change)
{
    const int seconds = 3;
    // Emptying the log makes the later media count cover this run alone; builds() is a running
    // count, so its starting value is subtracted instead.
    service.clearLog();
    const quint64 before = panel.builds();
    int tick = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The store is altered before the signal goes out, so directly connected listeners already
        // see the new state. Ticks are numbered from 0.
        change(tick++);
        emit Store::get()->chatsChanged();
    });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    // The timer fires only while events are processed, so this loop drives the changes. About 30
    // fit into 3 seconds; the exact number is printed as the last figure.
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // No more changes may start from here. The remaining events and requests are then worked off
    // before counting, so work caused by the last change is included.
    timer.stop();
    QCoreApplication::processEvents();
    ServiceLogin::settle();
    const qsizetype media = service.requests("GET", QStringLiteral("/api/chats/{id}/media")).size();
    // Rates are divided by the nominal 3 seconds, not the measured time: 30 rebuilds print as 10.0
    // per second.
    std::printf("  %-34s %5.1f rebuilds/s  %5.1f media requests/s  (%d changes)\n", what,
        double(panel.builds() - before) / seconds, double(media) / seconds, tick);
}

} // namespace

int main(int argc, char **argv)
{
    // The fixture has two halves: prepare() comes before the QApplication exists and setUp() after
    // it.
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    // Line buffering makes each result appear as soon as it is printed, even when the output goes
    // to a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    TestService service;
    if (!ServiceLogin::startSignedIn(service, QStringLiteral("u-me"))) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }
    seed(service);
    QImage gift(90, 60, QImage::Format_RGB32);
    gift.fill(QColor(240, 120, 160));
    service.putFile(QStringLiteral("/media/g.png"), encoded(gift), "image/png");
    Store::get()->loadChats();
    ServiceLogin::settle();
    // Without this chat, the group page would have nothing to show and its figures would mean
    // nothing.
    if (!storeChat(QStringLiteral("g-big"))) {
        std::fprintf(stderr, "the chats did not load\n");
        return 1;
    }

    QWidget window;
    window.resize(420, 900);
    // Declared after its parent, so it is destroyed first and removes itself from the window; in
    // the other order the window would try to delete an object on the stack.
    InfoPanel panel(&window);
    panel.resize(400, 880);
    window.show();

    panel.setUser(QStringLiteral("u-anna"));
    // Lets the requests for the page finish first, so replies don't arrive in the middle of the
    // timed rebuilds.
    ServiceLogin::settle();
    QCoreApplication::processEvents();
    // The result is thrown away: these rounds take the first-time costs out of the 20 that are
    // reported.
    buildMs(window, panel, 3);
    std::printf("person page, 16 gifts:      %7.2f ms per rebuild\n", buildMs(window, panel, 20));

    panel.setChat(QStringLiteral("g-big"));
    ServiceLogin::settle();
    QCoreApplication::processEvents();
    buildMs(window, panel, 2);
    std::printf("group page, 200 of 250 rows: %7.2f ms per rebuild\n", buildMs(window, panel, 10));

    std::printf("chat list changes at 10 Hz, group page shown:\n");
    storm(service, panel, "another chat's messages", [](int i) {
        // The count is different on every tick, so each signal stands for a real change, but to a
        // chat that is not shown.
        if (Chat *c = storeChat(QStringLiteral("g-other")))
            c->unreadCount = i + 1;
    });
    storm(service, panel, "the shown group's members", [](int i) {
        // m1 starts offline, and tick 0 sets it online, so even the first tick changes the group;
        // after that it flips each time.
        if (Chat *c = storeChat(QStringLiteral("g-big")))
            c->members[QStringLiteral("m1")].isOnline = i % 2 == 0;
    });
    return 0;
}
