// The composer application and the composer profile forms against the test
// service: their checks, what they send, what success and failure leave on
// screen, and how they look in both themes.

#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "FormParts.h"
#include "FormsHost.h"
#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "music/Music.h"
#include "music/MusicForms.h"
#include "service/RoutesMusicForms.h"
#include "service/TestService.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"

namespace {

// Used both to sign in and as the key of the user's account in the service's data; the two must
// match.
const QString kMe = QStringLiteral("u-me");
const QString kApplyRoute = QStringLiteral("/api/music/composer/apply");
// The tests find fields and buttons by the text they show, so these strings have to equal the
// form's own texts to the letter.
const QString kNamePlaceholder = QStringLiteral("Сценическое имя — так будут подписаны треки");
const QString kAboutPlaceholder = QStringLiteral("О себе: что пишете, в каком жанре");
const QString kLinksPlaceholder = QStringLiteral("Ссылки на творчество — по одной в строке");
// Both the label of the row that picks the file and the title of the dialog it opens.
const QString kSampleRow = QStringLiteral("Пример трека — его прослушает модератор · до 60 МБ");
const QString kRights
    = QStringLiteral("Я автор или правообладатель музыки, которую буду выкладывать, и отвечаю за это");
const QString kPhoto = QStringLiteral("📷  Сменить снимок композитора");
const QString kUnphoto = QStringLiteral("Вернуть снимок профиля");
const QString kRename = QStringLiteral("✎  Сменить сценическое имя");
const QString kDownloads = QStringLiteral("Можно скачивать мои треки (слушателям с VIP)");

// Position of the first logged request after `from` with this method and path; -1 when none.
int logIndex(const TestService &service, const QByteArray &method, const QByteArray &path, int from = 0)
{
    const auto &log = service.log();
    // A caller passes the log size it noted before an action, so that older requests to the same
    // path are not found. The path is compared whole, without route patterns.
    for (int i = from; i < log.size(); ++i) {
        if (log.at(i).method == method && log.at(i).path == path)
            return i;
    }
    return -1;
}

} // namespace

// One service and one signed-in user serve all tests, while the host window is shown and ended
// around each of them. Tests put the account they need on the service with account(), open a form
// on the host, and then compare the request log with what the form shows. host.done tells how
// often a form reported success.
class TestMusicForms : public QObject {
    Q_OBJECT

    TestService service;
    // Holds the files the dialogs pick; they are deleted together with the test object.
    QTemporaryDir dir;
    FormsHost host;
    QString sample;
    // Kept beside the path so that an upload can be compared with what was written to disk.
    QByteArray sampleBytes;
    QString photo;
    QByteArray photoBytes;

    // The signed-in user's music account on the service, loaded into the client.
    void account(const QJsonObject &me)
    {
        // Replaces the whole musicMe entry, so the service then knows the music account of this
        // user only.
        service.data().insert(QStringLiteral("musicMe"), QJsonObject{{kMe, me}});
        // The spy is in place before load(), so the signal cannot slip by before the wait.
        QSignalSpy loaded(music::Account::get(), &music::Account::changed);
        music::Account::get()->load();
        QVERIFY(loaded.wait());
    }

    static QJsonObject composer(const QJsonObject &profile)
    {
        // The name given here is the current one that the rename tests rely on: entering it again
        // must send nothing.
        return QJsonObject{{"isComposer", true}, {"composerName", "Ян"}, {"profile", profile}};
    }

