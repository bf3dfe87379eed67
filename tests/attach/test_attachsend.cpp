// Attachments in the conversation pane against the test service: adding
// files (dialogs, menu, drop, paste, the hook) with the caps, the strip per
// chat, previews, the attachment menu's rows, and sends with uploads as the
// service and its hub see them: the messages in order, the form of each
// upload, failures, retries and two sends at once.

#include "attach/AttachWindows.h"
#include "attach/ImageViewer.h"
#include "attach/VideoViewer.h"
#include "chat/AttachMenu.h"
#include "chat/AttachStrip.h"
#include "chat/ChatPane.h"
#include "chat/InputBox.h"
#include "chat/ThumbLoader.h"
#include "core/Api.h"
#include "core/Hub.h"
#include "core/Session.h"
#include "core/Store.h"
#include "livestore/HubWaits.h"
#include "look/ModalCard.h"
#include "look/Theme.h"
#include "media/MediaEngine.h"
#include "media/VoiceRecorder.h"
#include "pane/PaneHost.h"
#include "pane/PaneLive.h"
#include "pane/PaneWorld.h"
#include "service/RoutesLive.h"
#include "service/TestHub.h"
#include "service/TestService.h"
#include "support/DialogAnswerer.h"
#include "support/GuiFixture.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedEngine.h"
#include "support/ScriptedPlayer.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"
#include "support/ThemeRows.h"
#include "text/attach.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace paneworld;

namespace {

const QString kReader = QStringLiteral("c-read");
const QString kReaderFiles = QStringLiteral("c-readfiles");
const QString kAdminChannel = QStringLiteral("c-admin");
const QString kBits = QStringLiteral("g-bits");
const QString kLocked = QStringLiteral("g-locked");

QJsonObject attachWorld()
{
    QJsonObject w = world();
    QJsonArray chats = w.value("chats").toArray();
    const QJsonArray both{user(kMe, "Я"), user(kAnna, "Анна")};
    const auto add = [&](const QString &id, const QString &type, const QString &role, int bits) {
        QJsonObject c = chat(id, type, id, both);
        c.insert("myRole", role);
        c.insert("memberPermissions", bits);
        chats.append(c);
    };
    add(kReader, "Channel", "Member", 0);
    add(kReaderFiles, "Channel", "Member", 4);
    add(kAdminChannel, "Channel", "Admin", 0);
    add(kBits, "Group", "Member", 2 | 4 | 32);
    add(kLocked, "Group", "Member", 0);
    w.insert("chats", chats);
    return w;
}

QStringList keys(const QList<AttachMenu::Item> &rows)
{
    QStringList out;
    for (const AttachMenu::Item &r : rows)
        out.append(r.key);
    return out;
}

QStringList names(const QList<PendingFile> &list)
{
    QStringList out;
    for (const PendingFile &f : list)
        out.append(f.name);
    return out;
}

// The file name of one multipart upload as logged.
QString formFileName(const TestService::Request &r)
{
    const QRegularExpression re(QStringLiteral("filename=\"([^\"]*)\""));
    return re.match(QString::fromUtf8(r.body.left(4096))).captured(1);
}

} // namespace

class TestAttachSend : public QObject {
    Q_OBJECT

    TestService service;
    TestHub *th = nullptr;
    std::shared_ptr<LiveControl> live;
    Store *store = nullptr;
    Hub *hub = nullptr;
    ScriptedEngine *engine = nullptr;
    std::unique_ptr<QWidget> window;
    ChatPane *pane = nullptr;
    std::unique_ptr<QSignalSpy> problems;
    QTemporaryDir dir;
    QString png, jpg, webp, mp4, pdf, txt;

    QStringList toasts() const { return firstTexts(*problems); }

    // The contents of the messages the hub took, oldest first, with their chats.
    QStringList sent(const QString &chatId = QString()) const
    {
        QStringList out;
        for (const TestHub::Invocation &i : th->invocations(QStringLiteral("SendMessage"))) {
            const QJsonObject o = i.arguments.at(0).toObject();
            if (chatId.isEmpty() || o.value("chatId").toString() == chatId)
                out.append(o.value("content").toString());
        }
        return out;
    }

    QList<TestService::Request> uploadRequests() const
    {
        return service.requests("POST", QStringLiteral("/api/files/upload"));
    }

    // The URL the service gave the upload of that file name (the latest one).
    QString urlOf(const QString &name) const
    {
        for (qsizetype i = service.uploads().size() - 1; i >= 0; --i)
            if (service.uploads().at(i).fileName == name)
                return service.uploads().at(i).url;
        return {};
    }

    // Opens the chat once its messages are loaded; with settle, also waits
    // for every other reply (not while uploads are held).
    void open(const QString &key, bool settle = true)
    {
        pane->open(key);
        QTRY_VERIFY_WITH_TIMEOUT(store->messageLists.contains(key), 10000);
        if (settle)
            ServiceLogin::settle();
    }

