// The new-track and track edit forms against the test service: the title
// taken from the chosen file, what each form sends and in which order, the
// progress text, failures and retries, a form closed mid-upload, and how
// both look in the two themes.

#include <QtTest>

#include <QApplication>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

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

const QString kMe = QStringLiteral("u-me");
const QString kAudioRow = QStringLiteral("Файл трека — MP3, M4A, FLAC, WAV… до 60 МБ");
const QString kCoverRow = QStringLiteral("Обложка — квадратная (от 1000×1000, необязательно)");
const QString kTallRow = QStringLiteral("Обложка — вертикальная, 9:16 (по возможности)");
const QString kNewCover = QStringLiteral("Новая квадратная обложка");
const QString kNewTall = QStringLiteral("Новая вертикальная обложка");
const QString kDropTall = QStringLiteral("Убрать вертикальную обложку");
const QString kTitle = QStringLiteral("Название");
const QString kUploadDescription
    = QStringLiteral("Описание (необязательно): о треке, ссылки на ВК, Яндекс Музыку, YouTube…");
const QString kTracksRoute = QStringLiteral("/api/music/tracks");
// Marks a row without a covers request. It cannot be confused with the values removeTall really
// takes, "true" and "false".
const QString kNone = QStringLiteral("<none>");

} // namespace

// The cases drive the forms as a user would, through widgets that FormsHost finds by their labels
// and dialogs that DialogAnswerer answers. They then check three sides: what the form shows, what
// the service received, and what it stored. Cleanup removes the tracks, so counts of stored tracks
// start from zero in each case.
class TestMusicFormsTrack : public QObject {
    Q_OBJECT

    TestService service;
    QTemporaryDir dir;
    FormsHost host;
    // Used both to write each file just once and as the reference its uploaded bytes are compared
    // with.
    QHash<QString, QByteArray> written; // file name -> bytes
    // File rows by label: a row's text changes to the chosen file's name.
    QHash<QString, QPointer<QPushButton>> rows;

    // The first call for a label must come before a file is chosen, while the button still shows
    // that label. Later calls use the remembered pointer.
    QPushButton *row(const QString &label)
    {
        // The value is null for a label not yet asked for and also for a button destroyed with its
        // form; both lead to a new search.
        if (!rows.value(label))
            rows.insert(label, host.button(label));
        return rows.value(label);
    }

    // Creates the file on first use. Name and length both go into the content: the first file has
    // 20000 filler bytes, the second 20977, so two files swapped in an upload cannot have equal
    // hashes.
    QString file(const QString &name)
    {
        if (!written.contains(name)) {
            QByteArray bytes = name.toUtf8() + QByteArray(20000 + int(written.size()) * 977, '\x33');
            if (!writeFile(dir.filePath(name), bytes))
                qFatal("cannot write %s", qPrintable(name));
            written.insert(name, bytes);
        }
        return dir.filePath(name);
    }

    // Chooses a file through a file row's dialog; an empty name cancels it.
    void choose(const QString &row, const QString &name)
    {
        // Prepared before the click, because click() does not return until the dialog has closed.
        DialogAnswerer answers;
        if (name.isEmpty())
            answers.cancel();
        else
            answers.type(file(name));
        // The parameter hides the method of the same name, hence this. A failed check in here
        // returns from choose() only: the case is marked as failed but carries on.
        QVERIFY(this->row(row));
        this->row(row)->click();
        QVERIFY2(answers.errors().isEmpty(), qPrintable(answers.errors().join('\n')));
        // An answer left over would mean that the click opened no dialog.
        QCOMPARE(answers.pending(), 0);
        // The title is still the original label, even when the row itself already shows a file
        // name from an earlier choice.
        QCOMPARE(answers.seen().value(0).title, row);
    }

