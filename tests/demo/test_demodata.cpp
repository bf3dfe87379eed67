// The demo service as `make demo` starts it: tools/demo/run-demo.sh runs on a
// build folder of its own whose client is a stand-in that notes its
// environment and waits, and the test asks the service it started what a
// new user would meet. The bot's mini app is on an https origin of loopback
// whose certificate only the demo profile trusts, and only for loopback; its
// data brings the bot's answer. Every file a message names is served, the
// voice messages as seconds of sound. Reading a forum's general topic leaves
// the other topics' unread messages counted. A gift is in the coin history,
// which adds up to the balance. A poll's creator posted it, and each voter's
// picks are their own, and every share shown is one a count of the voters
// gives. A file is named as what it is. The people in a group's call are
// its members. The VIP user's VIP pack is open to them. The README
// gives the phone code the service takes; the demo's programs have their
// runtime folder; the texts fit their writers; no comment predates its post.

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString kMe = QStringLiteral("u-me");

struct Answer {
    int status = 0;
    QByteArray body;
    QString error;
    QJsonValue json() const
    {
        const QJsonDocument d = QJsonDocument::fromJson(body);
        return d.isArray() ? QJsonValue(d.array()) : QJsonValue(d.object());
    }
};

// Runs a program to its end; its standard output, or empty with *ok false.
QByteArray run(const QString &program, const QStringList &args, bool *ok)
{
    QProcess p;
    p.start(program, args);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

} // namespace

