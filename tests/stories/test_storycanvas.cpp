// Editing a story frame's items on the composer's canvas, driven by real
// mouse, wheel and key events: hit testing (topmost first, line count,
// stickers square until their picture is in), dragging within the card,
// resizing and turning with the wheel, Delete and Ctrl+Z, strokes, the
// palette colour, the text editor with its keys and its ways of closing, and
// screenshots of the open editor in both themes.

#include <QtTest>

#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <cmath>
#include <memory>

#include "look/Theme.h"
#include "media/Images.h"
#include "service/TestService.h"
#include "stories/ComposerHost.h"
#include "stories/StoryComposer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using story::Item;

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kWide = QStringLiteral("/media/wide.png");   // 200 × 100
const QString kSlow = QStringLiteral("/media/slow.png");   // held by the service
const QString kSquare = QStringLiteral("/media/star.png"); // for the screenshots

const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kYellow(0xFF, 0xCC, 0x00);
const QColor kBlue(0x0A, 0x84, 0xFF);

Item text(const QString &words, double x = 0.5, double y = 0.5, double s = 0.06)
{
    Item it;
    it.kind = Item::Text;
    it.text = words;
    it.x = x;
    it.y = y;
    it.s = s;
    return it;
}

Item sticker(const QString &url, double x = 0.5, double y = 0.5, double s = 0.2)
{
    Item it;
    it.kind = Item::Sticker;
    it.url = url;
    it.x = x;
    it.y = y;
    it.s = s;
    return it;
}

Item stroke(const QColor &c = kRed)
{
    Item it;
    it.kind = Item::Draw;
    it.color = c;
    it.pts = {QPointF(0.2, 0.2), QPointF(0.3, 0.3)};
    return it;
}

// The kinds and texts of a frame's items, to compare whole lists at once.
QStringList describe(const QList<Item> &items)
{
    QStringList out;
    for (const Item &it : items) {
        switch (it.kind) {
        case Item::Text: out << QStringLiteral("text:") + it.text; break;
        case Item::Sticker: out << QStringLiteral("sticker:") + it.url; break;
        case Item::Draw: out << QStringLiteral("stroke:%1").arg(it.pts.size()); break;
        }
    }
    return out;
}

