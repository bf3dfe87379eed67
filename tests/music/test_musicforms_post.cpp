// The music forms' multipart post against the test service: what each kind
// of answer ends in, the parts and headers as the service read them, upload
// progress, and a form closed while its upload runs. Also the card's size
// and subtitle row. No dialogs and no shell, so it runs under the
// sanitizers.

#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

#include "FormParts.h"
#include "core/Api.h"
#include "core/Session.h"
#include "look/Theme.h"
#include "music/MusicFormsCard.h"
#include "service/RoutesMusicForms.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

using musicui::Fields;
using musicui::Form;

namespace {

const QString kMe = QStringLiteral("u-me");
const QString kPath = QStringLiteral("/music/composer/apply");
const QString kRoute = QStringLiteral("/api/music/composer/apply");
// The text expected whenever a failed post brings no usable message of its own: an empty body,
// HTML, a JSON array, an "error" that is not a string, or no answer at all.
const QString kNoLink = QStringLiteral("Не получилось — проверьте связь");

// What postForm reported.
struct Outcome {
    // A counter rather than a flag, so that a callback run twice for one post shows up as 2.
    int calls = 0;
    bool ok = false;
    QString message;
    // Percentages in the order they came. It stays empty unless post() was asked for progress.
    QList<int> progress;
};

} // namespace

// Each case posts through post(), then compares two views of the same request: the Outcome the
// client callback filled, and the request as the service logged it. The service and its sign-in
// are shared by the whole run, while the window that owns the posts is made anew for each case.
class TestMusicFormsPost : public QObject {
    Q_OBJECT

    TestService service;
    // A member, so the files stay on disk while an upload may still be reading them, even after a
    // case has returned.
    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;

