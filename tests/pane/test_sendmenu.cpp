// The send options menu: where its parts go for each window and anchor, how
// it answers clicks and keys, and the pane's right click on the send button
// against the test service (the rows each chat gets, sending with an effect
// or silently as the hub sees it, no effects while files wait); with
// pictures of the menu in both themes on a wide and a narrow window.

#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/SendMenu.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "pane/Overlays.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "stickers/SendEffects.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace paneworld;

namespace {

const QString kThread = QStringLiteral("c:c-news:p-1");

// Rows that only count their runs (and whether the menu was gone by then).
QList<SendMenu::Item> countingRows(int n, int *runs, QPointer<SendMenu> *menu = nullptr, bool *goneFirst = nullptr)
{
    QList<SendMenu::Item> rows;
    for (int i = 0; i < n; ++i)
        rows.append({QStringLiteral("ряд %1").arg(i), QStringLiteral("mute"), [=] {
                         ++runs[i];
                         if (menu && goneFirst)
                             *goneFirst = !*menu || !(*menu)->isVisible();
                     }});
    return rows;
}

// The first VIP-only and the first free effect of the catalogue's first row.
QString firstKey(bool vip)
{
    const QList<sendfx::Effect> &all = sendfx::all();
    for (int i = 0; i < 7 && i < all.size(); ++i)
        if (all.at(i).vip == vip)
            return all.at(i).key;
    return QString();
}

// Where the key's cell is now (the layout follows expansion and selection).
QPointF cellOf(SendMenu *menu, const QString &key)
{
    menu->layoutAll();
    for (const auto &cell : menu->cells)
        if (cell.second == key)
            return cell.first.center();
    return QPointF(-1, -1);
}

// Whether the image holds, inside rect, a pixel within tolerance of colour.
bool holdsColour(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 24)
{
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
        for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                < tolerance)
                return true;
        }
    return false;
}

// Whether any pixel inside rect is far from colour.
bool differs(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                    + std::abs(c.blue() - colour.blue())
                > 60)
                return true;
        }
    return false;
}

QImage render(QWidget *w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w->render(&image);
    return image;
}

void click(QWidget *w, const QPointF &at, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(w, button, {}, at.toPoint());
}

} // namespace

class TestSendMenu : public QObject, PaneRig {
    Q_OBJECT

    std::unique_ptr<QWidget> host; // a bare window for the menu alone
    QRect buttonAt;                 // the send button in the window at the last right click

