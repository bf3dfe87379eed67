// What the shared-media list costs in the info panel: the list inside a
// scroll area at the panel's width, with 50 and with 5,000 entries per tab,
// loaded page by page from the test service. Per tab it prints the wall
// time of loading every page, of one scroll step (one wheel notch, the frame
// painted and grabbed) and of one mouse move over the entries. The two
// totals should cost about the same per step and per move: both paint what
// is visible or what changed, never the list.
//
//   bench_medialist                                 prints the figures
//   bench_medialist --callgrind N TAB scroll|move   only the measured steps,
//                                                   for callgrind (see
//                                                   callgrind_medialist.sh)

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "TestService.h"
#include "manage/MediaList.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"

namespace {

const QString kChat = QStringLiteral("g-bench");
constexpr int kPictures = 8; // distinct pictures the grid cycles through

// Every message carries one entry for each tab: a picture, a file, a voice
// note and a link. Messages are newest first, a second apart.
QJsonArray messages(int n)
{
    QJsonArray out;
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < n; ++i) {
        const QString content = QStringLiteral("![image](/media/b%1.png)![file](/media/f%2.pdf|отчёт номер %2.pdf)"
                                               "![voice](/media/v%2.ogg) см. https://site%2.example/page?id=%2")
                                    .arg(i % kPictures)
                                    .arg(i);
        out.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
            {QStringLiteral("chatId"), kChat}, {QStringLiteral("senderId"), QStringLiteral("u-me")},
            {QStringLiteral("senderUsername"), QStringLiteral("me")},
            {QStringLiteral("sentAt"), start.addSecs(-i).toString(Qt::ISODate)},
            {QStringLiteral("content"), content}});
    }
    return out;
}

// Serves the pages from the prepared list: the test service's own route
// scans every message per page, which under callgrind takes minutes.
void serve(TestService &service, const QJsonArray &all)
{
    service.data().insert(QStringLiteral("chats"),
        QJsonArray{QJsonObject{{QStringLiteral("id"), kChat}, {QStringLiteral("type"), QStringLiteral("Group")},
            {QStringLiteral("name"), QStringLiteral("Замер")}}});
    service.route("GET", QStringLiteral("/api/chats/{id}/media"), [all](const TestService::Call &c) {
        const QString before = c.request.queryValue(QStringLiteral("before"));
        qsizetype from = 0;
        if (!before.isEmpty()) {
            // Newest first, one time format: later strings come first.
            while (from < all.size() && all.at(from).toObject().value(QStringLiteral("sentAt")).toString() >= before)
                ++from;
        }
        const int limit = c.request.queryValue(QStringLiteral("limit")).toInt();
        QJsonArray page;
        for (qsizetype i = from; i < all.size() && page.size() < limit; ++i)
            page.append(all.at(i));
        return TestService::Response::json(page);
    });
    for (int i = 0; i < kPictures; ++i) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 45, 160, 220));
        service.putFile(QStringLiteral("/media/b%1.png").arg(i), encoded(picture), "image/png");
    }
}