    // Writing the same name again replaces the content, as the rows of outcome() do with
    // sample.mp3. A failure ends the whole run through qFatal, because QVERIFY cannot be used in a
    // function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        // The local QFile closes on return, which flushes its buffer, so the caller gets the path
        // of a complete file.
        return path;
    }

    // Posts and hands back the outcome record, filled as the answer comes.
    std::shared_ptr<Outcome> post(QObject *owner, const Fields &texts, const Fields &files, bool withProgress = false)
    {
        // Shared with both lambdas, so a callback that comes after a case has returned early still
        // writes into a live record.
        auto out = std::make_shared<Outcome>();
        std::function<void(int)> progress;
        if (withProgress)
            progress = [out](int p) { out->progress << p; };
        // Without withProgress an empty std::function goes in here, so postForm has to cope with a
        // caller that wants no reports.
        musicui::postForm(owner, kPath, texts, files, progress, [out](bool ok, const QString &message) {
            ++out->calls;
            out->ok = ok;
            out->message = message;
        });
        return out;
    }

    // The access manager is the parent of the replies it creates, so one that has finished but was
    // not deleted is still found here. That makes an empty list proof that nothing was left
    // behind.
    QList<QNetworkReply *> inFlight() const { return Api::get()->net()->findChildren<QNetworkReply *>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Signs in once. The cases read the token from Session when they need it, because
        // unauthorized() has it replaced along the way.
        QVERIFY(ServiceLogin::startSignedIn(service, kMe));
    }

    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        window->show();
    }

    void cleanup()
    {
        // The window goes first: widgets a failed case left in it are destroyed before the service
        // is reset for the next case.
        window.reset();
        resetService(service);
    }

    // ---- what each answer ends in

    void outcome_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection is reset
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");

        QTest::newRow("200 empty") << 200 << QByteArray() << true << QString();
        QTest::newRow("204") << 204 << QByteArray() << true << QString();
        QTest::newRow("200 success true") << 200 << QByteArray(R"({"success":true})") << true << QString();
        // Only a JSON false turns a 2xx answer into a failure. The string "false" here and the
        // number 0 in the next row still count as success, even with an "error" beside them.
        QTest::newRow("200 success a string") << 200 << QByteArray(R"({"success":"false"})") << true << QString();
        QTest::newRow("200 success a number") << 200 << QByteArray(R"({"success":0,"error":"E"})") << true << QString();
        QTest::newRow("200 HTML") << 200 << QByteArray("<html>fine</html>") << true << QString();
        QTest::newRow("200 success false, error")
            << 200 << QByteArray(R"({"success":false,"error":"E"})") << false << "E";
        QTest::newRow("201 success false, message")
            << 201 << QByteArray(R"({"success":false,"message":"M"})") << false << "M";
        // A refusal inside a 200 without any text falls back to the same line as a lost
        // connection.
        QTest::newRow("200 success false, no text") << 200 << QByteArray(R"({"success":false})") << false << kNoLink;
        QTest::newRow("500 message only") << 500 << QByteArray(R"({"message":"M"})") << false << "M";
        QTest::newRow("400 error over message") << 400 << QByteArray(R"({"error":"E","message":"M"})") << false << "E";
        // An empty "error" is passed over, so the text comes from "message". In the row above both
        // are filled and "error" wins.
        QTest::newRow("400 empty error, message") << 400 << QByteArray(R"({"error":"","message":"M"})") << false << "M";
        // A number is not turned into text, and "title" is not looked at either, so the fallback
        // is shown.
        QTest::newRow("400 error not a string") << 400 << QByteArray(R"({"error":5,"title":"T"})") << false << kNoLink;
        // The body is not JSON, so its markup must not end up in the message.
        QTest::newRow("500 HTML") << 500 << QByteArray("<html><b>Bad gateway</b></html>") << false << kNoLink;
        QTest::newRow("500 empty") << 500 << QByteArray() << false << kNoLink;
        QTest::newRow("500 JSON array") << 500 << QByteArray(R"(["error"])") << false << kNoLink;
        QTest::newRow("reset connection") << 0 << QByteArray() << false << kNoLink;
    }

    void outcome()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, message);

        // The network stack sends a post again by itself after a dropped
        // connection: every try is reset, so the failure reaches the client.
        if (status == 0)
            service.reset("POST", kRoute);
        else
            service.fail("POST", kRoute, status, body);
        const QString sample = write(QStringLiteral("sample.mp3"), QByteArray(2048, 's'));
        auto out = post(window.get(), {{"pseudonym", "Ян"}}, {{"sample", sample}});
        QTRY_COMPARE(out->calls, 1);
        // The first wait ends as soon as the count is 1. Settling and comparing again catches a
        // second callback for the same post.
        ServiceLogin::settle();
        QCOMPARE(out->calls, 1);
        QCOMPARE(out->ok, ok);
        QCOMPARE(out->message, message);
        // Not compared with 1, because the reset row may reach the service several times for a
        // single call.
        QVERIFY(!service.requests("POST", kRoute).isEmpty());
        QVERIFY(inFlight().isEmpty());
    }

    // A 401 is reported like any failure and the post is not sent again, but
    // the token is renewed for the next attempt.
    void unauthorized()
    {
        // Kept to tell the renewed token from the old one; the service may answer the refresh
        // after the callback has already run.
        const QString before = Session::get()->access;
        // Only one answer is a 401. A post sent again would therefore succeed, and the request
        // count at the end would be 2.
        service.fail("POST", kRoute, 401, R"({"error":"Токен устарел"})", 1);
        auto out = post(window.get(), {{"pseudonym", "Ян"}}, {});
        QTRY_COMPARE(out->calls, 1);
        QVERIFY(!out->ok);
        QCOMPARE(out->message, QStringLiteral("Токен устарел"));
        QTRY_COMPARE(service.requests("POST", "/api/auth/refresh").size(), 1);
        QTRY_VERIFY(Session::get()->access != before);
        ServiceLogin::settle();
        QCOMPARE(service.requests("POST", kRoute).size(), 1);
        QCOMPARE(out->calls, 1);
    }

    // ---- the parts and headers as the service read them

    void parts_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sentName");
        QTest::addColumn<QByteArray>("type");

        // The length is given because the array contains zero bytes: without it the QByteArray
        // would end after the first four.
        QByteArray mp3("ID3\x03\x00\x00\x00\x00\x00\x00", 10);
        mp3.append(QByteArray(4000, '\x55'));
        QTest::newRow("plain name") << "Song.final.mp3" << mp3 << "Song.final.mp3" << QByteArray("audio/mpeg");
        // The name travels inside a quoted header parameter, so each double quote is expected to
        // arrive as an underscore.
        QTest::newRow("quotes in the name")
            << "Live \"at\" home.mp3" << mp3 << "Live _at_ home.mp3" << QByteArray("audio/mpeg");
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        png.append(QByteArray(300, '\x01'));
        QTest::newRow("picture") << "обложка.png" << png << "обложка.png" << QByteArray("image/png");
        QByteArray binary;
        // The values repeat with a period of 251 and include NUL, CR and LF, so a body cut at a
        // zero or with its line ends changed would give another hash.
        for (int i = 0; i < 70000; ++i)
            binary.append(char(i * 7 % 251));
        QTest::newRow("every byte value") << "noise.wav" << binary << "noise.wav" << QByteArray("audio/x-wav");
    }

    void parts()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sentName);
        QFETCH(QByteArray, type);

        const QString file = write(fileName, bytes);
        // "about" is empty on purpose: an empty text is still sent as a part, unlike a file with
        // an empty path. "links" checks that a line break inside a value survives.
        const Fields texts{{"pseudonym", "Ян"}, {"about", ""}, {"links", "https://a.example\nhttps://b.example"},
            {"rightsConfirmed", "true"}};
        auto out = post(window.get(), texts, {{"sample", file}});
        QTRY_COMPARE(out->calls, 1);
        QVERIFY2(out->ok, qPrintable(out->message));

        const auto forms = musicForms(service, kRoute);
        QCOMPARE(forms.size(), 1);
        const auto &parts = forms.first();
        // Texts come before files, each group in the order it was passed.
        QCOMPARE(fieldNames(parts), (QStringList{"pseudonym", "about", "links", "rightsConfirmed", "sample"}));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(QString::fromUtf8(parts.at(i).bytes), texts.at(i).second);
            QVERIFY(parts.at(i).fileName.isEmpty());
            // A text part carries no type of its own; the type's bytes are printed if one turns
            // up.
            QVERIFY2(parts.at(i).contentType.isEmpty(), parts.at(i).contentType.constData());
        }
        const auto &sample = parts.at(4);
        QCOMPARE(sample.fileName, sentName);
        QCOMPARE(sample.contentType, type);
        // Digests are compared, so a mismatch prints two short values and not the start of 70000
        // raw bytes.
        QCOMPARE(sha(sample.bytes), sha(bytes));

        const TestService::Request r = service.requests("POST", kRoute).first();
        QCOMPARE(r.header("Authorization"), "Bearer " + Session::get()->access.toUtf8());
        QCOMPARE(r.header("User-Agent"), Api::userAgent().toUtf8());
        QVERIFY(!r.hasHeader("Accept"));
        QVERIFY(!r.hasHeader("X-Device-Id"));
        // The boundary is generated for each post, so only the fixed beginning can be compared.
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data; boundary="));
    }

    // Only files that exist go: an empty path and an unreadable file send no
    // part at all, and the rest keep their order.
    void missingFiles()
    {
        const QString audio = write(QStringLiteral("a.mp3"), QByteArray(100, 'a'));
        const QString tall = write(QStringLiteral("tall.png"), QByteArray(100, 't'));
        // "missing" names a file that was never written, and "folder" a directory, which exists
        // but cannot be opened as a file. Of the five entries two are left.
        auto out = post(window.get(), {{"title", "T"}},
            {{"audio", audio}, {"cover", QString()}, {"missing", dir.filePath("gone.png")}, {"folder", dir.path()},
                {"coverTall", tall}});
        QTRY_COMPARE(out->calls, 1);
        // value(0) gives an empty list when no form arrived, so the comparison below fails
        // normally instead of stopping the run on an index.
        const auto parts = musicForms(service, kRoute).value(0);
        QCOMPARE(fieldNames(parts), (QStringList{"title", "audio", "coverTall"}));
    }

    // ---- progress

    void progress()
    {
        QByteArray big(3 * 1024 * 1024, '\0');
        for (int i = 0; i < big.size(); i += 4096)
            big[i] = char(i / 4096);
        const QString file = write(QStringLiteral("big.flac"), big);
        // With the answer held back, the state "all sent, nothing answered" lasts long enough to
        // be looked at.
        service.hold("POST", kRoute, 1);
        auto out = post(window.get(), {{"pseudonym", "Ян"}, {"rightsConfirmed", "true"}}, {{"sample", file}}, true);
        QTRY_COMPARE(service.held(), 1);
        // The whole body reached the service before its answer.
        QTRY_VERIFY(!out->progress.isEmpty() && out->progress.last() == 100);
        // Reaching 100 means the body was sent, not that the service accepted it, so the final
        // callback must not have run yet.
        QCOMPARE(out->calls, 0);
        QVERIFY(std::is_sorted(out->progress.begin(), out->progress.end()));
        QVERIFY(out->progress.first() >= 0);

        // Reports without a total are not percentages of anything.
        const QList<QNetworkReply *> replies = inFlight();
        QCOMPARE(replies.size(), 1);
        const QList<int> before = out->progress;
        // Emitting the signal by hand runs the connected code before the next line, so no waiting
        // is needed. Totals of 0 and -1 must be dropped before anything is divided by them.
        emit replies.first()->uploadProgress(0, 0);
        emit replies.first()->uploadProgress(5, 0);
        emit replies.first()->uploadProgress(-1, -1);
        QCOMPARE(out->progress, before);
        // 2 of 3 is 66.67 percent, and 66 shows that the fraction is cut off and not rounded. The
        // value is also below the earlier 100, so reports are passed on as they come.
        emit replies.first()->uploadProgress(2, 3);
        QCOMPARE(out->progress.last(), 66);

        service.release();
        QTRY_COMPARE(out->calls, 1);
        QVERIFY(out->ok);
    }

    // ---- the owner closed while the upload runs

    void closedDuringUpload()
    {
        const QString file = write(QStringLiteral("held.mp3"), QByteArray(200000, 'h'));
        QPointer<Form> form = new Form(window.get(), QStringLiteral("Новый трек"), QString());
        form->show();
        service.hold("POST", kRoute, 1);
        // The form itself is the owner here, not the window, so closing it is what has to silence
        // both callbacks.
        auto out = post(form, {{"title", "T"}}, {{"audio", file}}, true);
        QTRY_COMPARE(service.held(), 1);

        const QList<QNetworkReply *> replies = inFlight();
        QCOMPARE(replies.size(), 1);
        QPointer<QNetworkReply> reply = replies.first();
        // Ownership is a chain: the reply holds the multipart body, and the body holds the file.
        // Deleting the reply is then enough to release the file.
        QPointer<QHttpMultiPart> body = reply->findChild<QHttpMultiPart *>();
        QVERIFY(body);
        QPointer<QFile> source = body->findChild<QFile *>();
        QVERIFY(source);
        // The file is still open while the answer is held, so the owner's closing must not take it
        // away from the running request.
        QVERIFY(source->isOpen());

        form->close();
        QTRY_VERIFY(form.isNull());
        // Taken after the form is gone; a report delivered later would raise the count compared at
        // the end.
        const int heard = int(out->progress.size());
        // Closing does not abort the upload ...
        QVERIFY(reply);
        service.release();
        // ... but once it finishes, the reply, its body and the file go.
        QTRY_VERIFY(reply.isNull());
        // Checked without waiting, since children are destroyed together with the reply.
        QVERIFY(body.isNull());
        QVERIFY(source.isNull());
        QCOMPARE(out->calls, 0);
        QCOMPARE(int(out->progress.size()), heard);
        QCOMPARE(service.requests("POST", kRoute).size(), 1);
    }

    // ---- the card

    void cardSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("card");
        // The height is 90 percent of the window's, at most 700: 600 gives 540, and 1000 would
        // give 900 but stops at 700. The width is 460 unless the window is too narrow, as in the
        // last row, where 400 leaves 376.
        QTest::newRow("600 high") << QSize(1200, 600) << QSize(460, 540);
        QTest::newRow("1000 high") << QSize(1200, 1000) << QSize(460, 700);
        QTest::newRow("700 high") << QSize(1200, 700) << QSize(460, 630);
        QTest::newRow("narrow and low") << QSize(400, 380) << QSize(376, 342);
    }

    void cardSize()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, card);
        // The fetched size hides the member of the same name, so the widget is reached through
        // this.
        this->window->resize(window);
        QPointer<Form> form = new Form(this->window.get(), QStringLiteral("Профиль композитора"), QString());
        form->show();
        QCOMPARE(form->card->size(), card);
        QCOMPARE(form->card->geometry().center(), QRect(QPoint(), window).center());
        // The height is chosen once from the window it opened over; a
        // larger window later gives the full width but keeps that height.
        this->window->resize(window * 2);
        // The form follows its window, possibly an event later, hence the wait.
        QTRY_COMPARE(form->size(), window * 2);
        // In the last row the window becomes 800 by 760: the width grows from 376 to 460, but the
        // height stays 342, although 90 percent would now be 684.
        QCOMPARE(form->card->size(), QSize(460, card.height()));
        form->close();
    }

    void subtitleRow_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("none") << QString();
        QTest::newRow("one") << QStringLiteral("Трек появится в «Музыке» сразу после загрузки.");
        QTest::newRow("markup stays text") << QStringLiteral("<b>Новое имя</b>");
    }

    void subtitleRow()
    {
        QFETCH(QString, subtitle);
        QPointer<Form> form = new Form(window.get(), QStringLiteral("Заголовок"), subtitle);
        // Added after the constructor has run, so a subtitle, if there is one, must already be in
        // row 0.
        auto *first = new QLabel(QStringLiteral("первая строка"), form->card);
        form->body->addWidget(first);
        QWidget *top = form->body->itemAt(0)->widget();
        if (subtitle.isEmpty()) {
            // Without a subtitle the caller's own widget comes first; an empty label would leave a
            // gap above it.
            QCOMPARE(top, first);
            QVERIFY(!form->findChild<QLabel *>(QStringLiteral("muted")));
        } else {
            auto *label = qobject_cast<QLabel *>(top);
            QVERIFY(label);
            QCOMPARE(label->objectName(), QStringLiteral("muted"));
            QCOMPARE(label->text(), subtitle);
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        auto *error = form->findChild<QLabel *>(QStringLiteral("error"));
        QVERIFY(error);
        // The form is not shown in this case, so isVisible() would be false either way. isHidden()
        // tells whether the label itself was hidden.
        QVERIFY(error->isHidden());
        // Puts the button in the state it has during a request, to see that fail() enables it
        // again for another try.
        form->submit->setEnabled(false);
        form->fail(QStringLiteral("<i>ошибка</i>"));
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), QStringLiteral("<i>ошибка</i>"));
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QVERIFY(form->submit->isEnabled());
        form->close();
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Set before the rest, because QSettings and QStandardPaths build their default locations from
    // these two names.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvelo"));
    Theme::get();
    TestMusicFormsPost tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_musicforms_post.moc"
