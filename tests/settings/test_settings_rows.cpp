// The hand-painted settings row and the choice list under it: sizes, what a
// click runs, the hover plate and cursor, which of the icon-column and
// right-end parts win when several are set, custom emoji that arrive late,
// and the choice list answered through the dialog answerer.

#include <QtTest>

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "TestService.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "media/Images.h"
#include "settings/SettingsKit.h"
#include "support/DialogAnswerer.h"
#include "support/Encoded.h"
#include "support/GuiFixture.h"
#include "support/Picture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

using settings::Row;

namespace {

constexpr int kWidth = 360;
const QString kEmojiPath = QStringLiteral("/media/late-emoji.png");

QImage pictureOf(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// The icon column (everything left of the title) and the right end (where
// value, chevron, trailing icon and end button go).
QImage iconColumn(Row *row) { return pictureOf(row).copy(0, 0, 56, row->height()); }
QImage rightEnd(Row *row) { return pictureOf(row).copy(kWidth - 130, 0, 130, row->height()); }

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    explicit PaintCounter(QWidget *w)
        : QObject(w)
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class SettingsRows : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> host;
    QVBoxLayout *column = nullptr;

    // A row in the shown host, filled by `fill` before its first paint.
    Row *row(const QString &icon, const QString &title, const QString &subtitle,
        const std::function<void(Row *)> &fill = {})
    {
        auto *r = new Row(icon, title, subtitle, host.get());
        if (fill)
            fill(r);
        column->addWidget(r);
        r->setFixedWidth(kWidth);
        r->show();
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, QStringLiteral("u-me")));
        // A still ring: pictures of the same row compare equal.
        prefs::setFlag("animations", false);
        Theme::get()->setMode(QStringLiteral("light"));
    }

    void init()
    {
        host = std::make_unique<QWidget>();
        column = new QVBoxLayout(host.get());
        host->resize(kWidth + 20, 700);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    void cleanup()
    {
        // The pointer rests where the next host has no row: a row that finds
        // the pointer over it when it shows never hears it leave.
        QTest::mouseMove(host.get(), QPoint(kWidth + 15, 690));
        host.reset();
    }

    void height_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("height");
        QTest::newRow("empty") << QString() << 48;
        QTest::newRow("space") << QStringLiteral(" ") << 58;
        QTest::newRow("text") << QStringLiteral("Подпись") << 58;
    }

    void height()
    {
        QFETCH(QString, subtitle);
        QFETCH(int, height);
        QCOMPARE(row(QStringLiteral("lock"), QStringLiteral("Строка"), subtitle)->height(), height);
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("endButton");
        QTest::addColumn<bool>("endAction");
        QTest::addColumn<QString>("where"); // "end", "title", "outside"
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("ends");
        QTest::newRow("inside the end button") << true << true << "end" << Qt::LeftButton << 0 << 1;
        QTest::newRow("elsewhere with an end button") << true << true << "title" << Qt::LeftButton << 1 << 0;
        QTest::newRow("end caption without action") << true << false << "end" << Qt::LeftButton << 1 << 0;
        QTest::newRow("plain row") << false << false << "title" << Qt::LeftButton << 1 << 0;
        QTest::newRow("right button") << true << true << "end" << Qt::RightButton << 0 << 0;
        QTest::newRow("released outside") << false << false << "outside" << Qt::LeftButton << 0 << 0;
    }

    void clicks()
    {
        QFETCH(bool, endButton);
        QFETCH(bool, endAction);
        QFETCH(QString, where);
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, clicks);
        QFETCH(int, ends);
        int clicked = 0;
        int ended = 0;
        Row *r = row(QStringLiteral("lock"), QStringLiteral("Устройство"), QStringLiteral("Linux"), [&](Row *r) {
            r->onClick = [&] { ++clicked; };
            if (endButton)
                r->endText = QStringLiteral("Завершить");
            if (endAction)
                r->onEnd = [&] { ++ended; };
        });
        const QPoint end = r->endButton().center().toPoint();
        QPoint at = where == QLatin1String("end") ? end : QPoint(90, r->height() / 2);
        if (where == QLatin1String("outside")) {
            QTest::mousePress(r, button, {}, QPoint(90, 10));
            QTest::mouseRelease(r, button, {}, QPoint(90, r->height() + 30));
        } else {
            QTest::mouseClick(r, button, {}, at);
        }
        QCOMPARE(clicked, clicks);
        QCOMPARE(ended, ends);
    }

    // The plate follows the pointer only on a row that does something.
    void hoverAndCursor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Qt::CursorShape>("cursor");
        QTest::addColumn<bool>("plate");
        QTest::newRow("clickable") << "clickable" << Qt::PointingHandCursor << true;
        QTest::newRow("passive") << "passive" << Qt::ArrowCursor << false;
        QTest::newRow("onClick never set") << "bare" << Qt::PointingHandCursor << false;
    }

    void hoverAndCursor()
    {
        QFETCH(QString, kind);
        QFETCH(Qt::CursorShape, cursor);
        QFETCH(bool, plate);
        int clicked = 0;
        Row *r = row(QStringLiteral("phone"), QStringLiteral("Телефон"), QString(), [&](Row *r) {
            if (kind != QLatin1String("bare"))
                r->onClick = [&] { ++clicked; };
            if (kind == QLatin1String("passive"))
                r->setPassive();
        });
        QCOMPARE(r->cursor().shape(), cursor);
        QTest::mouseMove(host.get(), QPoint(kWidth + 15, 690));
        QTRY_VERIFY(!r->underMouse());
        const QImage away = pictureOf(r);
        QTest::mouseMove(r, QPoint(kWidth / 2, r->height() / 2));
        QTRY_VERIFY(r->underMouse());
        const QImage over = pictureOf(r);
        QCOMPARE(away != over, plate);
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(kWidth / 2, r->height() / 2));
        QCOMPARE(clicked, kind == QLatin1String("clickable") ? 1 : 0);
    }

    // What the icon column shows when several of its parts are set: the
    // first row of each pair sets more than the second and must look the same.
    void iconPrecedence()
    {
        const auto avatar = [](Row *r) {
            r->avatar = true;
            r->avatarName = QStringLiteral("Вера Тестова");
            r->avatarKey = QStringLiteral("u-vera");
            r->ring = QStringLiteral("FF0000,00AAFF");
        };
        const auto everything = [&](Row *r) {
            avatar(r);
            r->badge = QStringLiteral("⭐");
            r->emoji = QStringLiteral("🔥");
        };
        Row *full = row(QStringLiteral("lock"), QStringLiteral("Аватар"), QString(), everything);
        Row *only = row(QString(), QStringLiteral("Аватар"), QString(), avatar);
        Row *icon = row(QStringLiteral("lock"), QStringLiteral("Аватар"), QString());
        QCOMPARE(iconColumn(full), iconColumn(only));
        QVERIFY(iconColumn(only) != iconColumn(icon));

        // A ring without an avatar is the VIP emblem, on a tile or not.
        const auto emblem = [](Row *r) { r->ring = QStringLiteral("default"); };
        Row *ringIcon = row(QStringLiteral("lock"), QStringLiteral("VIP"), QString(), emblem);
        Row *ringOnly = row(QString(), QStringLiteral("VIP"), QString(), emblem);
        QCOMPARE(iconColumn(ringIcon), iconColumn(ringOnly));
        QVERIFY(iconColumn(ringOnly) != iconColumn(icon));
        const auto tiled = [](Row *r) {
            r->ring = QStringLiteral("default");
            r->tile = QColor(88, 101, 242, 40);
        };
        Row *tileIcon = row(QStringLiteral("lock"), QStringLiteral("VIP"), QString(), tiled);
        Row *tileOnly = row(QString(), QStringLiteral("VIP"), QString(), tiled);
        QCOMPARE(iconColumn(tileIcon), iconColumn(tileOnly));
        // The star sits in the emblem's middle, in the accent colour.
        const QImage star = pictureOf(ringOnly);
        QCOMPARE(QColor(star.pixel(30, ringOnly->height() / 2 + 1)).name(), Theme::get()->accent.name());

        // The badge wins over the emoji and the icon.
        Row *badgeAll = row(QStringLiteral("lock"), QStringLiteral("Статус"), QString(), [](Row *r) {
            r->badge = QStringLiteral("⭐");
            r->emoji = QStringLiteral("🔥");
        });
        Row *badgeOnly = row(QString(), QStringLiteral("Статус"), QString(),
            [](Row *r) { r->badge = QStringLiteral("⭐"); });
        QCOMPARE(iconColumn(badgeAll), iconColumn(badgeOnly));
        QVERIFY(iconColumn(badgeOnly) != iconColumn(icon));
    }

    // A title longer than its box (a city with its region) ends in an
    // ellipsis, not in half a letter: the ink at its right end is only the
    // dots on the baseline.
    void longTitleEndsInEllipsis()
    {
        Row *r = row(QStringLiteral("home"),
            QStringLiteral("Санкт-Петербург, Ленинградская область, Северо-Западный федеральный округ"),
            QStringLiteral("Нажмите, чтобы изменить"));
        const QImage img = pictureOf(r);
        shot(img, QStringLiteral("long-title"));
        const int top = r->height() / 2 - 20, bottom = r->height() / 2; // the title's line, above the subtitle
        const QRgb ground = img.pixel(img.width() - 45, 1);
        const auto ink = [&](int x, int y) {
            const QRgb c = img.pixel(x, y);
            return std::abs(qGray(c) - qGray(ground)) > 90;
        };
        int right = -1;
        // Right of the title's box are the chevron and the row's end.
        for (int x = img.width() - 41; x >= 60 && right < 0; --x) {
            for (int y = top; y < bottom; ++y) {
                if (ink(x, y)) {
                    right = x;
                    break;
                }
            }
        }
        QVERIFY(right > 60);
        int high = bottom, low = top;
        for (int x = right - 3; x <= right; ++x) {
            for (int y = top; y < bottom; ++y) {
                if (ink(x, y)) {
                    high = std::min(high, y);
                    low = std::max(low, y);
                }
            }
        }
        QVERIFY2(low - high <= 3, qPrintable(QStringLiteral("ink %1 px high at the end").arg(low - high + 1)));
    }

    // A trailing icon hides value and chevron; an end button hides those and
    // the trailing icon.
    void rightEndPrecedence()
    {
        const auto valueChevron = [](Row *r) { r->value = QStringLiteral("Все"); };
        Row *plain = row(QString(), QStringLiteral("Кто видит"), QString(), [](Row *r) { r->chevron = false; });
        Row *withValue = row(QString(), QStringLiteral("Кто видит"), QString(), valueChevron);
        QVERIFY(rightEnd(withValue) != rightEnd(plain));

        Row *trailAll = row(QString(), QStringLiteral("Кто видит"), QString(), [&](Row *r) {
            valueChevron(r);
            r->trailIcon = QStringLiteral("check");
        });
        Row *trailOnly = row(QString(), QStringLiteral("Кто видит"), QString(), [](Row *r) {
            r->chevron = false;
            r->trailIcon = QStringLiteral("check");
        });
        QCOMPARE(pictureOf(trailAll), pictureOf(trailOnly));
        QVERIFY(rightEnd(trailOnly) != rightEnd(plain));

        Row *endAll = row(QString(), QStringLiteral("Кто видит"), QString(), [&](Row *r) {
            valueChevron(r);
            r->trailIcon = QStringLiteral("check");
            r->endText = QStringLiteral("Завершить");
            r->onEnd = [] {};
        });
        Row *endOnly = row(QString(), QStringLiteral("Кто видит"), QString(), [](Row *r) {
            r->chevron = false;
            r->endText = QStringLiteral("Завершить");
            r->onEnd = [] {};
        });
        QCOMPARE(pictureOf(endAll), pictureOf(endOnly));
        QVERIFY(rightEnd(endOnly) != rightEnd(plain));
    }

    // A custom emoji whose picture is still on its way leaves the icon place
    // empty; the row paints it by itself once the picture is ready.
    void customEmojiArrivesLater()
    {
        service.putFile(kEmojiPath, encoded(picture(64, 64, Qt::red)), "image/png");
        service.hold("GET", kEmojiPath, 1);
        Row *blank = row(QString(), QStringLiteral("Статус"), QString());
        Row *r = row(QString(), QStringLiteral("Статус"), QString(),
            [](Row *r) { r->badge = QStringLiteral("![e](") + kEmojiPath + QLatin1Char(')'); });
        auto *counter = new PaintCounter(r);
        QTRY_COMPARE(service.held(), 1);
        QCOMPARE(iconColumn(r), iconColumn(blank));

        QSignalSpy ready(Images::get(), &Images::ready);
        const int before = counter->paints;
        service.release();
        QVERIFY(ready.wait(10000));
        QTRY_VERIFY(counter->paints > before);
        // The picture fills the icon box (its lower right quarter is red).
        const QImage now = pictureOf(r);
        QCOMPARE(QColor(now.pixel(36, r->height() / 2 + 6)), QColor(Qt::red));
    }

    void pickFrom_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("answer"); // empty: closed without a choice
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::newRow("current checked") << "light" << "Тёмная" << QStringList{"Светлая"} << "dark" << "Тёмная";
        QTest::newRow("unknown current") << "sepia" << "Светлая" << QStringList() << "light" << "Светлая";
        QTest::newRow("closed") << "dark" << "" << QStringList{"Тёмная"} << "" << "";
    }

    void pickFrom()
    {
        QFETCH(QString, current);
        QFETCH(QString, answer);
        QFETCH(QStringList, checked);
        QFETCH(QString, value);
        QFETCH(QString, label);
        Row *r = row(QStringLiteral("moon"), QStringLiteral("Тема"), QString());
        DialogAnswerer answerer;
        if (answer.isEmpty())
            answerer.cancel();
        else
            answerer.trigger(answer);
        QStringList seenChecked;
        int width = 0;
        connect(&answerer, &DialogAnswerer::answered, this, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                width = menu->minimumWidth();
                for (QAction *a : menu->actions()) {
                    if (a->isChecked())
                        seenChecked.append(a->text());
                }
            }
        });
        int calls = 0;
        QVariant gotValue;
        QString gotLabel;
        settings::pickFrom(r,
            {{QStringLiteral("Светлая"), QStringLiteral("light")}, {QStringLiteral("Тёмная"), QStringLiteral("dark")},
                {QStringLiteral("Как в системе"), QStringLiteral("system")}},
            current, [&](const QVariant &v, const QString &l) {
            ++calls;
            gotValue = v;
            gotLabel = l;
        });
        QVERIFY2(answerer.errors().isEmpty(), qPrintable(answerer.errors().join('\n')));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().choices,
            (QStringList{QStringLiteral("Светлая"), QStringLiteral("Тёмная"), QStringLiteral("Как в системе")}));
        QCOMPARE(seenChecked, checked);
        QCOMPARE(width, 200);
        QCOMPARE(calls, answer.isEmpty() ? 0 : 1);
        QCOMPARE(gotValue.toString(), value);
        QCOMPARE(gotLabel, label);
        // The list does not stay behind under the row.
        QTRY_VERIFY(r->findChildren<QMenu *>().isEmpty());
    }
};

TARV_GUI_TEST_MAIN(SettingsRows)
#include "test_settings_rows.moc"
