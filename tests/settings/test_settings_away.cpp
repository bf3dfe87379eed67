// The away page against the local test service: the exact body of every
// save (kinds, ends, replies, titles, hours, zones, odd stored values), the
// editors as they come from the service, the end times in other zones
// checked against Python's datetime, a user without VIP, a refused save, a
// failed load, answers for a page that was left, and pictures.

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimeEdit>

#include <ctime>
#include <memory>

#include "core/Store.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "media/Away.h"
#include "settings/SettingsWindow.h"
#include "PageTest.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

// These tests drive the away page the way a user would: they seed the local service, open the page
// on the settings card, wait for its editors, change them and click save. A Form gathers the
// editors by widget type and carries out text steps such as "kind=busy", so most of body() is a
// table of stored values, steps and the expected request body. The cases share the service, the
// window, the cached away state and the process time zone; init() sets these again before each
// case. The service must be seeded before the page opens, because the page reads its values on
// opening.
const QString kMe = QStringLiteral("u-me");
const QString kAway = QStringLiteral("/api/users/me/away");

// Text that does not parse, or whose top level is an array, gives an empty object and no error.
// That is why the rows below build their arrays with QJsonDocument directly.
QJsonObject json(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// What the service holds unless a case says otherwise.
QJsonObject stored()
{
    // Day 2 is Tuesday and the times are minutes since midnight, so 600 to 1140 is 10:00 to 19:00.
    // The title is held although the kind is busy, and the out-of-hours text has spaces around it;
    // sent() shows what becomes of both.
    return json(R"({"statusKind": "busy", "statusText": "Совещание", "statusUntil": "2030-05-01T10:30:00+03:00",
        "statusReply": "Сейчас занят, отвечу позже.", "businessOn": false,
        "businessHours": [{"day": 2, "from": 600, "to": 1140}], "businessTimeZone": "Asia/Omsk",
        "businessAwayText": "  Вернусь утром  "})");
}

// What a save of that sends untouched.
QJsonObject sent()
{
    // Three members differ from stored(). The end 10:30+03:00 becomes the same moment in UTC,
    // 07:30 with milliseconds; the title is null because it goes only with some kinds, and busy is
    // not one; the out-of-hours text is trimmed.
    return json(R"({"statusKind": "busy", "statusText": null, "statusUntil": "2030-05-01T07:30:00.000Z",
        "statusReply": "Сейчас занят, отвечу позже.", "businessOn": false,
        "businessHours": [{"day": 2, "from": 600, "to": 1140}], "businessTimeZone": "Asia/Omsk",
        "businessAwayText": "Вернусь утром"})");
}

// Changes a copy, replacing whole top-level members; nested objects and arrays are not merged. A
// member given as null stays in the object as null, which matters because body() compares the keys
// as well.
QJsonObject with(QJsonObject o, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

void setLocalZone(const QByteArray &zone)
{
    // The variable alone is not enough: tzset() makes the C library read it again. The change
    // holds for the whole process, so each case has to start from a known zone.
    qputenv("TZ", zone);
    tzset();
}

// Python's datetime under the zone: "today" gives today's 23:59 local time
// as UTC text with milliseconds; any other argument is such a text, read
// back as milliseconds since the epoch.
QString python(const QByteArray &zone, const QString &arg)
{
    // In the "today" branch the datetime has no zone of its own, so astimezone() takes it as local
    // time under TZ. With Asia/Vladivostok, ten hours ahead of UTC, 23:59 comes out as
    // 13:59:00.000Z of the same date. The other branch rounds because timestamp() is a float in
    // seconds.
    const QString script = QStringLiteral(
        "import datetime, sys\n"
        "arg = sys.argv[1]\n"
        "if arg == 'today':\n"
        "    d = datetime.date.today()\n"
        "    u = datetime.datetime(d.year, d.month, d.day, 23, 59).astimezone(datetime.timezone.utc)\n"
        "    print(u.strftime('%Y-%m-%dT%H:%M:%S.') + '%03dZ' % (u.microsecond // 1000))\n"
        "else:\n"
        "    t = datetime.datetime.strptime(arg, '%Y-%m-%dT%H:%M:%S.%fZ').replace(tzinfo=datetime.timezone.utc)\n"
        "    print(round(t.timestamp() * 1000))\n");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child process sees this zone; the test's own TZ is left as it is.
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, arg});
    // A failure comes back as text instead of stopping the test here. A text comparison then shows
    // the reason, and where the caller turns the result into a number it becomes 0, which lies
    // outside the expected range.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The page's editors, in the order the page builds them.