    // A PNG large enough that its preview takes a while, made once.
    QString bigPicture()
    {
        const QString path = dir.filePath("big.png");
        if (!QFile::exists(path)) {
            QImage big(3000, 2000, QImage::Format_RGB32);
            for (int y = 0; y < big.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(big.scanLine(y));
                for (int x = 0; x < big.width(); ++x)
                    line[x] = qRgb((x * 7) & 255, (y * 3) & 255, ((x ^ y) >> 2) & 255);
            }
            if (!big.save(path, "PNG"))
                return {};
        }
        return path;
    }

    QString copy(const QString &from, const QString &name)
    {
        const QString to = dir.filePath(name);
        QFile::remove(to);
        return QFile::copy(from, to) ? to : QString();
    }

    void setVip(const QString &expires, bool flag)
    {
        QJsonObject me{{"id", kMe}, {"displayName", "Я"}, {"isVip", flag}};
        if (!expires.isEmpty())
            me.insert("vipExpiresAt", expires);
        store->profile = Person::parse(me);
    }

    // Sends the composer with the uploads held, then lets them answer last
    // one first; waits until the hub has taken count messages.
    void sendReversed(int uploads, int messages)
    {
        service.hold("POST", QStringLiteral("/api/files/upload"));
        const qsizetype before = sent().size();
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), uploads, 10000);
        QVERIFY(pane->strip->isHidden()); // taken from the composer at once
        service.clearFaults();
        while (service.releaseLast())
            QTest::qWait(0); // the next answer goes only after this one was handed over
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), before + messages, 10000);
        QVERIFY(hubwaits::sync(hub, th));
    }