    SendMenu *bare(QSize size, QRect anchor, const QString &text, bool effects, bool vip, QList<SendMenu::Item> rows)
    {
        host = std::make_unique<QWidget>();
        host->resize(size);
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get()))
            return nullptr;
        SendMenu *menu =
            SendMenu::open(host.get(), QRect(host->mapToGlobal(anchor.topLeft()), anchor.size()), text, effects, vip,
                std::move(rows));
        menu->layoutAll();
        return menu;
    }

    QList<TestHub::Invocation> sent() const { return th->invocations(QStringLiteral("SendMessage")); }

    // The menu the pane's right click on the send button put up, or null.
    SendMenu *rightClick()
    {
        buttonAt = rightClickThroughWindow(window.get(), pane->sendButton);
        return shownOverlay<SendMenu>(window.get());
    }

    QStringList rowTexts(const SendMenu *menu) const
    {
        QStringList out;
        for (const SendMenu::Item &item : menu->rows)
            out.append(item.text);
        return out;
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(startPaneLive(service, world(), th, live, kDirect));
        store = Store::get();
    }

    void init()
    {
        Theme::get()->setDark(false);
        store->profile.isVip = false;
        // What a test left in a composer would come back as that chat's draft.
        for (const QString &chat : {kDirect, kSaved, kBotChat, kGroup, kThread})
            store->setDraft(chat, QString());
        store->flushDrafts();
        ServiceLogin::settle();
    }

    void cleanup()
    {
        host.reset();
        window.reset();
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ layout

    void layout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("effects");
        QTest::addColumn<QRectF>("circle");
        QTest::addColumn<double>("panelWidth");
        QTest::addColumn<double>("column");
        // Without rows the bubble and circle are all there is below the panel.
        QTest::newRow("wide, rows lift by the excess")
            << QSize(900, 700) << QRect(800, 600, 40, 40) << 3 << true << QRectF(799, 486, 40, 40) << 368.0 << 44.0;
        QTest::newRow("385 wide") << QSize(385, 700) << QRect(300, 300, 40, 40) << 2 << true
                                  << QRectF(299, 299, 40, 40) << 368.0 << 44.0;
        QTest::newRow("384 wide") << QSize(384, 700) << QRect(300, 300, 40, 40) << 2 << true
                                  << QRectF(299, 299, 40, 40) << 368.0 << 44.0;
        QTest::newRow("360 wide") << QSize(360, 640) << QRect(310, 300, 40, 40) << 2 << true
                                  << QRectF(309, 299, 40, 40) << 344.0 << 284.0 / 7;
        QTest::newRow("300 wide") << QSize(300, 640) << QRect(250, 300, 40, 40) << 2 << true
                                  << QRectF(249, 299, 40, 40) << 284.0 << 32.0;
        QTest::newRow("small anchor: 32 px circle on its centre")
            << QSize(900, 700) << QRect(100, 300, 20, 20) << 2 << true << QRectF(93, 293, 32, 32) << 368.0 << 44.0;
        QTest::newRow("32 px anchor") << QSize(900, 700) << QRect(100, 300, 32, 32) << 2 << true
                                      << QRectF(99, 299, 32, 32) << 368.0 << 44.0;
        QTest::newRow("larger anchor: its smaller side")
            << QSize(900, 700) << QRect(100, 300, 60, 48) << 2 << true << QRectF(105, 299, 48, 48) << 368.0 << 44.0;
        QTest::newRow("no rows, anchor past the bottom")
            << QSize(900, 700) << QRect(800, 680, 40, 40) << 0 << true << QRectF(799, 638, 40, 40) << 368.0 << 44.0;
        QTest::newRow("no effects") << QSize(900, 700) << QRect(800, 300, 40, 40) << 2 << false
                                    << QRectF(799, 299, 40, 40) << 0.0 << 0.0;
        QTest::newRow("near the top: the panel stays at 8")
            << QSize(900, 700) << QRect(800, 40, 40, 40) << 2 << true << QRectF(799, 39, 40, 40) << 368.0 << 44.0;
    }

    // The circle on the anchor, the bubble left of it, the rows under it
    // inside the window, the effects panel above the bubble, 8 px at least
    // from the top; cells of seven columns and the toggle after them.
    void layout()
    {
        QFETCH(QSize, window);
        QFETCH(QRect, anchor);
        QFETCH(int, rows);
        QFETCH(bool, effects);
        QFETCH(QRectF, circle);
        QFETCH(double, panelWidth);
        QFETCH(double, column);
        int runs[3] = {};
        SendMenu *menu = bare(window, anchor, QStringLiteral("привет"), effects, false, countingRows(rows, runs));
        QVERIFY(menu);
        QCOMPARE(menu->geometry(), QRect(QPoint(0, 0), window));
        QCOMPARE(menu->circleRect, circle);
        QCOMPARE(menu->bubbleRect.right(), circle.left() - 8);
        QCOMPARE(menu->bubbleRect.bottom(), circle.bottom());
        const double R = std::min(circle.right(), window.width() - 8.0);
        if (rows == 0) {
            QVERIFY(menu->rowsRect.isEmpty());
        } else {
            QCOMPARE(menu->rowsRect, QRectF(std::max(R - 230, 8.0), circle.bottom() + 10, 230, 48.0 * rows + 8));
            QVERIFY(menu->rowsRect.bottom() + 12 <= window.height());
        }
        if (!effects) {
            QVERIFY(menu->panelRect.isEmpty());
            QVERIFY(menu->toggleRect.isEmpty());
            QVERIFY(menu->cells.isEmpty());
            return;
        }
        QCOMPARE(menu->panelRect.width(), panelWidth);
        QCOMPARE(menu->panelRect.right(), std::max(R, 8 + panelWidth));
        QVERIFY(menu->panelRect.left() >= 8);
        QCOMPARE(menu->panelRect.top(), std::max(8.0, menu->bubbleRect.top() - 12 - 82));
        QVERIFY(menu->panelRect.top() >= 8);
        QCOMPARE(menu->cells.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(menu->cells.at(i).first,
                QRectF(menu->panelRect.left() + 8 + i * column, menu->panelRect.top() + 28, column, 44));
            QCOMPARE(menu->cells.at(i).second, sendfx::all().at(i).key);
        }
        QCOMPARE(menu->toggleRect, QRectF(menu->panelRect.right() - 52, menu->panelRect.top() + 28, 44, 44));
        QVERIFY(menu->toggleRect.left() >= menu->cells.last().first.right() - 0.001);

        // Expanded: every effect, four rows of seven.
        menu->expanded = true;
        menu->layoutAll();
        QCOMPARE(menu->cells.size(), sendfx::all().size());
        QCOMPARE(menu->panelRect.height(), 4 * 44.0 + 38);
        QCOMPARE(menu->cells.at(23).first.top(), menu->panelRect.top() + 28 + 3 * 44);
    }

    // The overflow lifts circle, bubble, rows and panel together.
    void overflowLiftsEverything()
    {
        int runs[3] = {};
        SendMenu *menu = bare(QSize(900, 700), QRect(800, 300, 40, 40), QStringLiteral("да"), true, false,
            countingRows(3, runs));
        QVERIFY(menu);
        const QRectF circle = menu->circleRect, bubble = menu->bubbleRect, rowsAt = menu->rowsRect,
                     panel = menu->panelRect;
        menu->anchor.translate(0, 400); // bottom 739: 739 + 10 + 152 + 12 - 700 = 213 too far
        menu->layoutAll();
        QCOMPARE(menu->circleRect, circle.translated(0, 400 - 213));
        QCOMPARE(menu->bubbleRect, bubble.translated(0, 400 - 213));
        QCOMPARE(menu->rowsRect, rowsAt.translated(0, 400 - 213));
        QCOMPARE(menu->panelRect, panel.translated(0, 400 - 213));
        QCOMPARE(menu->rowsRect.bottom() + 12, 700.0);
    }

    void bubbleText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("да") << false;
        QTest::newRow("many words") << QStringLiteral("слово ").repeated(300).trimmed() << true;
        QTest::newRow("one long link")
            << QStringLiteral("https://example.org/") + QStringLiteral("abcdefghij").repeated(60) << true;
    }

    // A long text wraps inside L − 24 and stops at eight lines; a short one
    // keeps the 64 px bubble. A selected effect widens it by 22 px and puts
    // its mark in the corner.
    void bubbleText()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        SendMenu *menu = bare(QSize(1366, 728), QRect(1300, 660, 40, 40), text, true, true, {});
        QVERIFY(menu);
        const QFontMetricsF fm(Theme::get()->font(15, 400));
        const double L = std::min(520.0, 0.6 * 1366);
        const QRectF plain = menu->bubbleRect;
        QVERIFY(plain.width() <= L);
        if (cut) {
            QCOMPARE(plain.height(), 8 * fm.lineSpacing() + 18);
            QVERIFY(plain.width() > L - 100); // filled up to about a word
        } else {
            QCOMPARE(plain.width(), 64.0);
            QVERIFY(plain.height() < 2 * fm.lineSpacing() + 18);
        }
        const QColor bubble = Theme::get()->bubbleOut;
        const QRect corner(int(plain.right() - 24), int(plain.bottom() - 22), 16, 16);
        if (!cut)
            QVERIFY(!differs(render(menu), corner, bubble)); // nothing there yet

        menu->selected = firstKey(false);
        menu->layoutAll();
        QCOMPARE(menu->bubbleRect.width(), plain.width() + 22);
        QCOMPARE(menu->bubbleRect.height(), plain.height());
        QCOMPARE(menu->bubbleRect.right(), plain.right());
        const QImage after = render(menu);
        // The text stops 34 px from the right edge: what is there is the mark.
        QVERIFY2(differs(after, corner, bubble), "no mark in the bubble's corner");
        shot(after, QStringLiteral("bubble-") + QTest::currentDataTag());
    }

    // ------------------------------------------------------------ input

    // A free effect: selected and previewed, then cleared by a second
    // click; a locked one for a user without VIP: the notice, for good, in
    // the accent colour, and nothing selected.
    void effectClicks()
    {
        SendMenu *menu = bare(QSize(900, 700), QRect(800, 600, 40, 40), QStringLiteral("эффект"), true, false, {});
        QVERIFY(menu);
        QPointer<SendMenu> alive(menu);
        const QString free = firstKey(false), locked = firstKey(true);
        QVERIFY(!free.isEmpty() && !locked.isEmpty());

        click(menu, cellOf(menu, free));
        QCOMPARE(menu->selected, free);
        const sendfx::Player *player = sendfx::playerOver(menu);
        QVERIFY(player && !player->bits.isEmpty());
        menu->layoutAll();
        QCOMPARE(player->origin, QPointF(menu->bubbleRect.center().toPoint()));

        click(menu, cellOf(menu, free));
        QVERIFY(menu->selected.isEmpty());

        const QRect header(int(menu->panelRect.left()), int(menu->panelRect.top() + 6), int(menu->panelRect.width()),
            18);
        QVERIFY(!holdsColour(render(menu), header, Theme::get()->accent));
        click(menu, cellOf(menu, locked));
        QVERIFY(menu->selected.isEmpty());
        QCOMPARE(menu->vipNotice, QStringLiteral("Этот эффект доступен с VIP"));
        QVERIFY(holdsColour(render(menu), header, Theme::get()->accent));
        click(menu, cellOf(menu, free));
        QCOMPARE(menu->selected, free);
        QCOMPARE(menu->vipNotice, QStringLiteral("Этот эффект доступен с VIP"));

        // A VIP user takes the locked one like any other.
        menu->vip = true;
        click(menu, cellOf(menu, locked));
        QCOMPARE(menu->selected, locked);

        // The toggle grows the panel to every effect and back.
        click(menu, menu->toggleRect.center());
        QVERIFY(menu->expanded);
        menu->layoutAll();
        QCOMPARE(menu->cells.size(), sendfx::all().size());
        click(menu, menu->toggleRect.center());
        QVERIFY(!menu->expanded);
        // A press on the panel between cells changes nothing and keeps it up.
        menu->layoutAll();
        click(menu, QPointF(menu->panelRect.center().x(), menu->panelRect.top() + 10));
        QVERIFY(alive && alive->isVisible());
        QCOMPARE(menu->selected, locked);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<int>("row"); // the row whose action runs, -1 none
        QTest::newRow("Return") << "return" << true << -1;
        QTest::newRow("Enter") << "enter" << true << -1;
        QTest::newRow("circle") << "circle" << true << -1;
        QTest::newRow("bubble") << "bubble" << true << -1;
        QTest::newRow("Escape") << "escape" << false << -1;
        QTest::newRow("outside") << "outside" << false << -1;
        QTest::newRow("right button outside") << "right" << false << -1;
        QTest::newRow("second row") << "row1" << false << 1;
        QTest::newRow("rows panel's top edge") << "rowtop" << false << 0;
    }

    // Each way out closes the menu once; a send hands over the selection,
    // a row runs its own action after the menu is gone.
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(bool, sends);
        QFETCH(int, row);
        int runs[2] = {};
        bool goneFirst = false;
        QPointer<SendMenu> alive;
        SendMenu *menu = bare(QSize(900, 700), QRect(800, 400, 40, 40), QStringLiteral("текст"), true, true,
            countingRows(2, runs, &alive, &goneFirst));
        QVERIFY(menu);
        alive = menu;
        QStringList handed;
        bool visibleAtSend = true;
        menu->onSend = [&](const QString &key) {
            handed.append(key);
            visibleAtSend = alive && alive->isVisible();
        };
        const QString key = firstKey(false);
        click(menu, cellOf(menu, key));
        QCOMPARE(menu->selected, key);

        if (how == "return")
            QTest::keyClick(menu, Qt::Key_Return);
        else if (how == "enter")
            QTest::keyClick(menu, Qt::Key_Enter, Qt::KeypadModifier);
        else if (how == "circle")
            click(menu, menu->circleRect.center());
        else if (how == "bubble")
            click(menu, menu->bubbleRect.topLeft() + QPointF(4, 4));
        else if (how == "escape")
            QTest::keyClick(menu, Qt::Key_Escape);
        else if (how == "outside")
            click(menu, QPointF(20, 20));
        else if (how == "right")
            click(menu, QPointF(20, 20), Qt::RightButton);
        else if (how == "row1")
            click(menu, QPointF(menu->rowsRect.center().x(), menu->rowsRect.top() + 4 + 48 + 24));
        else if (how == "rowtop")
            click(menu, QPointF(menu->rowsRect.center().x(), menu->rowsRect.top() + 1));

        QCOMPARE(handed, sends ? QStringList{key} : QStringList());
        if (sends)
            QVERIFY(!visibleAtSend);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(runs[i], i == row ? 1 : 0);
        if (row >= 0)
            QVERIFY(goneFirst);
        QVERIFY(!menu->isVisible());
        QTRY_VERIFY(!alive);
    }

    // Without rows a press below the circle closes the menu, sending nothing.
    void withoutRowsBelowCloses()
    {
        SendMenu *menu = bare(QSize(900, 700), QRect(800, 300, 40, 40), QStringLiteral("текст"), false, false, {});
        QVERIFY(menu);
        QPointer<SendMenu> alive(menu);
        int sends = 0;
        menu->onSend = [&](const QString &) { ++sends; };
        click(menu, menu->circleRect.center() + QPointF(0, 40));
        QCOMPARE(sends, 0);
        QTRY_VERIFY(!alive);
    }

    // Without effects the circle still sends, with no key.
    void withoutEffectsSendsNoKey()
    {
        SendMenu *menu = bare(QSize(900, 700), QRect(800, 300, 40, 40), QStringLiteral("текст"), false, true, {});
        QVERIFY(menu);
        QStringList handed;
        menu->onSend = [&](const QString &key) { handed.append(key); };
        click(menu, menu->circleRect.center());
        QCOMPARE(handed, QStringList{QString()});
    }

    // ------------------------------------------------------------ the pane

    void paneRows_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<bool>("vip");
        QTest::addColumn<QStringList>("rows");
        const QString later = QStringLiteral("Отложенная отправка"), quiet = QStringLiteral("Отправить без звука"),
                      online = QStringLiteral("Когда будет в сети");
        QTest::newRow("person, VIP") << kDirect << true << QStringList{later, quiet, online};
        QTest::newRow("person, no VIP") << kDirect << false << QStringList{later, quiet};
        QTest::newRow("saved messages, VIP") << kSaved << true << QStringList{later, quiet};
        QTest::newRow("bot, VIP") << kBotChat << true << QStringList{later, quiet};
        QTest::newRow("group, VIP") << kGroup << true << QStringList{later, quiet};
        QTest::newRow("comment thread, VIP") << kThread << true << QStringList{quiet};
    }

    // The rows each conversation offers, the preview and the effects.
    void paneRows()
    {
        QFETCH(QString, chat);
        QFETCH(bool, vip);
        QFETCH(QStringList, rows);
        QVERIFY(freshPane());
        store->profile.isVip = vip;
        if (chat == kThread) {
            openAndLoad(pane, kChannel);
            pane->openComments(QStringLiteral("p-1"));
            QTRY_COMPARE(pane->openChatId, kThread);
        } else {
            openAndLoad(pane, chat);
        }
        // A custom emoji is a token in the markup, one object in the text; a
        // standard one a picture in the editor and itself in the bubble.
        pane->input->setMarkup(QStringLiteral("  привет 🙂 ![e](/media/e.png)  "));
        SendMenu *menu = rightClick();
        QVERIFY(menu);
        QCOMPARE(rowTexts(menu), rows);
        QCOMPARE(menu->text, QStringLiteral("привет 🙂 ") + QChar(QChar::ObjectReplacementCharacter));
        QVERIFY(menu->effects);
        QCOMPARE(menu->vip, vip);
        QCOMPARE(menu->anchor, buttonAt);
        QCOMPARE(menu->geometry(), window->rect());
        QTRY_VERIFY(menu->hasFocus());
    }

    void noMenu_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("empty composer") << "empty";
        QTest::newRow("blanks only") << "blanks";
        QTest::newRow("editing") << "editing";
    }

    void noMenu()
    {
        QFETCH(QString, state);
        QVERIFY(freshPane());
        openAndLoad(pane, kDirect);
        if (state == "blanks")
            pane->input->setPlainText(QStringLiteral("   "));
        if (state == "editing") {
            pane->startEdit(storedMessage(kDirect, QStringLiteral("m-3")));
            QVERIFY(pane->editing);
        }
        QVERIFY(!rightClick());
    }

    void sends_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QJsonObject>("wire");
        QTest::newRow("effect") << "effect"
                                << QJsonObject{{"chatId", kDirect}, {"content", "с эффектом"}, {"silent", false},
                                       {"effect", firstKey(false)}};
        QTest::newRow("plain") << "plain"
                               << QJsonObject{{"chatId", kDirect}, {"content", "с эффектом"}, {"silent", false}};
        QTest::newRow("silently") << "silent"
                                  << QJsonObject{{"chatId", kDirect}, {"content", "с эффектом"}, {"silent", true}};
    }

    // What leaves over the hub for each choice, and the composer emptied.
    void sends()
    {
        QFETCH(QString, choice);
        QFETCH(QJsonObject, wire);
        QVERIFY(freshPane());
        openAndLoad(pane, kDirect);
        th->clearLog();
        pane->input->setMarkup(QStringLiteral("с эффектом"));
        SendMenu *menu = rightClick();
        QVERIFY(menu);
        QPointer<SendMenu> alive(menu);
        menu->layoutAll();
        if (choice == "effect")
            click(menu, cellOf(menu, firstKey(false)));
        if (choice == "silent") {
            click(menu, QPointF(menu->rowsRect.center().x(), menu->rowsRect.top() + 4 + 48 + 24));
        } else {
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QTRY_VERIFY(!alive);
        QVERIFY(hubwaits::sync(Hub::get(), th));
        QCOMPARE(sent().size(), 1);
        QCOMPARE(sent().first().arguments.at(0).toObject(), wire);
        QVERIFY(pane->input->isBlank());
    }

    // Files waiting: the bubble says "Вложение" for a file alone, and no
    // effects are offered with or without text.
    void noEffectsWithFiles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        QTest::newRow("file alone") << QString() << QStringLiteral("Вложение");
        QTest::newRow("file and text") << QStringLiteral("подпись") << QStringLiteral("подпись");
    }

    void noEffectsWithFiles()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QVERIFY(freshPane());
        openAndLoad(pane, kDirect);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        file.close();
        pane->addPending({file.fileName()}, true);
        QCOMPARE(pane->pending.value(kDirect).size(), 1);
        pane->input->setMarkup(text);
        SendMenu *menu = rightClick();
        QVERIFY(menu);
        QVERIFY(!menu->effects);
        QCOMPARE(menu->text, preview);
        menu->layoutAll();
        QVERIFY(menu->panelRect.isEmpty());
        QVERIFY(menu->cells.isEmpty());
        QTest::keyClick(menu, Qt::Key_Escape);
        pane->removePending(0);
    }

    // ------------------------------------------------------------ look

    void screenshots_data() { addThemeSizeRows(); }

    // Collapsed; then expanded with an effect chosen and the VIP notice up.
    void screenshots()
    {
        QFETCH(QString, mode);
        QFETCH(QSize, size);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        store->profile.isVip = true;
        QVERIFY(freshPane());
        window->resize(size);
        pane->resize(size);
        openAndLoad(pane, kDirect);
        pane->input->setMarkup(QStringLiteral("Встречаемся завтра в десять у входа в парк, не опаздывай 🙂"));
        QCoreApplication::processEvents();
        SendMenu *menu = rightClick();
        QVERIFY(menu);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        QVERIFY(!shot(window.get(), QStringLiteral("collapsed-") + tag).isEmpty());
        menu->vip = false;
        click(menu, menu->toggleRect.center());
        click(menu, cellOf(menu, firstKey(true)));
        QCOMPARE(menu->vipNotice, QStringLiteral("Этот эффект доступен с VIP"));
        click(menu, cellOf(menu, firstKey(false)));
        QCOMPARE(menu->selected, firstKey(false));
        sendfx::layerOver(menu)->hide(); // the preview's bits would hide the panel
        QVERIFY(!shot(window.get(), QStringLiteral("expanded-") + tag).isEmpty());
        QTest::keyClick(menu, Qt::Key_Escape);
    }
};

TARV_GUI_TEST_MAIN(TestSendMenu)
#include "test_sendmenu.moc"