struct Form {
    QComboBox *kind = nullptr;
    QComboBox *end = nullptr;
    QComboBox *zone = nullptr;
    QLineEdit *title = nullptr;
    QPlainTextEdit *reply = nullptr;
    QPlainTextEdit *awayText = nullptr;
    QList<QCheckBox *> days;
    QList<QTimeEdit *> times; // from and to of Monday, then Tuesday, ...
    Switch *hours = nullptr;
    QPushButton *save = nullptr;
    QLabel *status = nullptr;

    // Looks the editors up by type, so the result depends on the order in which the page creates
    // them. Whatever is not there yet stays null, which lets loadedForm() build a Form again and
    // again while the page is still loading.
    explicit Form(QWidget *page)
    {
        const QList<QComboBox *> boxes = page->findChildren<QComboBox *>();
        if (boxes.size() == 3) {
            kind = boxes.at(0);
            end = boxes.at(1);
            zone = boxes.at(2);
        }
        // A QTimeEdit has a line edit inside it, so this lookup relies on the title being met
        // before the hours editors.
        title = page->findChild<QLineEdit *>();
        const QList<QPlainTextEdit *> fields = page->findChildren<QPlainTextEdit *>();
        if (fields.size() == 2) {
            reply = fields.at(0);
            awayText = fields.at(1);
        }
        days = page->findChildren<QCheckBox *>();
        times = page->findChildren<QTimeEdit *>();
        hours = page->findChild<Switch *>();
        // The save button is known only by its label, since the page has other push buttons, such
        // as the back arrow.
        for (QPushButton *b : page->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Сохранить"))
                save = b;
        }
        status = page->findChild<QLabel *>(QStringLiteral("status"));
    }

    bool complete() const
    {
        // The constructor sets the three boxes together and the two text fields together, so
        // checking kind and reply covers end, zone and awayText too. Seven days with a from and a
        // to each make 14 time editors.
        return kind && title && reply && days.size() == 7 && times.size() == 14 && hours && save && status;
    }