    // One of the user's tracks on the service, as the client would have it.
    music::Song track(const QString &id, const QJsonObject &extra = {})
    {
        // The same object is stored on the service and parsed for the form, so both start from
        // equal data.
        QJsonObject t{{"id", id}, {"title", "Прибой"}, {"genre", "Эмбиент"}, {"description", "Волны"},
            {"audioUrl", "/media/t.mp3"}, {"coverUrl", "/media/c.png"}, {"composerId", kMe}};
        // Extra keys replace the defaults as well as add to them; editPutFails() uses this to give
        // the track another owner.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            t.insert(it.key(), it.value());
        // toObject() returns a copy, so the changed object has to be inserted again for the
        // service to see the track.
        QJsonObject tracks = service.data().value("musicTracks").toObject();
        tracks.insert(id, t);
        service.data().insert(QStringLiteral("musicTracks"), tracks);
        return music::Song::parse(t);
    }

    // An unknown id gives an empty object, so a check that a key is absent also passes for a track
    // that does not exist.
    QJsonObject stored(const QString &id)
    {
        return service.data().value("musicTracks").toObject().value(id).toObject();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
    }

    void init()
    {
        // Set for each case, because looks() leaves the theme in the mode of its last row.
        Theme::get()->setMode(QStringLiteral("dark"));
        // Without this entry the signed-in user would not be a composer in the service's data.
        service.data().insert(
            QStringLiteral("musicMe"), QJsonObject{{kMe, QJsonObject{{"isComposer", true}, {"composerName", "Ян"}}}});
        QVERIFY(host.show());
    }

    void cleanup()
    {
        // The result is kept and checked last: a QVERIFY that failed here would return at once and
        // leave rows, service and tracks uncleaned for the next case.
        const bool closed = host.end();
        rows.clear();
        resetService(service);
        // Removed so that a case can expect exactly one stored track after its own upload.
        service.data().remove(QStringLiteral("musicTracks"));
        QVERIFY(closed);
    }

    // ---- the new track

    void uploadTitle_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("steps"); // a file to choose, "" to cancel, "-" to clear the title
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<QString>("sent");