// Types into the widget; "\n" is a press of Return.
void type(QWidget *w, const QString &s)
{
    const QStringList parts = s.split(QLatin1Char('\n'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            QTest::keyClick(w, Qt::Key_Return);
        // Cyrillic goes as key events carrying their text, as a keyboard
        // layout delivers it; keyClicks takes Latin-1 only.
        for (const QChar ch : parts.at(i))
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void wheel(QWidget *w, const QPointF &at, int steps, Qt::KeyboardModifiers mods)
{
    const int one = steps < 0 ? -120 : 120;
    for (int i = 0; i < std::abs(steps); ++i) {
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, one), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

class TestStoryCanvas : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir dir;
    ComposerHost host;
    std::unique_ptr<QWidget> &window = host.window;
    QPointer<StoryComposer> &composer = host.composer;
    QString photo;

    // A composer with one photo frame holding these items; its limits
    // answer is in, so nothing changes under the test.
    StoryComposer *open(const QList<Item> &items = {}, int frames = 1)
    {
        composer = StoryComposer::openWith(window.get(), QStringList(frames, photo));
        ServiceLogin::settle();
        if (!host.decoded())
            return nullptr;
        if (composer && composer->frame())
            composer->frame()->items = items;
        return composer;
    }

    // A point of the card, from fractions of its width and height.
    QPoint at(double x, double y) const
    {
        const QRectF c = composer->card();
        return QPointF(c.x() + x * c.width(), c.y() + y * c.height()).toPoint();
    }

    QPoint atItem(int i) const
    {
        const Item &it = composer->frame()->items.at(i);
        return at(it.x, it.y);
    }

    QPushButton *swatch(int i) const
    {
        return composer->palette->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly).at(i);
    }

    void press(const QPoint &p) { QTest::mouseClick(composer, Qt::LeftButton, Qt::NoModifier, p); }

    // What a window system sends: press, release, double click, release.
    void doubleClick(const QPoint &p)
    {
        press(p);
        QTest::mouseDClick(composer, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(composer, Qt::LeftButton, Qt::NoModifier, p);
    }

    void loadPicture(const QString &url)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Images::get()->image(url).isNull(), 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        service.seed({{"users", QJsonArray{QJsonObject{{"id", kMe}, {"displayName", "Я"}}}}});
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        photo = dir.filePath(QStringLiteral("photo.png"));
        QImage bg(360, 640, QImage::Format_RGB32);
        bg.fill(QColor(70, 110, 150));
        QVERIFY(bg.save(photo));
        service.putFile(kWide, encoded(picture(200, 100, QColor(220, 40, 160))), "image/png");
        QImage star(120, 120, QImage::Format_ARGB32);
        star.fill(Qt::transparent);
        {
            QPainter p(&star);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(255, 196, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(6, 6, 108, 108));
            p.setBrush(QColor(40, 40, 40));
            p.drawEllipse(QRectF(36, 40, 14, 18));
            p.drawEllipse(QRectF(70, 40, 14, 18));
        }
        service.putFile(kSquare, encoded(star), "image/png");
        loadPicture(kWide);
        loadPicture(kSquare);
    }

    void init()
    {
        Theme::get()->setMode(QStringLiteral("dark"));
        QVERIFY(host.show({1200, 800}));
    }

    void cleanup()
    {
        QVERIFY(host.end());
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        service.clearLog();
    }

    // Which item a press picks: the last one whose box holds the point.
    // Offsets from the first item's centre are fractions of the card's
    // width (dx) and height (dy); the card is 9:16, so 0.1 of its width is
    // 0.05625 of its height.
    void hitTesting_data()
    {
        QTest::addColumn<QList<Item>>("items");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<int>("hit");
        QTest::newRow("a sticker above a text") << QList<Item>{text("снизу"), sticker(kWide)} << 0.0 << 0.0 << 1;
        QTest::newRow("a text above a sticker") << QList<Item>{sticker(kWide), text("сверху")} << 0.0 << 0.0 << 1;
        QTest::newRow("only the text reaches there")
            << QList<Item>{text("снизу"), sticker(kWide)} << 0.3 << 0.0 << 0;
        // Height 3 × 0.06 × 1.4 = 0.252 of the card: ±0.126 around the centre.
        QTest::newRow("two line breaks: third line") << QList<Item>{text("раз\nдва\nтри")} << 0.0 << 0.12 << 0;
        QTest::newRow("two line breaks: below") << QList<Item>{text("раз\nдва\nтри")} << 0.0 << 0.13 << -1;
        QTest::newRow("one line: not that far") << QList<Item>{text("раз два три")} << 0.0 << 0.12 << -1;
        QTest::newRow("one line: within") << QList<Item>{text("раз два три")} << 0.0 << 0.04 << 0;
        QTest::newRow("text box is 0.8 wide") << QList<Item>{text("а")} << 0.39 << 0.0 << 0;
        QTest::newRow("and no wider") << QList<Item>{text("а")} << 0.41 << 0.0 << -1;
        QTest::newRow("rotation is ignored") << QList<Item>{[] {
            Item t = text("повёрнут");
            t.r = 1.5708;
            return t;
        }()} << 0.35 << 0.0 << 0;
        // 0.2 wide; the 2:1 picture makes it 0.1 of the width high (±0.028 of the height).
        QTest::newRow("loaded sticker: as tall as its picture") << QList<Item>{sticker(kWide)} << 0.0 << 0.045 << -1;
        QTest::newRow("loaded sticker: inside") << QList<Item>{sticker(kWide)} << 0.09 << 0.025 << 0;
        QTest::newRow("sticker still loading: a square") << QList<Item>{sticker(kSlow)} << 0.0 << 0.045 << 0;
        QTest::newRow("loading square ends at its width") << QList<Item>{sticker(kSlow)} << 0.0 << 0.07 << -1;
        QTest::newRow("strokes are never hit") << QList<Item>{text("а", 0.1, 0.1), stroke()} << 0.0 << 0.0 << 0;
        QTest::newRow("a lone stroke") << QList<Item>{stroke()} << -0.25 << -0.3 << -1;
    }

    void hitTesting()
    {
        QFETCH(QList<Item>, items);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(int, hit);
        service.hold("GET", kSlow);
        StoryComposer *c = open(items);
        QVERIFY(Images::get()->image(kSlow).isNull());
        const Item &first = items.first();
        const QPoint p = at(first.x + dx, first.y + dy);
        QCOMPARE(c->hitItem(p), hit);
        // A press picks the same item; the loading picture did not arrive meanwhile.
        press(p);
        QCOMPARE(c->selected, hit);
        QVERIFY(Images::get()->image(kSlow).isNull());
        QCOMPARE(c->frame()->items, items);
    }

    void hitWithoutFrame()
    {
        StoryComposer *c = open();
        click(c->thumbClose(0));
        QVERIFY(!c->frame());
        QCOMPARE(c->hitItem(c->card().center()), -1);
        c->addText();
        QVERIFY(!c->editingText());
        QVERIFY(!c->editor);
    }

    // Dragging moves the centre by the pointer's travel, never past the card.
    void drag_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("travel"); // fractions of the card
        QTest::addColumn<QPointF>("end");
        QTest::newRow("inside") << QPointF(0.5, 0.5) << QPointF(0.1, -0.2) << QPointF(0.6, 0.3);
        QTest::newRow("past right and bottom") << QPointF(0.5, 0.5) << QPointF(1.5, 0.65) << QPointF(1, 1);
        QTest::newRow("past left and top") << QPointF(0.4, 0.4) << QPointF(-0.9, -0.45) << QPointF(0, 0);
    }

    void drag()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, travel);
        QFETCH(QPointF, end);
        for (const Item &kind : {text("тащи", start.x(), start.y()), sticker(kWide, start.x(), start.y())}) {
            StoryComposer *c = open({kind});
            const QPoint from = at(start.x(), start.y());
            QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, from);
            QCOMPARE(c->selected, 0);
            QVERIFY(c->pressed);
            // Halfway, then the rest: each move counts from the press.
            QTest::mouseMove(c, at(start.x() + travel.x() / 2, start.y() + travel.y() / 2));
            QTest::mouseMove(c, at(start.x() + travel.x(), start.y() + travel.y()));
            QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, at(start.x() + travel.x(), start.y() + travel.y()));
            QVERIFY(!c->pressed);
            const Item &it = c->frame()->items.at(0);
            QVERIFY2(std::abs(it.x - end.x()) < 0.01 && std::abs(it.y - end.y()) < 0.01,
                qPrintable(QStringLiteral("%1, %2").arg(it.x).arg(it.y)));
            QVERIFY(it.x >= 0 && it.x <= 1 && it.y >= 0 && it.y <= 1);
            // Moves after the release do nothing.
            QTest::mouseMove(c, at(0.5, 0.5));
            QCOMPARE(c->frame()->items.at(0).x, it.x);
            c->close();
            QTRY_VERIFY(!composer);
        }
    }

    // The wheel resizes the selected item within its kind's range, and
    // with Shift turns it by 0.1 rad a step; without a selection nothing.
    void wheelSteps_data()
    {
        QTest::addColumn<Item>("item");
        QTest::addColumn<bool>("select");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("turn");
        QTest::newRow("text, ten up") << text("а") << true << 10 << false << 0.06 * std::pow(1.1, 10) << 0.0;
        QTest::newRow("text, thirteen up") << text("а") << true << 13 << false << 0.2 << 0.0;
        QTest::newRow("text, twenty down") << text("а") << true << -20 << false << 0.02 << 0.0;
        QTest::newRow("sticker, ten up") << sticker(kWide) << true << 10 << false << 0.2 * std::pow(1.1, 10) << 0.0;
        QTest::newRow("sticker, forty up") << sticker(kWide) << true << 40 << false << 1.5 << 0.0;
        QTest::newRow("sticker, thirty down") << sticker(kWide) << true << -30 << false << 0.05 << 0.0;
        QTest::newRow("text, Shift, three down") << text("а") << true << -3 << true << 0.06 << -0.3;
        QTest::newRow("sticker, Shift, two up") << sticker(kWide) << true << 2 << true << 0.2 << 0.2;
        QTest::newRow("no selection") << text("а") << false << 5 << false << 0.06 << 0.0;
    }

    void wheelSteps()
    {
        QFETCH(Item, item);
        QFETCH(bool, select);
        QFETCH(int, steps);
        QFETCH(bool, shift);
        QFETCH(double, size);
        QFETCH(double, turn);
        StoryComposer *c = open({item});
        press(select ? atItem(0) : at(0.5, 0.95));
        QCOMPARE(c->selected, select ? 0 : -1);
        // The pointer need not be over the item.
        wheel(c, at(0.1, 0.9), steps, shift ? Qt::ShiftModifier : Qt::NoModifier);
        const Item &it = c->frame()->items.at(0);
        QVERIFY2(std::abs(it.s - size) < 1e-9, qPrintable(QString::number(it.s, 'g', 12)));
        QVERIFY2(std::abs(it.r - turn) < 1e-9, qPrintable(QString::number(it.r, 'g', 12)));
        QCOMPARE(it.x, item.x);
    }

    // Delete and Backspace remove the selected item; without one they
    // change nothing.
    void deleteKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("select"); // -1: a press on an empty spot
        QTest::addColumn<QStringList>("left");
        const QStringList all{"stroke:2", "text:а", "sticker:" + kWide};
        QTest::newRow("Delete, a text") << int(Qt::Key_Delete) << 1 << QStringList{"stroke:2", "sticker:" + kWide};
        QTest::newRow("Backspace, a sticker") << int(Qt::Key_Backspace) << 2 << QStringList{"stroke:2", "text:а"};
        QTest::newRow("Delete, nothing selected") << int(Qt::Key_Delete) << -1 << all;
        QTest::newRow("Backspace, nothing selected") << int(Qt::Key_Backspace) << -1 << all;
    }

    void deleteKeys()
    {
        QFETCH(int, key);
        QFETCH(int, select);
        StoryComposer *c = open({stroke(), text("а", 0.5, 0.3), sticker(kWide, 0.5, 0.7)});
        press(select >= 0 ? atItem(select) : at(0.9, 0.95));
        QCOMPARE(c->selected, select);
        QTest::keyClick(c, Qt::Key(key));
        QTEST(describe(c->frame()->items), "left");
        QCOMPARE(c->selected, -1);
        QVERIFY(composer); // still open
    }

    // Ctrl+Z takes back the latest stroke only; texts and stickers stay.
    void undoStrokes_data()
    {
        QTest::addColumn<QList<Item>>("items");
        QTest::addColumn<QStringList>("left");
        Item older = stroke();
        older.pts.append(QPointF(0.4, 0.4));
        QTest::newRow("strokes, texts and stickers")
            << QList<Item>{older, text("а", 0.5, 0.3), stroke(), sticker(kWide, 0.5, 0.7)}
            << QStringList{"stroke:3", "text:а", "sticker:" + kWide};
        QTest::newRow("the stroke is last") << QList<Item>{text("а", 0.5, 0.3), older, stroke()}
                                           << QStringList{"text:а", "stroke:3"};
        QTest::newRow("no strokes") << QList<Item>{text("а", 0.5, 0.3), sticker(kWide, 0.5, 0.7)}
                                   << QStringList{"text:а", "sticker:" + kWide};
    }

    void undoStrokes()
    {
        QFETCH(QList<Item>, items);
        StoryComposer *c = open(items);
        press(at(0.5, 0.3));
        QCOMPARE(c->selected, int(items.indexOf(text("а", 0.5, 0.3))));
        QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
        QTEST(describe(c->frame()->items), "left");
        QCOMPARE(c->selected, -1);
    }

    // Drawing mode: a press starts a stroke in the chosen colour, every
    // move adds a point (clamped to the card), the release ends it; a press
    // on a text draws instead of selecting.
    void strokes()
    {
        StoryComposer *c = open({text("под росчерком", 0.5, 0.5)});
        press(atItem(0));
        QCOMPARE(c->selected, 0);
        c->drawButton->click();
        QVERIFY(c->drawing);
        QCOMPARE(c->selected, -1);

        QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, at(0.5, 0.5));
        QCOMPARE(c->selected, -1);
        for (int i = 1; i <= 60; ++i)
            QTest::mouseMove(c, at(0.5 + i * 0.01, 0.5 - i * 0.01));
        QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, at(1.1, -0.1));
        QTest::mouseMove(c, at(0.2, 0.2)); // after the release: not part of it

        QCOMPARE(c->frame()->items.size(), 2);
        const Item &s = c->frame()->items.at(1);
        QCOMPARE(s.kind, Item::Draw);
        QCOMPARE(s.color, kRed);
        QCOMPARE(s.w, 0.012);
        QCOMPARE(s.x, 0.5);
        QCOMPARE(s.y, 0.5);
        QCOMPARE(s.s, 0.25);
        QCOMPARE(s.r, 0.0);
        QCOMPARE(s.pts.size(), 61); // every position, none thinned
        QVERIFY(std::abs(s.pts.first().x() - 0.5) < 0.01 && std::abs(s.pts.first().y() - 0.5) < 0.01);
        for (const QPointF &p : s.pts)
            QVERIFY(p.x() >= 0 && p.x() <= 1 && p.y() >= 0 && p.y() <= 1);
        QCOMPARE(s.pts.last(), QPointF(1, 0));
        QCOMPARE(c->frame()->items.at(0).text, QStringLiteral("под росчерком")); // untouched

        // A new colour is for the next stroke only.
        swatch(2)->click();
        QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, at(0.2, 0.8));
        QTest::mouseRelease(c, Qt::LeftButton, Qt::NoModifier, at(0.2, 0.8));
        QCOMPARE(c->frame()->items.size(), 3);
        QCOMPARE(c->frame()->items.at(1).color, kRed);
        QCOMPARE(c->frame()->items.at(2).color, kYellow);
        QCOMPARE(c->frame()->items.at(2).pts.size(), 1);

        // Opening the editor switches drawing off.
        c->addText();
        QVERIFY(!c->drawButton->isChecked());
        QVERIFY(!c->drawing);
    }

    // A palette colour recolours the selected text at once, never a
    // sticker or a stroke.
    void paletteOnSelection()
    {
        Item red = stroke();
        StoryComposer *c = open({red, text("а", 0.5, 0.3), sticker(kWide, 0.5, 0.7)});
        press(atItem(1));
        swatch(4)->click();
        QCOMPARE(c->color, kBlue);
        QCOMPARE(c->frame()->items.at(1).color, kBlue);
        press(atItem(2));
        swatch(2)->click();
        QCOMPARE(c->frame()->items.at(1).color, kBlue);
        QCOMPARE(c->frame()->items.at(2).color, QColor(Qt::white));
        QCOMPARE(c->frame()->items.at(0).color, kRed);
    }

    // The colour of a new text: white while the starting red is chosen,
    // else the chosen colour; the editor shows it while typing.
    void newTextColour_data()
    {
        QTest::addColumn<QList<int>>("swatches");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("none chosen") << QList<int>{} << QColor(Qt::white);
        QTest::newRow("red chosen") << QList<int>{0} << QColor(Qt::white);
        QTest::newRow("yellow") << QList<int>{2} << kYellow;
        QTest::newRow("yellow, then red") << QList<int>{2, 0} << QColor(Qt::white);
        QTest::newRow("black") << QList<int>{7} << QColor(Qt::black);
    }

    void newTextColour()
    {
        QFETCH(QList<int>, swatches);
        QFETCH(QColor, colour);
        StoryComposer *c = open();
        for (int i : swatches)
            swatch(i)->click();
        c->addText();
        QVERIFY(c->editingText());
        QVERIFY(c->editor->styleSheet().contains(QStringLiteral("color: %1;").arg(colour.name())));
        type(c->editor, QStringLiteral("Привет"));
        QTest::keyClick(c->editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(c->frame()->items.size(), 1);
        QCOMPARE(c->frame()->items.at(0).color, colour);
    }

    // Opening the editor: its place over the card, the button, the focus
    // and the size it writes at.
    void editorOpens_data()
    {
        QTest::addColumn<double>("size"); // 0: a new text
        QTest::addColumn<QString>("shown");
        QTest::newRow("new text") << 0.0 << QString();
        QTest::newRow("an existing text") << 0.1 << QStringLiteral("было\nтак");
        QTest::newRow("a tiny text writes at 14 px") << 0.02 << QStringLiteral("мелко");
    }

    void editorOpens()
    {
        QFETCH(double, size);
        QFETCH(QString, shown);
        StoryComposer *c = open(size > 0 ? QList<Item>{text(shown, 0.5, 0.5, size)} : QList<Item>{});
        if (size > 0)
            doubleClick(atItem(0));
        else
            c->addText();
        QVERIFY(c->editingText());
        QCOMPARE(c->editIndex, size > 0 ? 0 : -1);
        QCOMPARE(c->editor->toPlainText(), shown);
        QCOMPARE(c->editor->textCursor().position(), shown.size());
        QCOMPARE(c->window()->focusWidget(), static_cast<QWidget *>(c->editor));
        auto placed = [c] {
            const QRectF card = c->card();
            return c->editor->geometry()
                == QRectF(card.x() + 20, card.y() + 0.28 * card.height(), card.width() - 40, 0.44 * card.height())
                       .toRect()
                && c->doneButton->geometry() == QRectF(card.right() - 104, card.y() + 14, 90, 34).toRect();
        };
        QVERIFY(placed());
        QVERIFY(c->doneButton->isVisibleTo(c));
        QCOMPARE(c->doneButton->text(), QStringLiteral("Готово"));
        const QRectF card = c->card();
        const int pixels = std::max(int(std::lround((size > 0 ? size : 0.06) * card.height())), 14);
        QVERIFY2(c->editor->styleSheet().contains(QStringLiteral("font-size: %1px;").arg(pixels)),
            qPrintable(c->editor->styleSheet()));
        QCOMPARE(c->editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(c->editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // The editor follows the window's size with the card.
        const QRect before = c->editor->geometry();
        window->resize(1000, 700);
        QVERIFY(c->editor->geometry() != before);
        QVERIFY(placed());
    }

    // The ways the editor closes and what each leaves on the frame.
    void editorCloses_data()
    {
        QTest::addColumn<bool>("existing"); // rewrite "Старый" instead of a new text
        QTest::addColumn<QString>("typed"); // "\n" is a plain Return
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("selected");
        const QStringList old{"sticker:" + kWide, "text:Старый"};
        QTest::newRow("Ctrl+Enter, trimmed") << false << QStringLiteral("  \n Привет, \nмир  \n\n ") << "ctrl-return"
                                             << QStringList{"sticker:" + kWide, "text:Старый", "text:Привет, \nмир"} << 2;
        QTest::newRow("Ctrl+keypad Enter") << false << QStringLiteral("Ура") << "ctrl-enter"
                                           << QStringList{"sticker:" + kWide, "text:Старый", "text:Ура"} << 2;
        QTest::newRow("Готово") << false << QStringLiteral("Ура") << "done"
                                << QStringList{"sticker:" + kWide, "text:Старый", "text:Ура"} << 2;
        QTest::newRow("a press on the sticker only commits")
            << false << QStringLiteral("Ура") << "press" << QStringList{"sticker:" + kWide, "text:Старый", "text:Ура"}
            << 2;
        QTest::newRow("a press on the side panel commits")
            << false << QStringLiteral("Ура") << "side" << QStringList{"sticker:" + kWide, "text:Старый", "text:Ура"}
            << 2;
        QTest::newRow("blank adds nothing") << false << QStringLiteral(" \n \n") << "ctrl-return" << old << -1;
        QTest::newRow("Escape drops a new text") << false << QStringLiteral("Ура") << "escape" << old << -1;
        QTest::newRow("rewritten") << true << QStringLiteral("Новый\n") << "ctrl-return"
                                   << QStringList{"sticker:" + kWide, "text:Новый"} << 1;
        QTest::newRow("emptied: removed") << true << QStringLiteral("  ") << "done" << QStringList{"sticker:" + kWide}
                                          << -1;
        QTest::newRow("Escape keeps the wording") << true << QStringLiteral("Новый") << "escape" << old << 1;
    }

    void editorCloses()
    {
        QFETCH(bool, existing);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        Item old = text(QStringLiteral("Старый"), 0.3, 0.2, 0.08);
        old.r = 0.4;
        StoryComposer *c = open({sticker(kWide, 0.5, 0.75), old});
        if (existing) {
            doubleClick(atItem(1));
            QCOMPARE(c->selected, 1);
            QCOMPARE(c->editIndex, 1);
            c->editor->selectAll();
        } else {
            c->addText();
        }
        QVERIFY(c->editingText());
        type(c->editor, typed);
        QVERIFY(c->editingText()); // a plain Return is a new line
        QCOMPARE(c->editor->toPlainText().count(QLatin1Char('\n')), typed.count(QLatin1Char('\n')));

        if (how == "ctrl-return")
            QTest::keyClick(c->editor, Qt::Key_Return, Qt::ControlModifier);
        else if (how == "ctrl-enter")
            QTest::keyClick(c->editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        else if (how == "done")
            QTest::mouseClick(c->doneButton, Qt::LeftButton);
        else if (how == "press")
            press(atItem(0));
        else if (how == "side")
            QTest::mouseClick(c->side, Qt::LeftButton, Qt::NoModifier, QPoint(c->side->width() - 6, c->side->height() - 4));
        else
            QTest::keyClick(c->editor, Qt::Key_Escape);

        QVERIFY(!c->editingText());
        QVERIFY(!c->doneButton->isVisibleTo(c));
        QVERIFY(c->isVisible()); // Escape in the editor does not reach the composer
        QCOMPARE(c->editIndex, -1);
        QTEST(describe(c->frame()->items), "texts");
        QTEST(c->selected, "selected");
        QCOMPARE(c->window()->focusWidget(), static_cast<QWidget *>(c));
        QVERIFY(!c->pressed);
        // Editing never moves, resizes or turns a text.
        if (existing && c->frame()->items.size() > 1) {
            const Item &it = c->frame()->items.at(1);
            QCOMPARE(QList<double>({it.x, it.y, it.s, it.r}), QList<double>({0.3, 0.2, 0.08, 0.4}));
        }
        if (!existing && c->frame()->items.size() == 3) {
            const Item &it = c->frame()->items.at(2);
            QCOMPARE(QList<double>({it.x, it.y, it.s, it.r, it.w}), QList<double>({0.5, 0.5, 0.06, 0.0, 0.012}));
            QCOMPARE(it.kind, Item::Text);
            QVERIFY(it.url.isEmpty() && it.pts.isEmpty());
        }
        // A second press is needed to select.
        press(atItem(0));
        QCOMPARE(c->selected, 0);
    }

    // A colour picked while editing stays on the text even when the
    // wording is dropped; the editor keeps the focus.
    void escapeKeepsPickedColour()
    {
        StoryComposer *c = open({text(QStringLiteral("Старый"))});
        doubleClick(atItem(0));
        QVERIFY(c->editingText());
        c->editor->selectAll();
        type(c->editor, QStringLiteral("Новый"));
        swatch(4)->click();
        QCOMPARE(c->frame()->items.at(0).color, kBlue);
        QVERIFY(c->editor->styleSheet().contains(QStringLiteral("color: %1;").arg(kBlue.name())));
        QCOMPARE(c->window()->focusWidget(), static_cast<QWidget *>(c->editor));
        QTest::keyClick(c->editor, Qt::Key_Escape);
        QVERIFY(c->isVisible());
        QCOMPARE(c->frame()->items.at(0).text, QStringLiteral("Старый"));
        QCOMPARE(c->frame()->items.at(0).color, kBlue);
        QCOMPARE(c->color, kBlue);
    }

    // A double click opens a text for writing; on a sticker or an empty
    // spot it only does what its first press did.
    void doubleClicks_data()
    {
        QTest::addColumn<int>("target"); // -1: an empty spot
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("selected");
        QTest::newRow("a sticker") << 0 << false << 0;
        QTest::newRow("a text") << 1 << true << 1;
        QTest::newRow("nothing") << -1 << false << -1;
    }

    void doubleClicks()
    {
        QFETCH(int, target);
        const QList<Item> items{sticker(kWide, 0.5, 0.7), text(QStringLiteral("Текст"), 0.5, 0.3)};
        StoryComposer *c = open(items);
        doubleClick(target >= 0 ? atItem(target) : at(0.1, 0.95));
        QTEST(c->editingText(), "editing");
        QTEST(c->selected, "selected");
        QCOMPARE(c->frame()->items, items);
        if (c->editingText())
            QCOMPARE(c->editor->toPlainText(), QStringLiteral("Текст"));
    }

    // Starting a new text while writing one keeps what was written.
    void secondTextKeepsTheFirst()
    {
        StoryComposer *c = open();
        c->addText();
        type(c->editor, QStringLiteral("Первая"));
        c->addText();
        QVERIFY(c->editingText());
        QCOMPARE(c->editor->toPlainText(), QString());
        type(c->editor, QStringLiteral("Вторая"));
        QTest::keyClick(c->editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(describe(c->frame()->items), (QStringList{"text:Первая", "text:Вторая"}));
    }

    // A press on a thumbnail while writing only commits; the frame stays.
    void thumbnailPressWhileEditing()
    {
        StoryComposer *c = open({}, 2);
        c->addText();
        type(c->editor, QStringLiteral("Кадр один"));
        click(c->thumb(1));
        QCOMPARE(c->current, 0);
        QCOMPARE(describe(c->frames.at(0).items), QStringList{"text:Кадр один"});
        click(c->thumb(1));
        QCOMPARE(c->current, 1);
        QCOMPARE(c->selected, -1);
    }

    // The open editor over a frame with a sticker, a stroke and two texts:
    // the others dimmed, the edited one hidden, the button in the accent.
    void screenshots_data() { addThemeRows(); }

    void screenshots()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        Item line = stroke(kYellow);
        line.pts.clear();
        for (int i = 0; i <= 40; ++i)
            line.pts.append(QPointF(0.15 + i * 0.0175, 0.85 - 0.12 * std::sin(i / 6.0)));
        Item title = text(QStringLiteral("Море\nи небо"), 0.5, 0.22, 0.07);
        StoryComposer *c = open({line, sticker(kSquare, 0.72, 0.62, 0.3), title, text(QStringLiteral("Лето"), 0.3, 0.5)});
        const QRectF card = c->card();
        const QPoint starPixel = at(0.72, 0.62 + 0.04);
        // Where the text being edited lies, above the editor and below the button.
        const QRect titleBand = QRectF(card.x() + 0.2 * card.width(), card.y() + 0.14 * card.height(),
            0.6 * card.width(), 0.12 * card.height()).toRect();
        auto bright = [&titleBand](const QImage &image) {
            int n = 0;
            for (int y = titleBand.top(); y <= titleBand.bottom(); ++y) {
                for (int x = titleBand.left(); x <= titleBand.right(); ++x) {
                    const QColor p = image.pixelColor(x, y);
                    n += p.red() > 200 && p.green() > 200 && p.blue() > 200;
                }
            }
            return n;
        };
        const QImage before = c->grab().toImage();
        QVERIFY(bright(before) > 20);
        QVERIFY(!shot(c, mode + "-items").isEmpty());

        doubleClick(atItem(2));
        QVERIFY(c->editingText());
        QTest::keyClick(c->editor, Qt::Key_End, Qt::ControlModifier);
        type(c->editor, QStringLiteral("\nв июле"));
        const QString path = shot(c, mode + "-editing");
        QVERIFY(!path.isEmpty());
        const QImage image(path);
        QVERIFY(!image.isNull());
        // The sticker is still there, darker.
        const QColor was = before.pixelColor(starPixel);
        const QColor now = image.pixelColor(starPixel);
        QVERIFY2(was.red() > 200 && now.red() < was.red() - 40 && now.red() > 60,
            qPrintable(was.name() + " " + now.name()));
        // "Готово" sits on the accent.
        const QRect done = c->doneButton->geometry();
        const QColor fill = image.pixelColor(done.left() + 8, done.center().y());
        const QColor accent = Theme::get()->accent;
        QVERIFY2(std::abs(fill.red() - accent.red()) < 12 && std::abs(fill.blue() - accent.blue()) < 12,
            qPrintable(fill.name()));
        // The edited text is not drawn under the editor: its place shows
        // only the dimmed picture.
        QCOMPARE(bright(image), 0);
        QTest::keyClick(c->editor, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(c->frame()->items.at(2).text, QStringLiteral("Море\nи небо\nв июле"));
        QVERIFY(!shot(c, mode + "-committed").isEmpty());
    }

private:
    void click(const QRectF &r) { press(r.center().toPoint()); }
};

TARV_GUI_TEST_MAIN(TestStoryCanvas)
#include "test_storycanvas.moc"