    // One step as "what=value": kind, end, zone (item data), title, reply,
    // away (texts), hours (the switch), day=N (its box), from=N=HH:mm and
    // to=N=HH:mm (its editors).
    bool apply(const QString &step) const
    {
        // Only the first "=" splits the step, so "from=6=10:15" gives "from" and "6=10:15". A step
        // without "=", such as "hours", has an empty value.
        const QString what = step.section(u'=', 0, 0);
        const QString value = step.section(u'=', 1);
        // Items are matched by their data, not by the text shown. False means the box has no such
        // item, and body() then fails naming the step.
        const auto choose = [](QComboBox *box, const QString &data) {
            const int i = box->findData(data);
            if (i >= 0)
                box->setCurrentIndex(i);
            return i >= 0;
        };
        if (what == QLatin1String("kind"))
            return choose(kind, value);
        if (what == QLatin1String("end"))
            return choose(end, value);
        if (what == QLatin1String("zone"))
            return choose(zone, value);
        if (what == QLatin1String("title")) {
            title->setText(value);
            return true;
        }
        if (what == QLatin1String("reply") || what == QLatin1String("away")) {
            (what == QLatin1String("reply") ? reply : awayText)->setPlainText(value);
            return true;
        }
        // This is a toggle: the same step turns the switch on or off depending on what was stored.
        if (what == QLatin1String("hours")) {
            QTest::mouseClick(hours, Qt::LeftButton);
            return true;
        }
        // Takes the day from "6=10:15" as well as from a plain "2". Text that is no number becomes
        // 0 and is refused here, before it can index the lists.
        const int day = value.section(u'=', 0, 0).toInt();
        if (day < 1 || day > 7)
            return false;
        if (what == QLatin1String("day")) {
            // The box may lie in the hidden hours card: a click as the
            // button itself takes it.
            days.at(day - 1)->click();
            return true;
        }
        const QTime t = QTime::fromString(value.section(u'=', 1), QStringLiteral("HH:mm"));
        // From and to alternate in the list, so day 6 has its from at index 10 and its to at index
        // 11.
        if (what == QLatin1String("from"))
            times.at(2 * (day - 1))->setTime(t);
        else if (what == QLatin1String("to"))
            times.at(2 * (day - 1) + 1)->setTime(t);
        else
            return false;
        // Text that is not HH:mm gives an invalid time, and the step is reported as failed.
        return t.isValid();
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just around each function, so a row
// may change the stored values, the zone or the cache freely. The members before "private slots"
// are helpers and are not run as tests.
class AwayPageTest : public PageTest {
    Q_OBJECT

    QPointer<SettingsWindow> holder; // the settings card; null once it closed
    QByteArray zone; // the test's own, put back after each case

    // VIP is an expiry date far in the future; without it the member is left out altogether. A
    // test may also call this with a page already open, to change the service behind the page's
    // back.
    void hold(const QJsonValue &away, bool vip = true)
    {
        QJsonObject me{{"id", kMe}, {"displayName", "Алексей Воронцов"}};
        if (vip)
            me.insert("vipExpiresAt", "2099-12-31T00:00:00.000Z");
        service.seed(QJsonObject{{"users", QJsonArray{me}}, {"awaySettings", QJsonObject{{kMe, away}}}});
    }

    // The away page pushed on the card; its editors once the service answered.
    QWidget *openAway()
    {
        // Returns before the service has answered, so the page shows only its loading state until
        // loadedForm() has waited for it.
        holder = SettingsWindow::open(window.get());
        QWidget *page = holder->awayPage();
        holder->push(page);
        return page;
    }

    Form loadedForm(QWidget *page)
    {
        // The macro leaves its enclosing function with a bare return, which a function returning a
        // Form cannot do; the lambda gives it a void function to leave. Each try builds a new Form
        // because the editors appear only after the answer.
        [&] { QTRY_VERIFY(Form(page).complete()); }();
        return Form(page);
    }

    // Saves and returns the body the service got.
    QJsonObject saveAndRead(const Form &f)
    {
        // Counting first makes sure that the body returned belongs to this click and not to an
        // earlier save. The wait ends when the request has reached the service, which may be
        // before the page has its answer, so callers still have to wait for the status text.
        const qsizetype before = service.requests("PUT", kAway).size();
        QTest::mouseClick(f.save, Qt::LeftButton);
        [&] { QTRY_COMPARE(service.requests("PUT", kAway).size(), before + 1); }();
        return service.requests("PUT", kAway).last().json();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        // Has to be read here, ahead of the first init(), which already puts this value back.
        zone = qgetenv("TZ");
    }

    void init()
    {
        // The cache is emptied because a remembered away state would be handed out without a
        // request, and several tests count requests. The default settings are seeded here, so a
        // case calls hold() only when it needs others.
        setLocalZone(zone);
        away::forgetAll();
        hold(stored());
        QVERIFY(freshWindow());
        window->resize(1100, 1000);
    }

    void cleanup()
    {
        // Runs after a failed case too, so a zone set by endTimesInZones() does not reach the next
        // one.
        dropWindow();
        setLocalZone(zone);
    }

    // The exact body of a save after the steps. "statusUntil" may be a
    // token: "1h", "4h" and "week" are checked against the moment of the
    // click, "today" against Python; any other text must match as it is.
    void body_data()
    {
        // "held" is what the service stores, "steps" are run in order through Form::apply(), and
        // "want" is the whole body, null members included.
        QTest::addColumn<QJsonObject>("held");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QJsonObject>("want");

        const QString busyReply = QStringLiteral("Сейчас занят, отвечу позже.");
        const QString keep = QStringLiteral("2030-05-01T07:30:00.000Z");
        // Five ends with three kinds make 15 rows. "keep" is the data of the extra item that
        // stands for the stored end.
        for (const QString end : {"keep", "1h", "today", "week", "none"}) {
            // "keep" must send the stored moment in UTC and "none" a null. The others go into the
            // expected body as tokens, which body() resolves at the time of the click.
            const QJsonValue until = end == QLatin1String("keep") ? QJsonValue(keep)
                : end == QLatin1String("none")                    ? QJsonValue(QJsonValue::Null)
                                                                  : QJsonValue(end);
            // With no status there is nothing to end, so the end is null whichever item is chosen.
            // The reply is still sent.
            QTest::addRow("Нет, %s", qPrintable(end))
                << stored() << QStringList{"kind=", "end=" + end}
                << with(sent(), {{"statusKind", QJsonValue::Null}, {"statusUntil", QJsonValue::Null}});
            // The stored reply is busy's standard text, so it does not follow to custom, which has
            // no standard text of its own; null is expected.
            QTest::addRow("custom, %s", qPrintable(end))
                << stored() << QStringList{"kind=custom", "end=" + end}
                << with(sent(), {{"statusKind", "custom"}, {"statusText", "Совещание"}, {"statusUntil", until},
                                    {"statusReply", QJsonValue::Null}});
            QTest::addRow("busy, %s", qPrintable(end))
                << stored() << QStringList{"end=" + end} << with(sent(), {{"statusUntil", until}});
        }
        QTest::newRow("four hours") << stored() << QStringList{"end=4h"} << with(sent(), {{"statusUntil", "4h"}});
        QTest::newRow("nothing changed") << stored() << QStringList() << sent();

        // ---- replies
        QTest::newRow("default reply follows the kind")
            << stored() << QStringList{"kind=vacation"}
            << with(sent(), {{"statusKind", "vacation"}, {"statusReply", "Я в отпуске. Отвечу, когда вернусь."}});
        // The text is no kind's standard reply, so it has to survive two changes of kind.
        QTest::newRow("own reply stays")
            << with(stored(), {{"statusReply", "Перезвоню вечером"}}) << QStringList{"kind=dnd", "kind=away"}
            << with(sent(), {{"statusKind", "away"}, {"statusReply", "Перезвоню вечером"}});
        QTest::newRow("empty reply gets the default")
            << with(stored(), {{"statusReply", ""}}) << QStringList{"kind=away"}
            << with(sent(), {{"statusKind", "away"}, {"statusReply", "Меня нет на месте, отвечу позже."}});
        // The kind goes from busy to dnd, to none and back to busy. The body must end with busy's
        // standard reply, not with dnd's.
        QTest::newRow("no status keeps the reply, through kinds")
            << stored() << QStringList{"kind=dnd", "kind=", "kind=busy"}
            << with(sent(), {{"statusReply", busyReply}});
        QTest::newRow("reply trimmed") << stored() << QStringList{"reply=  Скоро буду \n"}
                                       << with(sent(), {{"statusReply", "Скоро буду"}});
        // Spaces and line breaks alone count as no reply, and that holds even when no status is
        // chosen.
        QTest::newRow("blank reply is null, also without status")
            << stored() << QStringList{"kind=", "reply= \n "}
            << with(sent(), {{"statusKind", QJsonValue::Null}, {"statusUntil", QJsonValue::Null},
                                {"statusReply", QJsonValue::Null}});

        // ---- titles
        const QString forty = QStringLiteral("Очень длинное название статуса на встрече");
        // The cut falls right after the third space-separated word's successor, "статуса", so no
        // space is left at the end. The kind was custom from the start and never changed, so
        // busy's standard reply stays here, unlike in the rows that switch to custom.
        QTest::newRow("long title cut to 30")
            << with(stored(), {{"statusKind", "custom"}, {"statusText", forty}}) << QStringList()
            << with(sent(), {{"statusKind", "custom"}, {"statusText", forty.left(30)}});
        QTest::newRow("title trimmed") << stored() << QStringList{"kind=custom", "title=  Обед  "}
                                       << with(sent(), {{"statusKind", "custom"}, {"statusText", "Обед"},
                                                           {"statusReply", QJsonValue::Null}});
        QTest::newRow("blank title") << stored() << QStringList{"kind=custom", "title=   "}
                                     << with(sent(), {{"statusKind", "custom"}, {"statusText", QJsonValue::Null},
                                                         {"statusReply", QJsonValue::Null}});
        // The stored title "Совещание" is there when the page loads, yet after the switch to busy
        // the body has null for it, as in sent().
        QTest::newRow("title of another kind not sent")
            << with(stored(), {{"statusKind", "custom"}}) << QStringList{"kind=busy"}
            << with(sent(), {{"statusReply", busyReply}});
        // The emoji takes two UTF-16 units, the 30th and the 31st. A plain cut at 30 would keep
        // the first half alone, so the expected title stops at 29.
        const QString emojiAtCut = QString(29, u'а') + QStringLiteral("😀x");
        QTest::newRow("no half emoji at the cut")
            << with(stored(), {{"statusKind", "custom"}, {"statusText", emojiAtCut}}) << QStringList()
            << with(sent(), {{"statusKind", "custom"}, {"statusText", QString(29, u'а')}});

        // ---- opening hours
        const QJsonArray weekdays = QJsonDocument::fromJson(R"([{"day":1,"from":540,"to":1080},
            {"day":2,"from":540,"to":1080},{"day":3,"from":540,"to":1080},{"day":4,"from":540,"to":1080},
            {"day":5,"from":540,"to":1080}])").array();
        // The switch fills in days only when none is checked: Monday to Friday, 540 to 1080, which
        // is 09:00 to 18:00.
        QTest::newRow("hours on with no day: Monday to Friday")
            << with(stored(), {{"businessHours", QJsonArray()}}) << QStringList{"hours"}
            << with(sent(), {{"businessOn", true}, {"businessHours", weekdays}});
        // Tuesday is already checked, so the Monday to Friday default must not be added.
        QTest::newRow("hours on keeps the days checked")
            << stored() << QStringList{"hours"} << with(sent(), {{"businessOn", true}});
        QTest::newRow("hours off keeps the days")
            << with(stored(), {{"businessOn", true}}) << QStringList{"hours"} << sent();
        // A time editor cannot show 24:00; its last minute is 23:59, or 1439. Both values
        // therefore appear as 23:59 and are saved as 1440, the end of the day.
        QTest::newRow("to 1440 and 1439 saved as 1440")
            << with(stored(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":1,"from":600,"to":1440},
                {"day":2,"from":0,"to":1439}])").array()}})
            << QStringList()
            << with(sent(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":1,"from":600,"to":1440},
                {"day":2,"from":0,"to":1440}])").array()}});
        // Day 3 comes twice and the second entry, 600 to 720, wins. Days 0 and 8 lie outside 1 to
        // 7 and are dropped.
        QTest::newRow("the later entry of a day")
            << with(stored(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":3,"from":540,"to":1080},
                {"day":3,"from":600,"to":720},{"day":0,"from":1,"to":2},{"day":8,"from":1,"to":2}])").array()}})
            << QStringList()
            << with(sent(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":3,"from":600,"to":720}])").array()}});
        // From is limited to 0..1439 and to to 0..1440: -100 becomes 0, 99999 becomes 1440, 1500
        // becomes 1439 and -3 becomes 0. Day 5 then ends before it starts and is still sent in
        // that order.
        QTest::newRow("minutes out of range")
            << with(stored(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":4,"from":-100,"to":99999},
                {"day":5,"from":1500,"to":-3}])").array()}})
            << QStringList()
            << with(sent(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":4,"from":0,"to":1440},
                {"day":5,"from":1439,"to":0}])").array()}});
        // Saturday gets 10:15, which is 615, and 23:59, which is sent as 1440. The step for day 2
        // unchecks the stored Tuesday, and Sunday keeps the untouched default of 540 to 1080.
        QTest::newRow("days and times edited")
            << stored() << QStringList{"day=6", "from=6=10:15", "to=6=23:59", "day=2", "day=7"}
            << with(sent(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":6,"from":615,"to":1440},
                {"day":7,"from":540,"to":1080}])").array()}});

