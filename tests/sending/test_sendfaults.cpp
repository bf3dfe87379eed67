// The composer when things go wrong, through the main window against the
// test service: the hub down, the service refusing, an upload cut off
// half-way, a refused voice upload or scheduled send, the chat or the
// account changed while uploads run, and quitting during an upload. Each
// case checks what the service and the hub received and what the user sees
// afterwards; nothing written is lost and nothing arrives twice.

#include "chat/AttachStrip.h"
#include "chat/MessageView.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "sending/SendRig.h"
#include "support/GuiFixture.h"
#include "support/ScriptedEngine.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"
#include "text/attach.h"

#include <QFrame>
#include <QLabel>
#include <QtTest>

using namespace paneworld;

class TestSendFaults : public QObject {
    Q_OBJECT

    SendRig rig;
    Store *store = nullptr;
    Hub *hub = nullptr;
    std::unique_ptr<QSignalSpy> problems;
    QString png, pdf;

    ChatPane *pane() const { return rig.pane(); }
    QStringList toasts() const
    {
        QStringList out;
        for (const QList<QVariant> &args : *problems)
            out.append(args.at(0).toString());
        return out;
    }

    // The own messages of key with that content as the store lists them.
    QList<Message> shown(const QString &key, const QString &content) const
    {
        QList<Message> out;
        for (const Message &m : store->messages(key))
            if (m.senderId == kMe && m.content == content)
                out.append(m);
        return out;
    }

    // The service's URL for the latest upload of that file name.
    QString urlOf(const QString &name) const
    {
        const QList<TestService::Upload> &ups = rig.service.uploads();
        for (qsizetype i = ups.size() - 1; i >= 0; --i)
            if (ups.at(i).fileName == name)
                return ups.at(i).url;
        return {};
    }

    void hubBack()
    {
        if (!hub->live) {
            hub->start();
            QTRY_VERIFY_WITH_TIMEOUT(hub->live, 20000);
        }
    }

private slots:
    void initTestCase()
    {
        MediaEngine::install(new ScriptedEngine);
        QVERIFY(rig.start());
        store = Store::get();
        hub = Hub::get();
        png = rig.picture(QStringLiteral("photo.png"), Qt::darkCyan);
        pdf = rig.file(QStringLiteral("doc.pdf"), "%PDF-1.4\n%%EOF\n");
        QVERIFY(!png.isEmpty() && !pdf.isEmpty());
        QVERIFY(rig.open());
        problems = std::make_unique<QSignalSpy>(store, &Store::problem);
    }

    void init()
    {
        if (Session::get()->userId != kMe)
            QVERIFY(rig.switchTo(kMe));
        hubBack();
        QVERIFY(hubwaits::sync(hub, rig.th));
        ServiceLogin::settle();
        rig.service.clearLog();
        rig.th->clearLog();
        problems->clear();
    }

    void cleanup()
    {
        rig.service.clearFaults();
        rig.service.release();
        hubBack();
        // Each case starts with empty composers.
        for (const QString &chat : {kDirect, kGroup}) {
            pane()->pending.remove(chat);
            store->setDraft(chat, QString());
        }
        pane()->open(QString());
        store->flushDrafts();
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ text

    // Return with the hub away: the message goes by REST and shows once.
    void hubDownAtReturn()
    {
        QVERIFY(rig.openChat(kDirect));
        hub->stop();
        pane()->input->setMarkup(QStringLiteral("без хаба"));
        QTest::keyClick(pane()->input, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.requests("POST", "/api/chats/{id}/messages").size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(kDirect, "без хаба").value(0).pending, 10000);
        QCOMPARE(shown(kDirect, "без хаба").size(), 1);
        QCOMPARE(rig.storedCount(kDirect, "без хаба"), 1);
        QVERIFY(pane()->input->isBlank());
        QVERIFY(toasts().isEmpty());
    }

    // The hub away and REST refusing: a failed copy that keeps its text and
    // can be sent again; after that exactly one message.
    void hubAndRestRefuse()
    {
        QVERIFY(rig.openChat(kDirect));
        hub->stop();
        rig.service.fail("POST", "/api/chats/{id}/messages", 503, R"({"message":"Сервис занят"})", 1);
        pane()->input->setMarkup(QStringLiteral("отказ"));
        pane()->send();
        QTRY_VERIFY_WITH_TIMEOUT(shown(kDirect, "отказ").value(0).failed, 10000);
        QCOMPARE(toasts(), QStringList{"Сервис занят"});
        QCOMPARE(rig.storedCount(kDirect, "отказ"), 0);
        store->resend(kDirect, shown(kDirect, "отказ").first().id);
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedCount(kDirect, "отказ"), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!shown(kDirect, "отказ").value(0).pending, 10000);
        ServiceLogin::settle();
        QCOMPARE(shown(kDirect, "отказ").size(), 1);
        QVERIFY(!shown(kDirect, "отказ").first().failed);
        QCOMPARE(rig.storedCount(kDirect, "отказ"), 1);
    }

