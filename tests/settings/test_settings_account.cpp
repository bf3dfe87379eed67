// The account page against the local test service: sequences of edits with
// the exact body of each save and the save button after every step, the
// field limits, a refused save and its retry, edits typed while a save is
// out, a page popped under a save or a date picker, the birthday across time
// zones, page 7, the deletion of the account, and pictures of the page.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>

#include <ctime>
#include <memory>

#include "CityDriver.h"
#include "TestService.h"
#include "core/Store.h"
#include "look/DatePicker.h"
#include "look/Theme.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

using settings::Row;

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kProfile = QStringLiteral("/api/users/me");

// The stored profile the cases start from. Expected bodies depend on it: typing "Вера Тестова"
// back counts as no change because it equals displayName here, so a new value here needs new rows
// in editSequences_data.
QJsonObject me()
{
    return QJsonObject{
        {QStringLiteral("id"), kMe},
        {QStringLiteral("displayName"), QStringLiteral("Вера Тестова")},
        {QStringLiteral("username"), QStringLiteral("vera")},
        {QStringLiteral("bio"), QStringLiteral("Люблю горы")},
        {QStringLiteral("birthDate"), QStringLiteral("1991-04-25T00:00:00Z")},
        {QStringLiteral("city"), QStringLiteral("Казань")},
        {QStringLiteral("cityRegion"), QStringLiteral("Татарстан")},
        {QStringLiteral("phoneNumber"), QStringLiteral("+79990000000")},
        {QStringLiteral("isPhoneVerified"), true},
    };
}

// Three shapes of suggestion: a full one with numeric coordinates, one with neither region nor
// coordinates, and one without a country whose coordinates are strings. The dialog's line leaves
// out what is absent, as in "Прага — Чехия" and "Тула — Тульская область", and the city steps must
// spell that line exactly.
QJsonArray cities()
{
    return QJsonArray{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Москва")},
            {QStringLiteral("region"), QStringLiteral("Московская область")},
            {QStringLiteral("country"), QStringLiteral("Россия")}, {QStringLiteral("lat"), 55.75},
            {QStringLiteral("lon"), 37.62}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Прага")}, {QStringLiteral("country"), QStringLiteral("Чехия")}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Тула")},
            {QStringLiteral("region"), QStringLiteral("Тульская область")}, {QStringLiteral("lat"), QStringLiteral("54.2")},
            {QStringLiteral("lon"), QStringLiteral("37.6")}},
    };
}

// Lets bodies be compared as JSON, so key order and spacing do not matter. Text that is not a JSON
// object gives a null value, which differs from any expected object.
QJsonValue parsed(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
}

// The widgets of one account page.
struct Page {
    QWidget *page = nullptr;
    QLineEdit *name = nullptr;
    QLineEdit *user = nullptr;
    QPlainTextEdit *bio = nullptr;
    QLabel *counter = nullptr;
    QPushButton *save = nullptr;
    QLabel *status = nullptr;
    Row *birthday = nullptr;
    Row *city = nullptr;
    Row *phone = nullptr;

    // Finds the widgets once, by placeholder, object name or icon, and keeps plain pointers. They
    // dangle when the page is popped, so a case that outlives its page needs a QPointer taken
    // beforehand.
    explicit Page(QWidget *p)
        : page(p)
    {
        for (QLineEdit *e : p->findChildren<QLineEdit *>()) {
            if (e->placeholderText() == QStringLiteral("Отображаемое имя"))
                name = e;
            else if (e->placeholderText() == QStringLiteral("Никнейм"))
                user = e;
        }
        bio = p->findChild<QPlainTextEdit *>();
        save = p->findChild<QPushButton *>(QStringLiteral("headerAction"));
        status = p->findChild<QLabel *>(QStringLiteral("status"));
        // Several labels share the name "muted"; the counter is told apart by the separator in its
        // text, as in "0 / 500".
        for (QLabel *l : p->findChildren<QLabel *>(QStringLiteral("muted"))) {
            if (l->text().contains(QStringLiteral(" / ")))
                counter = l;
        }
        for (Row *r : p->findChildren<Row *>()) {
            if (r->icon == QStringLiteral("cake"))
                birthday = r;
            else if (r->icon == QStringLiteral("home"))
                city = r;
            else if (r->icon == QStringLiteral("phone"))
                phone = r;
        }
    }

