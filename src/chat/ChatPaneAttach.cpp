// The files waiting in the composer: adding them from the attach button, the
// attachment menu, a drop or a paste, the menu's rows, previews and removal.

#include "chat/ChatPane.h"

#include "attach/AttachWindows.h"
#include "attach/ImageViewer.h"
#include "attach/VideoViewer.h"
#include "chat/AttachMenu.h"
#include "chat/AttachStrip.h"
#include "chat/InputBox.h"
#include "chat/ThumbLoader.h"
#include "core/Api.h"
#include "core/Store.h"
#include "look/FilePicker.h"
#include "media/VoiceRecorder.h"

#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <utility>

namespace {

// A picture the program wrote for a paste is its own to delete once the
// composer no longer needs it.
void dropPasted(const QString &path)
{
    if (InputBox::isPasted(path))
        QFile::remove(path);
}

// The same for a pending entry, a recording put back included.
void dropOwned(const PendingFile &f)
{
    if (f.voice)
        QFile::remove(f.path);
    else
        dropPasted(f.path);
}

QString capText(int cap)
{
    return cap == 3 ? QStringLiteral("К одному сообщению — до 3 вложений (с VIP — до 5)")
                    : QStringLiteral("К одному сообщению — до %1 вложений").arg(cap);
}

} // namespace

void ChatPane::connectPending()
{
    thumbs = new ThumbLoader(this);
    connect(thumbs, &ThumbLoader::ready, this, &ChatPane::thumbReady);
    Store *store = Store::get();
    pendingGeneration = store->generation();
    pendingAccount = store->account();
    // Before the store forgets the account: what its sends carry goes back.
    connect(store, &Store::accountEnding, this, &ChatPane::takeBackOutgoing);
    // The store is emptied on every change of account, and says so.
    connect(store, &Store::chatsChanged, this, &ChatPane::forgetOtherAccount);
}

void ChatPane::forgetOtherAccount()
{
    Store *store = Store::get();
    const quint64 now = store->generation();
    if (now == pendingGeneration)
        return;
    pendingGeneration = now;
    const QString account = store->account();
    if (account == pendingAccount)
        return; // the same account again: its files stay
    // Another account may use the same chat ids: its composers must neither
    // show nor send these.
    if (!pending.isEmpty())
        parkedPending.insert(pendingAccount, std::exchange(pending, {}));
    pendingAccount = account;
    pending = parkedPending.take(account);
    refreshStrip();
}

void ChatPane::wantThumb(const PendingFile &file)
{
    if (file.thumbDue)
        thumbs->request(file.ticket, file.path);
}

void ChatPane::thumbReady(quint64 ticket, const QImage &thumb)
{
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        for (PendingFile &f : *it) {
            if (f.ticket != ticket || !f.thumbDue)
                continue;
            f.thumb = thumb;
            f.thumbDue = false; // a null one makes it a plain file tile
            if (it.key() == openChatId)
                refreshStrip();
            return;
        }
    }
}

int ChatPane::pendingCap() { return Store::get()->profile.vipRingColors.isEmpty() ? 3 : 5; }

void ChatPane::addPending(const QStringList &paths, bool asFile)
{
    if (openChatId.isEmpty() || paths.isEmpty())
        return;
    Store *store = Store::get();
    if (editing) {
        emit store->problem(QStringLiteral("Сначала сохраните правку сообщения"));
        for (const QString &path : paths)
            dropPasted(path);
        return;
    }
    if (pending.isEmpty())
        pendingAccount = store->account();
    const int cap = pendingCap();
    QList<PendingFile> &list = pending[openChatId];
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        if (list.size() >= cap) {
            emit store->problem(capText(cap));
            for (qsizetype rest = i; rest < paths.size(); ++rest)
                dropPasted(paths.at(rest));
            break;
        }
        if (!QFileInfo(path).isFile())
            continue;
        Api::markLocal(path); // so the viewers may open it
        // The tile shows at once; its preview is decoded aside.
        list.append(PendingFile::describe(path, asFile));
        wantThumb(list.last());
    }
    if (list.isEmpty())
        pending.remove(openChatId);
    refreshStrip();
    input->setFocus(Qt::OtherFocusReason);
}

void ChatPane::restorePending(const QString &chatId, const QList<PendingFile> &files)
{
    if (pending.isEmpty())
        pendingAccount = Store::get()->account();
    // Never dropped for the cap: files added meanwhile may fill it, and
    // these are what the user already sent once. A send takes at most the
    // cap; the rest wait for the next one.
    QList<PendingFile> &list = pending[chatId];
    for (const PendingFile &f : files) {
        if (!QFileInfo(f.path).isFile())
            continue; // gone: another try would fail the same way
        list.append(f);
        // Taken for the send before its preview came: that answer found
        // no entry and was dropped.
        wantThumb(f);
    }
    if (list.isEmpty())
        pending.remove(chatId);
    if (chatId == openChatId) {
        refreshStrip();
        placePlate(); // now: what is said about the files next goes above them
    }
}