private slots:
    void initTestCase()
    {
        engine = new ScriptedEngine;
        MediaEngine::install(engine);
        QVERIFY(startPaneLive(service, attachWorld(), th, live, kLocked));
        store = Store::get();
        hub = Hub::get();
        problems = std::make_unique<QSignalSpy>(store, &Store::problem);

        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        png = dir.filePath("photo.png");
        jpg = dir.filePath("photo.jpg");
        webp = dir.filePath("photo.webp");
        QVERIFY(image.save(png, "PNG"));
        QVERIFY(image.save(jpg, "JPEG"));
        QVERIFY(image.save(webp, "WEBP"));
        QString why;
        mp4 = MediaFixtures::make(dir.path(), "clip.mp4",
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-pix_fmt", "yuv420p"}, &why);
        QVERIFY2(!mp4.isEmpty(), qPrintable(why));
        pdf = dir.filePath("doc.pdf");
        QFile out(pdf);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
        out.close();
        txt = dir.filePath("notes.txt");
        QFile t(txt);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("plain notes\n");
    }

    void init()
    {
        setVip(QString(), false);
        QVERIFY(hostPane(window, pane));
        QVERIFY(hubwaits::sync(hub, th));
        ServiceLogin::settle();
        service.clearLog();
        th->clearLog();
        problems->clear();
    }

    void cleanup()
    {
        window.reset();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
    }

    // ------------------------------------------------------------ adding

    void caps_data()
    {
        QTest::addColumn<QString>("expires"); // "" none, "+" a day ahead, "-" a day ago
        QTest::addColumn<bool>("flag");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("toast");
        QTest::newRow("no VIP, four") << "" << false << 4 << 3 << "К одному сообщению — до 3 вложений (с VIP — до 5)";
        QTest::newRow("no VIP, three") << "" << false << 3 << 3 << "";
        QTest::newRow("VIP ahead, five") << "+" << true << 5 << 5 << "";
        QTest::newRow("VIP ahead, six") << "+" << true << 6 << 5 << "К одному сообщению — до 5 вложений";
        QTest::newRow("isVip without expiry") << "" << true << 4 << 3
                                              << "К одному сообщению — до 3 вложений (с VIP — до 5)";
        QTest::newRow("VIP expired") << "-" << true << 4 << 3 << "К одному сообщению — до 3 вложений (с VIP — до 5)";
    }

    void caps()
    {
        QFETCH(QString, expires);
        QFETCH(bool, flag);
        QFETCH(int, offered);
        QFETCH(int, kept);
        QFETCH(QString, toast);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        setVip(expires.isEmpty() ? QString() : now.addDays(expires == "+" ? 1 : -1).toString(Qt::ISODate), flag);
        open(kDirect);
        QStringList paths;
        for (int i = 0; i < offered; ++i)
            paths.append(copy(png, QStringLiteral("p%1.png").arg(i)));
        pane->addPending(paths, false);
        QCOMPARE(pane->pending.value(kDirect).size(), kept);
        QCOMPARE(pane->strip->items.size(), kept);
        QCOMPARE(toasts(), toast.isEmpty() ? QStringList() : QStringList{toast});
        // Registered, so the viewers may open them.
        QVERIFY(QUrl(Api::media(paths.first())).isLocalFile());
    }

    void skipsAndRefuses()
    {
        open(kDirect);
        pane->addPending({dir.path(), dir.filePath("vanished.png"), QString(), pdf}, false);
        QCOMPARE(names(pane->pending.value(kDirect)), QStringList{"doc.pdf"});
        QVERIFY(toasts().isEmpty());
        // Nothing at all: no entry, so the composer counts as empty.
        pane->removePending(0);
        QVERIFY(!pane->pending.contains(kDirect));
        pane->addPending({dir.path()}, false);
        QVERIFY(!pane->pending.contains(kDirect));
        QVERIFY(pane->composeEmpty());

        // While an edit is open nothing is added.
        Message own;
        for (const Message &m : store->messages(kDirect))
            if (m.senderId == kMe)
                own = m;
        QVERIFY(!own.id.isEmpty());
        pane->startEdit(own);
        pane->addPending({pdf}, false);
        QVERIFY(!pane->pending.contains(kDirect));
        QCOMPARE(toasts(), QStringList{"Сначала сохраните правку сообщения"});
        pane->clearReply();
    }

    // The files go with their chat: another chat shows its own, and back
    // again the first chat's are there.
    void stripFollowsChat()
    {
        open(kDirect);
        pane->addPending({png, pdf}, false);
        open(kGroup);
        QVERIFY(pane->strip->isHidden());
        QVERIFY(pane->composeEmpty());
        pane->addPending({txt}, false);
        QCOMPARE(names(pane->strip->items), QStringList{"notes.txt"});
        open(kDirect);
        QCOMPARE(names(pane->strip->items), (QStringList{"photo.png", "doc.pdf"}));
        QVERIFY(pane->strip->isVisible());
        QVERIFY(!pane->composeEmpty());
        pane->strip->removeAsked(0);
        QCOMPARE(names(pane->strip->items), QStringList{"doc.pdf"});
        QCOMPARE(names(pane->pending.value(kGroup)), QStringList{"notes.txt"});
    }

    // The button's dialog, the menu's two file choices (the photo through
    // "Файл" is a file tile), the hook.
    void dialogsAndHook()
    {
        open(kDirect);
        DialogAnswerer answers;
        answers.pickFiles({png});
        pane->attachButton->click();
        QTRY_COMPARE(names(pane->pending.value(kDirect)), QStringList{"photo.png"});
        answers.pickFiles({jpg});
        pane->attachPicked(QStringLiteral("media"));
        answers.pickFiles({png});
        pane->attachPicked(QStringLiteral("file"));
        QTRY_COMPARE(pane->pending.value(kDirect).size(), 3);
        const QList<PendingFile> list = pane->pending.value(kDirect);
        QVERIFY(list.at(1).media());
        QVERIFY(!list.at(2).media());
        QVERIFY(list.at(2).asFile);
        QVERIFY(answers.errors().isEmpty());
        QCOMPARE(answers.seen().size(), 3);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Прикрепить"));
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Фото или видео"));
        QCOMPARE(answers.seen().at(2).title, QStringLiteral("Файл"));
        pane->strip->removeAsked(2);
        pane->strip->removeAsked(1);

        // A cancelled dialog adds nothing.
        answers.cancel();
        pane->attachButton->click();
        QTRY_VERIFY(answers.pending() == 0);
        QCOMPARE(pane->pending.value(kDirect).size(), 1);

        // The hook: paths at the vertical bar, empty parts skipped as non-files.
        window.reset();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        pane = new ChatPane(window.get());
        pane->arguments = {QStringLiteral("--attach=") + pdf + "||" + txt};
        pane->resize(900, 700);
        window->show();
        open(kGroup);
        QTRY_COMPARE_WITH_TIMEOUT(names(pane->pending.value(kGroup)), (QStringList{"doc.pdf", "notes.txt"}), 5000);
    }

    // The gift sheet opens for the chat and its peer: a gift given from it
    // goes to them. Unknown kinds open nothing.
    void otherKinds()
    {
        service.data().insert(QStringLiteral("giftCatalogue"),
            QJsonArray{QJsonObject{{"id", "g-1"}, {"imageUrl", ""}, {"title", "Роза"}, {"price", 10}}});
        service.data().insert(QStringLiteral("coins"), QJsonObject{{kMe, 100}});
        open(kDirect);
        pane->attachPicked(QStringLiteral("nonsense"));
        QVERIFY(window->findChildren<ModalCard *>(Qt::FindDirectChildrenOnly).isEmpty());
        QVERIFY(!pane->pending.contains(kDirect));
        pane->attachPicked(QStringLiteral("gift"));
        const QList<ModalCard *> sheets = window->findChildren<ModalCard *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(sheets.size(), 1);
        auto *grid = sheets.first()->findChild<QWidget *>(QStringLiteral("giftGrid"));
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->accessibleDescription().isEmpty(), 10000); // the catalogue is in
        DialogAnswerer answers;
        answers.press(QMessageBox::Yes);
        QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(80, 120)); // the first tile
        QTRY_COMPARE_WITH_TIMEOUT(service.requests("POST", QStringLiteral("/api/gifts/send")).size(), 1, 10000);
        QCOMPARE(service.requests("POST", QStringLiteral("/api/gifts/send")).first().json(),
            (QJsonObject{{"chatId", kDirect}, {"recipientId", kAnna}, {"giftId", "g-1"}}));
    }

    void drop()
    {
        open(kDirect);
        const auto dragWith = [&](QMimeData *data) {
            QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pane, &enter);
            return enter.isAccepted();
        };
        QMimeData text;
        text.setText(QStringLiteral("just text"));
        QVERIFY(!dragWith(&text));

        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(dir.path()), QUrl("https://example.org/a.png"),
            QUrl::fromLocalFile(png)});
        QVERIFY(dragWith(&files));
        QDropEvent dropped(QPointF(300, 300), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pane, &dropped);
        QCOMPARE(names(pane->pending.value(kDirect)), (QStringList{"doc.pdf", "photo.png"}));

        // No chat open: a drag is refused.
        pane->open(QString());
        QVERIFY(!dragWith(&files));
    }

    // A pasted picture becomes a pending file in the paste folder, and is
    // deleted once it is taken off the strip.
    void pastedPictureRemoved()
    {
        open(kDirect);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::red);
        QApplication::clipboard()->setImage(image);
        pane->input->paste();
        QCOMPARE(pane->pending.value(kDirect).size(), 1);
        const QString path = pane->pending.value(kDirect).first().path;
        QVERIFY(InputBox::isPasted(path));
        QVERIFY(QFile::exists(path));
        QVERIFY(!InputBox::isPasted(png));
        pane->strip->removeAsked(0);
        QVERIFY(!QFile::exists(path));
    }

    // A large picture's tile stands at once, before its preview is decoded;
    // the preview then lands in that entry, whichever chat is open by then.
    void previewArrivesLater()
    {
        open(kDirect);
        const QString big = bigPicture();
        QSignalSpy ready(pane->thumbs, &ThumbLoader::ready);
        pane->addPending({big, pdf}, false);
        // No event loop ran since: the decode cannot have been handed over.
        QCOMPARE(pane->strip->items.size(), 2);
        QVERIFY(pane->strip->items.first().thumbDue);
        QVERIFY(pane->strip->items.first().thumb.isNull());
        QVERIFY(pane->strip->items.first().media()); // a picture tile with a blank face meanwhile
        QVERIFY(!pane->strip->items.at(1).thumbDue);

        pane->open(kGroup); // before the answer
        QVERIFY(ready.wait(20000));
        QCOMPARE(ready.size(), 1);
        QVERIFY(pane->strip->isHidden()); // nothing of it in the other chat
        QVERIFY(!pane->pending.contains(kGroup));
        const PendingFile got = pane->pending.value(kDirect).first();
        QVERIFY(!got.thumbDue);
        QCOMPARE(got.thumb.size(), QSize(216, 144));
        open(kDirect);
        QCOMPARE(pane->strip->items.first().thumb.size(), QSize(216, 144));

        // A file that cannot be decoded after all ends as a plain file tile.
        const QString broken = dir.filePath("cut.png");
        QFile whole(big), cut(broken);
        QVERIFY(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(4096)); // the header and no picture
        cut.close();
        pane->addPending({broken}, false);
        QVERIFY(pane->strip->items.last().thumbDue);
        QVERIFY(ready.wait(20000));
        QVERIFY(!pane->strip->items.last().thumbDue);
        QVERIFY(!pane->strip->items.last().media());
    }

    // Removed, or the pane gone, before the preview is decoded: the answer
    // finds nothing and harms nothing.
    void previewOutlived()
    {
        open(kDirect);
        const QString big = bigPicture();
        QSignalSpy ready(pane->thumbs, &ThumbLoader::ready);
        pane->addPending({big}, false);
        pane->removePending(0);
        pane->addPending({pdf}, false); // another entry in its place
        QVERIFY(ready.wait(20000));
        QCOMPARE(names(pane->pending.value(kDirect)), QStringList{"doc.pdf"});
        QVERIFY(pane->strip->items.first().thumb.isNull());

        pane->addPending({big}, false);
        QCOMPARE(pane->thumbs->outstanding(), 1);
        window.reset(); // waits for the decode under way; its answer is dropped
        QCoreApplication::sendPostedEvents();
        QVERIFY(hostPane(window, pane));
    }

    // A document does nothing; a photo opens the viewer on the chat's
    // pending photos at its place; a video the video viewer on the file.
    void preview()
    {
        open(kDirect);
        const QString second = copy(jpg, "second.jpg");
        pane->addPending({pdf, png, mp4}, false);
        pane->addPending({second}, false); // beyond the cap of 3: not added
        pane->strip->removeAsked(2);
        pane->addPending({second}, false);
        QCOMPARE(names(pane->pending.value(kDirect)), (QStringList{"doc.pdf", "photo.png", "second.jpg"}));

        pane->strip->openAsked(0);
        QVERIFY(window->findChildren<ImageViewer *>().isEmpty());
        pane->strip->openAsked(2);
        QList<ImageViewer *> viewers = window->findChildren<ImageViewer *>();
        QCOMPARE(viewers.size(), 1);
        QCOMPARE(viewers.first()->index(), 1);
        QCOMPARE(viewers.first()->currentUrl(), QUrl::fromLocalFile(second).toString());
        viewers.first()->step(-1);
        QCOMPARE(viewers.first()->currentUrl(), QUrl::fromLocalFile(png).toString());
        viewers.first()->close();
        QTRY_VERIFY(window->findChildren<ImageViewer *>().isEmpty());

        pane->strip->removeAsked(2);
        pane->addPending({mp4}, false);
        pane->strip->openAsked(2);
        const QList<VideoViewer *> videos = window->findChildren<VideoViewer *>();
        QCOMPARE(videos.size(), 1);
        const auto playsClip = [&] {
            for (const QPointer<ScriptedPlayer> &p : std::as_const(engine->players))
                if (p && p->source() == QUrl::fromLocalFile(mp4))
                    return true;
            return false;
        };
        QTRY_VERIFY(playsClip());
        videos.first()->close();
    }

    // ------------------------------------------------------------ the menu

    void menuRows_data()
    {
        QTest::addColumn<QString>("chat");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("person") << kDirect << QStringList{"media", "file", "contact", "gift"};
        QTest::newRow("bot") << kBotChat << QStringList{"media", "file", "contact"};
        QTest::newRow("saved messages") << kSaved << QStringList{"media", "file", "contact"};
        QTest::newRow("channel reader") << kReader << QStringList{"contact"};
        QTest::newRow("channel reader, files allowed") << kReaderFiles << QStringList{"file", "contact"};
        QTest::newRow("channel admin") << kAdminChannel << QStringList{"media", "file", "poll", "contact"};
        QTest::newRow("group, bits 2 4 32") << kBits << QStringList{"media", "file", "poll", "contact"};
        QTest::newRow("group, no rights") << kLocked << QStringList{"contact"};
    }

    void menuRows()
    {
        QFETCH(QString, chat);
        QFETCH(QStringList, rows);
        open(chat);
        pane->showAttachMenu();
        QCOMPARE(keys(pane->attachMenu->items), rows);
        QVERIFY(pane->attachMenu->isVisible());
        const QRect button(pane->attachButton->mapTo(pane, QPoint(0, 0)), pane->attachButton->size());
        QCOMPARE(pane->attachMenu->x(), button.x() - 4);
        QCOMPARE(pane->attachMenu->geometry().bottom() + 1, pane->plate->geometry().top() - 6);
        QCOMPARE(pane->attachMenu->items.last().text,
            QString::fromUtf8(rows.last() == "gift" ? "Подарок" : "Контакт"));
    }

    // The pointer on the button opens it, leaving starts the timer, entering
    // the menu in time keeps it; a pick adds through the dialog.
    void menuByPointer()
    {
        open(kDirect);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(pane->attachButton, &enter);
        AttachMenu *menu = pane->attachMenu;
        QVERIFY(menu->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pane->attachButton, &leave);
        QVERIFY(menu->leaveTimer.isActive());
        QEnterEvent into(QPointF(10, 10), QPointF(10, 10), menu->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(menu, &into);
        QVERIFY(!menu->leaveTimer.isActive());
        QVERIFY(menu->isVisible());

        DialogAnswerer answers;
        answers.pickFiles({pdf});
        const QPointF row = menu->row(1).center();
        QMouseEvent up(QEvent::MouseButtonRelease, row, menu->mapToGlobal(row), Qt::LeftButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(menu, &up);
        QVERIFY(menu->isHidden());
        QTRY_COMPARE(names(pane->pending.value(kDirect)), QStringList{"doc.pdf"});
        QVERIFY(pane->pending.value(kDirect).first().asFile);
    }

    // A click on the button opens the dialog without the menu; the pointer
    // still on the button when it closes does not bring the menu back, and
    // a menu open while the plate grows moves up with it.
    void menuAfterAClick()
    {
        open(kDirect);
        AttachMenu *menu = pane->attachMenu;
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(pane->attachButton, &enter);
        QVERIFY(menu->isVisible());
        QCursor::setPos(pane->attachButton->mapToGlobal(pane->attachButton->rect().center()));
        {
            DialogAnswerer answers;
            answers.pickFiles({pdf});
            pane->attachButton->click();
        }
        QVERIFY(menu->isHidden());
        QTRY_COMPARE(names(pane->pending.value(kDirect)), QStringList{"doc.pdf"});
        QApplication::sendEvent(pane->attachButton, &enter);
        QVERIFY(menu->isHidden());
        // Once the pointer has left, it opens again.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(pane->attachButton, &leave);
        QApplication::sendEvent(pane->attachButton, &enter);
        QVERIFY(menu->isVisible());

        // Open over a bare plate, then the plate grows by the strip.
        pane->removePending(0);
        QTRY_VERIFY(!pane->strip->isVisible());
        pane->showAttachMenu();
        const int before = menu->geometry().bottom();
        pane->addPending({png}, false);
        QTRY_VERIFY(pane->strip->isVisible() && pane->strip->height() == 90);
        QTRY_COMPARE(menu->geometry().bottom() + 1, pane->plate->geometry().top() - 6);
        QVERIFY(menu->geometry().bottom() < before);
    }

    void menuNotWhileRecording()
    {
        open(kDirect);
        QVERIFY(pane->startRecording());
        pane->showAttachMenu();
        QVERIFY(pane->attachMenu->isHidden());
        pane->stopRecording(false);
        pane->showAttachMenu();
        QVERIFY(pane->attachMenu->isVisible());
    }

    void menuPicture_data() { addThemeRows(); }

    void menuPicture()
    {
        QFETCH(QString, mode);
        Theme::get()->setMode(mode);
        open(kDirect);
        pane->addPending({png, mp4, pdf}, false);
        // The plate grows by the strip's height.
        QTRY_VERIFY(pane->strip->isVisible() && pane->strip->height() == 90);
        QTRY_VERIFY(pane->plate->height() >= 90 + pane->row->height());
        QTRY_VERIFY(!pane->strip->items.first().thumb.isNull()); // the photo's face, not the blank one
        pane->showAttachMenu();
        QVERIFY(pane->attachMenu->isVisible());
        const QImage image = window->grab().toImage();
        // The menu's card in its own colour, above the plate.
        const QRect m = pane->attachMenu->geometry();
        QCOMPARE(image.pixelColor(m.right() - 10, m.top() + 8), Theme::get()->input);
        QVERIFY(!shot(window.get(), QStringLiteral("menu-") + mode).isEmpty());
    }

    // ------------------------------------------------------------ sending

    void sends_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("files"); // "name" or "name!" sent as a file
        QTest::addColumn<QStringList>("expected"); // {img:name}, {file:name}
        QTest::newRow("text, two images, a document")
            << "text" << QStringList{"photo.png", "photo.jpg", "doc.pdf"}
            << QStringList{"text\n{img:photo.png}\n{img:photo.jpg}", "{file:doc.pdf}"};
        QTest::newRow("three images, no text") << "" << QStringList{"photo.png", "photo.webp", "photo.jpg"}
                                               << QStringList{"{img:photo.png}\n{img:photo.webp}\n{img:photo.jpg}"};
        QTest::newRow("text, two documents") << "два файла" << QStringList{"doc.pdf", "notes.txt"}
                                             << QStringList{"два файла\n{file:doc.pdf}", "{file:notes.txt}"};
        QTest::newRow("video, document, image as a file")
            << "" << QStringList{"clip.mp4", "doc.pdf", "photo.png!"}
            << QStringList{"{file:clip.mp4}", "{file:doc.pdf}", "{file:photo.png}"};
    }

    void sends()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        open(kDirect);
        for (QString name : files) {
            const bool asFile = name.endsWith('!');
            name.remove('!');
            pane->addPending({dir.filePath(name)}, asFile);
        }
        pane->input->setMarkup(text);
        sendReversed(int(files.size()), int(expected.size()));
        QStringList want;
        for (QString e : expected) {
            static const QRegularExpression slot(QStringLiteral("\\{(img|file):([^}]+)\\}"));
            QRegularExpressionMatch m;
            while ((m = slot.match(e)).hasMatch()) {
                const QString url = urlOf(m.captured(2));
                QVERIFY2(!url.isEmpty(), qPrintable(m.captured(2)));
                e.replace(m.capturedStart(), m.capturedLength(),
                    m.captured(1) == "img" ? "![image](" + url + ")" : "![file](" + url + "|" + m.captured(2) + ")");
            }
            want.append(e);
        }
        QCOMPARE(sent(kDirect), want);
        QVERIFY(toasts().isEmpty());
        QVERIFY(!pane->pending.contains(kDirect));
        QVERIFY(pane->input->isBlank());
    }

    // Each upload as the service sees it: the form's field, name and type,
    // the token and the program's agent, and no device id.
    void uploadForm()
    {
        open(kDirect);
        const QString odd = copy(pdf, QStringLiteral("say \"hi\"\\now.pdf"));
        QVERIFY(!odd.isEmpty());
        pane->addPending({png, jpg, webp}, false);
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 1, 10000);
        pane->addPending({mp4, pdf, odd}, false);
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 4, 10000);

        const QList<TestService::Request> requests = uploadRequests();
        QCOMPARE(requests.size(), 6);
        for (const TestService::Request &r : requests) {
            QCOMPARE(r.header("Authorization"), "Bearer " + Session::get()->access.toUtf8());
            QCOMPARE(QString::fromUtf8(r.header("User-Agent")), Api::userAgent());
            QVERIFY(!r.hasHeader("X-Device-Id"));
        }
        QCOMPARE(service.uploads().size() >= 6, true);
        const QList<TestService::Upload> ups = service.uploads().mid(service.uploads().size() - 6);
        QSet<QString> seen;
        for (const TestService::Upload &u : ups) {
            QCOMPARE(u.field, QStringLiteral("file"));
            seen.insert(u.fileName);
            QByteArray disposition;
            for (const auto &[name, value] : u.headers)
                if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0)
                    disposition = value;
            QVERIFY(disposition.startsWith("form-data; name=\"file\"; filename=\""));
            const QString local = u.fileName == "say _hi__now.pdf" ? odd : dir.filePath(u.fileName);
            QProcess file;
            file.start("file", {"--mime-type", "-b", local});
            QVERIFY(file.waitForFinished(10000));
            QCOMPARE(u.contentType, file.readAllStandardOutput().trimmed());
        }
        QCOMPARE(seen, (QSet<QString>{"photo.png", "photo.jpg", "photo.webp", "clip.mp4", "doc.pdf",
                           "say _hi__now.pdf"}));
        // The token keeps the name the service answered.
        QVERIFY(sent(kDirect).last().contains("say _hi__now.pdf"));
    }

    // A name with ")" (as "отчёт (2).pdf") comes back whole from the token.
    void nameWithBracket()
    {
        open(kDirect);
        const QString named = copy(pdf, QStringLiteral("отчёт (2).pdf"));
        pane->addPending({named}, false);
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 1, 10000);
        const std::vector<tarv::Attachment> got = tarv::attachments(sent(kDirect).first().toStdString());
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(QString::fromStdString(got.at(0).name), QStringLiteral("отчёт (2).pdf"));
        QCOMPARE(QString::fromStdString(got.at(0).kind), QStringLiteral("file"));
    }

    // One of three answered 500: that file is named, the others go, and it
    // waits in the composer for the next send, which sends it.
    void oneFails()
    {
        open(kDirect);
        const QString a = copy(png, "a.png"), b = copy(png, "b.png"), c = copy(png, "c.png");
        pane->addPending({a, b, c}, false);
        pane->input->setMarkup("три");
        service.fail("POST", QStringLiteral("/api/files/upload"), 500, "{\"error\":\"boom\"}", 1);
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 1, 10000);
        const QString failed = formFileName(uploadRequests().first());
        QStringList ok{"a.png", "b.png", "c.png"};
        QVERIFY(ok.removeAll(failed) == 1);
        QCOMPARE(toasts(), QStringList{"Не удалось отправить: " + failed});
        QCOMPARE(sent(kDirect).first(), "три\n![image](" + urlOf(ok.at(0)) + ")\n![image](" + urlOf(ok.at(1)) + ")");
        QCOMPARE(names(pane->pending.value(kDirect)), QStringList{failed});
        QCOMPARE(names(pane->strip->items), QStringList{failed});

        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 2, 10000);
        QCOMPARE(sent(kDirect).last(), "![image](" + urlOf(failed) + ")");
        QVERIFY(!pane->pending.contains(kDirect));
    }

    // All fail on a reply without text: every file named, the quote line
    // alone; a file deleted before the send is never requested.
    void allFailOnReply()
    {
        open(kDirect);
        const QString gone = copy(pdf, "gone.pdf");
        pane->addPending({png, gone, txt}, false);
        QVERIFY(QFile::remove(gone));
        Message target;
        for (const Message &m : store->messages(kDirect))
            if (m.senderId == kAnna)
                target = m;
        pane->setReply(target);
        service.fail("POST", QStringLiteral("/api/files/upload"), 500);
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 1, 10000);
        QCOMPARE(uploadRequests().size(), 2);
        for (const TestService::Request &r : uploadRequests())
            QVERIFY(formFileName(r) != "gone.pdf");
        QCOMPARE(toasts(), QStringList{"Не удалось отправить: photo.png, gone.pdf, notes.txt"});
        QVERIFY(sent(kDirect).first().startsWith("> @Анна[id=" + target.id + "]: "));
        QVERIFY(!sent(kDirect).first().contains('\n'));
        // The two that still exist wait for another try; the vanished one does not.
        QCOMPARE(names(pane->pending.value(kDirect)), (QStringList{"photo.png", "notes.txt"}));
    }

    // Put back after a failure past the cap (files were added meanwhile):
    // nothing is dropped, the next send takes the cap and the rest waits.
    void putBackKeepsCap()
    {
        open(kDirect);
        TestService::Fault refuseLater; // held, then answered 500
        refuseLater.method = "POST";
        refuseLater.path = QStringLiteral("/api/files/upload");
        refuseLater.hold = true;
        refuseLater.status = 500;
        service.fault(refuseLater);
        pane->addPending({png, jpg}, false);
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 2, 10000);
        pane->addPending({webp, pdf}, false);
        service.release();
        QTRY_COMPARE_WITH_TIMEOUT(toasts().size(), 1, 10000);
        QCOMPARE(names(pane->pending.value(kDirect)), (QStringList{"photo.webp", "doc.pdf", "photo.png", "photo.jpg"}));
        service.clearFaults();
        pane->send();
        QCOMPARE(names(pane->pending.value(kDirect)), QStringList{"photo.jpg"});
        QCOMPARE(names(pane->strip->items), QStringList{"photo.jpg"});
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 2, 10000);
        QCOMPARE(sent(kDirect), (QStringList{"![image](" + urlOf("photo.webp") + ")\n![image](" + urlOf("photo.png") + ")",
                                    "![file](" + urlOf("doc.pdf") + "|doc.pdf)"}));
    }

    // A second send while the first one's uploads run: each goes to its own
    // chat with its own text.
    void twoSendsApart()
    {
        service.hold("POST", QStringLiteral("/api/files/upload"));
        open(kDirect);
        pane->addPending({png, pdf}, false);
        pane->input->setMarkup("первый");
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 2, 10000);
        open(kGroup, false);
        pane->addPending({jpg}, false);
        pane->input->setMarkup("второй");
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 3, 10000);
        service.clearFaults();
        while (service.releaseLast())
            QTest::qWait(0);
        QTRY_COMPARE_WITH_TIMEOUT(sent().size(), 3, 10000);
        QCOMPARE(sent(kGroup), QStringList{"второй\n![image](" + urlOf("photo.jpg") + ")"});
        QCOMPARE(sent(kDirect), (QStringList{"первый\n![image](" + urlOf("photo.png") + ")",
                                    "![file](" + urlOf("doc.pdf") + "|doc.pdf)"}));
    }

    // A pasted picture goes once it is up on the service.
    void pastedPictureUploaded()
    {
        open(kDirect);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QApplication::clipboard()->setImage(image);
        pane->input->paste();
        const QString path = pane->pending.value(kDirect).first().path;
        QVERIFY(QFile::exists(path));
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(sent(kDirect).size(), 1, 10000);
        QVERIFY(!QFile::exists(path));
    }

    // An expired token: the upload fails, nothing refreshes it. (No text,
    // so that no draft request meets the expired token too.)
    void expiredToken()
    {
        open(kDirect);
        pane->addPending({pdf}, false);
        service.expireAccessTokens();
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(toasts().size(), 1, 10000);
        QCOMPARE(toasts().first(), QStringLiteral("Не удалось отправить: doc.pdf"));
        QCOMPARE(uploadRequests().size(), 1);
        QVERIFY(service.requests("POST", QStringLiteral("/api/auth/refresh")).isEmpty());
        QVERIFY(ServiceLogin::signIn(service, kMe).access.size() > 0);
    }

    // Files waiting in composers belong to the account they were added
    // under: another account, even in a chat both share, sees none of them;
    // back on the first, every chat has its own again (a pasted picture's
    // file kept for it).
    void pendingPerAccount()
    {
        open(kDirect);
        pane->addPending({pdf, png}, false);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::green);
        QApplication::clipboard()->setImage(image);
        pane->input->paste();
        const QString pasted = pane->pending.value(kDirect).last().path;
        QVERIFY(InputBox::isPasted(pasted));
        open(kGroup);
        pane->addPending({txt}, false);
        QVERIFY(pane->strip->isVisible());

        const auto become = [this](const QString &user) {
            ServiceLogin::signIn(service, user);
            store->clear();
            pane->open(QString());
            store->loadChats();
            QTRY_VERIFY_WITH_TIMEOUT(store->chat(kGroup), 10000);
        };
        become(kOleg);
        QVERIFY(pane->pending.isEmpty());
        QVERIFY(QFile::exists(pasted));
        open(kGroup);
        QVERIFY(pane->composeEmpty());
        QVERIFY(pane->strip->isHidden());

        become(kMe);
        open(kGroup);
        QCOMPARE(names(pane->strip->items), QStringList{"notes.txt"});
        open(kDirect);
        QCOMPARE(names(pane->strip->items).mid(0, 2), (QStringList{"doc.pdf", "photo.png"}));
        QCOMPARE(pane->pending.value(kDirect).last().path, pasted);
    }

    // Uploads still running when the account's data end are stopped: their
    // text goes into the chat's draft on the service, with that account's
    // token, and the files back to the chat; an answer that still comes
    // sends nothing and names nothing. (Last: the store is emptied.)
    void accountChangeTakesTheSendBack()
    {
        open(kDirect);
        pane->addPending({pdf}, false);
        pane->input->setMarkup("прежний аккаунт");
        service.hold("POST", QStringLiteral("/api/files/upload"));
        pane->send();
        QTRY_COMPARE_WITH_TIMEOUT(service.held(), 1, 10000);
        open(kGroup, false);
        const QString token = Session::get()->access;
        ServiceLogin::signIn(service, kOleg); // the session moves first, as a switch does
        store->clear();
        service.clearFaults();
        service.release();
        ServiceLogin::settle();
        QVERIFY(hubwaits::sync(hub, th));
        QVERIFY(sent().isEmpty());
        QVERIFY(toasts().isEmpty());
        const QList<TestService::Request> drafts = service.requests("PATCH", QStringLiteral("/api/chats/{id}/draft"));
        QVERIFY(!drafts.isEmpty());
        QCOMPARE(drafts.last().path, QByteArray("/api/chats/d-anna/draft"));
        QCOMPARE(drafts.last().json().value("text").toString(), QStringLiteral("прежний аккаунт"));
        QCOMPARE(drafts.last().header("Authorization"), "Bearer " + token.toUtf8());
        QVERIFY(pane->pending.isEmpty()); // not for this account
        ServiceLogin::signIn(service, kMe);
        store->clear();
        QCOMPARE(names(pane->pending.value(kDirect)), QStringList{"doc.pdf"});
    }
};

TARV_GUI_TEST_MAIN(TestAttachSend)
#include "test_attachsend.moc"
