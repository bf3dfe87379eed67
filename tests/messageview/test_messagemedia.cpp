// The message view's attachments against the test service (fixture
// messageview.json, chat "c-media"): the album grid, single media, file rows,
// voice messages with their transcripts, stickers, gifts and round videos;
// rows laid out again only when a picture or poster they wait for arrives;
// what the painter draws for them (recorded by PaintLog, and as pixels where
// the shape matters); screenshots in both themes. Posters and playback come
// from the scripted media engine of the media tests.

#include "chat/MessageView.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "media/MediaEngine.h"
#include "media/Player.h"
#include "media/Posters.h"
#include "media/Resolver.h"
#include "support/ScriptedEngine.h"
#include "media/Speech.h"
#include "support/BoundView.h"
#include "support/GuiFixture.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include "LaidRows.h"
#include "PaintLog.h"
#include "FixtureChats.h"
#include "RowText.h"

#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest>

namespace {

using namespace fixture;

const QString kLand = QStringLiteral("/demo/mv-land.png");         // 480 x 320
const QString kPortrait = QStringLiteral("/demo/mv-portrait.png"); // 320 x 480
const QString kSquare = QStringLiteral("/demo/mv-square.png");     // 300 x 300
const QString kPano = QStringLiteral("/demo/mv-pano.png");         // 800 x 200
const QString kTall = QStringLiteral("/demo/mv-tall.png");         // 160 x 800
const QString kClip = QStringLiteral("/demo/mv-clip.mp4");
const QString kRound = QStringLiteral("/demo/mv-round.mp4");
const QString kVoiceKnown = QStringLiteral("/demo/mv-voice-1.m4a");
const QString kVoiceFails = QStringLiteral("/demo/mv-voice-2.m4a");

using Item = MessageView::Item;
using Hit = MessageView::Hit;

// The scripted engine with timers of their real length: the poster maker
// waits for the test's frames as long as it would for a real video.
class PatientEngine : public ScriptedEngine {
public:
    int interval(int ms) const override { return ms; }
};

// The number of cells in each row of an album, rows told apart by their tops.
QString rowPattern(const QList<QRectF> &cells)
{
    QStringList rows;
    double top = -1;
    int count = 0;
    for (const QRectF &c : cells) {
        if (count > 0 && std::abs(c.top() - top) > 0.01) {
            rows << QString::number(count);
            count = 0;
        }
        top = c.top();
        ++count;
    }
    if (count > 0)
        rows << QString::number(count);
    return rows.join(QLatin1Char('+'));
}


Message message(const QString &id, const QString &content, const QString &sender = kAnna)
{
    return Message::parse(BoundView::message(id, QStringLiteral("c-media"), sender, content, BoundView::kNow),
        BoundView::kMe);
}

QString images(const QStringList &urls)
{
    QString out;
    for (const QString &u : urls)
        out += QStringLiteral("![image](%1)").arg(u);
    return out;
}

// The viewport width whose bubble limit is b in a chat of one author.
double widthForLimit(double b) { return b / 0.78 + 32; }

bool near(QColor a, QColor b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

} // namespace

class TestMessageMedia : public QObject {
    Q_OBJECT

    PatientEngine *engine = nullptr;
    BoundView bound;
    MessageView *view = nullptr;
    Store *store = nullptr;

    Item lay(const Message &m, double width, bool own = false) { return layAlone(*view, m, width, own); }

    // The row of a message, laid out (rows far from the viewport wait).
    const Item *row(const QString &id)
    {
        view->layoutAll();
        const Item *r = view->itemFor(id);
        [&] { QVERIFY2(r, qPrintable(id)); }();
        return r;
    }

    void settleBuilds() { QTRY_VERIFY(!view->buildTimer.isActive()); }

    // A view of the same size bound afresh has the same rows.
    void compareWithFresh(const char *step)
    {
        settleBuilds();
        MessageView other;
        other.resize(view->size());
        other.show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&other)); }();
        other.setChat(view->chatKey);
        const QString difference = firstDifference(*view, other);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step), difference)));
    }

    ScriptedPlayer *playerOn(const QString &url) const
    {
        const QUrl want(Posters::full(url));
        for (const auto &p : engine->players) {
            if (p && p->source() == want)
                return p;
        }
        return nullptr;
    }

    // Answers the poster maker's look at a video: its length and a bright frame.
    void givePoster(const QString &url, QSize size, qint64 ms)
    {
        ScriptedPlayer *player = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((player = playerOn(url)) != nullptr, 10000);
        QSignalSpy ready(Posters::get(), &Posters::ready);
        player->load(ms);
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(QColor(200, 140, 90));
        player->show(frame, 0);
        QVERIFY(ready.count() == 1 || ready.wait(5000));
    }

    // Paints one row alone, recorded.
    std::unique_ptr<PaintLog> record(const Item &r)
    {
        auto log = std::make_unique<PaintLog>(QSize(view->viewport()->width(), int(r.height) + 40));
        QPainter p(log.get());
        view->drawItem(p, r, 0);
        return log;
    }

    // Paints one row alone on a transparent picture.
    QImage alone(const Item &r)
    {
        QImage image(view->viewport()->width(), int(std::ceil(r.height)) + 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        view->drawItem(p, r, 0);
        p.end();
        return image;
    }

    // Every fixture picture, loaded.
    void loadPictures()
    {
        for (const QString &url : {kLand, kPortrait, kSquare, kPano, kTall})
            QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(url).isNull(), 10000);
    }