    // Call this before relying on the widgets, since step() uses the pointers unchecked. On a miss
    // the warning prints each pointer, and the null ones tell which lookup failed.
    bool complete() const
    {
        const bool all = name && user && bio && counter && save && status && birthday && city && phone;
        if (!all)
            qWarning() << name << user << bio << counter << save << status << birthday << city << phone;
        return all;
    }

    // Searches from the row's parent, so a button beside the row is found too. The first push
    // button wins, which relies on each clearable row having a parent of its own. Hidden buttons
    // are found as well.
    static QPushButton *clearOf(Row *row) { return row->parentWidget()->findChild<QPushButton *>(); }
};

// Changes the zone of the whole process; tzset makes the C library read TZ again. A case that
// calls this relies on cleanup() to undo it.
void setTimeZone(const QByteArray &tz)
{
    qputenv("TZ", tz);
    tzset();
}

} // namespace

// One service serves all the cases, while the window and the card are made anew. A case usually
// calls open(), edits through step(), then reads the service's log through saves() and
// profileLoads(). That log starts empty in init(), so counts hold for the running case alone.
class SettingsAccount : public QObject {
    Q_OBJECT

    TestService service;
    std::unique_ptr<QWidget> window;
    // A QPointer because the card goes away by itself once the account is deleted; deletion()
    // waits for it to turn null.
    QPointer<SettingsWindow> card;
    QByteArray zone; // the test's own, put back after each case

    // Saves in the log since it was last cleared, oldest first, including those the service was
    // told to refuse.
    QList<TestService::Request> saves() const { return service.requests("PUT", kProfile); }
    // Profile requests since the page was opened.
    int profileLoads() const { return int(service.requests("GET", kProfile).size()) - loadsAtOpen; }
    // The baseline for profileLoads(), set by open(). A case that calls openPage() itself, as
    // pageSeven() does, has no valid baseline.
    int loadsAtOpen = 0;

    // The card on the account page, built from the service's profile.
    Page open()
    {
        card = SettingsWindow::open(window.get());
        // The card asks for the profile itself when it opens. That answer must be in before the
        // page is built from it, and before the baseline is taken, or the request could pass for a
        // reload after a save.
        ServiceLogin::settle();
        loadsAtOpen = int(service.requests("GET", kProfile).size());
        card->openPage(1);
        return Page(card->stack->currentWidget());
    }

    // The newest visible date picker over the window.
    DatePicker *picker() const
    {
        // A later match replaces an earlier one, and pickers that are closed but not yet deleted
        // are passed over. The result is null when none is showing, so callers can wait for a
        // picker to appear or to go.
        DatePicker *found = nullptr;
        for (DatePicker *d : window->findChildren<DatePicker *>()) {
            if (d->isVisible())
                found = d;
        }
        return found;
    }