void ChatPane::removePending(int index)
{
    auto it = pending.find(openChatId);
    if (it == pending.end() || index < 0 || index >= it->size())
        return;
    dropOwned(it->takeAt(index));
    if (it->isEmpty())
        pending.erase(it);
    refreshStrip();
}

void ChatPane::attach()
{
    attachMenu->hide();
    attachMenuHeld = true;
    const QStringList paths = dialogs::openFiles(this, QStringLiteral("attach"), QStringLiteral("Прикрепить"));
    attachMenuHeld = attachButton->rect().contains(attachButton->mapFromGlobal(QCursor::pos()));
    if (!paths.isEmpty())
        addPending(paths, false);
}

void ChatPane::showAttachMenu()
{
    Store *store = Store::get();
    const Chat *chat = store->chat(openChatId);
    if (!chat || VoiceRecorder::get()->isRecording())
        return;
    const bool direct = chat->isDirect();
    const bool staff = chat->myRole == QLatin1String("Owner") || chat->myRole == QLatin1String("Admin");
    const auto may = [&](int bit) { return direct || staff || (chat->memberPermissions & bit); };
    QList<AttachMenu::Item> rows;
    if (may(2))
        rows.append({QStringLiteral("media"), QStringLiteral("Фото или видео"), QStringLiteral("photo")});
    if (may(4))
        rows.append({QStringLiteral("file"), QStringLiteral("Файл"), QStringLiteral("file")});
    const bool poll = chat->type == QLatin1String("Channel") ? staff : !direct && may(32);
    if (poll)
        rows.append({QStringLiteral("poll"), QStringLiteral("Опрос"), QStringLiteral("poll")});
    rows.append({QStringLiteral("contact"), QStringLiteral("Контакт"), QStringLiteral("person")});
    if (direct && !chat->peerId.isEmpty() && chat->peerId != store->me() && !chat->members.value(chat->peerId).isBot)
        rows.append({QStringLiteral("gift"), QStringLiteral("Подарок"), QStringLiteral("gift")});
    attachMenu->setItems(rows);
    placeAttachMenu();
}

void ChatPane::placeAttachMenu()
{
    const QPoint at = attachButton->mapTo(this, QPoint(0, 0));
    const int top = plate ? plate->geometry().top() : at.y();
    attachMenu->popupAbove(QRect(at.x() - 4, top, attachButton->width(), attachButton->height()));
}

void ChatPane::attachPicked(const QString &key)
{
    if (openChatId.isEmpty())
        return;
    const QString chatId = openChatId;
    if (key == QLatin1String("media") || key == QLatin1String("file")) {
        const bool media = key == QLatin1String("media");
        const QStringList paths = dialogs::openFiles(this, QStringLiteral("attach"),
            media ? QStringLiteral("Фото или видео") : QStringLiteral("Файл"),
            media ? QStringLiteral("Фото и видео (*.jpg *.jpeg *.png *.webp *.gif *.heic *.bmp *.mp4 *.mov *.webm "
                                   "*.mkv *.avi *.m4v);;Все файлы (*)")
                  : QString());
        // The dialog runs its own loop: the files belong to the chat it was
        // opened for, and to none when another chat is open by now.
        if (!paths.isEmpty() && chatId == openChatId)
            addPending(paths, !media);
    } else if (key == QLatin1String("poll")) {
        attach::askPoll(this, chatId);
    } else if (key == QLatin1String("gift")) {
        if (const Chat *chat = Store::get()->chat(chatId))
            attach::giveGift(this, chatId, chat->peerId);
    } else if (key == QLatin1String("contact")) {
        attach::pickContact(this, chatId);
    }
}

void ChatPane::dragEnterEvent(QDragEnterEvent *event)
{
    if (!openChatId.isEmpty() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ChatPane::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    addPending(paths, false);
}

void ChatPane::previewPending(int index)
{
    const QList<PendingFile> list = pending.value(openChatId);
    if (index < 0 || index >= list.size())
        return;
    const PendingFile &clicked = list.at(index);
    if (clicked.video) {
        VideoViewer::show(this, Attachment{QStringLiteral("file"), QUrl::fromLocalFile(clicked.path).toString(),
                                    clicked.name});
        return;
    }
    if (!clicked.media())
        return;
    QStringList urls;
    int at = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PendingFile &f = list.at(i);
        if (!f.image || !f.media())
            continue;
        if (i == index)
            at = int(urls.size());
        urls.append(QUrl::fromLocalFile(f.path).toString());
    }
    ImageViewer::show(this, urls, at);
}
