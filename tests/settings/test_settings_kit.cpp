// The texts and sizes every settings page shares: Russian plural forms
// against GNU gettext's formula, the VIP end date, the durations of the VIP
// perks, the system name and the height of the root page's photo gallery.

#include <QtTest>

#include <QFile>
#include <QFrame>
#include <QJsonObject>
#include <QProcess>
#include <QVBoxLayout>

#include "settings/SettingsKit.h"

using namespace settings;

// Compares what the settings helpers return with fixed tables or with a source outside the
// program: Python's gettext for plural forms and /etc/os-release for the system name. Qt Test runs
// each slot ending in _data first, then calls the slot of the same name once per row, so the
// columns named there must match the QFETCH names and types. The class has no fields, so nothing
// passes from one test to another and each can run alone. Only the gallery test builds widgets;
// the others compare returned strings.
class SettingsKit : public QObject {
    Q_OBJECT

private slots:
    // Every count from -1000 to 1000 gets the form GNU gettext's Russian
    // plural expression picks for its absolute value.
    void pluralMatchesGettext()
    {
#ifndef TARV_PYTHON
        // This skips the Cyrillic check too, since it sits in the other branch.
        QSKIP("no Python interpreter to evaluate the gettext formula");
#else
        // c2py turns the C expression into a Python function returning 0, 1 or 2. For example 21
        // gives 0, 22 gives 1, while 11 and 12 give 2 because of the n%100 conditions. The script
        // prints one index per count, separated by spaces.
        const char script[] = "import gettext\n"
                              "f = gettext.c2py('n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
                              "(n%100<10 || n%100>=20) ? 1 : 2')\n"
                              "print(' '.join(str(f(abs(n))) for n in range(-1000, 1001)))\n";
        QProcess python;
        python.start(QStringLiteral(TARV_PYTHON), {QStringLiteral("-c"), QString::fromLatin1(script)});
        QVERIFY2(python.waitForFinished(30000), qPrintable(python.errorString()));
        QCOMPARE(python.exitCode(), 0);
        const QList<QByteArray> forms = python.readAllStandardOutput().trimmed().split(' ');
        // Both ends count, so there are 2001 values. The check also protects the indexing below,
        // because at() must not run past the list.
        QCOMPARE(forms.size(), 2001);
        const QStringList names{QStringLiteral("one"), QStringLiteral("few"), QStringLiteral("many")};
        for (int n = -1000; n <= 1000; ++n) {
            // Shifting by 1000 maps -1000 to index 0 and 0 to index 1000.
            const QString want = names.value(forms.at(n + 1000).toInt());
            QCOMPARE(plural(n, "one", "few", "many"), want);
        }
        // The forms come back as written, Cyrillic included.
        QCOMPARE(plural(3, "день", "дня", "дней"), QStringLiteral("дня"));
#endif
    }

