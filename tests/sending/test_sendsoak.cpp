// A seeded run of 200 composer sends through the main window while the test
// service misbehaves at random: uploads cut off half-way or refused, the
// hub dropped and restored, message posts, voice uploads and scheduled
// sends refused; meanwhile the run switches chats and, twice, the account.
// Afterwards every piece the user wrote (a text, a file, a recording) is on
// the service exactly once, or visibly back in its composer, or a failed
// copy that offers resending; after resending those, all are there once.
// TARV_SEED picks the schedule; a failure prints the seed.

#include "chat/AttachStrip.h"
#include "chat/MessageView.h"
#include "media/MediaEngine.h"
#include "sending/SendRig.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace paneworld;

namespace {

// One piece of a send: its text (a marker no other text contains), a file
// (a name no other file has) or a recording (bytes no other has).
struct Piece {
    enum Kind { Text, File, Voice } kind = Text;
    QString chatId;
    QString mark;      // the text's marker, or the file's name
    QByteArray bytes;  // a recording's contents
    QString path;      // a recording's file
};

struct Tally {
    int delivered = 0, back = 0, failed = 0, duplicated = 0, lost = 0;
    QStringList lostWhat, twiceWhat, backWhat;
};

} // namespace

class TestSendSoak : public QObject {
    Q_OBJECT

    SendRig rig;
    Store *store = nullptr;
    Hub *hub = nullptr;
    qint64 clockMs = 0;

    ChatPane *pane() const { return rig.pane(); }

    // What the service holds for chat: its messages' and scheduled entries' contents.
    QStringList held(const QString &chatId)
    {
        QStringList out;
        for (const QJsonValue &v : rig.service.data().value("messages").toArray())
            if (v.toObject().value("chatId").toString() == chatId)
                out.append(v.toObject().value("content").toString());
        for (const QJsonValue &v : rig.service.data().value("scheduled").toObject().value(chatId).toArray())
            out.append(v.toObject().value("content").toString());
        return out;
    }

    // The URL the service gave the recording with these bytes, each time it took it.
    QStringList voiceUrls(const QByteArray &bytes) const
    {
        QStringList out;
        for (const TestService::Upload &u : rig.service.uploads())
            if (u.bytes == bytes)
                out.append(u.url);
        return out;
    }

    Tally tally(const QList<Piece> &pieces)
    {
        Tally t;
        QHash<QString, QStringList> heldBy;
        for (const QString &c : {kDirect, kGroup})
            heldBy.insert(c, held(c));
        for (const Piece &p : pieces) {
            int times = 0;
            bool back = false, failed = false;
            const QStringList &there = heldBy[p.chatId];
            const QList<PendingFile> waiting = pane()->pending.value(p.chatId);
            if (p.kind == Piece::Text) {
                // A reply's quote line repeats the text it answers: not a copy.
                for (const QString &content : there)
                    times += (content.startsWith("> ") ? content.section('\n', 1) : content).contains(p.mark);
                back = store->draft(p.chatId).contains(p.mark)
                    || (pane()->openChatId == p.chatId && pane()->input->markup().contains(p.mark));
                for (const Message &m : store->messages(p.chatId))
                    failed = failed || (m.failed && m.content.contains(p.mark));
            } else if (p.kind == Piece::File) {
                for (const QString &content : there)
                    times += content.contains("|" + p.mark + ")");
                back = pendingNames(waiting).contains(p.mark);
                for (const Message &m : store->messages(p.chatId))
                    failed = failed || (m.failed && m.content.contains("|" + p.mark + ")"));
            } else {
                for (const QString &url : voiceUrls(p.bytes))
                    for (const QString &content : there)
                        times += content == "![voice](" + url + ")";
                for (const PendingFile &f : waiting)
                    back = back || (f.voice && f.path == p.path);
                for (const Message &m : store->messages(p.chatId))
                    for (const QString &url : voiceUrls(p.bytes))
                        failed = failed || (m.failed && m.content.contains(url));
            }
            // Stored and shown as failed: its echo was lost with the hub. The
            // copy offers resending, which finds it on the service instead of
            // sending it twice (checked after resending below).
            if (times > 1 || (back && (times == 1 || failed))) {
                ++t.duplicated;
                t.twiceWhat.append(p.mark);
            } else if (failed) {
                ++t.failed;
            } else if (times == 1) {
                ++t.delivered;
            } else if (back) {
                ++t.back;
                t.backWhat.append(p.mark);
            } else {
                ++t.lost;
                t.lostWhat.append(p.mark);
            }
        }
        return t;
    }

