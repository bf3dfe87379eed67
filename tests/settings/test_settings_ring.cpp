// The ring colour sheet, driven by clicks at the places its layout gives:
// presets, picks in order with their numbers, the six-pick limit, the digit
// colours checked against Python's HSL lightness, the preset mark for the
// current ring, the ways to close it without a result, and pictures.

#include <QtTest>

#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <memory>

#include "core/Store.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "settings/RingSheet.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using settings::RingSheet;
using settings::ringPalette;
using settings::ringPresets;

namespace {

const QString kMe = QStringLiteral("u-me");

// Whether two colours are alike within a small difference per channel.
bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel of the box is alike the colour.
bool anyNear(const QImage &image, const QRect &box, const QColor &colour, int tolerance = 24)
{
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (near(image.pixelColor(x, y), colour, tolerance))
                return true;
        }
    }
    return false;
}

} // namespace

class RingSheetTest : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> window;
    QStringList results; // every ring a sheet handed back

    // The own profile with this ring (empty: no VIP at all).
    void useRing(const QString &ring)
    {
        QJsonObject me{{"id", kMe}, {"displayName", "Алексей Воронцов"}};
        if (!ring.isEmpty())
            me.insert("vipExpiresAt", "2099-12-31T00:00:00.000Z");
        if (!ring.isEmpty() && ring != QLatin1String("default"))
            me.insert("vipRingColors", ring);
        service.seed(QJsonObject{{"users", QJsonArray{me}}});
        QSignalSpy loaded(Store::get(), &Store::meChanged);
        Store::get()->loadMe();
        QVERIFY(loaded.wait(10000));
    }

    QPointer<RingSheet> open()
    {
        auto *sheet = new RingSheet(window.get(), [this](const QString &ring) { results << ring; });
        sheet->show();
        sheet->raise();
        sheet->setFocus();
        return sheet;
    }

    static void release(RingSheet *sheet, QPointF at)
    {
        QTest::mouseClick(sheet->canvas, Qt::LeftButton, {}, at.toPoint());
    }

    static double width(RingSheet *sheet) { return sheet->canvas->width(); }

    static void pick(RingSheet *sheet, const QString &code)
    {
        const qsizetype j = ringPalette().indexOf(code);
        QVERIFY2(j >= 0, qPrintable(code));
        release(sheet, RingSheet::Canvas::paletteCircle(int(j), width(sheet)).center());
    }

    // The sheet as drawn, in the canvas's own coordinates.
    static QImage canvasPicture(RingSheet *sheet)
    {
        const QRect area(sheet->canvas->mapTo(sheet, QPoint(0, 0)), sheet->canvas->size());
        return sheet->grab(area).toImage();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        // Still rings: no sparkles over the marks the pictures are read for.
        prefs::setFlag("animations", false);
    }

    void init()
    {
        Theme::get()->setMode(QStringLiteral("light"));
        results.clear();
        useRing(QStringLiteral("default"));
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        ServiceLogin::settle();
    }

    // The layout the clicks below rely on.
    void geometry()
    {
        QCOMPARE(RingSheet::Canvas::paletteTop(), 220.0);
        QCOMPARE(RingSheet::Canvas::sampleTop(), 324.0);
        QPointer<RingSheet> sheet = open();
        QCOMPARE(sheet->card->size(), QSize(440, 600));
        QCOMPARE(width(sheet), 400.0);
        QCOMPARE(RingSheet::Canvas::presetCell(6, 400), QRectF(80, 106, 80, 72));
        QCOMPARE(RingSheet::Canvas::paletteCircle(9, 400), QRectF(57, 266, 36, 36));
        QVERIFY(sheet->canvas->height() >= 404);
    }

    // One release on a preset hands back its ring and closes the sheet,
    // without "Применить"; it works anywhere in the cell.
    void presetReturnsRing_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QPointF>("offset"); // from the cell's top-left corner
        for (int i = 0; i < 9; ++i)
            QTest::addRow("%s", qPrintable(ringPresets().at(i).first)) << i << QPointF(40, 36);
        QTest::newRow("Океан, corner") << 3 << QPointF(1, 1);
        QTest::newRow("Сталь, bottom edge") << 8 << QPointF(79, 71);
    }

    void presetReturnsRing()
    {
        QFETCH(int, index);
        QFETCH(QPointF, offset);
        QPointer<RingSheet> sheet = open();
        release(sheet, RingSheet::Canvas::presetCell(index, width(sheet)).topLeft() + offset);
        QCOMPARE(results, QStringList{ringPresets().at(index).second});
        QTRY_VERIFY(!sheet);
        QCOMPARE(results.size(), 1);
    }

    void oceanText()
    {
        QPointer<RingSheet> sheet = open();
        release(sheet, RingSheet::Canvas::presetCell(3, width(sheet)).center());
        QCOMPARE(results, QStringList{"4FC3FF,2979FF,00E5C0,4FC3FF"});
    }

    // Picks are numbered in the order made; taking one out moves the later
    // ones up; "Применить" hands back the picks in order.
    void picksInOrder()
    {
        QPointer<RingSheet> sheet = open();
        QVERIFY(!sheet->apply->isEnabled());
        pick(sheet, "2979FF");
        pick(sheet, "E53935");
        pick(sheet, "FFD700");
        QCOMPARE(sheet->picks, (QStringList{"2979FF", "E53935", "FFD700"}));
        QVERIFY(sheet->apply->isEnabled());
        pick(sheet, "E53935");
        QCOMPARE(sheet->picks, (QStringList{"2979FF", "FFD700"}));
        QCOMPARE(sheet->picks.indexOf("FFD700") + 1, 2);
        pick(sheet, "E53935");
        QCOMPARE(sheet->picks, (QStringList{"2979FF", "FFD700", "E53935"}));
        QVERIFY(results.isEmpty());
        QTest::mouseClick(sheet->apply, Qt::LeftButton);
        QCOMPARE(results, QStringList{"2979FF,FFD700,E53935"});
        QTRY_VERIFY(!sheet);
    }

    // At most six picks; a seventh is ignored. With one pick "Применить"
    // stays disabled and does nothing; with none the sample is the hint.
    void limits()
    {
        QPointer<RingSheet> sheet = open();
        const QStringList seven = ringPalette().mid(0, 7);
        for (const QString &code : seven)
            pick(sheet, code);
        QCOMPARE(sheet->picks, seven.mid(0, 6));
        QTest::mouseClick(sheet->apply, Qt::LeftButton);
        QCOMPARE(results, QStringList{seven.mid(0, 6).join(',')});

        sheet = open();
        pick(sheet, "43A047");
        QCOMPARE(sheet->picks, QStringList{"43A047"});
        QVERIFY(!sheet->apply->isEnabled());
        QTest::mouseClick(sheet->apply, Qt::LeftButton);
        QCOMPARE(results.size(), 1);
        QVERIFY(sheet);
        // No sample ring yet: nothing of the picked green below the palette.
        const QImage picture = canvasPicture(sheet);
        const QRect sample(0, 324, picture.width(), 80);
        QVERIFY(!anyNear(picture, sample, QColor("#43A047"), 12));
        pick(sheet, "FFD700");
        QVERIFY(anyNear(canvasPicture(sheet), sample, QColor("#43A047"), 12));
    }

    // Releases that hit nothing change nothing.
    void missesDoNothing_data()
    {
        QTest::addColumn<QPointF>("at");
        // Circles 0 and 1 span 7..43 and 57..93 (hit squares to 47 and from
        // 53): x = 50 lies between them.
        QTest::newRow("between circles") << QPointF(50, 238);
        QTest::newRow("between rows") << QPointF(25, 220 + 36 + 5);
        QTest::newRow("empty preset place") << QPointF(360, 140);
        QTest::newRow("caption") << QPointF(100, 10);
        QTest::newRow("sample") << QPointF(200, 360);
    }

    void missesDoNothing()
    {
        QFETCH(QPointF, at);
        QPointer<RingSheet> sheet = open();
        pick(sheet, "FFFFFF");
        release(sheet, at);
        QCOMPARE(sheet->picks, QStringList{"FFFFFF"});
        QVERIFY(results.isEmpty());
        QVERIFY(sheet && sheet->isVisible());
    }

    // "Сбросить" forgets the picks; "Отмена", Escape and a click outside the
    // card close the sheet and hand back nothing.
    void closeWithoutResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "Отмена";
        QTest::newRow("escape") << "escape";
        QTest::newRow("outside") << "outside";
    }

    void closeWithoutResult()
    {
        QFETCH(QString, how);
        QPointer<RingSheet> sheet = open();
        pick(sheet, "FFD700");
        pick(sheet, "212121");
        const QList<QPushButton *> buttons = sheet->findChildren<QPushButton *>();
        const auto button = [&](const QString &text) -> QPushButton * {
            for (QPushButton *b : buttons) {
                if (b->text() == text)
                    return b;
            }
            return nullptr;
        };
        QTest::mouseClick(button("Сбросить"), Qt::LeftButton);
        QVERIFY(sheet->picks.isEmpty());
        QVERIFY(!sheet->apply->isEnabled());
        if (how == QLatin1String("escape"))
            QTest::keyClick(sheet, Qt::Key_Escape);
        else if (how == QLatin1String("outside"))
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::mouseClick(button(how), Qt::LeftButton);
        QTRY_VERIFY(!sheet);
        QVERIFY(results.isEmpty());
        QCOMPARE(Store::get()->profile.vipRingColors, QStringLiteral("default"));
    }

    // The number on a picked swatch is white on colours whose HSL lightness
    // (0 to 255) is 150 or less and near black on the lighter ones, as
    // Python's colorsys reckons the lightness.
    void digitColours()
    {
#ifndef TARV_PYTHON
        QSKIP("no Python interpreter");
#else
        const QString script = QStringLiteral("import colorsys, sys\n"
                                              "for code in sys.argv[1:]:\n"
                                              "    r, g, b = (int(code[i:i + 2], 16) / 255 for i in (0, 2, 4))\n"
                                              "    l = colorsys.rgb_to_hls(r, g, b)[1] * 255\n"
                                              "    print('white' if l <= 150 else 'dark')\n");
        QProcess python;
        python.start(QStringLiteral(TARV_PYTHON), QStringList{"-c", script} + ringPalette());
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QList<QByteArray> answers = python.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(answers.size(), ringPalette().size());
        // The ones the lightness tells apart from brightness.
        QCOMPARE(answers.at(ringPalette().indexOf("FFD700")), QByteArray("white"));
        QCOMPARE(answers.at(ringPalette().indexOf("FF6B6B")), QByteArray("dark"));

        const QColor white(Qt::white);
        const QColor dark("#212121");
        for (int batch = 0; batch < ringPalette().size(); batch += 6) {
            QPointer<RingSheet> sheet = open();
            const QStringList codes = ringPalette().mid(batch, 6);
            for (const QString &code : codes)
                pick(sheet, code);
            const QImage picture = canvasPicture(sheet);
            for (const QString &code : codes) {
                const int j = int(ringPalette().indexOf(code));
                const bool wantWhite = answers.at(j) == "white";
                const QColor swatch("#" + code);
                // Inside the swatch, clear of its outline.
                const QRect inside = RingSheet::Canvas::paletteCircle(j, width(sheet)).adjusted(9, 9, -9, -9).toRect();
                const QColor want = wantWhite ? white : dark;
                const QColor other = wantWhite ? dark : white;
                QVERIFY2(anyNear(picture, inside, want, 12), qPrintable(code));
                if (!near(other, swatch, 12))
                    QVERIFY2(!anyNear(picture, inside, other, 12), qPrintable(code));
            }
            QVERIFY(!shot(picture, QStringLiteral("digits-%1").arg(batch / 6)).isEmpty());
            sheet->close();
        }
#endif
    }

    // The preset matching the current ring is ringed in the accent colour;
    // "Радуга" also stands for the standard ring.
    void presetMark_data()
    {
        QTest::addColumn<QString>("ring");
        QTest::addColumn<int>("marked"); // -1: none
        QTest::newRow("no VIP, empty") << "" << 0;
        QTest::newRow("default") << "default" << 0;
        QTest::newRow("Океан") << "4FC3FF,2979FF,00E5C0,4FC3FF" << 3;
        QTest::newRow("Сталь") << "ECEFF1,90A4AE,455A64,ECEFF1" << 8;
        QTest::newRow("own colours") << "2979FF,E53935" << -1;
        QTest::newRow("Океан in lower case") << "4fc3ff,2979ff,00e5c0,4fc3ff" << -1;
    }

    void presetMark()
    {
        QFETCH(QString, ring);
        QFETCH(int, marked);
        useRing(ring);
        QCOMPARE(Store::get()->profile.vipRingColors, ring);
        QPointer<RingSheet> sheet = open();
        QVERIFY(sheet->picks.isEmpty());
        const QImage picture = canvasPicture(sheet);
        const QColor accent = Theme::get()->accent;
        for (int i = 0; i < ringPresets().size(); ++i) {
            const QRectF cell = RingSheet::Canvas::presetCell(i, width(sheet));
            // The mark's left side: 1 px left of the 44 px avatar box.
            const QPoint edge(int(cell.left() + cell.width() / 2 - 22 - 1), int(cell.top() + 2 + 22));
            const bool ringed = anyNear(picture, QRect(edge - QPoint(1, 1), QSize(3, 3)), accent, 40);
            QVERIFY2(ringed == (i == marked), qPrintable(ringPresets().at(i).first));
        }
    }

    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        useRing(QStringLiteral("4FC3FF,2979FF,00E5C0,4FC3FF"));
        QPointer<RingSheet> sheet = open();
        QVERIFY(!shot(sheet, QStringLiteral("ring-presets-") + mode).isEmpty());
        for (const QString code : {"B44FFF", "2979FF", "00E5C0", "FFFFFF"})
            pick(sheet, code);
        QVERIFY(!shot(sheet, QStringLiteral("ring-picks-") + mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(RingSheetTest)
#include "test_settings_ring.moc"