bool waitIdle(MediaList *list)
{
    QElapsedTimer t;
    t.start();
    while (list->loading && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !list->loading;
}

// The scroll area of the panel's width with the list in it, every page
// loaded. Null when the service did not answer.
struct Panel {
    QScrollArea area;
    MediaList *list = nullptr;
    double loadMs = 0;

    bool open(int tab)
    {
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(340, 700);
        QElapsedTimer t;
        t.start();
        list = new MediaList(kChat, tab, nullptr);
        area.setWidget(list);
        area.show();
        if (!waitIdle(list))
            return false;
        while (list->hasMore) {
            list->load(true);
            if (!waitIdle(list))
                return false;
        }
        loadMs = double(t.nsecsElapsed()) / 1e6;
        // Every picture in, so that the steps measure painting, not loading.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        ServiceLogin::settle();
        QCoreApplication::processEvents();
        return true;
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// One wheel notch down (or up), the frame painted and grabbed. Kept out of
// line so that callgrind can count the steps alone.
__attribute__((noinline)) void scrollSteps(QScrollArea &area, int steps)
{
    QWidget *viewport = area.viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int i = 0; i < steps; ++i) {
        const int delta = (i / 10) % 2 == 0 ? -120 : 120; // ten down, ten up
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QPixmap frame = viewport->grab();
        Q_UNUSED(frame);
    }
}

// The pointer moved from entry to entry of those in view, each move painted.
__attribute__((noinline)) void mouseMoves(MediaList *list, const QList<QPointF> &points, int moves)
{
    for (int i = 0; i < moves; ++i) {
        const QPointF at = points.at(i % points.size());
        QMouseEvent move(QEvent::MouseMove, at, list->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list, &move);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Points over the entries in view, in order, a few inside each.
QList<QPointF> pointsInView(Panel &panel)
{
    const int top = panel.area.verticalScrollBar()->value();
    const QRectF view(0, top, panel.area.viewport()->width(), panel.area.viewport()->height());
    QList<QPointF> out;
    for (const MediaList::Item &item : panel.list->items) {
        if (item.rect.bottom() < view.top() || item.rect.top() > view.bottom())
            continue;
        out.append(item.rect.center());
        out.append(item.rect.center() + QPointF(5, 3));
    }
    return out;
}

// Where the steps start: the middle of the list, or as far as a short
// list goes.
void middle(Panel &panel)
{
    QScrollBar *bar = panel.area.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle();
}

const char *const kTabNames[MediaList::kTabs] = {"media", "files", "voice", "links"};

} // namespace

int main(int argc, char **argv)
{
    GuiFixture::prepare();
    QApplication app(argc, argv);
    GuiFixture::setUp();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    TestService service;
    if (!ServiceLogin::startSignedIn(service, QStringLiteral("u-me"))) {
        std::fprintf(stderr, "the test service did not start\n");
        return 1;
    }

    if (argc >= 5 && qstrcmp(argv[1], "--callgrind") == 0) {
        const int n = std::atoi(argv[2]);
        const int tab = std::clamp(std::atoi(argv[3]), 0, MediaList::kTabs - 1);
        const QByteArray kind = argv[4];
        const int steps = 40;
        serve(service, messages(n));
        Panel panel;
        if (!panel.open(tab))
            return 1;
        middle(panel);
        if (kind == "scroll") {
            scrollSteps(panel.area, 20); // warm, then measured
            scrollSteps(panel.area, steps);
        } else {
            const QList<QPointF> points = pointsInView(panel);
            mouseMoves(panel.list, points, 20);
            mouseMoves(panel.list, points, steps);
        }
        std::printf("%d entries, tab %d, %s, %d steps\n", n, tab, kind.constData(), steps);
        return 0;
    }

    for (int n : {50, 5000}) {
        serve(service, messages(n));
        for (int tab = 0; tab < MediaList::kTabs; ++tab) {
            service.clearLog();
            Panel panel;
            if (!panel.open(tab)) {
                std::fprintf(stderr, "tab %d did not load\n", tab);
                return 1;
            }
            middle(panel);
            const int steps = 200;
            scrollSteps(panel.area, 20);
            QElapsedTimer t;
            t.start();
            scrollSteps(panel.area, steps);
            const double stepUs = double(t.nsecsElapsed()) / 1e3 / steps;
            const QList<QPointF> points = pointsInView(panel);
            mouseMoves(panel.list, points, 20);
            t.restart();
            mouseMoves(panel.list, points, steps);
            const double moveUs = double(t.nsecsElapsed()) / 1e3 / steps;
            std::printf("%5d entries  %-6s  %d pages loaded in %8.1f ms   scroll step %7.1f us   mouse move %7.1f us"
                        "   (height %d px)\n",
                int(panel.list->items.size()), kTabNames[tab],
                int(service.requests("GET", QStringLiteral("/api/chats/*/media")).size()),
                panel.loadMs, stepUs, moveUs, panel.list->height());
        }
    }
    return 0;
}