    // Fills the application form; an empty sample path chooses none.
    void fillApplication(
        const QString &name, const QString &about, const QString &links, const QString &file, bool rights)
    {
        host.line(kNamePlaceholder)->setText(name);
        host.box(kAboutPlaceholder)->setPlainText(about);
        host.box(kLinksPlaceholder)->setPlainText(links);
        if (!file.isEmpty()) {
            // The answer is queued before the click, because the dialog has to be answered while
            // click() runs; the checks below read the outcome straight afterwards.
            DialogAnswerer answers;
            answers.type(file);
            host.button(kSampleRow)->click();
            QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join('\n')));
            // value(0) gives an empty entry if no dialog was seen, so the comparison fails instead
            // of reading out of range.
            QCOMPARE(answers.seen().value(0).title, kSampleRow);
        }
        host.check(kRights)->setChecked(rights);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
        // The quotes are there on purpose: the form shows the name as it is, but the upload must
        // carry it with underscores in their place.
        sample = dir.filePath(QStringLiteral("Demo \"take\".mp3"));
        // The length is given for the four header bytes; with the filler the file has 50004 bytes,
        // enough to tell a full upload from a cut one by its hash.
        sampleBytes = QByteArray("ID3\x03", 4) + QByteArray(50000, '\x2a');
        QVERIFY(writeFile(sample, sampleBytes));
        photo = dir.filePath(QStringLiteral("photo.png"));
        QImage picture(64, 64, QImage::Format_RGB32);
        picture.fill(QColor(200, 80, 40));
        QVERIFY(picture.save(photo));
        // The picture is read back because the upload is compared with the encoded file, not with
        // the pixels.
        QFile f(photo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        photoBytes = f.readAll();
    }

    void init()
    {
        // A fixed starting theme for every test; looks() overrides it for each row.
        Theme::get()->setMode(QStringLiteral("dark"));
        QVERIFY(host.show());
    }

    void cleanup()
    {
        // The result is kept and checked last. A failed QVERIFY returns at once, and before the
        // reset it would leave this test's data on the service for the next one.
        const bool closed = host.end();
        resetService(service);
        service.data().remove(QStringLiteral("musicMe"));
        QVERIFY(closed);
    }

    // ---- the application

    void applicationChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withSample");
        QTest::addColumn<bool>("rights");
        QTest::addColumn<QString>("error");

        // The rows fix the order of the checks: name, then sample, then rights. Only the first one
        // that fails is shown.
        const QString noName = QStringLiteral("Укажите сценическое имя");
        const QString noSample = QStringLiteral("Приложите пример трека");
        const QString noRights = QStringLiteral("Подтвердите, что вы автор или правообладатель");
        // Spaces are trimmed before counting, which leaves one letter here; the two-letter row
        // below gets past this check.
        QTest::newRow("one letter in spaces") << " я " << false << false << noName;
        QTest::newRow("nothing at all") << "" << false << false << noName;
        // With the sample and the rights given, the name alone is enough to stop the form.
        QTest::newRow("no name, the rest given") << "   " << true << true << noName;
        QTest::newRow("two letters, nothing else") << "Ян" << false << false << noSample;
        QTest::newRow("no sample, rights given") << "Ян" << false << true << noSample;
        QTest::newRow("no rights") << "Ян" << true << false << noRights;
    }

    void applicationChecks()
    {
        QFETCH(QString, name);
        QFETCH(bool, withSample);
        QFETCH(bool, rights);
        QFETCH(QString, error);

        musicui::applyComposer(host.window.get(), host.doneCallback());
        QVERIFY(host.form());
        QCOMPARE(host.submit()->text(), QStringLiteral("Отправить заявку"));
        // The text the host gives back when no error is on screen, which sets it apart from an
        // error that is visible but empty.
        QCOMPARE(host.shownError(), QStringLiteral("<hidden>"));
        fillApplication(name, QString(), QString(), withSample ? sample : QString(), rights);
        host.submit()->click();
        QCOMPARE(host.shownError(), error);
        // A failed check must leave the button ready, so that the user can correct the form and
        // press again.
        QVERIFY(host.submit()->isEnabled());
        QCOMPARE(host.submit()->text(), QStringLiteral("Отправить заявку"));
        // Gives a request sent by mistake time to reach the log, as an empty log right after the
        // click would prove little.
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", kApplyRoute).isEmpty());
        QCOMPARE(host.done, 0);
    }

    // What goes out, the progress on the button, and what success does.
    void applicationSends()
    {
        musicui::applyComposer(host.window.get(), host.doneCallback());
        // Clears itself when the form is deleted, which is how the tests notice that a form has
        // closed.
        QPointer<musicui::Form> form = host.form();
        fillApplication(QStringLiteral("  Ян  "), QStringLiteral("  "),
            QStringLiteral(" https://a.example\nhttps://b.example \n"), sample, true);
        // The chosen file replaces the row's label under its real name, quotes included.
        QCOMPARE(host.button(QStringLiteral("Demo \"take\".mp3"))->text(), QStringLiteral("✓  Demo \"take\".mp3"));

        // Despite its name, this signal carries the success message as well.
        QSignalSpy toasts(Store::get(), &Store::problem);
        // With the answer held back, the disabled button and the percentage stay on screen long
        // enough to be checked.
        service.hold("POST", kApplyRoute, 1);
        host.submit()->click();
        QVERIFY(!host.submit()->isEnabled());
        QTRY_COMPARE(service.held(), 1);
        static const QRegularExpression progress(QStringLiteral("^Отправляю заявку… (\\d+)%$"));
        QTRY_VERIFY2(progress.match(host.submit()->text()).hasMatch(), qPrintable(host.submit()->text()));
        // The whole request has arrived by now, yet success is reported only after the answer.
        QCOMPARE(host.done, 0);
        service.release();
        QTRY_VERIFY(form.isNull());
        QCOMPARE(host.done, 1);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("Заявка отправлена — ответ придёт сообщением"));

        const auto forms = musicForms(service, kApplyRoute);
        QCOMPARE(forms.size(), 1);
        const auto &parts = forms.first();
        // The order of the parts is compared too, and the file comes last; the checks below rely
        // on that when they take parts.last().
        QCOMPARE(fieldNames(parts), (QStringList{"pseudonym", "about", "links", "rightsConfirmed", "sample"}));
        QCOMPARE(partText(parts, "pseudonym"), QStringLiteral("Ян"));
        // Two spaces were typed. The field is trimmed to nothing but is still sent, not left out.
        QCOMPARE(partText(parts, "about"), QString());
        // Only the ends of the text are trimmed; the line break between the two links stays.
        QCOMPARE(partText(parts, "links"), QStringLiteral("https://a.example\nhttps://b.example"));
        QCOMPARE(partText(parts, "rightsConfirmed"), QStringLiteral("true"));
        QCOMPARE(parts.last().fileName, QStringLiteral("Demo _take_.mp3"));
        // Hashes keep the output short if 50 KB of sample should differ.
        QCOMPARE(sha(parts.last().bytes), sha(sampleBytes));
        // Looks into the service's own data, to see that the form was accepted and stored and not
        // merely received.
        const QJsonObject application
            = service.data().value("musicMe").toObject().value(kMe).toObject().value("application").toObject();
        QCOMPARE(application["status"].toString(), QStringLiteral("pending"));
    }

    // A refused application keeps the form with the service's text, as
    // text; pressing again sends again.
    void applicationFails()
    {
        musicui::applyComposer(host.window.get(), host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        fillApplication(QStringLiteral("Ян"), QString(), QString(), sample, true);
        // Only the first request is refused, so the second press below goes through with the same
        // form.
        service.fail("POST", kApplyRoute, 409, R"({"message":"<b>Заявка уже есть</b>"})", 1);
        host.submit()->click();
        // The button coming back is the sign that the answer has been handled; the error is read
        // only after that.
        QTRY_VERIFY(host.submit()->isEnabled());
        QCOMPARE(host.shownError(), QStringLiteral("<b>Заявка уже есть</b>"));
        // Plain text keeps markup in a service message from being rendered: the tags appear as
        // characters.
        QCOMPARE(host.error()->textFormat(), Qt::PlainText);
        QCOMPARE(host.submit()->text(), QStringLiteral("Отправить заявку"));
        QVERIFY(form);
        QCOMPARE(host.done, 0);

        host.submit()->click();
        QTRY_VERIFY(form.isNull());
        QCOMPARE(host.done, 1);
        // The refused request and the repeated one.
        QCOMPARE(service.requests("POST", kApplyRoute).size(), 2);
    }

    // ---- the profile

    void profileSave()
    {
        account(composer({{"about", "Пишу эмбиент"}, {"links", "https://old.example"}, {"downloads", false},
            {"ownAvatar", false}, {"pendingName", ""}}));
        musicui::editProfile(host.window.get(), host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        // Without a pending name there is no subtitle, and without an own photo there is no button
        // to remove it.
        QVERIFY(!host.subtitle());
        QVERIFY(!host.button(kUnphoto));
        QVERIFY(host.button(kPhoto));
        QVERIFY(host.button(kRename));
        QCOMPARE(host.box(QStringLiteral("О себе"))->toPlainText(), QStringLiteral("Пишу эмбиент"));
        QCOMPARE(host.box(kLinksPlaceholder)->toPlainText(), QStringLiteral("https://old.example"));
        QVERIFY(!host.check(kDownloads)->isChecked());

        // Spaces and a line break surround the text, and the request must carry it without them.
        // The links stay untouched and have to be sent as they were loaded.
        host.box(QStringLiteral("О себе"))->setPlainText(QStringLiteral("  Пишу техно \n"));
        host.check(kDownloads)->setChecked(true);
        QSignalSpy toasts(Store::get(), &Store::problem);
        // Created after account(), whose loading emits the same signal, so that only the reload
        // after the save is counted.
        QSignalSpy reloaded(music::Account::get(), &music::Account::changed);
        // Marks the end of the log, since account() has already asked for the same account once.
        const int before = int(service.log().size());
        host.submit()->click();
        QVERIFY(!host.submit()->isEnabled());
        QTRY_VERIFY(form.isNull());
        QCOMPARE(host.done, 1);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("Сохранено"));

        const int put = logIndex(service, "PUT", "/api/music/me/profile", before);
        QVERIFY(put >= 0);
        const QJsonObject body = service.log().at(put).json();
        QCOMPARE(body.value("about"), QJsonValue("Пишу техно"));
        QCOMPARE(body.value("links"), QJsonValue("https://old.example"));
        // Checked apart from the value so that the flag goes out as a JSON boolean, unlike the
        // application form, where it is the text true.
        QVERIFY(body.value("downloads").isBool());
        QCOMPARE(body.value("downloads"), QJsonValue(true));
        // The account is asked again only once the save went through.
        QTRY_VERIFY(logIndex(service, "GET", "/api/music/me", put) > put);
        QTRY_COMPARE(reloaded.size(), 1);
        // The client's copy now comes from the service, which shows that the save was stored and
        // read back.
        QVERIFY(music::Account::get()->me.downloads);
        QCOMPARE(music::Account::get()->me.about, QStringLiteral("Пишу техно"));
    }

    void profileSaveFails()
    {
        account(composer({{"about", "a"}, {"downloads", true}}));
        musicui::editProfile(host.window.get(), host.doneCallback());
        QVERIFY(host.check(kDownloads)->isChecked());
        // The text comes under another key than in applicationFails(); the form has to show either
        // one.
        service.fail("PUT", QStringLiteral("/api/music/me/profile"), 400, R"({"error":"Слишком длинно"})", 1);
        const int before = int(service.log().size());
        host.submit()->click();
        QTRY_VERIFY(host.submit()->isEnabled());
        QCOMPARE(host.shownError(), QStringLiteral("Слишком длинно"));
        // A reload that should not happen gets time to show up before the log is searched for it.
        ServiceLogin::settle();
        QVERIFY(logIndex(service, "PUT", "/api/music/me/profile", before) >= 0);
        // A refused save must not ask for the account again, so no such request may follow the
        // mark.
        QCOMPARE(logIndex(service, "GET", "/api/music/me", before), -1);
        QCOMPARE(host.done, 0);
        QVERIFY(host.form());
    }

    // Photo, photo removal and rename each confirm on their own button and
    // leave the form open.
    void profileActions()
    {
        account(composer({{"ownAvatar", true}, {"pendingName", "Янус"}}));
        // Taken after account(), so its own loading request lies before the mark and does not
        // spoil the check at the end.
        const int opened = int(service.log().size());
        musicui::editProfile(host.window.get(), host.doneCallback());
        QVERIFY(host.subtitle());
        QCOMPARE(host.subtitle()->text(), QStringLiteral("Новое имя «Янус» ждёт одобрения"));

        DialogAnswerer answers;
        answers.type(photo);
        host.button(kPhoto)->click();
        QCOMPARE(answers.seen().value(0).title, QStringLiteral("Снимок композитора"));
        // Success changes the button's label, so the button has to be found again by its new text.
        QTRY_VERIFY(host.button(QStringLiteral("✓  Снимок обновлён")));
        const auto forms = musicForms(service, QStringLiteral("/api/music/me/avatar"));
        QCOMPARE(forms.size(), 1);
        // The picture is the only part of this form, sent byte for byte as it is on disk.
        QCOMPARE(forms.first().size(), 1);
        QCOMPARE(forms.first().first().field, QStringLiteral("image"));
        QCOMPARE(forms.first().first().contentType, QByteArray("image/png"));
        QCOMPARE(sha(forms.first().first().bytes), sha(photoBytes));

        // Removal asks nothing, so it uses up no dialog answer.
        host.button(kUnphoto)->click();
        QTRY_VERIFY(host.button(QStringLiteral("✓  Снимок профиля")));
        QCOMPARE(service.requests("DELETE", QStringLiteral("/api/music/me/avatar")).size(), 1);

        answers.type(QStringLiteral("  Ян Второй  "));
        host.button(kRename)->click();
        // Entry 1 is the second dialog seen; the photo chooser was entry 0.
        QCOMPARE(answers.seen().value(1).title, QStringLiteral("Сценическое имя"));
        QCOMPARE(answers.seen().value(1).text, QStringLiteral("Новое имя — после одобрения администрацией"));
        QTRY_VERIFY(host.button(QStringLiteral("✓  Новое имя ждёт одобрения")));
        const auto renames = service.requests("POST", QStringLiteral("/api/music/me/rename"));
        QCOMPARE(renames.size(), 1);
        // The whole body is compared: the trimmed name and no other field.
        QCOMPARE(renames.first().json(), (QJsonObject{{"name", "Ян Второй"}}));

        ServiceLogin::settle();
        QVERIFY(host.form());
        QCOMPARE(host.done, 0);
        QCOMPARE(host.shownError(), QStringLiteral("<hidden>"));
        // None of these reloads the account, and the subtitle keeps the name it opened with.
        QCOMPARE(logIndex(service, "GET", "/api/music/me", opened), -1);
        QCOMPARE(host.subtitle()->text(), QStringLiteral("Новое имя «Янус» ждёт одобрения"));
    }

    void profileActionsFail()
    {
        account(composer({{"ownAvatar", true}}));
        musicui::editProfile(host.window.get(), host.doneCallback());
        // Each route refuses once, and every action below meets the refusal prepared for it.
        service.fail("POST", QStringLiteral("/api/music/me/avatar"), 500, R"({"message":"Снимок не подошёл"})", 1);
        service.fail("DELETE", QStringLiteral("/api/music/me/avatar"), 500, R"({"error":"Нельзя"})", 1);
        service.fail("POST", QStringLiteral("/api/music/me/rename"), 400, R"({"error":"Имя занято"})", 1);

        // Goes first because a failed removal shows no error text. That can be seen only while no
        // other action has put one on screen.
        host.button(kUnphoto)->click();
        ServiceLogin::settle();
        QVERIFY(host.button(kUnphoto));
        QCOMPARE(host.shownError(), QStringLiteral("<hidden>"));

        DialogAnswerer answers;
        answers.type(photo);
        host.button(kPhoto)->click();
        // Unlike the removal, a failed upload shows the service's text, and the button keeps its
        // first label so that it can be tried again.
        QTRY_COMPARE(host.shownError(), QStringLiteral("Снимок не подошёл"));
        QVERIFY(host.button(kPhoto));

        answers.type(QStringLiteral("Другое имя"));
        host.button(kRename)->click();
        // The newer error takes the place of the one left by the photo.
        QTRY_COMPARE(host.shownError(), QStringLiteral("Имя занято"));
        QVERIFY(host.button(kRename));
        QVERIFY(host.form());
    }

    void renameSendsNothing_data()
    {
        QTest::addColumn<QString>("answer"); // empty: the dialog is cancelled
        QTest::newRow("cancelled") << QString();
        // The same as the name that composer() gives the account, so there is nothing to change.
        QTest::newRow("the current name") << QStringLiteral("Ян");
        QTest::newRow("the current name in spaces") << QStringLiteral("  Ян ");
        // A new name needs two letters, as in the application, but here a shorter one is dropped
        // without an error.
        QTest::newRow("one letter") << QStringLiteral("Я");
    }

    void renameSendsNothing()
    {
        QFETCH(QString, answer);
        account(composer({}));
        musicui::editProfile(host.window.get(), host.doneCallback());
        DialogAnswerer answers;
        if (answer.isEmpty())
            answers.cancel();
        else
            answers.type(answer);
        host.button(kRename)->click();
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join('\n')));
        // Proves that the dialog did open and used up its answer; otherwise a button that does
        // nothing would pass as well.
        QCOMPARE(answers.pending(), 0);
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", QStringLiteral("/api/music/me/rename")).isEmpty());
        QVERIFY(host.button(kRename));
        QCOMPARE(host.shownError(), QStringLiteral("<hidden>"));
    }

    // ---- how they look

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        musicui::applyComposer(host.window.get(), {});
        // The rights are left unticked so that pressing the button brings up an error, and the
        // picture shows the form with it.
        fillApplication(QStringLiteral("Ян"), QStringLiteral("Пишу эмбиент и техно"),
            QStringLiteral("https://a.example"), sample, false);
        host.submit()->click();
        shot(host.window.get(), QStringLiteral("application-") + mode);
        // The first form has to be gone before the profile is opened on a newly shown host;
        // cleanup() ends the second one.
        QVERIFY(host.end());

        QVERIFY(host.show());
        // Fills every optional part, so that the pending name, the photo removal button and both
        // links are in the picture.
        account(composer({{"about", "Пишу эмбиент"}, {"links", "https://a.example\nhttps://b.example"},
            {"downloads", true}, {"ownAvatar", true}, {"pendingName", "Янус"}}));
        musicui::editProfile(host.window.get(), {});
        shot(host.window.get(), QStringLiteral("profile-") + mode);
        QVERIFY(host.form());
    }
};

// The test class is declared in this .cpp file, so its generated moc code is included right after
// the main function.
TARV_GUI_TEST_MAIN(TestMusicForms)

#include "test_musicforms.moc"