private slots:
    void initTestCase()
    {
        engine = new PatientEngine; // the media services keep it to the end
        MediaEngine::install(engine);
        QVERIFY(bound.start(QStringLiteral("messageview.json"), QSize(800, 900)));
        view = bound.view.get();
        store = Store::get();
        store->profile.isVip = true;
        Theme::get()->setMode(QStringLiteral("light"));
    }

    void init()
    {
        store->profile.isVip = true;
        view->resize(800, 900);
    }

    // Nothing stays held for the next test (the client gives up after 30 s).
    void cleanup()
    {
        bound.service.release();
        bound.service.clearFaults();
    }

    // ---------------------------------------------------------------- album grid

    void albumCells_data()
    {
        QTest::addColumn<QList<double>>("ratios");
        QTest::addColumn<double>("g");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("2 squares") << QList<double>{1, 1} << 430.0 << "2";
        QTest::newRow("2 panoramas: never below 70") << QList<double>{4, 4} << 430.0 << "2";
        QTest::newRow("2 tall portraits: never above 0.9 G") << QList<double>{0.25, 0.25} << 430.0 << "2";
        QTest::newRow("3 squares") << QList<double>{1, 1, 1} << 430.0 << "3";
        QTest::newRow("3, square-ish first") << QList<double>{1.2, 0.7, 1.5} << 430.0 << "3";
        QTest::newRow("3, wide first") << QList<double>{1.5, 1, 0.7} << 430.0 << "1+2";
        QTest::newRow("4, portrait first") << QList<double>{0.7, 1, 1, 1} << 430.0 << "2+2";
        QTest::newRow("4, wide first") << QList<double>{2, 1, 1, 1} << 430.0 << "1+3";
        QTest::newRow("5") << QList<double>{1, 1.5, 0.7, 1, 1.3} << 430.0 << "3+2";
        QTest::newRow("6") << QList<double>(6, 1.0) << 430.0 << "3+3";
        QTest::newRow("7") << QList<double>{1, 0.8, 1.5, 1, 0.7, 1.1, 1} << 430.0 << "2+3+2";
        QTest::newRow("8") << QList<double>(8, 0.9) << 430.0 << "3+3+2";
        QTest::newRow("9") << QList<double>(9, 1.1) << 430.0 << "3+3+3";
        QTest::newRow("10") << QList<double>{1, 1.33, 0.75, 1, 1.5, 0.66, 1, 1.2, 0.8, 1} << 430.0 << "2+3+3+2";
        QTest::newRow("10, wide first") << QList<double>{2, 1, 1, 1, 1, 1, 1, 1, 1, 1} << 430.0 << "1+3+3+3";
        QTest::newRow("odd widths round away from zero") << QList<double>{1, 1, 1} << 333.0 << "3";
        QTest::newRow("a narrow grid") << QList<double>{1.7, 0.6, 1, 1, 1.1} << 251.0 << "1+2+2";
    }
    void albumCells()
    {
        QFETCH(QList<double>, ratios);
        QFETCH(double, g);
        QFETCH(QString, pattern);
        const QList<QRectF> cells = MessageView::albumCells(ratios, g, 28);
        QCOMPARE(cells.size(), ratios.size());
        QCOMPARE(rowPattern(cells), pattern);
        QCOMPARE(cells.first().top(), 28.0);
        double rowTop = cells.first().top();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const QRectF &c = cells.at(i);
            const bool first = i == 0 || std::abs(cells.at(i - 1).top() - c.top()) > 0.01;
            const bool last = i + 1 == cells.size() || std::abs(cells.at(i + 1).top() - c.top()) > 0.01;
            if (first) {
                QCOMPARE(c.left(), 0.0);
                if (i > 0) // rows follow each other with 2 px gaps
                    QCOMPARE(c.top(), rowTop + cells.at(i - 1).height() + 2);
                rowTop = c.top();
            } else {
                QCOMPARE(c.left(), cells.at(i - 1).right() + 2);
                QCOMPARE(c.height(), cells.at(i - 1).height());
            }
            // Every row fills the grid exactly, whatever the rounding before.
            if (last)
                QCOMPARE(c.right(), g);
            else
                QCOMPARE(c.width(), std::round(c.width()));
            QVERIFY2(c.height() >= 70 && c.height() <= 0.9 * g + 1e-9, qPrintable(rect(c)));
        }
    }

    void albumTallLeft_data()
    {
        QTest::addColumn<QList<double>>("ratios");
        QTest::addColumn<double>("h");
        QTest::newRow("portrait, landscape, square") << QList<double>{2.0 / 3, 1.5, 1} << -1.0;
        QTest::newRow("very tall three: capped at 460") << QList<double>{0.25, 0.25, 0.25} << 460.0;
    }
    void albumTallLeft()
    {
        QFETCH(QList<double>, ratios);
        QFETCH(double, h);
        const double g = 430;
        const QList<QRectF> c = MessageView::albumCells(ratios, g, 0);
        QCOMPARE(c.size(), 3);
        const double s = 1 / ratios.at(1) + 1 / ratios.at(2);
        const double free = (s * (g - 2) + 2) / (ratios.at(0) * s + 1);
        const double H = h > 0 ? h : free;
        const double left = std::clamp(ratios.at(0) * free, 0.4 * g, 0.66 * g);
        QCOMPARE(c.at(0), QRectF(0, 0, left, H));
        QCOMPARE(c.at(1).left(), left + 2);
        QCOMPARE(c.at(1).right(), g);
        QCOMPARE(c.at(2).left(), left + 2);
        QCOMPARE(c.at(2).right(), g);
        QCOMPARE(c.at(1).top(), 0.0);
        QCOMPARE(c.at(1).height(), std::round(c.at(1).height())); // the upper one is rounded
        QCOMPARE(c.at(2).top(), c.at(1).bottom() + 2);
        QCOMPARE(c.at(2).bottom(), H); // the two on the right end with the left one
    }

    // ---------------------------------------------------------------- arrivals

    // Pictures and posters come late: rows are laid out at placeholder sizes
    // and again, alone, when what they wait for arrives.
    void picturesArriveForTheirRowsOnly()
    {
        // The landscape waits; everything else comes (a client has only a
        // few connections to the service, so holding more would hold the
        // lookups behind them).
        bound.service.hold("GET", kLand);
        QVERIFY(bound.open(kMedia));
        view->layoutAll(); // rows far from the viewport ask for nothing until laid out
        QTRY_COMPARE(bound.service.held(), 1);
        const Item *land = row(QStringLiteral("m-land"));
        QVERIFY(land);
        QCOMPARE(land->cells, QList<QRectF>{QRectF(0, 0, 430, 322.5)}); // 4:3 while missing
        const Item *video = row(QStringLiteral("m-video"));
        QVERIFY(video);
        QCOMPARE(video->cells, QList<QRectF>{QRectF(0, 0, 430, 430 * 9 / 16.0)}); // 16:9 without poster
        QCOMPARE(hitsOf(*video, 2).size(), 1);

        // The rows showing the landscape among their (first ten) media.
        int showing = 0;
        for (const Message &m : std::as_const(view->shown)) {
            int media = 0;
            bool has = false;
            for (const Attachment &a : m.attachments) {
                if (a.kind == QLatin1String("image") || MessageView::isVideo(a))
                    has = has || (++media <= 10 && a.url == kLand);
            }
            showing += has ? 1 : 0;
        }
        QVERIFY(showing >= 4);
        // Other pictures, stickers, gifts and transcripts arrive meanwhile;
        // the rows that wait for them are laid out again when they come.
        QTRY_VERIFY(!Resolver::get()->sticker(QStringLiteral("st-cat")).isEmpty());
        QTRY_VERIFY(!Resolver::get()->sticker(QStringLiteral("st-dog")).isEmpty());
        QTRY_VERIFY(!Resolver::get()->gift(QStringLiteral("gift-box")).isEmpty());
        QTRY_VERIFY(Speech::get()->transcripts.contains(kVoiceKnown));
        for (const QString &url : {kPortrait, kSquare, kPano, kTall})
            QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(url).isNull(), 10000);
        settleBuilds();
        QCOMPARE(row(QStringLiteral("m-land"))->cells, QList<QRectF>{QRectF(0, 0, 430, 322.5)});
        const int layouts = view->layouts;
        bound.service.release(kLand);
        QTRY_VERIFY(!Images::get()->image(kLand).isNull());
        settleBuilds();
        QCOMPARE(view->layouts - layouts, showing);
        land = row(QStringLiteral("m-land"));
        QCOMPARE(land->cells.first().size(), QSizeF(430, 430 / 1.5));
        QVERIFY(land->mediaOnly && land->bare && land->mediaTop);
        QCOMPARE(land->bubble.height(), 430 / 1.5); // the media end the bubble
        compareWithFresh("one picture");

        bound.service.release();
        bound.service.clearFaults();
        loadPictures();
        settleBuilds();
        compareWithFresh("every picture");
        const int after = view->layouts;
        emit Images::get()->ready(kLand); // nobody waits for it any more
        settleBuilds();
        QCOMPARE(view->layouts, after);
    }

    void posterArrives()
    {
        QVERIFY(bound.open(kMedia));
        const double before = row(QStringLiteral("m-video"))->height;
        const int layouts = view->layouts;
        givePoster(kClip, QSize(640, 480), 10000);
        settleBuilds();
        QCOMPARE(view->layouts - layouts, 1);
        const Item *video = row(QStringLiteral("m-video"));
        QCOMPARE(video->cells.first().size(), QSizeF(430, 322.5));
        QCOMPARE(video->height, before + 322.5 - 430 * 9 / 16.0);
        compareWithFresh("poster");

        // The round video's poster (asked for by its painting) and length.
        Posters::get()->poster(kRound);
        givePoster(kRound, QSize(480, 360), 8000);
        QCOMPARE(Posters::get()->durations.value(Posters::full(kRound)), qint64(8000));
    }

    // ---------------------------------------------------------------- single media

    void singleMedium_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QSizeF>("size");
        const QString mp4 = QStringLiteral("![file:a.mp4](ftp://example.org/a.mp4)"); // never gets a poster
        QTest::newRow("landscape") << images({kLand}) << 560.0 << QSizeF(430, 430 / 1.5);
        // (The bubble's width is a whole pixel, and the medium widens to it.)
        QTest::newRow("portrait: 460 high") << images({kPortrait}) << 560.0 << QSizeF(307, 460);
        QTest::newRow("very tall: at least 140 wide") << images({kTall}) << 560.0 << QSizeF(140, 460);
        QTest::newRow("panorama: 430 wide") << images({kPano}) << 560.0 << QSizeF(430, 107.5);
        QTest::newRow("panorama, narrow: at least 90 high") << images({kPano}) << 300.0 << QSizeF(300, 90);
        QTest::newRow("landscape, narrow") << images({kLand}) << 300.0 << QSizeF(300, 200);
        QTest::newRow("portrait, narrow") << images({kPortrait}) << 300.0 << QSizeF(300, 450);
        QTest::newRow("portrait, narrow, too high") << images({kPortrait}) << 330.0 << QSizeF(307, 460);
        QTest::newRow("very narrow: at least 140 wide") << images({kLand}) << 100.0 << QSizeF(140, 90);
        QTest::newRow("not loaded: 4:3") << images({QStringLiteral("/demo/mv-none.png")}) << 560.0
                                         << QSizeF(430, 322.5);
        QTest::newRow("video without poster: 16:9") << mp4 << 560.0 << QSizeF(430, 430 * 9 / 16.0);
    }
    void singleMedium()
    {
        QFETCH(QString, content);
        QFETCH(double, limit);
        QFETCH(QSizeF, size);
        QVERIFY(bound.open(kMedia));
        loadPictures();
        const Item r = lay(message(QStringLiteral("x"), content), widthForLimit(limit));
        QCOMPARE(r.cells.size(), 1);
        QCOMPARE(r.cells.first().topLeft(), QPointF(0, 0));
        QCOMPARE(r.cells.first().size(), size);
        QVERIFY(r.mediaTop && r.mediaOnly && r.bare);
        const QList<Hit> cells = r.hits;
        QCOMPARE(cells.size(), 1);
        QCOMPARE(cells.first().rect, r.cells.first().translated(r.bubble.x(), 0));
        QCOMPARE(cells.first().kind, content.startsWith(QLatin1String("![file")) ? 2 : 1);
    }

    // Media under a name line start below it; eleven make ten cells and
    // one more; a file, a voice message and text keep their bubble.
    void albums()
    {
        QVERIFY(bound.open(kMedia));
        loadPictures();
        QStringList eleven;
        for (int i = 0; i < 11; ++i)
            eleven << kSquare;
        const Item r = lay(message(QStringLiteral("x"), images(eleven)), 800);
        QCOMPARE(r.cells.size(), 10);
        QCOMPARE(r.moreMedia, 1);
        QCOMPARE(hitsOf(r, 1).size(), 10);
        QCOMPARE(rowPattern(r.cells), QStringLiteral("2+3+3+2"));
        QVERIFY(r.mediaOnly && r.bare);

        Item named;
        named.message = 0;
        named.showName = true;
        view->layoutItem(named, message(QStringLiteral("y"), images({kSquare, kSquare})), 800);
        QCOMPARE(named.cells.first().top(), 28.0);
        QVERIFY(!named.mediaTop && !named.mediaOnly && !named.bare);

        // A portrait first among three: the tall cell on the left.
        const Item *three = row(QStringLiteral("m-album-3"));
        QCOMPARE(three->cells.at(0).left(), 0.0);
        QCOMPARE(three->cells.at(0).height(), three->cells.at(1).height() + 2 + three->cells.at(2).height());

        const Item *twelve = row(QStringLiteral("m-album-12"));
        QCOMPARE(twelve->moreMedia, 2);
        QVERIFY(twelve->mediaOnly);

        // Blocks under the media keep the bubble.
        const Item file = lay(message(QStringLiteral("z"), images({kLand}) + QStringLiteral("![file:a.txt](/f/a.txt)")), 800);
        QVERIFY(!file.mediaOnly && !file.bare);
        QVERIFY(file.bubble.bottom() >= hitsOf(file, 3).first().rect.bottom() + 8);
    }

    // A medium narrower than its bubble widens to it, and everything below
    // it moves down by the same amount.
    void widening()
    {
        QVERIFY(bound.open(kMedia));
        loadPictures();
        const QString rest = QStringLiteral("![file:a.txt](/f/a.txt)![voice](/v/1.m4a)");
        const QString longText = QStringLiteral("\nподпись, которая длиннее снимка и растягивает пузырь до предела: "
                                                "в две строки, чтобы самая длинная была почти во всю ширину");
        for (const QStringList &media : {QStringList{kLand}, QStringList{kSquare, kLand}}) {
            const Item narrow = lay(message(QStringLiteral("a"), images(media) + rest + QStringLiteral("\nок")), 800);
            const Item wide = lay(message(QStringLiteral("b"), images(media) + rest + longText), 800);
            QCOMPARE(narrow.bubble.width(), 430.0);
            const double bw = wide.bubble.width();
            QVERIFY(bw > 480);
            const double s = bw / 430;
            double right = 0;
            double bottom = 0;
            double oldBottom = 0;
            for (const QRectF &c : wide.cells) {
                right = std::max(right, c.right());
                bottom = std::max(bottom, c.bottom());
            }
            for (const QRectF &c : narrow.cells)
                oldBottom = std::max(oldBottom, c.bottom());
            QCOMPARE(right, bw);
            const double d = bottom - oldBottom;
            QVERIFY(d > 20);
            for (qsizetype i = 0; i < wide.cells.size(); ++i)
                QCOMPARE(wide.cells.at(i).height(), narrow.cells.at(i).height() * s);
            // Every region after the media, and the text, moved by d.
            for (const int kind : {1, 3, 5, 6, 17}) {
                const QList<Hit> a = hitsOf(narrow, kind);
                const QList<Hit> b = hitsOf(wide, kind);
                QCOMPARE(a.size(), b.size());
                for (qsizetype i = 0; i < a.size(); ++i) {
                    if (kind == 1)
                        QCOMPARE(b.at(i).rect, wide.cells.at(i).translated(wide.bubble.x(), 0));
                    else
                        QCOMPARE(b.at(i).rect.top(), a.at(i).rect.top() + d);
                }
            }
            QCOMPARE(wide.textPos.y(), narrow.textPos.y() + d);
        }
    }

    // ---------------------------------------------------------------- other blocks

    void attachmentRules()
    {
        QVERIFY(bound.open(kMedia));
        Resolver *resolver = Resolver::get();

        // A sticker and a gift: only the first.
        const Item *both = row(QStringLiteral("m-sticker-gift"));
        QCOMPARE(both->stickerRect.size(), QSizeF(180, 180));
        QVERIFY(both->giftName.isEmpty());
        QVERIFY(both->bare);

        // A gift without a name is "Подарок", also while its picture is unknown.
        const Item gift = lay(message(QStringLiteral("g"), QStringLiteral("![gift](gift-unknown)")), 800);
        QVERIFY(resolver->gift(QStringLiteral("gift-unknown")).isEmpty());
        QCOMPARE(gift.giftName, QStringLiteral("Подарок"));
        QCOMPARE(gift.stickerRect, QRectF(12, 8, 160, 160));
        QVERIFY(!gift.bare); // the caption needs its bubble
        QTRY_VERIFY(!resolver->gift(QStringLiteral("gift-box")).isEmpty());
        settleBuilds();
        QCOMPARE(row(QStringLiteral("m-gift"))->giftName, QStringLiteral("Подарок"));
        QCOMPARE(row(QStringLiteral("m-gift"))->stickerUrl, resolver->gift(QStringLiteral("gift-box")));
        QTRY_VERIFY(!resolver->gift(QStringLiteral("gift-rose")).isEmpty());
        const Item rose = lay(message(QStringLiteral("r"), QStringLiteral("![gift](gift-rose)")), 800);
        QCOMPARE(rose.giftName, QStringLiteral("Подарок · Роза"));

        // The round video: its square and its region.
        const Item *round = row(QStringLiteral("m-round"));
        QCOMPARE(round->stickerRect.size(), QSizeF(220, 220));
        QCOMPARE(round->circleUrl, kRound);
        QCOMPARE(hitsOf(*round, 7).size(), 1);
        QVERIFY(round->bare);

        // Files: "Файл" without a name; a video file joins the media.
        const QFont font = Theme::get()->font(Theme::get()->textPx, 400);
        const Item *noName = row(QStringLiteral("m-file-noname"));
        QCOMPARE(hitsOf(*noName, 3).size(), 1);
        QVERIFY(hitsOf(*noName, 3).first().attachment.name.isEmpty());
        QCOMPARE(hitsOf(*noName, 3).first().rect.width(), 200.0); // "Файл" + 56 is below 200
        const Item *longName = row(QStringLiteral("m-file-long"));
        QCOMPARE(hitsOf(*longName, 3).first().rect.width(), 536.0); // at most T
        const Item *video = row(QStringLiteral("m-video"));
        QVERIFY(hitsOf(*video, 3).isEmpty());
        QCOMPARE(hitsOf(*video, 2).size(), 1);
        QVERIFY(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Файл")) + 56 < 200);

        // Kinds the view does not know: the label of the content before the text.
        QCOMPARE(row(QStringLiteral("m-unknown"))->text, QStringLiteral("📷 Фото\nВстречаемся здесь"));
        QCOMPARE(row(QStringLiteral("m-unknown"))->cells.size(), 1);
        QCOMPARE(row(QStringLiteral("m-unknown-alone"))->text, QStringLiteral("Я уже на месте"));
        QCOMPARE(MessageView::otherAttachments(message(QStringLiteral("s"), QStringLiteral("![Image](/a.png)"))),
            QString()); // kinds are compared case-sensitively; no known token, no label
        QCOMPARE(lay(message(QStringLiteral("o"), QStringLiteral("![location](x)![voice](/v.m4a)")), 800).text,
            QStringLiteral("🎤 Голосовое"));
    }

    void voiceRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<bool>("button");
        QTest::newRow("VIP") << kMedia << true << true;
        QTest::newRow("no VIP") << kMedia << false << false;
        QTest::newRow("VIP in a comment thread") << kThread << true << false;
    }
    void voiceRows()
    {
        QFETCH(QString, key);
        QFETCH(bool, vip);
        QFETCH(bool, button);
        store->profile.isVip = vip;
        QVERIFY(bound.open(key));
        bound.service.clearLog();
        const Item r = lay(message(QStringLiteral("v"), QStringLiteral("![voice](/v/x.m4a)![voice](/v/y.m4a)")), 800);
        const QList<Hit> play = hitsOf(r, 5);
        const QList<Hit> seek = hitsOf(r, 6);
        QCOMPARE(play.size(), 2);
        QCOMPARE(seek.size(), 2);
        QCOMPARE(hitsOf(r, 17).size(), button ? 2 : 0);
        const double x = r.bubble.x();
        QCOMPARE(play.first().rect, QRectF(x + 12, 8, 40, 40));
        QCOMPARE(seek.first().rect, QRectF(x + 62, 16, 260 - 50 - (button ? 38 : 0), 24));
        QCOMPARE(play.at(1).rect.top(), 54.0);
        if (button)
            QCOMPARE(hitsOf(r, 17).first().rect, QRectF(x + 240, 14, 32, 28));
        // Known transcripts are asked for only where the button is.
        QTRY_COMPARE(bound.service.requests("POST", QStringLiteral("/api/chats/*/transcripts")).isEmpty(), !button);
        store->profile.isVip = true;
    }

    void transcripts()
    {
        QVERIFY(bound.open(kMedia));
        Speech *speech = Speech::get();
        // The known transcript arrives by the batched lookup.
        QTRY_VERIFY(speech->transcripts.contains(kVoiceKnown));
        settleBuilds();
        const Item *known = row(QStringLiteral("m-voice-known"));
        QVERIFY(known->transcript.startsWith(QStringLiteral("Привет!")));
        const QRectF t = known->transcriptRect;
        QCOMPARE(t.left(), known->bubble.x() + 12);
        QCOMPARE(t.top(), 8 + 46 - 2.0);
        QCOMPARE(t.width(), 260.0);
        QVERIFY(t.height() > 17 * 1.5); // wraps to two lines
        QCOMPARE(known->bubble.height(), t.bottom() + 2 + 6 + 18 + 8);
        compareWithFresh("transcript");

        // Folded away by the user: no transcript.
        speech->tap(kMedia, QStringLiteral("m-voice-known"), QString(), kVoiceKnown);
        settleBuilds();
        QVERIFY(row(QStringLiteral("m-voice-known"))->transcript.isEmpty());
        speech->tap(kMedia, QStringLiteral("m-voice-known"), QString(), kVoiceKnown);
        settleBuilds();
        QVERIFY(!row(QStringLiteral("m-voice-known"))->transcript.isEmpty());

        // A transcription in flight shows "…", then its failure as the text.
        bound.service.hold("POST", QStringLiteral("/api/chats/*/messages/*/transcribe"));
        speech->tap(kMedia, QStringLiteral("m-voice-fails"), QString(), kVoiceFails);
        QTRY_COMPARE(bound.service.held(), 1);
        settleBuilds();
        const Item *fails = row(QStringLiteral("m-voice-fails"));
        auto button = [&] { return record(*row(QStringLiteral("m-voice-fails")))->strings(); };
        QVERIFY2(button().contains(QStringLiteral("…")), qPrintable(button().join(QLatin1Char('|'))));
        QVERIFY(!button().contains(QStringLiteral("Аа")));
        QVERIFY(fails->transcript.isEmpty());
        bound.service.release();
        bound.service.clearFaults();
        QTRY_VERIFY(speech->failures.contains(kVoiceFails));
        settleBuilds();
        fails = row(QStringLiteral("m-voice-fails"));
        QCOMPARE(fails->transcript, speech->failures.value(kVoiceFails));
        QVERIFY(button().contains(QStringLiteral("Аа")));
        QVERIFY(button().contains(fails->transcript));
    }

    // ---------------------------------------------------------------- painting

    void waveform()
    {
        const QList<int> a = MessageView::waveHeights(kVoiceKnown, 40);
        QCOMPARE(a.size(), 40);
        QCOMPARE(MessageView::waveHeights(kVoiceKnown, 40), a);
        QVERIFY(MessageView::waveHeights(kVoiceFails, 40) != a);
        QCOMPARE(MessageView::waveHeights(kVoiceKnown, 10), a.mid(0, 10)); // a prefix: bars do not reshuffle
        for (const int h : a)
            QVERIFY(h >= 5 && h <= 19);
        QVERIFY(*std::max_element(a.cbegin(), a.cend()) > *std::min_element(a.cbegin(), a.cend()));

        // The bars the painter draws: one per 5 px of the seek region.
        store->profile.isVip = false;
        QVERIFY(bound.open(kMedia));
        const QColor muted = Theme::get()->muted;
        for (const auto &[T, bars] : {std::pair{74.0, 4}, std::pair{54.9, 0}, std::pair{260.0, 42}}) {
            const Item r = lay(message(QStringLiteral("w"), QStringLiteral("![voice](/v/w.m4a)")),
                widthForLimit(T + 24));
            QCOMPARE(hitsOf(r, 6).first().rect.width(), T - 50);
            QCOMPARE(record(r)->filled(muted).size(), bars);
        }
        store->profile.isVip = true;
    }

    void voicePlayback()
    {
        QVERIFY(bound.open(kMedia));
        const Theme *theme = Theme::get();
        Player *player = Player::get();
        player->toggle(kVoiceKnown);
        ScriptedPlayer *scripted = nullptr;
        QTRY_VERIFY((scripted = playerOn(kVoiceKnown)) != nullptr);
        scripted->load(10000);
        scripted->advance(5000);
        QVERIFY(player->playing(kVoiceKnown));

        const Item *known = row(QStringLiteral("m-voice-known"));
        const int n = int(hitsOf(*known, 6).first().rect.width() / 5);
        auto log = record(*known);
        QVERIFY(log->strings().contains(QStringLiteral("0:05 / 0:10")));
        const QList<PaintLog::Shape> played = log->filled(theme->accent);
        const QList<PaintLog::Shape> ahead = log->filled(theme->muted);
        // The play button is accent too; the bars are 3 px wide.
        QList<PaintLog::Shape> bars;
        for (const PaintLog::Shape &s : played) {
            if (s.bounds.width() < 4)
                bars << s;
        }
        QCOMPARE(bars.size() + ahead.size(), n);
        int half = 0;
        for (int i = 0; i < n; ++i)
            half += (i + 0.5) / n <= 0.5 ? 1 : 0;
        QVERIFY(half > 0 && half < n);
        QCOMPARE(bars.size(), half);
        for (const PaintLog::Shape &s : bars)
            QVERIFY(s.bounds.right() < ahead.first().bounds.left());
        // Pause bars instead of the triangle: two white rectangles in the button.
        const QRectF button = hitsOf(*known, 5).first().rect;
        int pauseBars = 0;
        for (const PaintLog::Shape &s : log->filled(Qt::white))
            pauseBars += button.contains(s.bounds) && s.bounds.width() == 4 ? 1 : 0;
        QCOMPARE(pauseBars, 2);

        // Another voice message meanwhile: its label and no played bars.
        auto other = record(*row(QStringLiteral("m-voice-fails")));
        QVERIFY(other->strings().contains(QStringLiteral("Голосовое")));
        player->stop();
    }

    void roundVideo()
    {
        QVERIFY(bound.open(kMedia));
        Posters::get()->poster(kRound);
        QTRY_VERIFY(Posters::get()->durations.contains(Posters::full(kRound)));
        const Item *round = row(QStringLiteral("m-round"));
        const QRectF s = round->stickerRect.translated(round->bubble.x(), 0);
        const QColor plate(0, 0, 0, 110);

        // Idle: the play plate and its length from the poster maker.
        auto idle = record(*round);
        QCOMPARE(idle->filled(plate).size(), 2); // the plate, and the time's plate over the bare row
        QVERIFY(idle->strings().contains(QStringLiteral("0:08")));
        // (Besides the picture in the circle, the tick is an icon.)
        auto inCircle = [&](const PaintLog &log) {
            QList<PaintLog::Picture> out;
            for (const PaintLog::Picture &p : log.pictures) {
                if (p.target == s)
                    out << p;
            }
            return out;
        };
        QCOMPARE(inCircle(*idle).size(), 1);
        QCOMPARE(inCircle(*idle).first().source, QRectF(60, 0, 360, 360)); // the centre square of 480 x 360

        // Playing a quarter in: no plate, 6 s left, the ring a quarter round
        // clockwise from the top.
        Player *player = Player::get();
        player->toggle(kRound);
        ScriptedPlayer *scripted = nullptr;
        QTRY_VERIFY((scripted = playerOn(kRound)) != nullptr);
        scripted->load(8000);
        scripted->advance(2000);
        QImage frame(200, 300, QImage::Format_RGB32);
        frame.fill(Qt::green);
        scripted->show(frame, 2000);
        auto playing = record(*round);
        QCOMPARE(playing->filled(plate).size(), 1);
        QVERIFY(playing->strings().contains(QStringLiteral("0:06")));
        QCOMPARE(inCircle(*playing).first().source, QRectF(0, 50, 200, 200)); // the player's frame
        const QColor accent = Theme::get()->accent;
        QList<PaintLog::Shape> ring;
        for (const PaintLog::Shape &shape : playing->shapes) {
            if (shape.pen.isValid() && near(shape.pen, accent, 2) && !shape.brush.isValid())
                ring << shape;
        }
        QCOMPARE(ring.size(), 1);
        const QPointF c = s.center();
        const QPointF start = ring.first().path.pointAtPercent(0);
        const QPointF end = ring.first().path.pointAtPercent(1);
        QVERIFY(std::abs(start.x() - c.x()) < 1 && start.y() < c.y() - 100); // from the top
        QVERIFY(std::abs(end.y() - c.y()) < 1 && end.x() > c.x() + 100);     // to the right: clockwise
        player->stop();
    }

    void cellsAndFiles()
    {
        QVERIFY(bound.open(kMedia));
        loadPictures();

        // Twelve in ten cells: "+2" over the tenth, centred in it.
        const Item *twelve = row(QStringLiteral("m-album-12"));
        auto log = record(*twelve);
        QCOMPARE(log->pictures.size(), 10);
        const QRectF tenth = twelve->cells.last().translated(twelve->bubble.x(), 0);
        bool more = false;
        for (const PaintLog::Text &t : log->texts)
            more = more || (t.text == QStringLiteral("+2") && tenth.contains(t.at));
        QVERIFY(more);
        QCOMPARE(log->filled(QColor(0, 0, 0, 120)).first().bounds, tenth);
        // Cells take the crop of their own aspect.
        for (const PaintLog::Picture &p : std::as_const(log->pictures))
            QVERIFY(std::abs(p.source.width() / p.source.height() / (p.target.width() / p.target.height()) - 1) < 0.025);

        // A portrait widened to a long caption: the whole photo over a soft copy.
        const Item *portrait = row(QStringLiteral("m-portrait-text"));
        QCOMPARE(portrait->cells.first().width(), portrait->bubble.width());
        auto backdrop = record(*portrait);
        QCOMPARE(backdrop->pictures.size(), 2);
        QCOMPARE(backdrop->pictures.at(0).size, QSize(24, 36));
        QCOMPARE(backdrop->pictures.at(0).target, portrait->cells.first().translated(portrait->bubble.x(), 0));
        QCOMPARE(backdrop->pictures.at(1).target.height(), portrait->cells.first().height());
        QCOMPARE(backdrop->pictures.at(1).target.center(), backdrop->pictures.at(0).target.center());

        // Files: "Файл", a long name cut in the middle, "Скачать".
        const QStringList noName = record(*row(QStringLiteral("m-file-noname")))->strings();
        QVERIFY(noName.contains(QStringLiteral("Файл")) && noName.contains(QStringLiteral("Скачать")));
        QString cut;
        for (const QString &s : record(*row(QStringLiteral("m-file-long")))->lines()) {
            if (s.contains(QChar(0x2026)))
                cut = s;
        }
        QVERIFY2(cut.contains(QStringLiteral("Отчёт")) && cut.endsWith(QStringLiteral(".pdf")), qPrintable(cut));

        // A gift's caption under its missing picture's placeholder.
        const Item gift = lay(message(QStringLiteral("g"), QStringLiteral("![gift](gift-none)")), 800);
        auto g = record(gift);
        QVERIFY(g->strings().contains(QStringLiteral("Подарок")));
        QCOMPARE(g->filled(QColor(0, 0, 0, 25)).first().bounds, gift.stickerRect.translated(gift.bubble.x(), 0));

        // The video cell: the play mark and its length.
        auto video = record(*row(QStringLiteral("m-video")));
        QVERIFY(video->strings().contains(QStringLiteral("0:10")));
    }

    // Pixels: album cells get the bubble's round outer corners and square
    // inner edges with 2 px gaps; a media-only album shows its time on a
    // dark plate over the pictures.
    void cellPixels()
    {
        QVERIFY(bound.open(kMedia));
        loadPictures();
        const Item *album = row(QStringLiteral("m-album-12"));
        QVERIFY(album->mediaOnly);
        const QImage image = alone(*album);
        const QRectF b = album->bubble;
        const QRectF first = album->cells.first().translated(b.x(), 0);
        // Outside the rounded corner nothing; a little inside it, picture.
        QCOMPARE(image.pixelColor(int(b.left()), 0).alpha(), 0);
        QCOMPARE(image.pixelColor(int(b.left()) + 8, 8).alpha(), 255);
        // The inner corner of the first cell is square, the gap empty.
        QCOMPARE(image.pixelColor(int(first.right()) - 1, int(first.bottom()) - 1).alpha(), 255);
        QCOMPARE(image.pixelColor(int(first.right()) + 1, int(first.top()) + 20).alpha(), 0);
        QCOMPARE(image.pixelColor(int(first.left()) + 20, int(first.bottom()) + 1).alpha(), 0);
        // The time on its plate near the bottom right corner.
        auto log = record(*album);
        QCOMPARE(log->filled(QColor(0, 0, 0, 110)).size(), 1);
        const QRectF plate = log->filled(QColor(0, 0, 0, 110)).first().bounds;
        QVERIFY(b.contains(plate));
        QVERIFY(plate.bottom() > b.bottom() - 20);
    }

    // A photo is scaled to its cell away from the paint: the paint that
    // first shows it draws the photo's own pixels (the painter scales them)
    // and asks for the copy, which the paints after it draw as kept.
    void picturesAreScaledAwayFromThePaint()
    {
        QVERIFY(bound.open(kMedia));
        // Nothing painted in between but the rows recorded here.
        view->hide();
        const auto shown = qScopeGuard([this] { view->show(); });
        Images::get()->clearAll(); // a new picture: no copy of it kept
        loadPictures();
        const Item *land = row(QStringLiteral("m-land"));
        QCOMPARE(land->cells.size(), 1);
        // The cell in device pixels, smaller than the 480 x 320 photo.
        const QSizeF side = land->cells.first().size();
        const QSize cell(int(std::lround(side.width())), int(std::lround(side.height())));
        QVERIFY(cell.height() < 320);
        const QSize first = record(*land)->pictures.value(0).size;
        QCOMPARE(first.height(), 320); // the photo's own pixels
        QTRY_COMPARE(record(*land)->pictures.value(0).size, cell);
        // Kept: it stays, painted after painted.
        QCOMPARE(record(*land)->pictures.value(0).size, cell);
    }

    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        view->resize(800, 900);
        QVERIFY(bound.open(kMedia));
        loadPictures();
        Player::get()->toggle(kVoiceKnown);
        ScriptedPlayer *scripted = nullptr;
        QTRY_VERIFY((scripted = playerOn(kVoiceKnown)) != nullptr);
        scripted->load(12000);
        scripted->advance(4000);
        settleBuilds();
        for (const QString &id : {QStringLiteral("m-sticker"), QStringLiteral("m-sticker-gift"), QStringLiteral("m-gift")}) {
            QVERIFY2(!row(id)->stickerUrl.isEmpty(), qPrintable(id));
            QTRY_VERIFY(!Images::get()->image(row(id)->stickerUrl).isNull());
        }
        QScrollBar *bar = view->verticalScrollBar();
        for (int page = 0; bar->value() > 0 || page == 0; ++page) {
            if (page > 0)
                bar->setValue(std::max(0, bar->value() - view->viewport()->height() + 60));
            QVERIFY(!shot(view, QStringLiteral("media-%1-%2").arg(mode).arg(page)).isEmpty());
            if (bar->value() == 0)
                break;
        }
        Player::get()->stop();
        Theme::get()->setMode(QStringLiteral("light"));
    }
};

TARV_GUI_TEST_MAIN(TestMessageMedia)
#include "test_messagemedia.moc"