    // An edit that cannot go stays open with its text.
    void editWithHubDown()
    {
        QVERIFY(rig.openChat(kDirect));
        Message own;
        for (const Message &m : store->messages(kDirect))
            if (m.senderId == kMe && !m.pending)
                own = m;
        QVERIFY(!own.id.isEmpty());
        emit pane()->view->edit(own);
        pane()->input->setMarkup(QStringLiteral("правка без связи"));
        hub->stop();
        pane()->send();
        QCOMPARE(toasts(), QStringList{"Нет связи — правка не ушла"});
        QVERIFY(pane()->editing && pane()->replyBar->isVisible());
        QCOMPARE(pane()->input->markup(), QStringLiteral("правка без связи"));
        QVERIFY(rig.storedWith(kDirect, "правка без связи").isEmpty());
        pane()->escape();
    }

    // A scheduled send refused: its text comes back into the composer.
    void scheduledRefused()
    {
        QVERIFY(rig.openChat(kDirect));
        rig.service.fail("POST", "/api/scheduled", 500, R"({"message":"Не вышло"})", 1);
        pane()->input->setMarkup(QStringLiteral("к утру"));
        pane()->sendWith(ChatPane::At, QDateTime::currentDateTime().addDays(1), QString(), false);
        QVERIFY(pane()->input->isBlank());
        QTRY_COMPARE_WITH_TIMEOUT(toasts(), QStringList{"Не вышло"}, 10000);
        QCOMPARE(pane()->input->markup(), QStringLiteral("к утру"));
        QVERIFY(rig.hubSent().isEmpty());
    }

    // ------------------------------------------------------------ uploads

    // The service cuts the upload's answer off half-way: the text goes on
    // its own, the file is back in the strip with the toast above, and the
    // next send gives it one message. Shot in both themes.
    void uploadCutOff_data() { addThemeRows(); }

    void uploadCutOff()
    {
        QFETCH(QString, mode);
        Theme::get()->setDark(mode == QLatin1String("dark"));
        QVERIFY(rig.openChat(kDirect));
        const QString text = QStringLiteral("снимок ") + mode;
        rig.service.cut("POST", "/api/files/upload", 1);
        pane()->addPending({png}, false);
        pane()->input->setMarkup(text);
        pane()->send();
        QTRY_COMPARE_WITH_TIMEOUT(toasts(), QStringList{"Не удалось отправить: photo.png"}, 10000);
        QCOMPARE(pendingNames(pane()->pending.value(kDirect)), QStringList{"photo.png"});
        QVERIFY(pane()->strip->isVisible());
        QVERIFY(rig.window->toastLabel && rig.window->toastLabel->isVisible());
        QCOMPARE(rig.window->toastLabel->text(), QStringLiteral("Не удалось отправить: photo.png"));
        // Above the composer: the toast never covers the tile it is about.
        const QRect plateBox(pane()->plate->mapTo(rig.window.get(), QPoint(0, 0)), pane()->plate->size());
        QVERIFY(rig.window->toastLabel->geometry().bottom() < plateBox.top());
        QTRY_COMPARE_WITH_TIMEOUT(rig.storedCount(kDirect, text), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(pane()->strip->items.size() == 1 && !pane()->strip->items.first().thumb.isNull(), 10000);
        QVERIFY(!shot(rig.window.get(), QStringLiteral("cut-upload-") + mode).isEmpty());

        pane()->send();
        QTRY_COMPARE_WITH_TIMEOUT(rig.hubSent(kDirect).size(), 2, 10000);
        QCOMPARE(rig.hubSent(kDirect), (QStringList{text, "![image](" + urlOf("photo.png") + ")"}));
        QVERIFY(pane()->strip->isHidden());
        QVERIFY(pane()->pending.isEmpty());
    }

    // A refused voice upload: the recording waits as a voice tile, and the
    // next send gives one voice message.
    void voiceRefused()
    {
        QVERIFY(rig.openChat(kDirect));
        const QString rec = rig.file(QStringLiteral("rec.m4a"), QByteArray(2048, 'v'));
        rig.service.fail("POST", "/api/files/upload-voice", 500, QByteArray(), 1);
        pane()->uploadVoice(rec, kDirect);
        QTRY_COMPARE_WITH_TIMEOUT(toasts(), QStringList{"Голосовое не отправилось"}, 10000);
        const QList<PendingFile> back = pane()->pending.value(kDirect);
        QCOMPARE(back.size(), 1);
        QVERIFY(back.first().voice);
        QVERIFY(pane()->strip->isVisible());
        pane()->send();
        QTRY_COMPARE_WITH_TIMEOUT(rig.hubSent(kDirect).size(), 1, 10000);
        QVERIFY(rig.hubSent(kDirect).first().startsWith("![voice]("));
        QCOMPARE(rig.service.requests("POST", "/api/files/upload-voice").size(), 2);
        QVERIFY(!QFile::exists(rec)); // the program's own file, gone once it is up
    }

    // Another chat opened while the uploads run: the message goes to the
    // chat it was written in, and only there.
    void chatSwitchedDuringUploads()
    {
        QVERIFY(rig.openChat(kDirect));
        rig.service.hold("POST", "/api/files/upload");
        pane()->addPending({pdf}, false);
        pane()->input->setMarkup(QStringLiteral("в свой чат"));
        pane()->send();
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.held(), 1, 10000);
        QVERIFY(rig.openChat(kGroup));
        rig.service.clearFaults();
        rig.service.release();
        QTRY_COMPARE_WITH_TIMEOUT(rig.hubSent().size(), 1, 10000);
        QVERIFY(hubwaits::sync(hub, rig.th));
        QCOMPARE(rig.hubSent(kDirect), QStringList{"в свой чат\n![file](" + urlOf("doc.pdf") + "|doc.pdf)"});
        QVERIFY(rig.hubSent(kGroup).isEmpty());
        QVERIFY(pane()->input->isBlank());
    }