        // Only the last suffix is cut off, so "Song.final.mp3" becomes "Song.final" and not
        // "Song".
        QTest::newRow("empty title takes the name") << "" << QStringList{"Song.final.mp3"} << "Song.final"
                                                    << "✓  Song.final.mp3"
                                                    << "Song.final.mp3";
        QTest::newRow("spaces in the name") << "" << QStringList{"My Song.flac"} << "My Song"
                                            << "✓  My Song.flac"
                                            << "My Song.flac";
        QTest::newRow("typed title kept") << "Мой трек" << QStringList{"Song.mp3"} << "Мой трек"
                                          << "✓  Song.mp3"
                                          << "Song.mp3";
        // The first choice fills the title with "a". It is no longer empty at the second choice,
        // so b.ogg changes the file but not the title.
        QTest::newRow("second file keeps the first title") << "" << QStringList{"a.mp3", "b.ogg"} << "a"
                                                           << "✓  b.ogg"
                                                           << "b.ogg";
        QTest::newRow("cancel keeps the earlier choice") << "" << QStringList{"a.mp3", ""} << "a"
                                                         << "✓  a.mp3"
                                                         << "a.mp3";
        // Choosing a.mp3 sets "a", "-" clears it, and the cancelled dialog puts "a" back: an empty
        // title is filled from the file still chosen, whether or not the dialog brought a new one.
        QTest::newRow("cancel refills a cleared title") << "" << QStringList{"a.mp3", "-", ""} << "a"
                                                        << "✓  a.mp3"
                                                        << "a.mp3";
        // The empty last column sends the case down the branch that expects an error and no
        // request.
        QTest::newRow("cancel with nothing chosen") << "" << QStringList{""} << "" << kAudioRow << "";
    }

    void uploadTitle()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, steps);
        QFETCH(QString, title);
        QFETCH(QString, rowText);
        QFETCH(QString, sent);

        musicui::uploadTrack(host.window.get(), host.doneCallback());
        // Looked up before the steps run, so the button is remembered while it can still be found
        // by its label.
        QPushButton *audio = row(kAudioRow);
        host.line(kTitle)->setText(typed);
        for (const QString &step : steps) {
            if (step == QLatin1String("-"))
                host.line(kTitle)->clear();
            else
                choose(kAudioRow, step);
        }
        QCOMPARE(host.line(kTitle)->text(), title);
        // Only the end is compared, so text in front of the expected part does not matter.
        QVERIFY2(audio->text().endsWith(rowText), qPrintable(audio->text()));

        host.submit()->click();
        if (sent.isEmpty()) {
            QCOMPARE(host.shownError(), QStringLiteral("Выберите файл трека"));
            // Gives a request sent by mistake time to arrive before the log is checked for being
            // empty.
            ServiceLogin::settle();
            QVERIFY(service.requests("POST", kTracksRoute).isEmpty());
            return;
        }
        QTRY_COMPARE(host.done, 1);
        const Parts parts = musicForms(service, kTracksRoute).value(0);
        QCOMPARE(fileParts(parts), QStringList{"audio=" + sent});
        QCOMPARE(partText(parts, "title"), title);
        // The audio is the only file here and files follow the texts, so it is the last part.
        QCOMPARE(sha(parts.last().bytes), sha(written.value(sent)));
    }

    // Everything the form sends, the progress on its button, what success does.
    void uploadSends_data()
    {
        // An index in the download list: 0 is sent as "default", 1 as "on" and 2 as "off".
        QTest::addColumn<int>("download");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("covers"); // rows to choose a picture in
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("no covers, profile default")
            << 0 << "default" << QStringList{} << QStringList{"audio=track.mp3"};
        QTest::newRow("square cover, allowed")
            << 1 << "on" << QStringList{kCoverRow} << QStringList{"audio=track.mp3", "cover=square.png"};
        // The tall cover is chosen first but expected last: the order of the parts is fixed by the
        // form and not by the order of the clicks.
        QTest::newRow("both covers, refused")
            << 2 << "off" << QStringList{kTallRow, kCoverRow}
            << QStringList{"audio=track.mp3", "cover=square.png", "coverTall=tall.png"};
    }

    void uploadSends()
    {
        QFETCH(int, download);
        QFETCH(QString, sent);
        QFETCH(QStringList, covers);
        QFETCH(QStringList, parts);

        musicui::uploadTrack(host.window.get(), host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        QCOMPARE(host.combo()->currentText(), QStringLiteral("Скачивание: как в профиле"));
        choose(kAudioRow, QStringLiteral("track.mp3"));
        // The outer spaces must be gone when the title arrives. In the description below, the line
        // breaks at both ends go too, while the one between its two lines stays.
        host.line(kTitle)->setText(QStringLiteral("  Прибой  "));
        host.line(QStringLiteral("Жанр (необязательно)"))->setText(QStringLiteral(" Эмбиент "));
        host.box(kUploadDescription)->setPlainText(QStringLiteral("\nО море\nhttps://vk.com/x\n"));
        host.combo()->setCurrentIndex(download);
        for (const QString &row : covers)
            choose(row, row == kCoverRow ? QStringLiteral("square.png") : QStringLiteral("tall.png"));

        // Connected before the click so that no message is missed. The signal carries news of
        // success as well, despite its name.
        QSignalSpy toasts(Store::get(), &Store::problem);
        // Holding the answer keeps the form open; otherwise it could close before its progress
        // text is read.
        service.hold("POST", kTracksRoute, 1);
        host.submit()->click();
        // Disabled within the click itself, so a second press cannot publish the track twice.
        QVERIFY(!host.submit()->isEnabled());
        QTRY_COMPARE(service.held(), 1);
        static const QRegularExpression progress(QStringLiteral("^Загружаю трек… (\\d+)%$"));
        QTRY_VERIFY2(progress.match(host.submit()->text()).hasMatch(), qPrintable(host.submit()->text()));
        service.release();
        // The form closes itself on success. The pointer turns null when it is destroyed, which is
        // why the widgets are not touched after this.
        QTRY_VERIFY(form.isNull());
        QCOMPARE(host.done, 1);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("Трек опубликован"));

        const auto forms = musicForms(service, kTracksRoute);
        QCOMPARE(forms.size(), 1);
        const Parts &p = forms.first();
        // Just the first four names are compared here, since the number of files after them
        // differs from row to row.
        QCOMPARE(fieldNames(p).mid(0, 4), (QStringList{"title", "genre", "description", "download"}));
        QCOMPARE(partText(p, "title"), QStringLiteral("Прибой"));
        QCOMPARE(partText(p, "genre"), QStringLiteral("Эмбиент"));
        QCOMPARE(partText(p, "description"), QStringLiteral("О море\nhttps://vk.com/x"));
        QCOMPARE(partText(p, "download"), sent);
        QCOMPARE(fileParts(p), parts);
        for (const auto &part : p) {
            // The name a part was sent with finds the bytes written under it, so a cover sent in
            // place of another would be noticed.
            if (!part.fileName.isEmpty())
                QCOMPARE(sha(part.bytes), sha(written.value(part.fileName)));
        }
        // The service took it as the user's track.
        const QJsonObject tracks = service.data().value("musicTracks").toObject();
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.begin()->toObject().value("composerId").toString(), kMe);
    }

    void uploadFails()
    {
        musicui::uploadTrack(host.window.get(), host.doneCallback());
        choose(kAudioRow, QStringLiteral("big.wav"));
        service.fail("POST", kTracksRoute, 413, R"({"error":"Файл больше 60 МБ"})", 1);
        host.submit()->click();
        // The click has already disabled the button, so this cannot pass early: it turns true only
        // when the failure has been handled.
        QTRY_VERIFY(host.submit()->isEnabled());
        QCOMPARE(host.shownError(), QStringLiteral("Файл больше 60 МБ"));
        // The progress text must give way to the original caption, or the button would still claim
        // to be uploading.
        QCOMPARE(host.submit()->text(), QStringLiteral("Опубликовать"));
        QCOMPARE(host.done, 0);
        // Pressed again without choosing anything: the form has kept its file, and the service
        // refuses only once.
        host.submit()->click();
        QTRY_COMPARE(host.done, 1);
    }

    // Closing the form while its upload runs: the upload finishes on the
    // service, but nothing of the form runs any more and nothing is kept.
    void uploadClosedMidway()
    {
        musicui::uploadTrack(host.window.get(), host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        choose(kAudioRow, QStringLiteral("held.mp3"));
        QSignalSpy toasts(Store::get(), &Store::problem);
        service.hold("POST", kTracksRoute, 1);
        host.submit()->click();
        QTRY_COMPARE(service.held(), 1);
        QPointer<QNetworkReply> reply = Api::get()->net()->findChild<QNetworkReply *>();
        QVERIFY(reply);
        // Closed while the answer is held, so the answer is certain to come when there is no form
        // left to receive it.
        form->close();
        QTRY_VERIFY(form.isNull());
        service.release();
        QTRY_VERIFY(reply.isNull());
        ServiceLogin::settle();
        QCOMPARE(host.done, 0);
        QCOMPARE(toasts.size(), 0);
        // The track exists on the service although neither the callback nor a message told the
        // user so.
        QCOMPARE(service.data().value("musicTracks").toObject().size(), 1);
    }

    // The form closes (as on an account switch) while its file dialog is
    // open: the dialog goes with it and nothing of the form runs after.
    void uploadClosedWhileChoosing()
    {
        musicui::uploadTrack(host.window.get(), host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        QPushButton *audio = row(kAudioRow);
        QPointer<QFileDialog> seen;
        QTimer watch;
        watch.setInterval(5);
        // click() below blocks in the dialog's own event loop, so the form has to be closed from a
        // timer that fires inside that loop.
        connect(&watch, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // The second condition keeps the form from being closed again on later ticks while the
            // same dialog is still there.
            if (dialog && !seen) {
                seen = dialog;
                form->close();
            }
        });
        watch.start();
        audio->click();
        watch.stop();
        // Not waited for: the dialog must already be destroyed when click() returns. The form
        // itself may go a little later.
        QVERIFY(seen.isNull());
        QTRY_VERIFY(form.isNull());
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", kTracksRoute).isEmpty());
        QCOMPARE(host.done, 0);
    }

    // ---- the edit form

    void editDownload_data()
    {
        // A missing key and an explicit null both mean the profile's setting, while false is a
        // choice of its own and must not be mixed up with them.
        QTest::addColumn<QJsonValue>("allow"); // undefined: no key
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("sent");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "Скачивание: как в профиле"
                                << "default";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "Скачивание: как в профиле"
                              << "default";
        QTest::newRow("true") << QJsonValue(true) << "Скачивание: разрешить"
                              << "on";
        QTest::newRow("false") << QJsonValue(false) << "Скачивание: не разрешать"
                               << "off";
    }

    void editDownload()
    {
        QFETCH(QJsonValue, allow);
        QFETCH(QString, shown);
        QFETCH(QString, sent);
        QJsonObject extra;
        if (!allow.isUndefined())
            extra.insert("allowDownload", allow);
        musicui::editTrack(host.window.get(), track(QStringLiteral("t-1"), extra), host.doneCallback());
        QCOMPARE(host.combo()->currentText(), shown);
        QCOMPARE(host.line(kTitle)->text(), QStringLiteral("Прибой"));
        QCOMPARE(host.line(QStringLiteral("Жанр"))->text(), QStringLiteral("Эмбиент"));
        QCOMPARE(host.box(QStringLiteral("Описание: о треке, ссылки"))->toPlainText(), QStringLiteral("Волны"));
        host.submit()->click();
        QTRY_COMPARE(host.done, 1);
        const auto puts = service.requests("PUT", QStringLiteral("/api/music/tracks/t-1"));
        QCOMPARE(puts.size(), 1);
        // The whole object is compared, so an additional key would fail too. All four fields are
        // sent even though nothing was edited.
        QCOMPARE(puts.first().json(),
            (QJsonObject{{"title", "Прибой"}, {"genre", "Эмбиент"}, {"description", "Волны"}, {"download", sent}}));
        QVERIFY(service.requests("POST", QStringLiteral("/api/music/tracks/*/covers")).isEmpty());
    }

    void editCovers_data()
    {
        QTest::addColumn<bool>("hasTall");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QStringList>("rows");   // cover rows to choose a picture in
        QTest::addColumn<QString>("removeTall"); // kNone: no covers request
        QTest::addColumn<QStringList>("parts");

        QTest::newRow("nothing about covers") << true << false << QStringList{} << kNone << QStringList{};
        // The tick alone is a reason for a covers request, which then has the removeTall field and
        // no file.
        QTest::newRow("only the removal ticked") << true << true << QStringList{} << "true" << QStringList{};
        // removeTall is sent as "false" even when the track has no tall cover and the form offers
        // no box to tick.
        QTest::newRow("no tall cover, new square one")
            << false << false << QStringList{kNewCover} << "false" << QStringList{"cover=square.png"};
        QTest::newRow("both new") << true << false << QStringList{kNewTall, kNewCover} << "false"
                                  << QStringList{"cover=square.png", "coverTall=tall.png"};
        // Both at once: the removal is sent together with the new picture, and the track ends up
        // with a tall cover.
        QTest::newRow("removal and a new tall one")
            << true << true << QStringList{kNewTall} << "true" << QStringList{"coverTall=tall.png"};
    }

    void editCovers()
    {
        QFETCH(bool, hasTall);
        QFETCH(bool, tick);
        QFETCH(QStringList, rows);
        QFETCH(QString, removeTall);
        QFETCH(QStringList, parts);

        const QJsonObject extra = hasTall ? QJsonObject{{"coverTallUrl", "/media/tall.png"}} : QJsonObject{};
        musicui::editTrack(host.window.get(), track(QStringLiteral("t-2"), extra), host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        // The box is offered only when there is a tall cover to remove.
        QCOMPARE(bool(host.check(kDropTall)), hasTall);
        if (tick)
            host.check(kDropTall)->setChecked(true);
        for (const QString &row : rows)
            choose(row, row == kNewCover ? QStringLiteral("square.png") : QStringLiteral("tall.png"));
        QSignalSpy toasts(Store::get(), &Store::problem);
        // Requests logged before the click do not count towards the order checked below.
        const int before = int(service.log().size());
        host.submit()->click();
        QVERIFY(!host.submit()->isEnabled());
        QTRY_VERIFY(form.isNull());
        QCOMPARE(host.done, 1);
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().first().toString(), QStringLiteral("Сохранено"));

        // The PUT first, then (only when a cover changes) the covers.
        QStringList order;
        for (int i = before; i < service.log().size(); ++i) {
            const auto &r = service.log().at(i);
            // Other requests may be logged in between; only the two for tracks have an order that
            // matters.
            if (r.path.startsWith("/api/music/tracks"))
                order << QString::fromUtf8(r.method + ' ' + r.path);
        }
        QStringList expected{"PUT /api/music/tracks/t-2"};
        if (removeTall != kNone)
            expected << "POST /api/music/tracks/t-2/covers";
        QCOMPARE(order, expected);
        if (removeTall == kNone)
            return;
        const Parts sent = musicForms(service, QStringLiteral("/api/music/tracks/t-2/covers")).value(0);
        QCOMPARE(fieldNames(sent).first(), QStringLiteral("removeTall"));
        QCOMPARE(partText(sent, "removeTall"), removeTall);
        QCOMPARE(fileParts(sent), parts);
        // A tall cover remains if it was there and not removed, or if a new one was sent. The row
        // with both a removal and a new picture is true by the second half alone.
        const bool tallAfter = (hasTall && removeTall != "true") || parts.join(',').contains("coverTall");
        QCOMPARE(stored("t-2").contains("coverTallUrl"), tallAfter);
    }

    void editBlankTitle()
    {
        musicui::editTrack(host.window.get(), track(QStringLiteral("t-3")), host.doneCallback());
        host.line(kTitle)->setText(QStringLiteral("   "));
        host.submit()->click();
        QCOMPARE(host.shownError(), QStringLiteral("Нужно название"));
        // The check happens before anything is sent, so the button has to stay usable for the
        // corrected title.
        QVERIFY(host.submit()->isEnabled());
        ServiceLogin::settle();
        QVERIFY(service.requests("PUT", QStringLiteral("/api/music/tracks/**")).isEmpty());
    }

    void editPutFails()
    {
        // The track belongs to someone else, so the service itself refuses the PUT and supplies
        // the text checked below.
        musicui::editTrack(
            host.window.get(), track(QStringLiteral("t-4"), {{"composerId", "someone"}}), host.doneCallback());
        // With a cover chosen a covers request would be due, so its absence shows that the failed
        // PUT stopped the sequence.
        choose(kNewCover, QStringLiteral("square.png"));
        host.submit()->click();
        QTRY_VERIFY(host.submit()->isEnabled());
        QCOMPARE(host.shownError(), QStringLiteral("Это не ваш трек"));
        ServiceLogin::settle();
        QVERIFY(service.requests("POST", QStringLiteral("/api/music/tracks/*/covers")).isEmpty());
        QCOMPARE(host.done, 0);
    }

    // A failed covers request keeps the form; pressing again repeats both.
    void editCoversFailThenRetry()
    {
        musicui::editTrack(host.window.get(), track(QStringLiteral("t-5"), {{"coverTallUrl", "/media/tall.png"}}),
            host.doneCallback());
        QPointer<musicui::Form> form = host.form();
        host.check(kDropTall)->setChecked(true);
        host.line(kTitle)->setText(QStringLiteral("Прибой II"));
        // Only the covers route fails, and only once: the PUT before it goes through, and so does
        // the second attempt.
        service.fail("POST", QStringLiteral("/api/music/tracks/t-5/covers"), 500,
            R"({"message":"Обложки сейчас не принимаются"})", 1);
        host.submit()->click();
        QTRY_VERIFY(host.submit()->isEnabled());
        QCOMPARE(host.shownError(), QStringLiteral("Обложки сейчас не принимаются"));
        QCOMPARE(host.submit()->text(), QStringLiteral("Сохранить"));
        QVERIFY(form);
        QCOMPARE(host.done, 0);
        // What the PUT saved stays saved.
        QCOMPARE(stored("t-5").value("title").toString(), QStringLiteral("Прибой II"));
        // The removal was part of the refused request, so the old tall cover is still there
        // although the title has changed.
        QVERIFY(stored("t-5").contains("coverTallUrl"));

        host.submit()->click();
        QTRY_VERIFY(form.isNull());
        QCOMPARE(host.done, 1);
        // The form does not remember that the first PUT succeeded; the retry starts from the
        // beginning, giving two of each.
        QCOMPARE(service.requests("PUT", QStringLiteral("/api/music/tracks/t-5")).size(), 2);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/music/tracks/t-5/covers")).size(), 2);
        QVERIFY(!stored("t-5").contains("coverTallUrl"));
    }

    // An id from the service stays one path segment in both requests.
    void editIdIsOneSegment()
    {
        // Put into the address unescaped, the slashes and ".." would lead to another path and "?"
        // would start a query.
        const QString id = QStringLiteral("a/../b?c");
        musicui::editTrack(host.window.get(), track(id), host.doneCallback());
        choose(kNewCover, QStringLiteral("square.png"));
        host.submit()->click();
        QTRY_COMPARE(host.done, 1);
        QStringList paths;
        for (const auto &r : service.log()) {
            if (r.path.startsWith("/api/music/tracks"))
                paths << QString::fromUtf8(r.path);
        }
        // Each slash becomes %2F and the question mark %3F, while the dots may stay, since without
        // real slashes around them they are not a step upwards.
        QCOMPARE(paths, (QStringList{"/api/music/tracks/a%2F..%2Fb%3Fc", "/api/music/tracks/a%2F..%2Fb%3Fc/covers"}));
        // The service decoded the segment back to the same id, because the cover landed on the
        // right track.
        QVERIFY(stored(id).value("coverUrl").toString().contains("square.png"));
    }

    // ---- how they look

    void looks_data() { addThemeRows(); }

    void looks()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        // No callback is given, as neither form in this case gets as far as a successful save.
        musicui::uploadTrack(host.window.get(), {});
        choose(kAudioRow, QStringLiteral("Song.final.mp3"));
        host.box(kUploadDescription)->setPlainText(QStringLiteral("О море и ветре"));
        choose(kCoverRow, QStringLiteral("square.png"));
        shot(host.window.get(), QStringLiteral("upload-") + mode);
        // Ends the first form and its window here, so the edit form is drawn in a fresh one.
        QVERIFY(host.end());
        rows.clear();

        QVERIFY(host.show());
        musicui::editTrack(host.window.get(),
            track(QStringLiteral("t-6"), {{"coverTallUrl", "/media/tall.png"}, {"allowDownload", true}}), {});
        // The empty title makes the form show its error line, so that the picture includes it.
        host.line(kTitle)->clear();
        host.submit()->click();
        shot(host.window.get(), QStringLiteral("edit-") + mode);
        // Checked after the shot, so the picture exists even when this comparison fails.
        QCOMPARE(host.shownError(), QStringLiteral("Нужно название"));
    }
};

TARV_GUI_TEST_MAIN(TestMusicFormsTrack)

#include "test_musicforms_track.moc"