        // ---- zones and texts
        QTest::newRow("empty zone is Moscow") << with(stored(), {{"businessTimeZone", ""}}) << QStringList()
                                              << with(sent(), {{"businessTimeZone", "Europe/Moscow"}});
        QTest::newRow("zone chosen") << stored() << QStringList{"zone=Asia/Kamchatka"}
                                     << with(sent(), {{"businessTimeZone", "Asia/Kamchatka"}});
        // A single space is trimmed to nothing and sent as null.
        QTest::newRow("out-of-hours reply cleared")
            << stored() << QStringList{"away= "} << with(sent(), {{"businessAwayText", QJsonValue::Null}});

        // ---- what this client does not know comes back as it was
        QTest::newRow("unknown zone kept")
            << with(stored(), {{"businessTimeZone", "America/Nome"}}) << QStringList()
            << with(sent(), {{"businessTimeZone", "America/Nome"}});
        // An unknown kind sends its title along, whereas busy sends null, so nothing the service
        // stored for it is lost by a save.
        QTest::newRow("unknown kind kept with its title")
            << with(stored(), {{"statusKind", "meeting"}, {"statusText", "Планёрка"}}) << QStringList()
            << with(sent(), {{"statusKind", "meeting"}, {"statusText", "Планёрка"}});
        // Once a known kind is chosen, the title is null again and busy's standard reply gives way
        // to dnd's.
        QTest::newRow("unknown kind replaced")
            << with(stored(), {{"statusKind", "meeting"}}) << QStringList{"kind=dnd"}
            << with(sent(), {{"statusKind", "dnd"},
                                {"statusReply", "Не могу ответить сейчас. Напишу, как освобожусь."}});