    void vipUntil_data()
    {
        QTest::addColumn<QJsonValue>("expires");
        QTest::addColumn<QString>("shown");
        // Taken from the clock when the table is built, so the moment has already passed when its
        // row runs.
        const QString past = QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODateWithMs);
        // Moscow time: the last evening of 2030 in UTC is already 2031 there.
        QTest::newRow("future") << QJsonValue(QStringLiteral("2030-03-05T12:00:00Z")) << QStringLiteral("5 марта 2030");
        // 22:30 UTC is 01:30 the next day in Moscow, so the day, month and year all change.
        QTest::newRow("local date") << QJsonValue(QStringLiteral("2030-12-31T22:30:00.000Z"))
                                    << QStringLiteral("1 января 2031");
        // Read as UTC this is 01:00 on 1 July in Moscow; read as local time it would still be 30
        // June.
        QTest::newRow("no zone is UTC") << QJsonValue(QStringLiteral("2031-06-30T22:00:00"))
                                        << QStringLiteral("1 июля 2031");
        QTest::newRow("one second past") << QJsonValue(past) << QString();
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString();
        // Only a string can carry the date; a JSON number gives an empty text, as a missing key
        // does.
        QTest::newRow("number") << QJsonValue(1924992000) << QString();
        QTest::newRow("garbage") << QJsonValue(QStringLiteral("завтра")) << QString();
        QTest::newRow("empty") << QJsonValue(QString()) << QString();
    }

    void vipUntil()
    {
        QFETCH(QJsonValue, expires);
        QFETCH(QString, shown);
        QJsonObject profile{{QStringLiteral("id"), QStringLiteral("u-me")}};
        // An undefined value stands for an absent key, so that row passes a profile holding
        // nothing but the id.
        if (!expires.isUndefined())
            profile.insert(QStringLiteral("vipExpiresAt"), expires);
        QCOMPARE(settings::vipUntil(profile), shown);
    }

    void seconds_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        // The casts matter: Qt Test checks each value's type against its column, and a plain 0 is
        // an int.
        QTest::newRow("0") << qint64(0) << "0 с";
        QTest::newRow("45") << qint64(45) << "45 с";
        QTest::newRow("59") << qint64(59) << "59 с";
        // Whole minutes are spelled out in the plural form of their count; with seconds left over,
        // both units are abbreviated, so 61 becomes 1 мин 1 с.
        QTest::newRow("60") << qint64(60) << "1 минута";
        QTest::newRow("61") << qint64(61) << "1 мин 1 с";
        QTest::newRow("90") << qint64(90) << "1 мин 30 с";
        QTest::newRow("120") << qint64(120) << "2 минуты";
        QTest::newRow("300") << qint64(300) << "5 минут";
        QTest::newRow("660") << qint64(660) << "11 минут";
        QTest::newRow("1260") << qint64(1260) << "21 минута";
        // Minutes are the largest unit, so an hour is not converted.
        QTest::newRow("3600") << qint64(3600) << "60 минут";
        QTest::newRow("negative") << qint64(-30) << "-30 с";
    }

    void seconds()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(settings::seconds(value), text);
    }

    void hoursText_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        // Multiples of 24 are told in days, and a single day drops its number. Anything else stays
        // in hours, so 36 is not split into a day and a half.
        QTest::newRow("24") << qint64(24) << "сутки";
        QTest::newRow("48") << qint64(48) << "2 суток";
        QTest::newRow("72") << qint64(72) << "3 суток";
        QTest::newRow("21") << qint64(21) << "21 час";
        QTest::newRow("22") << qint64(22) << "22 часа";
        QTest::newRow("12") << qint64(12) << "12 часов";
        QTest::newRow("36") << qint64(36) << "36 часов";
        // Zero divides by 24 as well, so it takes the day wording.
        QTest::newRow("0") << qint64(0) << "0 суток";
        QTest::newRow("1") << qint64(1) << "1 час";
        // 504 / 24 = 21, which takes the singular form.
        QTest::newRow("504") << qint64(504) << "21 сутки";
    }

    void hoursText()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(settings::hoursText(value), text);
    }

    void systemName_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("pretty");
        QTest::addColumn<QString>("name");
        QTest::newRow("debian") << "debian" << "Debian GNU/Linux 12 (bookworm)" << "Debian";
        QTest::newRow("ubuntu") << "ubuntu" << "Ubuntu 24.04 LTS" << "Ubuntu";
        QTest::newRow("empty") << "" << "" << "Linux";
        QTest::newRow("blank") << "unknown" << "   " << "Linux";
        QTest::newRow("unknown") << "unknown" << "unknown" << "Linux";
        // The capital letter shows that the placeholder word is recognised regardless of case.
        QTest::newRow("unknown and more") << "unknown" << "Unknown 6.1.0" << "Linux";
        QTest::newRow("windows") << "windows" << "Windows 11 Version 23H2" << "Windows";
        QTest::newRow("macos") << "macos" << "macOS Sonoma (14.0)" << "macOS";
        // The first word here would be just OS, so the name has to come from the type.
        QTest::newRow("osx") << "osx" << "OS X El Capitan (10.11)" << "macOS";
    }

    void systemName()
    {
        QFETCH(QString, type);
        QFETCH(QString, pretty);
        QFETCH(QString, name);
        QCOMPARE(settings::systemName(type, pretty), name);
    }

    // This machine's own name, read from os-release without Qt's help.
    void systemNameHere()
    {
        QFile release(QStringLiteral("/etc/os-release"));
        if (!release.open(QIODevice::ReadOnly))
            QSKIP("no /etc/os-release");
        QString pretty;
        for (const QByteArray &line : release.readAll().split('\n')) {
            // 12 is the length of PRETTY_NAME= including the equals sign.
            if (line.startsWith("PRETTY_NAME="))
                pretty = QString::fromUtf8(line.mid(12)).remove(QLatin1Char('"'));
        }
        // Skipping empty sections makes leading spaces harmless. No PRETTY_NAME line leaves this
        // empty, and Linux is expected.
        const QString first = pretty.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        QCOMPARE(settings::systemName(), first.isEmpty() ? QStringLiteral("Linux") : first);
        // A fixed answer for one known system, independent of the word splitting above.
        if (pretty.startsWith(QLatin1String("Debian GNU/Linux 12")))
            QCOMPARE(settings::systemName(), QStringLiteral("Debian"));
    }

    void heroGallery_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("gallery");
        // The height is 85% of the width, rounded and kept between 300 and 560: 352 gives 299.2
        // and is raised to 300, 658 gives 559.3 and so 559, 1000 gives 850 and is cut to 560.
        QTest::newRow("300") << 300 << 300;
        QTest::newRow("352") << 352 << 300;
        QTest::newRow("400") << 400 << 340;
        QTest::newRow("658") << 658 << 559;
        QTest::newRow("659") << 659 << 560;
        QTest::newRow("1000") << 1000 << 560;
    }

    // The gallery takes its height from the width, the account card lies
    // over its lower 24 pixels and the header ends with the card.
    void heroGallery()
    {
        QFETCH(int, width);
        QFETCH(int, gallery);
        QWidget page;
        page.resize(1100, 900);
        page.show();
        auto *banner = new QWidget;
        // The account card is as tall as its content asks for.
        auto *card = new QFrame;
        // Without margins the card asks for exactly the filler's 120 pixels.
        auto *content = new QVBoxLayout(card);
        content->setContentsMargins(0, 0, 0, 0);
        // The filler covers the card, so childAt below may return it instead of the card, hence
        // the ancestor check.
        auto *filler = new QWidget(card);
        filler->setFixedHeight(120);
        content->addWidget(filler);
        // Hero becomes the parent of both widgets, so they are destroyed with the page.
        auto *hero = new Hero(&page, banner, card);
        QCOMPARE(banner->parentWidget(), hero);
        QCOMPARE(card->parentWidget(), hero);
        hero->show();
        // Shown first, because Qt delays the resize event of a hidden widget. The 100 is only a
        // starting height: at width 400 the gallery is 340, the card starts at 316 and the header
        // ends at 436.
        hero->resize(width, 100);
        QCOMPARE(banner->geometry(), QRect(0, 0, width, gallery));
        QCOMPARE(card->geometry(), QRect(12, gallery - 24, width - 24, 120));
        QCOMPARE(hero->height(), gallery - 24 + 120);
        // The card is drawn over the gallery.
        QVERIFY(card->isAncestorOf(hero->childAt(width / 2, gallery - 10)));
    }
};

QTEST_MAIN(SettingsKit)
#include "test_settings_kit.moc"
