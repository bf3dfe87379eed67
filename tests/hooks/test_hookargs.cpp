// The small pieces of the command-line hooks: splitting "path|number"
// values, picking one option's values, the report files and the event line.

#include "shell/HookArgs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Calls the plain functions of hookargs with fixed input and compares their results. The slots
// share no state and may run in any order. split() and eventText() read their cases from tables,
// while the other slots spell them out. Files are written in report() alone, inside a temporary
// folder of its own.
class TestHookArgs : public QObject {
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("number");
        QTest::newRow("path and number") << "a.png|5"
                                         << "a.png" << 5;
        QTest::newRow("path alone") << "a.png"
                                    << "a.png" << 0;
        // A bar at the very start does not split, so the whole value stays the path and the number
        // is 0.
        QTest::newRow("bar first: all path") << "|5"
                                             << "|5" << 0;
        QTest::newRow("last bar splits") << "a|b|3"
                                         << "a|b" << 3;
        // The text after the last bar is cut off the path even when it is no number; the number
        // then falls back to 0.
        QTest::newRow("not a number") << "x|abc"
                                      << "x" << 0;
        QTest::newRow("empty number") << "x|"
                                      << "x" << 0;
        QTest::newRow("negative") << "x|-2"
                                  << "x" << -2;
        // Larger than a 32-bit int can hold (2147483647), so it counts as no number instead of
        // wrapping around.
        QTest::newRow("too large") << "x|99999999999"
                                   << "x" << 0;
        QTest::newRow("empty") << ""
                               << "" << 0;
    }

    void split()
    {
        QFETCH(QString, value);
        hookargs::PathNumber const got = hookargs::splitPathNumber(value);
        // QTEST compares with the column of that name in the current row.
        QTEST(got.path, "path");
        QTEST(got.number, "number");
    }

    // Exact, case-sensitive prefixes; one value per argument, in order.
    void values()
    {
        // Three of these match, and "--open=" gives an empty value. "--OPEN=no" differs in case,
        // "--open" lacks the "=" and "x--open=no" has the prefix in the middle.
        const QStringList args{"tarvelo", "--open=Ab", "--OPEN=no", "--open", "--open=", "x--open=no", "--open=c=d"};
        QCOMPARE(hookargs::values(args, QLatin1String("--open=")), (QStringList{"Ab", "", "c=d"}));
        QVERIFY(hookargs::values(args, QLatin1String("--toast=")).isEmpty());
    }

    // Lines joined without a final newline, UTF-8, replacing an earlier file;
    // a path that cannot be written leaves nothing behind.
    void report()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("r.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the new report, so a write that did not truncate the file would leave a tail
        // behind.
        old.write("an earlier and much longer report\n");
        old.close();

        QVERIFY(hookargs::writeReport(
            path, {QStringLiteral("group Дача people=3 members=3"), QStringLiteral("no solo group")}));
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Read without text mode, so the exact bytes are compared, line ends included.
        QCOMPARE(in.readAll(), QStringLiteral("group Дача people=3 members=3\nno solo group").toUtf8());
        in.close();

        // No lines still count as success and empty the file. Size 0 would also fit a missing
        // file; the folder listing at the end shows that it exists.
        QVERIFY(hookargs::writeReport(path, {}));
        QCOMPARE(QFileInfo(path).size(), 0);

        const QString missing = dir.filePath(QStringLiteral("no/such/dir/r.txt"));
        QVERIFY(!hookargs::writeReport(missing, {QStringLiteral("x")}));
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!hookargs::writeReport(dir.path(), {QStringLiteral("x")})); // a folder
        QVERIFY(QFileInfo(dir.path()).isDir());
        QVERIFY(!hookargs::writeReport(QString(), {QStringLiteral("x")}));
        // After three refused writes the folder lists just the first report, with no stray file
        // beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("r.txt")});
    }

    // The self-test's pictures stay beside its report.
    void besideReport()
    {
        // Just the last suffix is dropped: "run.1.txt" becomes "run.1", then "-cam.png" is added.
        QCOMPARE(hookargs::besideReport(QStringLiteral("/x/y/run.1.txt"), QStringLiteral("cam")),
            QStringLiteral("/x/y/run.1-cam.png"));
        // A bare file name has no folder part, so the result begins with "./".
        QCOMPARE(hookargs::besideReport(QStringLiteral("report"), QStringLiteral("screen")),
            QStringLiteral("./report-screen.png"));
        QVERIFY(hookargs::besideReport(QString(), QStringLiteral("cam")).isEmpty());
    }

    void eventText_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("joined") << QStringList{"a", "b", "c"} << 60 << "a|b|c";
        // Trimming works on the joined text, not on each field, so the space before the bar stays.
        QTest::newRow("white space collapsed and trimmed")
            << QStringList{"  offer\n\n", "sdp\t\tline "} << 60 << "offer |sdp line";
        // The first six characters are "abc" and three spaces, which trim to "abc". Collapsing
        // first would give "abc de".
        QTest::newRow("cut before collapsing") << QStringList{"abc     def"} << 6 << "abc";
        // Cut at exactly 120 characters, with no mark to show that text is missing.
        QTest::newRow("cut") << QStringList{QString(200, 'x')} << 120 << QString(120, 'x');
        QTest::newRow("none") << QStringList{} << 60 << "";
    }

    void eventText()
    {
        QFETCH(QStringList, fields);
        QFETCH(int, limit);
        QTEST(hookargs::eventText(fields, limit), "text");
    }
};

// Nothing here draws, so the tests run without a GUI application or a display.
QTEST_GUILESS_MAIN(TestHookArgs)
#include "test_hookargs.moc"