        // ---- odd stored values
        QTest::newRow("members of the wrong type")
            << json(R"({"statusKind": 5, "statusText": [], "statusUntil": 12345, "statusReply": {},
                "businessOn": "yes", "businessHours": {"day": 1}, "businessTimeZone": 3, "businessAwayText": true})")
            << QStringList()
            << json(R"({"statusKind": null, "statusText": null, "statusUntil": null, "statusReply": null,
                "businessOn": false, "businessHours": [], "businessTimeZone": "Europe/Moscow",
                "businessAwayText": null})");
        // Items that are not objects are skipped, and so is the entry whose day is the text "1".
        // Day 2 is a real number, so that entry stays, with 0 for each time that is not a number.
        QTest::newRow("hours of the wrong type")
            << with(stored(), {{"businessHours", QJsonDocument::fromJson(R"([1, "a", null, [],
                {"day": "1", "from": 60, "to": 120}, {"day": 2, "from": "60", "to": []}])").array()}})
            << QStringList()
            << with(sent(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":2,"from":0,"to":0}])").array()}});
        // An end that cannot be read is treated as none, although the status itself is kept.
        QTest::newRow("end not a time") << with(stored(), {{"statusUntil", "завтра"}}) << QStringList()
                                        << with(sent(), {{"statusUntil", QJsonValue::Null}});
        // No stored reply counts like an empty one, so choosing busy brings its standard text.
        QTest::newRow("nothing stored") << QJsonObject() << QStringList{"kind=busy", "end=none"}
                                        << json(R"({"statusKind": "busy", "statusText": null, "statusUntil": null,
                                               "statusReply": "Сейчас занят, отвечу позже.", "businessOn": false,
                                               "businessHours": [], "businessTimeZone": "Europe/Moscow",
                                               "businessAwayText": null})");
    }

    void body()
    {
        QFETCH(QJsonObject, held);
        QFETCH(QStringList, steps);
        QFETCH(QJsonObject, want);
        // Replaces the defaults seeded by init() and must come before the page is opened.
        hold(held);
        QWidget *page = openAway();
        const Form f = loadedForm(page);
        for (const QString &step : steps)
            QVERIFY2(f.apply(step), qPrintable(step));
        // The two readings bracket the moment at which the page works out a relative end, so the
        // check needs no guessed tolerance.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QJsonObject got = saveAndRead(f);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // Compared first so that a missing or extra member shows up by name.
        QCOMPARE(got.keys(), want.keys());

        // A null end gives an empty token and a fixed time is not in the table, so both skip this
        // block and are compared as they are.
        const QString token = want.value("statusUntil").toString();
        const QHash<QString, qint64> ahead{{"1h", 3600}, {"4h", 14400}, {"week", 7 * 86400}};
        if (ahead.contains(token) || token == QLatin1String("today")) {
            const QString until = got.value("statusUntil").toString();
            static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
            QVERIFY2(shape.match(until).hasMatch(), qPrintable(until));
            if (token == QLatin1String("today")) {
                QCOMPARE(until, python(qgetenv("TZ"), QStringLiteral("today")));
            } else {
                // Python reads the text back independently of Qt. For "1h" the result must lie
                // between before + 3600000 and after + 3600000 milliseconds.
                const qint64 at = python(qgetenv("TZ"), until).toLongLong();
                QVERIFY2(at >= before + ahead.value(token) * 1000 && at <= after + ahead.value(token) * 1000,
                    qPrintable(until));
            }
            // The real time has been checked, so the token goes back in and the rest of the body
            // can be compared in one go.
            got.insert("statusUntil", token);
        }
        QCOMPARE(got, want);
        QTRY_COMPARE(f.status->text(), QStringLiteral("Сохранено"));
    }

    // The editors as the service's values fill them.
    void editors()
    {
        hold(with(stored(), {{"businessHours", QJsonDocument::fromJson(R"([{"day":1,"from":600,"to":1440},
            {"day":3,"from":480,"to":1439}])").array()}}));
        QWidget *page = openAway();
        // Has to be checked before loadedForm(), whose wait lets the service's answer in.
        QCOMPARE(Form(page).status->text(), QStringLiteral("Загрузка…"));
        const Form f = loadedForm(page);
        QCOMPARE(f.status->text(), QString());
        QCOMPARE(f.kind->currentText(), QStringLiteral("⛔ Занят"));
        // No status, busy, dnd, away, vacation and custom.
        QCOMPARE(f.kind->count(), 6);
        // The stored title is filled in even while its field is hidden, so it is there as soon as
        // custom is chosen.
        QVERIFY(f.title->isHidden());
        QCOMPARE(f.title->text(), QStringLiteral("Совещание"));
        f.apply("kind=custom");
        QVERIFY(!f.title->isHidden());
        f.apply("kind=");
        QVERIFY(f.title->isHidden());
        QStringList ends;
        for (int i = 0; i < f.end->count(); ++i)
            ends << f.end->itemText(i);
        // The first item exists because an end is stored, and it shows that end in local time:
        // 10:30 is right for a test zone three hours ahead of UTC.
        QCOMPARE(ends, (QStringList{"Как сейчас: до 1 мая, 10:30", "Без срока", "1 час", "4 часа", "До конца дня",
                           "Неделя"}));
        QCOMPARE(f.end->currentIndex(), 0);
        QCOMPARE(f.zone->currentText(), QStringLiteral("Омск (UTC+6)"));
        QCOMPARE(f.zone->count(), 11);
        QCOMPARE(f.reply->height(), 72);
        QStringList days;
        for (QCheckBox *d : f.days)
            days << d->text() + (d->isChecked() ? "+" : "-");
        QCOMPARE(days, (QStringList{"Понедельник+", "Вторник-", "Среда+", "Четверг-", "Пятница-", "Суббота-",
                           "Воскресенье-"}));
        // The star marks a disabled editor. Monday's 1440 and Wednesday's 1439 both show as 23:59,
        // and unchecked days show 09:00 to 18:00, locked.
        QStringList times;
        for (QTimeEdit *t : f.times)
            times << t->text() + (t->isEnabled() ? "" : "*");
        QCOMPARE(times, (QStringList{"10:00", "23:59", "09:00*", "18:00*", "08:00", "23:59", "09:00*", "18:00*",
                            "09:00*", "18:00*", "09:00*", "18:00*", "09:00*", "18:00*"}));
        // The hours card shows with the switch; a box unlocks its times.
        QWidget *hoursCard = f.days.first()->parentWidget()->parentWidget();
        // businessOn is false in stored(), so the card starts hidden. It was reached as the
        // grandparent of the first day box, so this depends on how the page nests its rows.
        QVERIFY(hoursCard->isHidden());
        f.apply("hours");
        QVERIFY(!hoursCard->isHidden());
        f.apply("day=2");
        QVERIFY(f.times.at(2)->isEnabled() && f.times.at(3)->isEnabled());
        f.apply("hours");
        QVERIFY(hoursCard->isHidden());
        // Turning the switch off hides the days but does not uncheck them.
        QVERIFY(f.days.at(1)->isChecked());

        // Unknown values show as they came, as an item of their own.
        holder->pop();
        // The page reads the service only on opening, so the new values need a new page.
        hold(with(stored(), {{"statusKind", "meeting"}, {"businessTimeZone", "Mars/Olympus"}}));
        const Form odd = loadedForm(openAway());
        QCOMPARE(odd.kind->currentText(), QStringLiteral("meeting"));
        QCOMPARE(odd.zone->currentText(), QStringLiteral("Mars/Olympus"));
        // The usual 11 zones and the unknown one.
        QCOMPARE(odd.zone->count(), 12);
        holder->pop();
        hold(with(stored(), {{"businessTimeZone", ""}}));
        QCOMPARE(loadedForm(openAway()).zone->currentText(), QStringLiteral("Москва (UTC+3)"));
    }

    // The end of the day is 23:59 on the local clock and an hour is 3600 s
    // from the click, in any zone, as Python's datetime reckons them.
    void endTimesInZones_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("end");
        // Two zones with two ends each make four rows.
        for (const char *tz : {"Asia/Vladivostok", "UTC"}) {
            QTest::addRow("%s, today", tz) << QByteArray(tz) << "today";
            QTest::addRow("%s, 1h", tz) << QByteArray(tz) << "1h";
        }
    }

    void endTimesInZones()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, end);
        // Set after init() has put the test's own zone back and before the page is opened, so both
        // loading and saving happen under this zone.
        setLocalZone(tz);
        const Form f = loadedForm(openAway());
        QVERIFY(f.apply("end=" + end));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString until = saveAndRead(f).value("statusUntil").toString();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // A text such as 2030-05-01T07:30:00.000Z has 24 characters, so this rules out a missing
        // millisecond part.
        QVERIFY2(until.endsWith(QLatin1Char('Z')) && until.size() == 24, qPrintable(until));
        if (end == QLatin1String("today")) {
            QCOMPARE(until, python(tz, QStringLiteral("today")));
            // Nothing of the test's own zone leaks in: Moscow's 23:59 is
            // another moment.
            QVERIFY(until != python("Europe/Moscow", QStringLiteral("today")));
        } else {
            const qint64 at = python(tz, until).toLongLong();
            QVERIFY2(at >= before + 3600000 && at <= after + 3600000, qPrintable(until));
        }
    }

    // Without VIP: the hint and "Купить VIP", which closes the card and asks
    // for the shop bot; no editor at all.
    void withoutVip()
    {
        hold(stored(), false);
        QWidget *page = openAway();
        QPushButton *buy = nullptr;
        // The search runs again on every try because the button appears only after the answer, and
        // the assignment keeps the one found for the click below.
        QTRY_VERIFY((buy = [&]() -> QPushButton * {
            for (QPushButton *b : page->findChildren<QPushButton *>()) {
                if (b->text() == QStringLiteral("Купить VIP"))
                    return b;
            }
            return nullptr;
        }()));
        QVERIFY(page->findChildren<QComboBox *>().isEmpty());
        QStringList texts;
        for (QLabel *l : page->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains("Статус с автоответом и часы работы с автоответом в нерабочее время — возможности VIP."));
        // The spy has to be in place before the click, since it records only signals sent after it
        // was made.
        QSignalSpy asked(holder.data(), &SettingsWindow::openUser);
        QTest::mouseClick(buy, Qt::LeftButton);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first().toString(), QStringLiteral("shopbot"));
        // The guarded pointer turns null when the card is really deleted, which may happen some
        // time after the click.
        QTRY_VERIFY(!holder);
    }

    // VIP gone between load and save: the service refuses and the page
    // tells why, keeping the editors. Either way the own cached away state
    // is dropped, so the next lookup asks the service.
    void refusedSave()
    {
        // This is the state looked up under the user's id, held apart from the settings that the
        // page edits.
        service.seed(QJsonObject{{"away", QJsonObject{{kMe, QJsonObject{{"status", QJsonObject{{"kind", "busy"}}}}}}}});
        int heard = 0;
        const auto lookUp = [&] { away::fetch(window.get(), kMe, [&](const away::Public &) { ++heard; }); };
        lookUp();
        QTRY_COMPARE(heard, 1);
        lookUp();
        // No waiting here: the second lookup is answered from the cache within the call itself, so
        // one request serves both.
        QCOMPARE(heard, 2);
        const QString published = QStringLiteral("/api/users/u-me/away");
        QCOMPARE(service.requests("GET", published).size(), 1);

        const Form f = loadedForm(openAway());
        // Takes VIP away on the service while the open page still has its editors.
        hold(stored(), false);
        f.apply("kind=dnd");
        saveAndRead(f);
        QTRY_COMPARE(f.status->text(), QStringLiteral("Статус и часы работы доступны только с VIP"));
        QCOMPARE(f.kind->currentData().toString(), QStringLiteral("dnd"));
        lookUp();
        // This time the answer has to come from the service, hence the wait and the second request
        // counted below.
        QTRY_COMPARE(heard, 3);
        QCOMPARE(service.requests("GET", published).size(), 2);
        // Held on the service as before.
        QCOMPARE(service.data().value("awaySettings").toObject().value(kMe).toObject(), stored());
    }

    // A failed load shows the error and builds nothing; opening again asks
    // again.
    void failedLoad()
    {
        // The last argument limits the failure to one request, so the second opening further down
        // succeeds.
        service.fail("GET", kAway, 503, R"({"error":"Сервис отдыхает"})", 1);
        QWidget *page = openAway();
        QTRY_COMPARE(Form(page).status->text(), QStringLiteral("Сервис отдыхает"));
        QVERIFY(page->findChildren<QComboBox *>().isEmpty());
        QVERIFY(page->findChildren<QPushButton *>().size() == 1); // the back arrow
        holder->pop();
        QVERIFY(loadedForm(openAway()).complete());
        // The failed load and the repeated one.
        QCOMPARE(service.requests("GET", kAway).size(), 2);
    }

    // Answers for a page that was left touch nothing of it (the sanitizer
    // build sees any access); a save's answer still drops the cached state.
    void answersAfterPop()
    {
        service.hold("GET", kAway, 1);
        QPointer<QWidget> page = openAway();
        // Waits until the service holds the request, so that the page is left while its answer is
        // still outstanding.
        QTRY_COMPARE(service.held(), 1);
        holder->pop();
        QTRY_VERIFY(!page);
        // Released only once the page is known to be gone; settle() then gives the late answer
        // time to arrive.
        service.release();
        ServiceLogin::settle();

        page = openAway();
        const Form f = loadedForm(page);
        service.hold("PUT", kAway, 1);
        QTest::mouseClick(f.save, Qt::LeftButton);
        QTRY_COMPARE(service.held(), 1);
        holder->pop();
        QTRY_VERIFY(!page);
        int heard = 0;
        // Fills the cache while the save is still held, so there is something for its answer to
        // drop.
        away::fetch(window.get(), kMe, [&](const away::Public &) { ++heard; });
        QTRY_COMPARE(heard, 1);
        service.release();
        ServiceLogin::settle();
        away::fetch(window.get(), kMe, [&](const away::Public &) { ++heard; });
        QTRY_COMPARE(heard, 2);
        // The second request proves the drop: with the state still cached, the last lookup would
        // have been answered without one.
        QCOMPARE(service.requests("GET", QStringLiteral("/api/users/u-me/away")).size(), 2);
    }

    // Supplies the "mode" column that picture() fetches.
    void picture_data() { addThemeRows(); }

    void picture()
    {
        QFETCH(QString, mode);
        // Set before the page is opened, so the page is built under this theme.
        Theme::get()->setMode(mode);
        hold(with(stored(), {{"businessOn", true},
                                {"businessHours", QJsonDocument::fromJson(R"([{"day":1,"from":540,"to":1080},
            {"day":2,"from":540,"to":1080},{"day":3,"from":600,"to":1440}])").array()}}));
        window->resize(1280, 1000);
        const Form f = loadedForm(openAway());
        // Checks only that a picture was made; it is not compared with another one.
        QVERIFY(!shot(holder->grab(holder->card->geometry()).toImage(), "away-" + mode).isEmpty());
        QScrollBar *bar = holder->stack->currentWidget()->findChild<QScrollArea *>()->verticalScrollBar();
        // The page is taller than one picture may show, so a second one is taken from its end.
        bar->setValue(bar->maximum());
        QVERIFY(!shot(holder->grab(holder->card->geometry()).toImage(), "away-end-" + mode).isEmpty());
        holder->pop();
        hold(stored(), false);
        QPointer<QWidget> page = openAway();
        // The back arrow and "Купить VIP". loadedForm() cannot serve as the wait here, because
        // without VIP the editors never appear.
        QTRY_VERIFY(page->findChildren<QPushButton *>().size() == 2);
        QVERIFY(!shot(holder->grab(holder->card->geometry()).toImage(), "away-no-vip-" + mode).isEmpty());
    }
};

TARV_GUI_TEST_MAIN(AwayPageTest)
#include "test_settings_away.moc"
