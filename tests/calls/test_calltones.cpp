// The call tones: the files they are made into, read back by sox and by
// Python's wave module as well as here, and how the player is set for each.

#include "calls/Calls.h"

#include "media/MediaEngineSound.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/tones");
}

QString file(const QString &name) { return folder() + QLatin1Char('/') + name + QStringLiteral("-1.wav"); }

QList<qint16> samplesOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll().mid(44);
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(qFromLittleEndian<qint16>(bytes.constData() + i));
    return out;
}

// Standard output of a program, or "" when it is missing or failed.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class CallTonesTest : public QObject {
    Q_OBJECT

    Calls *calls = nullptr;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(folder()).removeRecursively();
        calls = Calls::get();
    }

    void silenceWritesNothing()
    {
        calls->tone(QString());
        QVERIFY(calls->sound);
        QVERIFY(!calls->sound->isPlaying());
        QVERIFY(QDir(folder()).entryList(QDir::Files).isEmpty());
    }

    void player_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("loops");
        QTest::addColumn<double>("volume");
        QTest::newRow("ring") << QStringLiteral("ring") << 76954 << int(MediaEngineSound::Infinite) << 0.9;
        QTest::newRow("ringback") << QStringLiteral("ringback") << 110250 << int(MediaEngineSound::Infinite) << 0.6;
        QTest::newRow("connect") << QStringLiteral("connect") << 5292 << 1 << 0.6;
        QTest::newRow("end") << QStringLiteral("end") << 20064 << 1 << 0.6;
        // Any other name sounds like the end, in a file of its own.
        QTest::newRow("other") << QStringLiteral("beep") << 20064 << 1 << 0.6;
    }

    void player()
    {
        QFETCH(QString, name);
        QFETCH(int, samples);
        QFETCH(int, loops);
        QFETCH(double, volume);
        calls->tone(name);
        QCOMPARE(QFileInfo(file(name)).size(), 44 + 2 * qint64(samples));
        QCOMPARE(calls->sound->source(), QUrl::fromLocalFile(file(name)));
        QCOMPARE(calls->sound->loopCount(), loops);
        QVERIFY(std::abs(calls->sound->volume() - volume) < 0.01);
    }

    void silenceStopsLoop()
    {
        calls->tone(QStringLiteral("ring"));
        QTRY_VERIFY(calls->sound->isPlaying());
        const QStringList before = QDir(folder()).entryList(QDir::Files);
        calls->tone(QString());
        QVERIFY(!calls->sound->isPlaying());
        QCOMPARE(QDir(folder()).entryList(QDir::Files), before);
    }

    // The header as others read it.
    void readBySoxAndPython()
    {
        calls->tone(QStringLiteral("ring"));
        const QString path = file(QStringLiteral("ring"));
        const QString soxi = QStandardPaths::findExecutable(QStringLiteral("soxi"));
        QVERIFY2(!soxi.isEmpty(), "soxi is missing (make deps installs sox)");
        QCOMPARE(run(soxi, {QStringLiteral("-r"), path}), QStringLiteral("22050"));
        QCOMPARE(run(soxi, {QStringLiteral("-c"), path}), QStringLiteral("1"));
        QCOMPARE(run(soxi, {QStringLiteral("-b"), path}), QStringLiteral("16"));
        QCOMPARE(run(soxi, {QStringLiteral("-s"), path}), QStringLiteral("76954"));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY(!python.isEmpty());
        QCOMPARE(
            run(python,
                {QStringLiteral("-c"),
                    QStringLiteral("import sys, wave\nw = wave.open(sys.argv[1])\n"
                                   "print(w.getframerate(), w.getnchannels(), 8 * w.getsampwidth(), w.getnframes())"),
                    path}),
            QStringLiteral("22050 1 16 76954"));
    }

    void samples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("segments");
        QTest::addColumn<int>("peak");
        QTest::newRow("ringback") << QStringLiteral("ringback") << QList<int>{22050, 88200} << 11468;
        QTest::newRow("ring") << QStringLiteral("ring")
                              << QList<int>{3969, 3969, 3969, 3969, 5512, 3969, 3969, 3969, 3969, 39690} << 14745;
        QTest::newRow("connect") << QStringLiteral("connect") << QList<int>{2646, 2646} << 9830;
        QTest::newRow("end") << QStringLiteral("end") << QList<int>{5512, 1764, 5512, 1764, 5512} << 9830;
    }

    // Every segment starts at zero (the fade) and the loudest sample is the
    // amplitude of the recipe.
    void samples()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, segments);
        QFETCH(int, peak);
        calls->tone(name);
        const QList<qint16> s = samplesOf(file(name));
        qsizetype at = 0;
        for (int n : segments) {
            QCOMPARE(s.value(at, 1), qint16(0));
            at += n;
        }
        QCOMPARE(s.size(), at);
        int loudest = 0;
        for (qint16 v : s)
            loudest = std::max(loudest, std::abs(int(v)));
        QCOMPARE(loudest, peak);
    }

    void ringbackShape()
    {
        calls->tone(QStringLiteral("ringback"));
        QCOMPARE(QFileInfo(file(QStringLiteral("ringback"))).size(), 220544);
        const QList<qint16> s = samplesOf(file(QStringLiteral("ringback")));
        // Inside the fade and past it, truncated towards zero.
        QCOMPARE(s.at(100), qint16(std::sin(2 * M_PI * 425 * 100 / 22050.0) * 0.35 * (100 / 220.5) * 32767));
        QCOMPARE(s.at(1000), qint16(std::sin(2 * M_PI * 425 * 1000 / 22050.0) * 0.35 * 32767));
        QCOMPARE(s.at(30000), qint16(0));
    }

    // A deleted file is made again; so is one cut short, which must not stay broken.
    void madeAgain_data()
    {
        QTest::addColumn<qint64>("keep"); // bytes left of the file; -1: deleted
        QTest::newRow("deleted") << qint64(-1);
        QTest::newRow("cut short") << qint64(30000);
        QTest::newRow("header only") << qint64(44);
    }

    void madeAgain()
    {
        QFETCH(qint64, keep);
        const QString path = file(QStringLiteral("end"));
        calls->tone(QStringLiteral("end"));
        const QByteArray whole = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QCOMPARE(whole.size(), 44 + 2 * 20064);
        if (keep < 0) {
            QVERIFY(QFile::remove(path));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(keep));
        }
        calls->tone(QStringLiteral("end"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), whole);
    }

    // Quitting while a tone still loads leaves no tone loading once the
    // event loop has returned, and the program ends: Qt's sample cache, torn
    // down after the application, could otherwise wait forever for its
    // loader. Each run asks for the tone and quits at once.
    void quitWhileLoading()
    {
        int loading = 0;
        for (int i = 0; i < 5; ++i) {
            QProcess p;
            p.start(QStringLiteral(TONE_QUIT), {});
            const bool ended = p.waitForFinished(30000);
            if (!ended) {
                p.kill();
                p.waitForFinished();
            }
            QVERIFY2(ended, "the program hung at quit");
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QVERIFY2(p.exitCode() != 4, "a tone was still loading after the quit");
            QVERIFY2(p.exitCode() == 0 || p.exitCode() == 3, qPrintable(QString::number(p.exitCode())));
            loading += p.exitCode() == 0;
        }
        // The case that matters was met at least once.
        QVERIFY(loading > 0);
    }

    // Qt 6.4's sample cache can wait forever when a sound effect is given
    // another file, so each file keeps an effect of its own: switching tones
    // back and forth never changes an effect's file.
    void oneEffectPerFile()
    {
        const QStringList names{"ring", "end", "ringback", "ring", "connect", "end"};
        QHash<QObject *, QUrl> seen;
        for (const QString &name : names) {
            calls->tone(name);
            QCOMPARE(calls->sound->source(), QUrl::fromLocalFile(file(name)));
            for (QObject *effect : calls->sound->findChildren<QObject *>()) {
                if (qstrcmp(effect->metaObject()->className(), "QSoundEffect") != 0)
                    continue;
                const QUrl url = effect->property("source").toUrl();
                QCOMPARE(seen.value(effect, url), url);
                seen.insert(effect, url);
            }
        }
        QVERIFY(seen.size() >= 4);
        QCOMPARE(QSet<QUrl>(seen.cbegin(), seen.cend()).size(), seen.size());
        calls->tone(QString());
    }

    // A folder that cannot be made leaves the tone silent, and the next call tries again.
    void unwritableFolder()
    {
        QDir(folder()).removeRecursively();
        {
            QFile blocker(folder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        calls->tone(QStringLiteral("connect"));
        QCOMPARE(calls->sound->source(), QUrl::fromLocalFile(file(QStringLiteral("end"))));
        QVERIFY(QFile::remove(folder()));
        calls->tone(QStringLiteral("connect"));
        QCOMPARE(calls->sound->source(), QUrl::fromLocalFile(file(QStringLiteral("connect"))));
    }
};

QTEST_MAIN(CallTonesTest)
#include "test_calltones.moc"