    // Every reply in, the hub live and in step, and every copy still
    // waiting for its echo past its time: failed and shown so, or confirmed.
    void quiet()
    {
        rig.service.clearFaults();
        rig.service.release();
        if (!hub->live)
            hub->start();
        QTRY_VERIFY_WITH_TIMEOUT(hub->live, 20000);
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, rig.th));
        ServiceLogin::settle();
        clockMs += Store::kSendTimeoutMs + 1;
        store->expireSends();
    }

    // Sends every failed copy of the account's chats again.
    void resendFailed()
    {
        for (const QString &c : {kDirect, kGroup}) {
            QStringList ids;
            for (const Message &m : store->messages(c))
                if (m.failed)
                    ids.append(m.id);
            for (const QString &id : ids)
                store->resend(c, id);
        }
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, rig.th));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QString &c : {kDirect, kGroup})
                    for (const Message &m : store->messages(c))
                        if (m.pending)
                            return false;
                return true;
            }(),
            20000);
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(rig.start());
        store = Store::get();
        hub = Hub::get();
        clockMs = QDateTime::currentMSecsSinceEpoch();
        store->setClock([this] { return clockMs; });
        QVERIFY(rig.open());
        QVERIFY(rig.openChat(kDirect));
        QVERIFY(rig.openChat(kGroup));
    }

    void twoHundredSends()
    {
        bool seeded = false;
        const quint32 seed = quint32(qEnvironmentVariableIntValue("TARV_SEED", &seeded));
        const quint32 used = seeded ? seed : 20261213u;
        QRandomGenerator rng(used);
        QSignalSpy toasts(store, &Store::problem);
        const QString why = QStringLiteral("seed %1 (set TARV_SEED to repeat)").arg(used);

        const int total = 200;
        const QList<int> switchesAt{70, 140};
        QList<Piece> pieces;
        int fileNo = 0;
        for (int i = 0; i < total; ++i) {
            if (switchesAt.contains(i)) {
                // A user who saw a failed copy sends it again before leaving;
                // what is still in flight is the composer's to take back.
                quiet();
                resendFailed();
                QVERIFY2(rig.switchTo(kOleg), qPrintable(why));
                QVERIFY2(rig.openChat(kGroup), qPrintable(why));
                QVERIFY2(pane()->composeEmpty(), qPrintable(why));
                QVERIFY2(rig.switchTo(kMe), qPrintable(why));
            }

            // The service's mood for this send.
            const int mood = int(rng.bounded(100));
            if (mood < 8 && hub->live)
                hub->stop();
            else if (mood < 16 && !hub->live)
                hub->start();
            else if (mood < 24)
                rig.service.cut("POST", "/api/files/upload", 1);
            else if (mood < 32)
                rig.service.fail("POST", "/api/files/upload", 500, QByteArray(), 1);
            else if (mood < 38)
                rig.service.fail("POST", "/api/chats/*/messages", 503, "{}", 1);
            else if (mood < 42)
                rig.service.fail("POST", "/api/files/upload-voice", 500, QByteArray(), 1);
            else if (mood < 46)
                rig.service.fail("POST", "/api/scheduled", 500, "{}", 1);

            const QString chat = rng.bounded(3) == 0 ? kGroup : kDirect;
            if (pane()->openChatId != chat)
                QVERIFY2(rig.openChat(chat), qPrintable(why));

            const int kind = int(rng.bounded(10));
            if (kind == 0) {
                // A recording, sent as the recorder hands it over.
                Piece p{Piece::Voice, chat, QStringLiteral("голос %1").arg(i),
                    QByteArray::number(i).repeated(64), QString()};
                p.path = rig.file(QStringLiteral("rec-%1.m4a").arg(i), p.bytes);
                pieces.append(p);
                pane()->uploadVoice(p.path, chat);
            } else {
                const QString mark = QStringLiteral("№%1¦").arg(i);
                pieces.append(Piece{Piece::Text, chat, mark, {}, {}});
                if (kind <= 2) {
                    // A reply to the chat's latest confirmed message.
                    const QList<Message> &list = store->messages(chat);
                    for (qsizetype k = list.size() - 1; k >= 0; --k)
                        if (!list.at(k).pending && !list.at(k).failed) {
                            pane()->setReply(list.at(k));
                            break;
                        }
                }
                // Typed after whatever the composer already holds.
                const QString typed = pane()->input->markup();
                pane()->input->setMarkup(typed.trimmed().isEmpty() ? mark : typed + "\n" + mark);
                const bool scheduled = kind == 9 && !pane()->pending.contains(chat);
                if (kind >= 5 && kind <= 8) {
                    const int room = ChatPane::pendingCap() - int(pane()->pending.value(chat).size());
                    const int files = qMin(room, 1 + int(rng.bounded(3)));
                    QStringList paths;
                    for (int k = 0; k < files; ++k) {
                        const QString name = QStringLiteral("f%1.txt").arg(++fileNo);
                        paths.append(rig.file(name, name.toUtf8()));
                        pieces.append(Piece{Piece::File, chat, name, {}, {}});
                    }
                    pane()->addPending(paths, true);
                }
                if (scheduled)
                    pane()->sendWith(ChatPane::At, QDateTime::currentDateTime().addDays(1), QString(), false);
                else
                    pane()->send();
            }
            if (rng.bounded(3) == 0)
                QTest::qWait(int(rng.bounded(4))); // some answers come in between sends
        }
        quiet();
        const Tally before = tally(pieces);
        const auto line = [&](const char *when, const Tally &t) {
            qInfo().noquote() << QStringLiteral(
                "%1: sent %2, delivered %3, back in the composer %4, failed and visible %5, duplicated %6, lost %7")
                                     .arg(QLatin1String(when))
                                     .arg(pieces.size())
                                     .arg(t.delivered)
                                     .arg(t.back)
                                     .arg(t.failed)
                                     .arg(t.duplicated)
                                     .arg(t.lost);
        };
        line("after the run", before);
        QVERIFY2(before.lost == 0, qPrintable(why + " lost: " + before.lostWhat.join(", ")));
        QVERIFY2(before.duplicated == 0, qPrintable(why + " twice: " + before.twiceWhat.join(", ")));
        QVERIFY2(toasts.size() > 0 && before.delivered > pieces.size() / 2, qPrintable(why)); // the faults hit, most went

        // What waits is sent: failed copies again, every composer once more.
        resendFailed();
        for (const QString &c : {kDirect, kGroup}) {
            QVERIFY(rig.openChat(c));
            // Files put back after failed uploads can fill the composer past
            // what one message takes; the rest go with the next sends, as a
            // user pressing send again would send them.
            for (int round = 0; round < 100 && !pane()->composeEmpty(); ++round) {
                pane()->send();
                quiet();
            }
            QVERIFY2(pane()->composeEmpty(), qPrintable(why));
        }
        quiet();
        resendFailed();
        quiet();
        const Tally after = tally(pieces);
        line("after resending", after);
        QVERIFY2(after.lost == 0 && after.duplicated == 0, qPrintable(why));
        QVERIFY2(after.delivered == pieces.size(), qPrintable(why + " still waiting: " + after.backWhat.join(", ")));
    }
};

TARV_GUI_TEST_MAIN(TestSendSoak)
#include "test_sendsoak.moc"