    // The account changed while a send's uploads run (files with text, or a
    // recording): the other account's connection sends nothing, its
    // composer shows nothing of it; back on the first, the text and the
    // files wait in the composer, and one send delivers them once.
    void accountSwitchedDuringUploads_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::newRow("files and text") << false;
        QTest::newRow("voice") << true;
    }

    void accountSwitchedDuringUploads()
    {
        QFETCH(bool, voice);
        QVERIFY(rig.openChat(kGroup));
        const QString path = rig.file(QStringLiteral("voice-%1.m4a").arg(voice), QByteArray(1024, 'r'));
        rig.service.hold("POST", voice ? "/api/files/upload-voice" : "/api/files/upload");
        if (voice) {
            pane()->uploadVoice(path, kGroup);
        } else {
            pane()->addPending({pdf, png}, false);
            pane()->input->setMarkup(QStringLiteral("до смены"));
            pane()->send();
            QVERIFY(pane()->input->isBlank());
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.held(), voice ? 1 : 2, 10000);

        QVERIFY(rig.switchTo(kOleg));
        rig.service.clearFaults();
        rig.service.release(); // the client stopped them; nothing answers it
        QVERIFY(rig.openChat(kGroup));
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, rig.th));
        QVERIFY(rig.hubSent().isEmpty());
        QVERIFY(pane()->input->isBlank());
        QVERIFY(pane()->strip->isHidden());
        QVERIFY(toasts().isEmpty());

        QVERIFY(rig.switchTo(kMe));
        QVERIFY(rig.openChat(kGroup));
        const QList<PendingFile> back = pane()->pending.value(kGroup);
        if (voice) {
            QCOMPARE(back.size(), 1);
            QVERIFY(back.first().voice);
            QVERIFY(pane()->input->isBlank());
        } else {
            QCOMPARE(pendingNames(back), (QStringList{"doc.pdf", "photo.png"}));
            QCOMPARE(pane()->input->markup(), QStringLiteral("до смены"));
        }
        QVERIFY(pane()->strip->isVisible());

        pane()->send();
        QTRY_COMPARE_WITH_TIMEOUT(rig.hubSent(kGroup).size(), voice ? 1 : 2, 10000);
        QVERIFY(hubwaits::sync(hub, rig.th));
        QVERIFY(rig.hubSent(QString(), kOleg).isEmpty());
        if (voice) {
            QVERIFY(rig.hubSent(kGroup).first().startsWith("![voice]("));
        } else {
            QCOMPARE(rig.hubSent(kGroup), (QStringList{"до смены\n![image](" + urlOf("photo.png") + ")",
                                               "![file](" + urlOf("doc.pdf") + "|doc.pdf)"}));
            QCOMPARE(rig.storedWith(kGroup, "до смены").size(), 1);
        }
    }

    // A draft and files waiting when the account changes, in a chat both
    // accounts share: the other account's composer is empty; back on the
    // first, both are there.
    void accountSwitchedWithDraftAndFiles()
    {
        QVERIFY(rig.openChat(kGroup));
        pane()->addPending({png, pdf}, false);
        pane()->input->setMarkup(QStringLiteral("черновик"));
        QCOMPARE(store->draft(kGroup), QStringLiteral("черновик"));

        QVERIFY(rig.switchTo(kOleg));
        QVERIFY(rig.openChat(kGroup));
        QVERIFY(pane()->composeEmpty());
        QVERIFY(pane()->strip->isHidden());
        QVERIFY(pane()->pending.isEmpty());

        QVERIFY(rig.switchTo(kMe));
        QVERIFY(rig.openChat(kGroup));
        QCOMPARE(pane()->input->markup(), QStringLiteral("черновик"));
        QCOMPARE(pendingNames(pane()->pending.value(kGroup)), (QStringList{"photo.png", "doc.pdf"}));
        QCOMPARE(pendingNames(pane()->strip->items), (QStringList{"photo.png", "doc.pdf"}));
        QVERIFY(rig.hubSent().isEmpty());
    }

    // A failed copy when the account changes or the program quits: its
    // text goes into the chat's draft after what the composer holds, on the
    // service too, so neither the other account nor the way back loses it.
    void failedCopyKept_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::newRow("account switch") << false;
        QTest::newRow("quit") << true;
    }

    void failedCopyKept()
    {
        QFETCH(bool, quit);
        QVERIFY(rig.openChat(kGroup));
        hub->stop();
        rig.service.fail("POST", "/api/chats/{id}/messages", 503, R"({"message":"Сервис занят"})", 1);
        pane()->input->setMarkup(QStringLiteral("не ушло"));
        pane()->send();
        QTRY_VERIFY_WITH_TIMEOUT(shown(kGroup, "не ушло").value(0).failed, 10000);
        pane()->input->setMarkup(QStringLiteral("дальше"));
        const QString kept = QStringLiteral("дальше\nне ушло");
        ServiceLogin::settle();
        rig.service.clearLog();

        if (quit) {
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
            QVERIFY(shown(kGroup, "не ушло").isEmpty());
        } else {
            QVERIFY(rig.switchTo(kOleg));
            QVERIFY(rig.openChat(kGroup));
            QVERIFY(pane()->composeEmpty());
            QVERIFY(rig.switchTo(kMe));
            QVERIFY(rig.openChat(kGroup));
            QCOMPARE(pane()->input->markup(), kept);
            QVERIFY(shown(kGroup, "не ушло").isEmpty());
        }
        const QList<TestService::Request> drafts = rig.service.requests("PATCH", "/api/chats/{id}/draft");
        QVERIFY(!drafts.isEmpty());
        QCOMPARE(drafts.last().path, QByteArray("/api/chats/g-team/draft"));
        QCOMPARE(drafts.last().json().value("text").toString(), kept);
        QCOMPARE(rig.storedCount(kGroup, "не ушло"), 0);
        QVERIFY(hubwaits::sync(hub, rig.th) || !hub->live);
        QVERIFY(rig.hubSent().isEmpty());
    }

    // Quitting while an upload runs: the text goes into the chat's draft on
    // the service before the program ends, and the late answer sends nothing.
    void quitDuringUpload()
    {
        QVERIFY(rig.openChat(kDirect));
        rig.service.hold("POST", "/api/files/upload");
        pane()->addPending({pdf}, false);
        pane()->input->setMarkup(QStringLiteral("до выхода"));
        pane()->send();
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.held(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.service.requests("PATCH", "/api/chats/{id}/draft").isEmpty(), 10000);
        rig.service.clearLog();
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        const QList<TestService::Request> drafts = rig.service.requests("PATCH", "/api/chats/{id}/draft");
        QCOMPARE(drafts.size(), 1);
        QCOMPARE(drafts.first().path, QByteArray("/api/chats/d-anna/draft"));
        QCOMPARE(drafts.first().json().value("text").toString(), QStringLiteral("до выхода"));
        rig.service.clearFaults();
        rig.service.release();
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, rig.th));
        QVERIFY(rig.hubSent().isEmpty());
    }
};

TARV_GUI_TEST_MAIN(TestSendFaults)
#include "test_sendfaults.moc"