    // Runs one step of an edit sequence on the page.
    void step(Page &p, const QString &what)
    {
        // Everything after the first "=": "user=ve@ra" gives "ve@ra", and a further "=" would stay
        // in the value. A step without "=", such as "save", gives an empty text.
        const QString arg = what.section(QLatin1Char('='), 1);
        if (what.startsWith(QStringLiteral("name="))) {
            p.name->setText(arg);
        } else if (what.startsWith(QStringLiteral("user="))) {
            p.user->setText(arg);
        } else if (what.startsWith(QStringLiteral("bio="))) {
            p.bio->setPlainText(arg);
        } else if (what == QStringLiteral("birthday=clear")) {
            // The exact word is tested before the "birthday=" prefix; the other way round "clear"
            // would be read as a date and give an invalid one. The city steps keep the same order.
            QTest::mouseClick(Page::clearOf(p.birthday), Qt::LeftButton);
        } else if (what.startsWith(QStringLiteral("birthday="))) {
            p.birthday->onClick();
            // A failed QTRY_VERIFY returns from step() alone, not from the case, so a loop over
            // steps has to check for failure itself.
            QTRY_VERIFY(picker());
            picker()->grid->selected = QDate::fromString(arg, Qt::ISODate);
            picker()->accept();
        } else if (what == QStringLiteral("city=clear")) {
            QTest::mouseClick(Page::clearOf(p.city), Qt::LeftButton);
        } else if (what.startsWith(QStringLiteral("city="))) {
            // The argument is "query|line": "Мос|Москва — Московская область, Россия" types "Мос"
            // and clicks the suggestion that reads exactly like the rest.
            const QString line = arg.section(QLatin1Char('|'), 1);
            // The driver has to be armed before the click: the dialog runs modally inside
            // onClick(), which does not return until the dialog has closed.
            whenCityOpen([query = arg.section(QLatin1Char('|'), 0, 0), line](CityDialog *d) {
                typeAndClick(d, query, line);
            });
            p.city->onClick();
        } else if (what == QStringLiteral("save")) {
            const auto before = saves().size();
            QTest::mouseClick(p.save, Qt::LeftButton);
            // A save turned down by the page itself, such as an empty name, never shows this
            // status and there is nothing to wait for. Otherwise wait first for the request to be
            // logged, then for its answer to change the status, whether it succeeded or not.
            if (p.status->text() == QStringLiteral("Сохраняем…")) {
                QTRY_COMPARE(saves().size(), before + 1);
                QTRY_VERIFY(p.status->text() != QStringLiteral("Сохраняем…"));
            }
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + what));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        // Read before any case changes TZ, so that cleanup() has the value the process started
        // with.
        zone = qgetenv("TZ");
    }

    void init()
    {
        Theme::get()->setMode(QStringLiteral("light"));
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{me()}}, {QStringLiteral("cities"), cities()}});
        // The store is a singleton that outlives the cases, so it still holds the profile the
        // previous case left. Loading after the seed and settling brings it back to me(), which
        // the user name below confirms.
        Store::get()->loadMe();
        ServiceLogin::settle();
        QCOMPARE(Store::get()->profile.username, QStringLiteral("vera"));
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Last, so that the requests made by the setup above are not counted by the case.
        service.clearLog();
    }

    void cleanup()
    {
        // QtTest runs cleanup() after a failed case too, so a zone set by birthdayAcrossZones()
        // does not leak into the next one.
        setTimeZone(zone);
        window.reset();
        // With the window gone, replies still under way are let in now, before the faults and the
        // log are cleared, so they do not land in the next case.
        ServiceLogin::settle();
        service.clearFaults();
        service.clearLog();
    }

    // Each sequence: the save button after every step, the body of the one
    // save it makes (or none) and the status at the end.
    void editSequences_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("buttons"); // "1": enabled after that step
        QTest::addColumn<QByteArray>("body"); // empty: nothing sent
        QTest::addColumn<QString>("status");
        const QString saved = QStringLiteral("Сохранено");
        // "110": each edit turns the button on and the save turns it off. The body holds just the
        // two changed fields, with the spaces around the bio trimmed.
        QTest::newRow("some fields changed")
            << QStringList{"name=Вера Новая", "bio=  Пишу код  ", "save"} << "110"
            << QByteArray(R"({"displayName":"Вера Новая","bio":"Пишу код"})") << saved;
        // Each of the three spellings comes down to the stored "vera" once "@" and outer spaces
        // are dropped, hence "000". The name then enables the button, the save disables it, and no
        // "username" is sent.
        QTest::newRow("@ in the user name")
            << QStringList{"user=@vera", "user=ve@ra", "user=vera@ ", "name=Вера Т.", "save"} << "00010"
            << QByteArray(R"({"displayName":"Вера Т."})") << saved;
        QTest::newRow("new user name typed with @") << QStringList{"user=@vera_new", "save"} << "10"
                                                    << QByteArray(R"({"username":"vera_new"})") << saved;
        // "Вер" differs from the stored name (1), the full name equals it again (0), and trailing
        // spaces do not count as a change (0).
        QTest::newRow("name typed back") << QStringList{"name=Вер", "name=Вера Тестова", "name=Вера Тестова  "}
                                         << "100" << QByteArray() << QString();
        // The spaces differ from the stored name, so the button is on. The save is then stopped in
        // the page: no request goes out, and the button stays on for another try.
        QTest::newRow("name of spaces") << QStringList{"name=   ", "save"} << "11" << QByteArray()
                                        << QStringLiteral("Имя не может быть пустым");
        // A cleared birthday is sent as an explicit null, while a cleared city is sent as empty
        // texts.
        QTest::newRow("birthday cleared") << QStringList{"birthday=clear", "save"} << "10"
                                          << QByteArray(R"({"birthDate":null})") << saved;
        // Confirming the picker counts as a change even when the date is the stored one, so the
        // button comes on and the date is sent. Typed fields differ: there an equal value is no
        // change.
        QTest::newRow("same birthday picked") << QStringList{"birthday=1991-04-25", "save"} << "10"
                                              << QByteArray(R"({"birthDate":"1991-04-25"})") << saved;
        // Clearing sends no coordinates at all, neither zeros nor nulls.
        QTest::newRow("city cleared") << QStringList{"city=clear", "save"} << "10"
                                      << QByteArray(R"({"city":"","cityRegion":""})") << saved;
        QTest::newRow("city picked") << QStringList{"city=Мос|Москва — Московская область, Россия", "save"} << "10"
                                     << QByteArray(R"({"city":"Москва","cityRegion":"Московская область",)"
                                                   R"("cityLat":55.75,"cityLon":37.62})")
                                     << saved;
        // What the suggestion lacks is still sent after a pick: the region as an empty text and
        // both coordinates as 0.
        QTest::newRow("suggestion without lat and lon")
            << QStringList{"city=Пра|Прага — Чехия", "save"} << "10"
            << QByteArray(R"({"city":"Прага","cityRegion":"","cityLat":0,"cityLon":0})") << saved;
        // The seeded "54.2" and "37.6" are strings and are not converted, so both go out as 0,
        // just as if they were absent.
        QTest::newRow("lat and lon as texts")
            << QStringList{"city=Тул|Тула — Тульская область", "save"} << "10"
            << QByteArray(R"({"city":"Тула","cityRegion":"Тульская область","cityLat":0,"cityLon":0})") << saved;
        // The clear has to drop the coordinates of the earlier pick too: the body equals that of a
        // plain clear, without 55.75 and 37.62.
        QTest::newRow("city cleared after a pick")
            << QStringList{"city=Мос|Москва — Московская область, Россия", "city=clear", "save"} << "110"
            << QByteArray(R"({"city":"","cityRegion":""})") << saved;
    }

    void editSequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, buttons);
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        Page p = open();
        QVERIFY(p.complete());
        QVERIFY(!p.save->isEnabled());
        // One character for each step; this also keeps buttons.at(i) below within range.
        QCOMPARE(steps.size(), buttons.size());
        for (int i = 0; i < steps.size(); ++i) {
            step(p, steps.at(i));
            // A check that fails inside step() ends that call but not this loop; going on would
            // act on a page in an unknown state.
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(p.save->isEnabled() == (buttons.at(i) == QLatin1Char('1')), qPrintable(steps.at(i)));
        }
        // Gives a stray second save the time to reach the log before the saves are counted.
        ServiceLogin::settle();
        const QList<TestService::Request> sent = saves();
        if (body.isEmpty()) {
            QCOMPARE(sent.size(), 0);
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(parsed(sent.first().body), parsed(body));
            // A body without "username" gives an empty text here and passes; the check matters for
            // the rows that type "@".
            QVERIFY(!sent.first().json().value(QStringLiteral("username")).toString().contains(QLatin1Char('@')));
            // The profile is asked again, by the store and by the card.
            QTRY_COMPARE(profileLoads(), 2);
        }
        QCOMPARE(p.status->text(), status);
    }

    // A profile without a display name shows the user name there, and a
    // save that does not touch it sends no "displayName".
    void withoutDisplayName()
    {
        QJsonObject bare = me();
        bare.remove(QStringLiteral("displayName"));
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{bare}}});
        // init() has already loaded the full profile into the store, so it must be loaded again
        // after the new seed.
        Store::get()->loadMe();
        ServiceLogin::settle();
        Page p = open();
        QCOMPARE(p.name->text(), QStringLiteral("vera"));
        step(p, QStringLiteral("bio=Другое"));
        step(p, QStringLiteral("save"));
        QCOMPARE(saves().size(), 1);
        // The field holds "vera" just as a fallback. If the page compared it with the missing
        // display name, the user name would be saved as one.
        QCOMPARE(parsed(saves().first().body), parsed(R"({"bio":"Другое"})"));
    }

    // The fields cut names at 64 and 32, typed or pasted; the page cuts the
    // bio at 500 with the cursor at the end, never inside a character.
    void limits()
    {
        Page p = open();
        p.name->selectAll();
        // Key events take the typing path, 70 letters cut to 64; insert() below puts in 40 at
        // once, as a paste does, cut to 32. With the text selected, either replaces the old value.
        QTest::keyClicks(p.name, QString(70, QLatin1Char('n')));
        QCOMPARE(p.name->text().size(), 64);
        p.user->selectAll();
        p.user->insert(QString(40, QLatin1Char('u')));
        QCOMPARE(p.user->text().size(), 32);

        p.bio->clear();
        p.bio->insertPlainText(QString(620, QLatin1Char('b')));
        QCOMPARE(p.bio->toPlainText().size(), 500);
        QCOMPARE(p.bio->textCursor().position(), 500);
        QVERIFY(p.bio->textCursor().atEnd());
        QCOMPARE(p.counter->text(), QStringLiteral("500 / 500"));

        p.bio->clear();
        QCOMPARE(p.counter->text(), QStringLiteral("0 / 500"));
        // Each emoji takes two UTF-16 units, so the text is 499 + 4 = 503 units long. A cut at
        // exactly 500 would keep half of the first emoji; the page has to stop at 499 instead.
        p.bio->insertPlainText(QString(499, QLatin1Char('b')) + QStringLiteral("😀😀"));
        QCOMPARE(p.bio->toPlainText(), QString(499, QLatin1Char('b')));
        QCOMPARE(p.counter->text(), QStringLiteral("499 / 500"));

        // The cut texts are also what gets sent, not merely what the fields show.
        step(p, QStringLiteral("save"));
        QCOMPARE(saves().size(), 1);
        const QJsonObject sent = saves().first().json();
        QCOMPARE(sent.value(QStringLiteral("displayName")).toString(), QString(64, QLatin1Char('n')));
        QCOMPARE(sent.value(QStringLiteral("username")).toString(), QString(32, QLatin1Char('u')));
        QCOMPARE(sent.value(QStringLiteral("bio")).toString(), QString(499, QLatin1Char('b')));
    }

    // A refused save: the service's word, the button back, nothing lost; the
    // retry sends the same body.
    void refusedSave()
    {
        Page p = open();
        // The last argument limits the fault to one request, so the retry below succeeds. The
        // reply has an empty body, hence the general message in the status.
        service.fail("PUT", kProfile, 500, QByteArray(), 1);
        step(p, QStringLiteral("name=Вера Новая"));
        step(p, QStringLiteral("birthday=clear"));
        step(p, QStringLiteral("save"));
        QCOMPARE(p.status->text(), QStringLiteral("Сервер не отвечает, попробуйте позже"));
        QVERIFY(p.save->isEnabled());
        QCOMPARE(p.name->text(), QStringLiteral("Вера Новая"));
        QCOMPARE(p.birthday->title, QStringLiteral("Не указан"));
        // A refused save changed nothing on the service, so the profile is not asked for again.
        QCOMPARE(profileLoads(), 0);
        step(p, QStringLiteral("save"));
        QCOMPARE(saves().size(), 2);
        // Compared byte for byte: the failure must not have altered what the page regards as
        // changed.
        QCOMPARE(saves().at(1).body, saves().at(0).body);
        QCOMPARE(parsed(saves().at(1).body), parsed(R"({"displayName":"Вера Новая","birthDate":null})"));
        QCOMPARE(p.status->text(), QStringLiteral("Сохранено"));
        QVERIFY(!p.save->isEnabled());
    }

    // Edits typed while a save is out are not what was sent: they stay
    // marked as changed and go with the next save.
    void editsDuringSave()
    {
        Page p = open();
        service.hold("PUT", kProfile, 1);
        step(p, QStringLiteral("name=Первое"));
        // Clicked directly, because the "save" step would wait for the status to change, which
        // cannot happen while the answer is held.
        QTest::mouseClick(p.save, Qt::LeftButton);
        QCOMPARE(p.status->text(), QStringLiteral("Сохраняем…"));
        QVERIFY(!p.save->isEnabled());
        // The first request must have reached the service before the next edits, so that its body
        // is certain to hold "Первое".
        QTRY_COMPARE(service.held(), 1);
        step(p, QStringLiteral("name=Второе"));
        step(p, QStringLiteral("city=clear"));
        QVERIFY(p.save->isEnabled());
        service.release();
        // Both reloads follow a successful save, so by now the answer has been handled and the
        // checks below see its effect on the page.
        QTRY_COMPARE(profileLoads(), 2);
        // The page must compare with what was sent, "Первое", and not with what the fields held
        // when the answer came. Otherwise "Второе" and the cleared city would count as saved and
        // be lost.
        QVERIFY(p.save->isEnabled());
        QVERIFY(p.status->text() != QStringLiteral("Сохранено"));
        step(p, QStringLiteral("save"));
        QCOMPARE(saves().size(), 2);
        QCOMPARE(parsed(saves().at(0).body), parsed(R"({"displayName":"Первое"})"));
        QCOMPARE(parsed(saves().at(1).body), parsed(R"({"displayName":"Второе","city":"","cityRegion":""})"));
        QCOMPARE(p.status->text(), QStringLiteral("Сохранено"));
        QVERIFY(!p.save->isEnabled());
    }

    // A page popped while its save is out: the answer leaves the page alone
    // but the profiles are still asked again. A date picker confirmed after
    // its page was popped changes nothing.
    void pageGoneUnderAnswers()
    {
        Page p = open();
        service.hold("PUT", kProfile, 1);
        step(p, QStringLiteral("name=Другое имя"));
        QTest::mouseClick(p.save, Qt::LeftButton);
        QTRY_COMPARE(service.held(), 1);
        p.birthday->onClick();
        QTRY_VERIFY(picker());
        // Taken before the pop, since p holds plain pointers. The picker is found under the
        // window, and it is expected to outlive the page it was opened for.
        QPointer<DatePicker> pending = picker();
        QPointer<QWidget> page = p.page;
        card->pop();
        // The page need not be gone as soon as pop() returns. The answer is released after this
        // wait, so that it really arrives without a page.
        QTRY_VERIFY(!page);
        service.release();
        QTRY_COMPARE(profileLoads(), 2);
        QVERIFY(pending);
        // A date unlike the stored one, so that a callback still acting on the page would show up
        // as a second save or a crash.
        pending->grid->selected = QDate(2001, 2, 3);
        pending->accept();
        ServiceLogin::settle();
        QCOMPARE(saves().size(), 1);
        // Just the card's first page is left; neither the answer nor the picker brought the
        // account page back.
        QCOMPARE(card->stack->count(), 1);
    }

    // The birthday is the date the service stores, whatever the local zone:
    // the date part of the UTC time, shown and sent back unchanged.
    void birthdayAcrossZones_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("stored");
        // POSIX zones count westwards, so "<-05>5" is five hours behind UTC and "<+12>-12" twelve
        // ahead. Local time would give 24 April 22:00 in this row and 26 April 08:00 in the next,
        // while both must show the 25th.
        QTest::newRow("UTC-5, late UTC night") << QByteArray("<-05>5") << "1991-04-25T03:00:00Z";
        QTest::newRow("UTC+12, UTC evening") << QByteArray("<+12>-12") << "1991-04-25T20:00:00Z";
        QTest::newRow("UTC-5, date only") << QByteArray("<-05>5") << "1991-04-25";
        QTest::newRow("UTC+12, date only") << QByteArray("<+12>-12") << "1991-04-25";
    }

    void birthdayAcrossZones()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, stored);
        // The local zone hides the member of the same name, which keeps the value for cleanup().
        // It is set before open() because the page turns the stored text into a date while it is
        // built.
        setTimeZone(zone);
        QJsonObject u = me();
        u.insert(QStringLiteral("birthDate"), stored);
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{u}}});
        Page p = open();
        QCOMPARE(p.birthday->title, QStringLiteral("25 апреля 1991"));
        p.birthday->onClick();
        QTRY_VERIFY(picker());
        QCOMPARE(picker()->grid->selected, QDate(1991, 4, 25));
        // Confirmed without touching the date: this marks the birthday as changed, so the save
        // shows which day the picker hands back. It is sent as a plain date, without the time that
        // was stored.
        picker()->accept();
        step(p, QStringLiteral("save"));
        QCOMPARE(saves().size(), 1);
        QCOMPARE(parsed(saves().first().body), parsed(R"({"birthDate":"1991-04-25"})"));
    }

    // Page 7: the account page under a birthday picker whose date goes
    // nowhere, confirmed or cancelled.
    void pageSeven_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void pageSeven()
    {
        QFETCH(bool, confirm);
        // Not open(), which would push page 1. The count of 2 below is the card's first page plus
        // a single account page.
        card = SettingsWindow::open(window.get());
        ServiceLogin::settle();
        card->openPage(7);
        QCOMPARE(card->stack->count(), 2);
        Page p(card->stack->currentWidget());
        QVERIFY(p.complete());
        QTRY_VERIFY(picker());
        DatePicker *d = picker();
        QCOMPARE(d->grid->selected, QDate(1991, 4, 25));
        const QString before = p.birthday->title;
        // Differs from the preset date, so the title or the save button would give it away if the
        // picked date reached the page.
        d->grid->selected = QDate(2005, 6, 7);
        if (confirm)
            d->accept();
        else
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!picker());
        QCOMPARE(p.birthday->title, before);
        QVERIFY(!p.save->isEnabled());
        QCOMPARE(card->stack->currentWidget(), p.page);
        ServiceLogin::settle();
        QCOMPARE(saves().size(), 0);
    }

    // Deletion: the word in any case and with spaces deletes, closes the card
    // and then signs out; another word or a "no" sends nothing; a refusal is
    // shown and the card stays.
    void deletion_data()
    {
        QTest::addColumn<bool>("sure");
        // Typed into the second dialog; the last column tells whether the request is expected.
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("sent");
        QTest::newRow("lower case with spaces") << true << " удалить " << true;
        QTest::newRow("upper case") << true << "УДАЛИТЬ" << true;
        QTest::newRow("mixed case") << true << "Удалить" << true;
        QTest::newRow("another word") << true << "удали" << false;
        QTest::newRow("nothing typed") << true << "" << false;
        QTest::newRow("latin") << true << "delete" << false;
        // The right word, but the first question is cancelled, so the word is never asked for.
        QTest::newRow("not sure") << false << "УДАЛИТЬ" << false;
    }

    void deletion()
    {
        QFETCH(bool, sure);
        QFETCH(QString, word);
        QFETCH(bool, sent);
        Page p = open();
        QSignalSpy signOuts(card.data(), &SettingsWindow::signOut);
        bool closedFirst = false;
        // Notes at the moment of the signal whether the card was already hidden; checked
        // afterwards, the order could no longer be told.
        connect(card.data(), &SettingsWindow::signOut, this, [this, &closedFirst] { closedFirst = !card->isVisible(); });
        DialogAnswerer answerer;
        answerer.press(sure ? QMessageBox::Yes : QMessageBox::Cancel);
        // Queued just when the word will be asked for: an answer left over after a "no" would keep
        // pending() from reaching 0.
        if (sure)
            answerer.type(word);
        Row *remove = nullptr;
        for (Row *r : p.page->findChildren<Row *>()) {
            if (r->title == QStringLiteral("Удалить аккаунт"))
                remove = r;
        }
        QVERIFY(remove && remove->danger);
        // Clicked where a person can click it: in view, inside the card.
        for (QWidget *w = remove; w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                area->ensureWidgetVisible(remove);
                break;
            }
        }
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(answerer.pending(), 0);
        QVERIFY(answerer.errors().isEmpty());
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Удалить аккаунт?"));
        ServiceLogin::settle();
        const auto posts = service.requests("POST", QStringLiteral("/api/users/me/delete"));
        QCOMPARE(posts.size(), sent ? 1 : 0);
        if (!sent) {
            // Without a deletion the card must still exist, and nobody is signed out.
            QVERIFY(card);
            QCOMPARE(signOuts.size(), 0);
            return;
        }
        QCOMPARE(posts.first().json(), QJsonObject());
        QTRY_COMPARE(signOuts.size(), 1);
        QVERIFY(closedFirst);
        QTRY_VERIFY(!card);
        // The service keeps the user and marks it as deleted; the next init() seeds the profile
        // again.
        QVERIFY(service.user(kMe).value(QStringLiteral("deleted")).toBool());
    }

    void deletionRefused()
    {
        Page p = open();
        service.fail("POST", QStringLiteral("/api/users/me/delete"), 403,
            R"({"error":"Сначала передайте канал <b>другому</b>"})", 1);
        QSignalSpy signOuts(card.data(), &SettingsWindow::signOut);
        DialogAnswerer answerer;
        // Three dialogs in a row: the question, the word, and the message with the refusal, which
        // has to be closed as well.
        answerer.press(QMessageBox::Yes).type(QStringLiteral("удалить")).press(QMessageBox::Ok);
        // Called directly, since deletion() already covers the way through the row.
        card->deleteAccount();
        QTRY_COMPARE(answerer.pending(), 0);
        QVERIFY(answerer.errors().isEmpty());
        QCOMPARE(answerer.seen().size(), 3);
        QCOMPARE(answerer.seen().at(2).title, QStringLiteral("Не получилось"));
        // The service's text reaches the message box with its tags unaltered.
        QCOMPARE(answerer.seen().at(2).text, QStringLiteral("Сначала передайте канал <b>другому</b>"));
        QVERIFY(card && card->isVisible());
        QCOMPARE(card->stack->currentWidget(), p.page);
        QCOMPARE(signOuts.size(), 0);
    }

    // The page as a person sees it, light and dark; a number that is not
    // verified has no shield and the other hint.
    void pictures_data() { addThemeRows(); }

    void pictures()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        Page p = open();
        QCOMPARE(p.phone->title, QStringLiteral("+79990000000"));
        QCOMPARE(p.phone->trailIcon, QStringLiteral("shield-check"));
        QCOMPARE(p.city->title, QStringLiteral("Казань, Татарстан"));
        // An unsaved edit, so that the picture shows the save button enabled.
        step(p, QStringLiteral("name=Вера Новая"));
        QCoreApplication::processEvents();
        shot(card->grab(card->card->geometry()).toImage(), QStringLiteral("account-") + mode);
        auto *area = qobject_cast<QScrollArea *>(p.phone->window()->findChild<QScrollArea *>());
        // There is no break, so the outermost scroll area around the phone row wins; the first one
        // found in the window is merely the fallback.
        for (QWidget *w = p.phone; w; w = w->parentWidget()) {
            if (auto *a = qobject_cast<QScrollArea *>(w))
                area = a;
        }
        QVERIFY(area);
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        shot(card->grab(card->card->geometry()).toImage(), QStringLiteral("account-bottom-") + mode);

        QJsonObject u = me();
        u.insert(QStringLiteral("isPhoneVerified"), false);
        u.remove(QStringLiteral("city"));
        u.remove(QStringLiteral("birthDate"));
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{u}}});
        // The open card still holds the old profile. It has to load the new one and settle before
        // openPage(), because the page takes its values when it is built.
        card->loadMe();
        ServiceLogin::settle();
        card->openPage(1);
        // A second account page, now on top of the first; p still refers to the one below.
        Page q(card->stack->currentWidget());
        QVERIFY(q.phone->trailIcon.isEmpty());
        QCOMPARE(q.city->title, QStringLiteral("Не указан"));
        QCOMPARE(q.birthday->title, QStringLiteral("Не указан"));
        // With nothing set there is nothing to clear. isHidden() asks about the button itself, so
        // the check does not depend on whether the page around it is showing.
        QVERIFY(Page::clearOf(q.city)->isHidden());
        QVERIFY(Page::clearOf(q.birthday)->isHidden());
        bool otherHint = false;
        // Several labels are named "muted", so one match among them is enough.
        for (QLabel *l : q.page->findChildren<QLabel *>(QStringLiteral("muted")))
            otherHint |= l->text().startsWith(QStringLiteral("Добавьте номер в приложении"));
        QVERIFY(otherHint);
        shot(card->grab(card->card->geometry()).toImage(), QStringLiteral("account-unset-") + mode);
    }
};

TARV_GUI_TEST_MAIN(SettingsAccount)
#include "test_settings_account.moc"