class TestDemoData : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString build;
    QString profile;
    QProcess demo;
    QString origin; // the service's http origin, as the client got it
    QHash<QString, QString> clientEnv;
    QJsonObject data; // the demo data the service was started with
    QNetworkAccessManager net;
    QHash<QString, QString> tokens;

    QString token(const QString &user)
    {
        if (!tokens.contains(user)) {
            const Answer a = call("POST", QStringLiteral("/control/tokens"), QJsonObject{{"userId", user}}, QString());
            tokens.insert(user, a.json().toObject().value("accessToken").toString());
        }
        return tokens.value(user);
    }

    // One request to the service (or any URL), waited for.
    Answer call(const QByteArray &method, const QString &path, const QJsonObject &body = {}, const QString &user = kMe,
        const QSslConfiguration *tls = nullptr)
    {
        QNetworkRequest request(QUrl(path.startsWith(QLatin1String("https://")) ? path : origin + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!user.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token(user).toUtf8());
        if (tls)
            request.setSslConfiguration(*tls);
        QNetworkReply *reply = net.sendCustomRequest(request, method,
            body.isEmpty() && method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            a.error = reply->errorString();
        reply->deleteLater();
        return a;
    }

    QJsonArray messages(const QString &chatId, const QString &user = kMe)
    {
        return call("GET", QStringLiteral("/api/chats/%1/messages?limit=200").arg(chatId), {}, user).json().toArray();
    }
    QJsonObject chat(const QString &chatId)
    {
        for (const QJsonValue &c : call("GET", QStringLiteral("/api/chats")).json().toArray()) {
            if (c.toObject().value("id").toString() == chatId)
                return c.toObject();
        }
        return {};
    }
    QJsonObject poll(const QString &id, const QString &user)
    {
        return call("GET", QStringLiteral("/api/chats/polls/") + id, {}, user).json().toObject();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        build = dir.filePath(QStringLiteral("build"));
        profile = build + QStringLiteral("/demo-profile");
        const QString from = QStringLiteral(TARV_BINARY_DIR);
        for (const QString &rel : {QStringLiteral("tests/service/tarvelo-test-service"),
                 QStringLiteral("tests/service/tarvelo-demo-pictures")}) {
            const QString to = build + QLatin1Char('/') + rel;
            QVERIFY(QDir().mkpath(QFileInfo(to).path()));
            QVERIFY(QFile::link(from + QLatin1Char('/') + rel, to));
        }
        // The client: notes its environment, then waits until told to end.
        const QString client = build + QStringLiteral("/src/shell/tarvelo");
        QVERIFY(QDir().mkpath(QFileInfo(client).path()));
        QFile script(client);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nmkfifo \"$HOME/stop\"\nenv > \"$HOME/env.part\"\nmv \"$HOME/env.part\" "
                     "\"$HOME/env\"\nread line < \"$HOME/stop\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BUILD"), build);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // as on a machine without a session
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral("bash"), {QStringLiteral(TARV_SOURCE_DIR "/tools/demo/run-demo.sh")});
        QVERIFY(demo.waitForStarted());
        const QString noted = profile + QStringLiteral("/home/env");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(noted) || demo.state() == QProcess::NotRunning, 120000);
        if (!QFile::exists(noted))
            QFAIL(demo.readAllStandardError().constData());
        QFile f(noted);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray &line : f.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                clientEnv.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        origin = clientEnv.value(QStringLiteral("TARV_API_BASE"));
        QVERIFY(origin.startsWith(QLatin1String("http://127.0.0.1:")));
        QFile served(profile + QStringLiteral("/demo.json"));
        QVERIFY(served.open(QIODevice::ReadOnly));
        data = QJsonDocument::fromJson(served.readAll()).object();
        QVERIFY(!data.isEmpty());
    }

    void cleanupTestCase()
    {
        QFile stop(profile + QStringLiteral("/home/stop"));
        if (demo.state() != QProcess::NotRunning && stop.open(QIODevice::WriteOnly)) {
            stop.write("\n");
            stop.close();
        }
        QVERIFY(demo.waitForFinished(30000));
        QCOMPARE(demo.exitCode(), 0);
        // Nothing the demo's programs said was about a missing runtime folder.
        const QString said = QString::fromUtf8(demo.readAllStandardError());
        QVERIFY2(!said.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(said));
    }

    // "Прогноз" and "Открыть приложение" open the demo's own page, on an
    // https origin of loopback that the demo's authority vouches for; the
    // page talks to the client's bridge; what it sends, the bot answers.
    void miniApp()
    {
        const QJsonObject info = call("GET", QStringLiteral("/api/chats/d-bot/bot-info")).json().toObject();
        const QString app = info.value("menuAppUrl").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^https://127\\.0\\.0\\.1:\\d+/demo-app/weather\\.html$"))
                     .match(app)
                     .hasMatch(),
            qPrintable(app));
        QString key;
        for (const QJsonValue &m : messages(QStringLiteral("g-blocks"))) {
            for (const QJsonValue &row :
                m.toObject().value("replyMarkup").toObject().value("inlineKeyboard").toArray()) {
                for (const QJsonValue &b : row.toArray()) {
                    if (b.toObject().contains("webApp"))
                        key = b.toObject().value("webApp").toObject().value("url").toString();
                }
            }
        }
        QCOMPARE(key, app);

        // Only the demo's authority is trusted here, and the page comes.
        const QString tls = profile + QStringLiteral("/tls");
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(tls + QStringLiteral("/ca.crt"));
        QCOMPARE(ca.size(), 1);
        QSslConfiguration only = QSslConfiguration::defaultConfiguration();
        only.setCaCertificates(ca);
        only.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const Answer page = call("GET", app, {}, QString(), &only);
        QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
        QCOMPARE(page.status, 200);
        for (const char *event : {"web_app_setup_main_button", "web_app_request_theme", "theme_changed",
                 "main_button_pressed", "web_app_data_send", "TelegramWebviewProxy"})
            QVERIFY2(page.body.contains(event), event);

        // The authority may vouch for loopback names only, and can sign
        // nothing more: its key is gone.
        bool ok = false;
        const QString text = QString::fromUtf8(run(QStringLiteral("openssl"),
            {"x509", "-in", tls + "/ca.crt", "-noout", "-ext", "nameConstraints,basicConstraints"}, &ok));
        QVERIFY(ok);
        const QString squeezed = text.simplified();
        QVERIFY2(squeezed.contains(QStringLiteral("Name Constraints: critical Permitted: DNS:localhost "
                                                  "IP:127.0.0.1/255.255.255.255")),
            qPrintable(text));
        QVERIFY2(!squeezed.contains(QStringLiteral("Excluded")) && squeezed.count(QStringLiteral("DNS:")) == 1,
            qPrintable(text));
        QVERIFY(!QFile::exists(tls + QStringLiteral("/ca.key")));
        // Trusted in the demo profile's own certificate database, which the
        // client (HOME = the profile's home) reads.
        QCOMPARE(clientEnv.value(QStringLiteral("HOME")), profile + QStringLiteral("/home"));
        const QString listed = QString::fromUtf8(run(QStringLiteral("certutil"),
            {"-L", "-d", "sql:" + profile + "/home/.pki/nssdb", "-n", "Tarvelo demo CA"}, &ok));
        QVERIFY2(ok && listed.contains(QStringLiteral("Name Constraints")), qPrintable(listed));

        // The page's data becomes the bot's answer in the chat it was opened from.
        for (const QString &chatId : {QStringLiteral("d-bot"), QStringLiteral("g-blocks")}) {
            const Answer sent = call("POST", QStringLiteral("/api/webapps/data"),
                QJsonObject{{"botId", "u-bot"}, {"chatId", chatId}, {"data", "Казань"}});
            QCOMPARE(sent.status, 200);
            const auto answered = [&] {
                for (const QJsonValue &m : messages(chatId)) {
                    if (m.toObject().value("senderId").toString() == QLatin1String("u-bot")
                        && m.toObject().value("content").toString().startsWith(
                            QStringLiteral("Прогноз из приложения — Казань")))
                        return true;
                }
                return false;
            };
            QTRY_VERIFY_WITH_TIMEOUT(answered(), 15000);
        }
        // Not for a chat the bot is not in.
        QCOMPARE(call("POST", QStringLiteral("/api/webapps/data"),
                     QJsonObject{{"botId", "u-bot"}, {"chatId", "d-maria"}, {"data", "Казань"}})
                     .status,
            404);
    }

    // Every file a message names is served as what it is.
    void files()
    {
        static const QRegularExpression token(QStringLiteral(R"(!\[(voice|file)(?::[^\]]*)?\]\((/demo/[^)|]+))"));
        QStringList paths;
        for (const QJsonValue &m : data.value("messages").toArray()) {
            auto it = token.globalMatch(m.toObject().value("content").toString());
            while (it.hasNext()) {
                const QString path = it.next().captured(2);
                if (!paths.contains(path))
                    paths.append(path);
            }
        }
        QVERIFY(paths.size() >= 9);
        int voices = 0;
        for (const QString &path : std::as_const(paths)) {
            const Answer a = call("GET", path, {}, QString());
            QVERIFY2(a.status == 200 && !a.body.isEmpty(), qPrintable(path));
            QFile out(dir.filePath(QStringLiteral("served")));
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(a.body);
            out.close();
            bool ok = false;
            if (path.endsWith(QLatin1String(".m4a")) || path.endsWith(QLatin1String(".mp4"))) {
                // Seconds of sound (and pictures), not a click.
                const double seconds = run(QStringLiteral("ffprobe"),
                    {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out.fileName()}, &ok)
                                           .trimmed()
                                           .toDouble();
                QVERIFY2(ok && seconds >= 2.5 && seconds <= 20, qPrintable(path + QString::number(seconds)));
                voices += path.endsWith(QLatin1String(".m4a")) ? 1 : 0;
            } else if (path.endsWith(QLatin1String(".xlsx"))) {
                // A workbook a spreadsheet program opens: its sheet holds the
                // estimate and its total.
                const QByteArray sheet = run(QStringLiteral("python3"),
                    {"-c",
                        "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                        "assert 'xl/workbook.xml' in z.namelist() and '[Content_Types].xml' in z.namelist(); "
                        "sys.stdout.buffer.write(z.read('xl/worksheets/sheet1.xml'))",
                        out.fileName()},
                    &ok);
                QVERIFY2(ok, qPrintable(path));
                QVERIFY(QString::fromUtf8(sheet).contains(QStringLiteral("Итого")));
                QVERIFY(sheet.contains("<f>SUM(E4:E"));
            } else if (path.endsWith(QLatin1String(".yaml"))) {
                QVERIFY(a.body.startsWith("# ") && a.body.contains("\nservices:\n"));
            } else {
                QVERIFY2(!QImage::fromData(a.body).isNull(), qPrintable(path));
            }
        }
        QCOMPARE(voices, 6);

        // A file is shown under its name and saved under it: a name with
        // the extension of what it is (a picture sent as a file is no
        // nameless "Файл" saved without its ".png").
        static const QRegularExpression file(QStringLiteral(R"(!\[file(?::([^\]]*))?\]\(([^)]*)\))"));
        int named = 0;
        for (const QJsonValue &m : data.value("messages").toArray()) {
            auto it = file.globalMatch(m.toObject().value("content").toString());
            while (it.hasNext()) {
                const QRegularExpressionMatch f = it.next();
                QString url = f.captured(2);
                QString name = f.captured(1);
                if (!f.hasCaptured(1) && url.contains(QLatin1Char('|'))) {
                    name = url.section(QLatin1Char('|'), 1);
                    url = url.section(QLatin1Char('|'), 0, 0);
                }
                QVERIFY2(!name.isEmpty(), qPrintable(url + QStringLiteral(": no name")));
                QString suffix = QFileInfo(name).suffix().toLower();
                QVERIFY2(!suffix.isEmpty(), qPrintable(name));
                Answer a = call("GET", url, {}, QString());
                QCOMPARE(a.status, 200);
                QBuffer body(&a.body);
                QVERIFY(body.open(QIODevice::ReadOnly));
                const QByteArray format = QImageReader::imageFormat(&body);
                if (!format.isEmpty())
                    QCOMPARE(suffix.replace(QStringLiteral("jpg"), QStringLiteral("jpeg")).toLatin1(), format);
                ++named;
            }
        }
        QVERIFY(named >= 3);
    }

    // Reading the forum's general topic takes only its own share off the
    // group's count: the other topics' unread messages still count, in the
    // list of chats and in the topics.
    void forumCount()
    {
        const auto topicCounts = [this] {
            QHash<QString, int> out;
            for (const QJsonValue &t : call("GET", QStringLiteral("/api/chats/g-forum/topics")).json().toArray())
                out.insert(t.toObject().value("id").toString(), t.toObject().value("unreadCount").toInt());
            return out;
        };
        const QHash<QString, int> before = topicCounts();
        QCOMPARE(before.value("g-forum"), 1);
        int sum = 0;
        for (int n : before)
            sum += n;
        QCOMPARE(chat("g-forum").value("unreadCount").toInt(), sum);

        const QJsonArray general = messages(QStringLiteral("g-forum"));
        QVERIFY(!general.isEmpty());
        const QString last = general.first().toObject().value("id").toString();
        QCOMPARE(call("POST", QStringLiteral("/api/chats/g-forum/messages/%1/read").arg(last)).status / 100, 2);
        const QHash<QString, int> after = topicCounts();
        QCOMPARE(after.value("g-forum"), 0);
        QCOMPARE(after.value("t-street"), before.value("t-street"));
        QCOMPARE(after.value("t-nature"), before.value("t-nature"));
        QCOMPARE(chat("g-forum").value("unreadCount").toInt(), sum - 1);

        // A topic read as well: only its share goes.
        const QJsonArray street = messages(QStringLiteral("t-street"));
        QCOMPARE(call("POST",
                     QStringLiteral("/api/chats/t-street/messages/%1/read")
                         .arg(street.first().toObject().value("id").toString()))
                     .status
                / 100,
            2);
        QCOMPARE(chat("g-forum").value("unreadCount").toInt(), sum - 1 - before.value("t-street"));
        QCOMPARE(topicCounts().value("g-forum"), 0);
    }

    // A gift's price is in the history, which adds up to the balance.
    void coinHistory()
    {
        const auto sum = [](const QJsonArray &history) {
            int n = 0;
            for (const QJsonValue &e : history)
                n += e.toObject().value("amount").toInt();
            return n;
        };
        const QJsonObject before = call("GET", QStringLiteral("/api/coins")).json().toObject();
        const int coins = before.value("coins").toInt();
        QCOMPARE(sum(before.value("history").toArray()), coins);
        const Answer gift = call("POST", QStringLiteral("/api/gifts/send"),
            QJsonObject{{"chatId", "d-dmitry"}, {"recipientId", "u-dmitry"}, {"giftId", "gift-rose"}});
        QCOMPARE(gift.status, 200);
        const QJsonObject after = call("GET", QStringLiteral("/api/coins")).json().toObject();
        QCOMPARE(after.value("coins").toInt(), coins - 25);
        const QJsonArray history = after.value("history").toArray();
        QCOMPARE(history.size(), before.value("history").toArray().size() + 1);
        const QJsonObject newest = history.first().toObject();
        QCOMPARE(newest.value("amount").toInt(), -25);
        QCOMPARE(newest.value("reason").toString(), QStringLiteral("Подарок: Роза"));
        QVERIFY(newest.value("createdAt").toString() > history.at(1).toObject().value("createdAt").toString());
        QCOMPARE(sum(history), coins - 25);
    }

    // A poll's creator is its poster; each voter keeps their own picks.
    void polls()
    {
        int seen = 0;
        for (const QJsonValue &v : data.value("messages").toArray()) {
            const QJsonObject m = v.toObject();
            const QString content = m.value("content").toString();
            if (!content.startsWith(QLatin1String("![poll](")))
                continue;
            const QString id = content.mid(8).chopped(1);
            QCOMPARE(poll(id, kMe).value("createdBy").toString(), m.value("senderId").toString());
            ++seen;
        }
        QVERIFY(seen >= 8);

        // Every share shown is one that a count of the poll's voters gives.
        for (const QJsonValue &v : data.value("polls").toObject()) {
            const QJsonObject p = poll(v.toObject().value("id").toString(), kMe);
            const int total = p.value("totalVotes").toInt();
            for (const QJsonValue &o : p.value("options").toArray()) {
                const int share = o.toObject().value("percentage").toInt();
                bool found = total == 0 && share == 0;
                for (int k = 0; k <= total && !found; ++k)
                    found = qRound(100.0 * k / total) == share;
                QVERIFY2(found,
                    qPrintable(
                        QStringLiteral("%1: %2% of %3 voters")
                            .arg(p.value("question").toString(), QString::number(share), QString::number(total))));
            }
        }

        // Seven voters before; the user's own earlier pick in another poll stays theirs.
        const int total = poll("poll-take", kMe).value("totalVotes").toInt();
        QCOMPARE(poll("poll-pace", kMe).value("myVotes").toArray(), QJsonArray{1});
        QCOMPARE(poll("poll-pace", "u-anna").value("myVotes").toArray(), QJsonArray());
        const QList<std::pair<QString, QJsonArray>> votes{
            {kMe, QJsonArray{0}}, {"u-anna", QJsonArray{1}}, {"u-igor", QJsonArray{2}}};
        for (const auto &[user, picks] : votes) {
            const Answer a = call(
                "POST", QStringLiteral("/api/chats/polls/poll-take/vote"), QJsonObject{{"optionIndices", picks}}, user);
            QCOMPARE(a.status, 200);
            QCOMPARE(a.json().toObject().value("myVotes").toArray(), picks);
        }
        for (const auto &[user, picks] : votes)
            QCOMPARE(poll("poll-take", user).value("myVotes").toArray(), picks);
        QCOMPARE(poll("poll-take", "u-olga").value("myVotes").toArray(), QJsonArray());
        QCOMPARE(poll("poll-take", kMe).value("totalVotes").toInt(), total + 3);
    }

    // The people in a group's call are members of the group: the header's
    // count of members holds the call bar's count of people and the user,
    // who is not in the call yet.
    void groupCalls()
    {
        const QJsonObject calls = data.value("groupCalls").toObject();
        QVERIFY(!calls.isEmpty());
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            const QJsonObject c = chat(it.key());
            QSet<QString> members;
            for (const QJsonValue &m : c.value("members").toArray())
                members.insert(m.toObject().value("id").toString());
            const QJsonObject status
                = call("GET", QStringLiteral("/api/media/call/%1/status").arg(it.key())).json().toObject();
            QVERIFY(status.value("active").toBool());
            const int count = status.value("count").toInt();
            QCOMPARE(count, it.value().toArray().size());
            for (const QJsonValue &person : it.value().toArray())
                QVERIFY2(
                    members.contains(person.toString()), qPrintable(it.key() + QLatin1Char(' ') + person.toString()));
            QVERIFY(c.value("memberCount").toInt(int(members.size())) > count);
        }
    }

    // The VIP user meets no pack locked for want of the VIP they have.
    void vipPacks()
    {
        QJsonObject me;
        for (const QJsonValue &u : data.value("users").toArray()) {
            if (u.toObject().value("id").toString() == kMe)
                me = u.toObject();
        }
        QVERIFY(QDateTime::fromString(me.value("vipExpiresAt").toString(), Qt::ISODateWithMs)
            > QDateTime::currentDateTimeUtc().addYears(50));
        int vipPacks = 0;
        for (const char *emoji : {"false", "true"}) {
            for (const QJsonValue &p :
                call("GET", QStringLiteral("/api/stickers?emoji=") + QLatin1String(emoji)).json().toArray()) {
                const QJsonObject pack = p.toObject();
                if (!pack.value("vipOnly").toBool())
                    continue;
                ++vipPacks;
                // Locked, it could only be bought: a price the user can pay.
                QVERIFY2(!pack.value("locked").toBool() || pack.value("price").toInt() > 0,
                    qPrintable(pack.value("name").toString()));
            }
        }
        QCOMPARE(vipPacks, 3);
    }

    // The README's phone sign-in of the demo user works with the code it names.
    void readmePhoneCode()
    {
        QFile readme(QStringLiteral(TARV_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        const QString section
            = text.section(QStringLiteral("## Try it first"), 1).section(QStringLiteral("\n## "), 0, 0);
        const QRegularExpressionMatch m
            = QRegularExpression(QStringLiteral(R"(by phone: (\+[\d \-]+), with the\s+one-time code (\d+))"))
                  .match(section);
        QVERIFY2(m.hasMatch(), "the section names no phone and code");
        const QString phone = m.captured(1).remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        QCOMPARE(call("POST", QStringLiteral("/api/auth/phone/start"), QJsonObject{{"phone", phone}}, QString()).status,
            200);
        const QJsonObject in = call("POST", QStringLiteral("/api/auth/phone/otp-login"),
            QJsonObject{{"phone", phone}, {"code", m.captured(2)}}, QString())
                                   .json()
                                   .toObject();
        QVERIFY(!in.value("accessToken").toString().isEmpty());
        QCOMPARE(in.value("user").toObject().value("id").toString(), kMe);
    }

    // The client runs with the profile's private runtime folder.
    void runtimeFolder()
    {
        const QString runtime = clientEnv.value(QStringLiteral("XDG_RUNTIME_DIR"));
        QCOMPARE(runtime, profile + QStringLiteral("/runtime"));
        QCOMPARE(QFileInfo(runtime).permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther
                    | QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
    }

    // People write as who they are: the men of the data in a man's words,
    // the women in a woman's; and no comment is older than its post.
    void textsAndTimes()
    {
        QSet<QString> women;
        for (const QJsonValue &u : data.value("users").toArray()) {
            if (u.toObject().value("avatarUrl").toString().contains(QLatin1String("/person-w-")))
                women.insert(u.toObject().value("id").toString());
        }
        QVERIFY(!women.contains(kMe) && women.contains(QStringLiteral("u-svetlana")));
        // Words that say who wrote them: a man's form, a woman's form.
        const QList<std::pair<QString, QString>> forms{{"хотел ", "хотела "}, {"Дочитал ", "Дочитала "},
            {"Нашёл ", "Нашла "}, {"Согласен", "Согласна"}, {"исправил ", "исправила "}};
        const QSet<QString> men{kMe, "u-pavel", "u-kirill"};
        int checked = 0;
        for (const QJsonValue &v : data.value("messages").toArray()) {
            const QString sender = v.toObject().value("senderId").toString();
            // The text after a quote line is the sender's own.
            const QString own = v.toObject().value("content").toString().section(QLatin1Char('\n'), -1);
            if (!men.contains(sender) && !women.contains(sender))
                continue;
            for (const auto &[man, woman] : forms) {
                const QString wrong = women.contains(sender) ? man : woman;
                QVERIFY2(!own.contains(wrong), qPrintable(sender + QStringLiteral(": ") + own));
                checked += own.contains(women.contains(sender) ? woman : man) ? 1 : 0;
            }
        }
        QVERIFY(checked >= 10);

        QHash<QString, QString> sentAt;
        for (const QJsonValue &v : data.value("messages").toArray())
            sentAt.insert(
                v.toObject().value("chatId").toString() + QLatin1Char(':') + v.toObject().value("id").toString(),
                v.toObject().value("sentAt").toString());
        const QJsonObject threads = data.value("comments").toObject();
        QVERIFY(!threads.isEmpty());
        for (auto it = threads.begin(); it != threads.end(); ++it) {
            QVERIFY2(sentAt.contains(it.key()), qPrintable(it.key()));
            for (const QJsonValue &c : it.value().toArray())
                QVERIFY2(c.toObject().value("sentAt").toString() > sentAt.value(it.key()), qPrintable(it.key()));
        }
    }
};

QTEST_GUILESS_MAIN(TestDemoData)
#include "test_demodata.moc"
