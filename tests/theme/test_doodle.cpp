// The doodle tile behind the wallpapers: the embedded 440 px tile is its
// generator's output byte for byte; the drawing (at its full 1600 px) is
// evenly spread, and both sizes are seamless where they repeat.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

class TestDoodle : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QImage full; // the generator's drawing at its own size

    // The generator's tile, scaled to side when it is above 0; empty bytes
    // when the tool failed.
    QByteArray generated(int side)
    {
        const QString out = dir.filePath(QStringLiteral("doodles-%1.png").arg(side));
        QStringList args{QStringLiteral("doodles"), out};
        if (side > 0)
            args.append(QString::number(side));
        QProcess tool;
        tool.start(QStringLiteral(TARV_DOODLE_TOOL), args);
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
            return QByteArray();
        QFile made(out);
        return made.open(QIODevice::ReadOnly) ? made.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        full = QImage::fromData(generated(0)).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(full.size(), QSize(1600, 1600));
    }

    void doodleTileIsTheGeneratorsOutput()
    {
        QFile resource(QStringLiteral(":/doodles.png"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        const QByteArray embedded = resource.readAll();
        QCOMPARE(QImage::fromData(embedded).size(), QSize(440, 440));
        const QByteArray made = generated(440);
        QVERIFY(!made.isEmpty());
        QVERIFY(made == embedded);
    }

    void doodleTileIsEven()
    {
        // Ink per 400 px cell of the 1600 px tile (about 110 px on screen):
        // no bare patches, no clumps.
        const QImage &tile = full;
        constexpr int kCells = 4, kSide = 400;
        double ink[kCells][kCells] = {};
        double total = 0;
        for (int y = 0; y < tile.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(tile.constScanLine(y));
            for (int x = 0; x < tile.width(); ++x) {
                ink[y / kSide][x / kSide] += qAlpha(line[x]) / 255.0;
                total += qAlpha(line[x]) / 255.0;
            }
        }
        const double mean = total / (kCells * kCells);
        double least = mean, most = mean;
        for (auto &row : ink)
            for (double v : row) {
                least = std::min(least, v);
                most = std::max(most, v);
            }
        qInfo("ink cover %.1f%%, cells from %.2f to %.2f of the mean", 100 * total / (1600.0 * 1600.0), least / mean,
            most / mean);
        QVERIFY(total / (1600.0 * 1600.0) > 0.06 && total / (1600.0 * 1600.0) < 0.2);
        QVERIFY2(least > 0.65 * mean, "a bare patch");
        QVERIFY2(most < 1.35 * mean, "a clump");
    }

    void doodleTileIsSeamless_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::newRow("drawn, 1600 px") << false;
        QTest::newRow("embedded, 440 px") << true;
    }
    void doodleTileIsSeamless()
    {
        QFETCH(bool, embedded);
        // Across the seam where the tile meets its next copy, neighbouring
        // pixels differ about as much as neighbours inside the tile do (a
        // stroke running along the seam adds a little); a tile that cut its
        // drawings at the edge would differ like two unrelated lines.
        const QImage tile
            = embedded ? QImage(QStringLiteral(":/doodles.png")).convertToFormat(QImage::Format_ARGB32) : full;
        const int n = tile.width();
        auto ink = [&](int x, int y) { return qAlpha(tile.pixel((x + n) % n, (y + n) % n)); };
        for (const bool across : {true, false}) {
            auto step = [&](int a, int b) {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += across ? std::abs(ink(a, i) - ink(b, i)) : std::abs(ink(i, a) - ink(i, b));
                return sum / n;
            };
            double inside = 0, unrelated = 0;
            for (int k = 0; k < n - 1; k += 7) {
                inside += step(k, k + 1);
                unrelated += step(k, k + n / 2);
            }
            const int samples = (n - 1 + 6) / 7;
            inside /= samples;
            unrelated /= samples;
            const double seam = step(n - 1, 0);
            qInfo("%s: seam %.1f, inside %.1f, unrelated lines %.1f", across ? "left-right" : "top-bottom", seam,
                inside, unrelated);
            // At 440 px strokes are two pixels wide, so neighbours differ
            // more inside, and a stroke along the seam weighs more; drawings
            // cut at the edge would still differ like unrelated lines (about
            // three times the inside).
            if (!embedded)
                QVERIFY(inside < 0.25 * unrelated);
            else
                QVERIFY2(seam < 2 * inside, "the scaled tile has a seam");
            if (!embedded)
                QVERIFY2(seam < 0.3 * unrelated, "the drawings are cut where the tile repeats");
        }
    }
};

QTEST_MAIN(TestDoodle)
#include "test_doodle.moc"
