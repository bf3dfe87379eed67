// The command-line test and screenshot hooks. Each acts once, on a timer or
// on the first chat list that suits it, as a user would, and shows its
// result on screen, in a picture or in a report file; none prints anything.

#include "shell/MainWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "calls/GroupCall.h"
#include "calls/ScreenPicker.h"
#include "chat/ChatPane.h"
#include "core/Store.h"
#include "manage/ManageChatDialog.h"
#include "settings/SettingsWindow.h"
#include "shell/ChatList.h"
#include "shell/HookArgs.h"
#include "stories/StoryComposer.h"

namespace {

// Delays in milliseconds. Those used in armCallHooks and armHooks count from arming; the rest
// count from the step that starts them, such as a card opening or a call starting.
constexpr int kCallPreviewMs = 2500;
constexpr int kScreenPickerMs = 2500;
constexpr int kGroupTestMs = 6000;
constexpr int kGroupTestRunMs = 15000;
constexpr int kSelfTestMs = 2000;
// This and kSelfTestEndMs start at the same moment, so the second step runs 6000 - 3000 = 3000 ms
// after the first.
constexpr int kSelfTestFrameMs = 3000;
constexpr int kSelfTestEndMs = 6000;
constexpr int kSelfTestEventChars = 120;
constexpr int kGroupEventChars = 60;
constexpr int kThenOpenMs = 2000;
constexpr int kGrabManageMs = 3000;
constexpr int kSearchMs = 2500;
constexpr int kSettingsMs = 2000;
constexpr int kSettingsPageMs = 1500;
constexpr int kSettingsGrabMs = 3500;
constexpr int kTrayCloseMs = 3000;
constexpr int kTrayQuitMs = 2000;
constexpr int kNotifyMs = 5000;
constexpr int kComposeMs = 2500;
constexpr int kToastHookMs = 2500;
constexpr int kToastShownMs = 10000;

const QString kPreviewName = QStringLiteral("Анна Смирнова");
const QString kNotifyText = QStringLiteral("Проверка уведомления");

QString titleOf(const Chat &chat) { return chat.title(Store::get()->me()); }

// The first chat of the store's list whose title holds the text, ignoring case.
const Chat *chatByTitle(const QString &text)
{
    // The result points into the store's own list, so callers use it at once and copy what a later
    // timer needs. An empty text matches the first chat.
    for (const Chat &chat : Store::get()->chats) {
        if (titleOf(chat).contains(text, Qt::CaseInsensitive))
            return &chat;
    }
    return nullptr;
}

QString bit(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString sizeOf(const QImage &frame) { return QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height()); }

// An engine with no picture yet gives a null frame; then no file is written, and the report still
// shows its size.
void saveFrame(const QImage &frame, const QString &path)
{
    if (!frame.isNull() && !path.isEmpty())
        frame.save(path);
}

// Lines gathered by a self-test until its report is written; the connections
// it made go with the report.
struct Report {
    QString path;
    QStringList lines;
    QList<QMetaObject::Connection> links;
    bool written = false;

    // The first call wins and later ones do nothing. Disconnecting comes first: the connected
    // lambdas each hold a shared pointer to this report, so leaving them connected would keep it
    // alive and let it gather lines nobody writes out.
    void write()
    {
        if (written)
            return;
        written = true;
        for (const QMetaObject::Connection &link : std::as_const(links))
            QObject::disconnect(link);
        hookargs::writeReport(path, lines);
    }
};

// Lists the groups in the store, then joins a call in the first one whose member count is 1 and
// logs what the call and the engine signal until the run time is over.
void groupTest(MainWindow *window, const QString &path)
{
    auto report = std::make_shared<Report>();
    report->path = path;
    const Chat *solo = nullptr;
    for (const Chat &chat : Store::get()->chats) {
        if (chat.type == QLatin1String("Direct") || chat.type == QLatin1String("Channel"))
            continue;
        // A chat that names another chat as its parent is left out; one with no parent, or naming
        // itself, counts as a group.
        if (!chat.parentChatId.isEmpty() && chat.parentChatId != chat.id)
            continue;
        // One arg() for all three: a title holding "%1" is text, not a place.
        report->lines.append(
            QStringLiteral("group %1 people=%2 members=%3")
                .arg(titleOf(chat), QString::number(chat.members.size()), QString::number(chat.memberCount)));
        if (!solo && chat.memberCount == 1)
            solo = &chat;
    }
    // The report is written on this path too, so a run without a suitable group still leaves a
    // file with the group list and the reason.
    if (!solo) {
        report->lines.append(QStringLiteral("no solo group"));
        report->write();
        return;
    }
    // Copied before the call starts, because solo points into the store's list, and a reload of
    // that list could leave it dangling.
    const QString chatId = solo->id;
    const QString title = titleOf(*solo);
    report->lines.append(QStringLiteral("join %1").arg(title));
    GroupCall *call = GroupCall::get();
    // Listening before the start, so what the start itself reports is seen.
    report->links.append(QObject::connect(call, &GroupCall::changed, window, [report] {
        GroupCall const *c = GroupCall::get();
        report->lines.append(
            QStringLiteral("changed note=%1 tiles=%2").arg(c->hintText, QString::number(c->tiles().size())));
    }));
    report->links.append(QObject::connect(CallEngine::get(), &CallEngine::event, window,
        [report](const QString &kind, const QStringList &fields) {
        // These events are kept out of the report; every other kind gets a line.
        if (kind == QLatin1String("ice"))
            return;
        report->lines.append(QStringLiteral("engine %1 %2").arg(kind, hookargs::eventText(fields, kGroupEventChars)));
    }));
    call->start(chatId, title, GroupCall::Call);
    // Leaving comes before writing, so changes signalled during leave() still reach the report;
    // write() then cuts the connections.
    QTimer::singleShot(kGroupTestRunMs, window, [report] {
        GroupCall::get()->leave();
        report->write();
    });
}

// Drives the engine directly, without a chat or the Calls object. Each step records its result as
// 1 or 0 and the run goes on after a 0, so one report shows every step that failed.
void callSelfTest(const QString &path)
{
    CallEngine *engine = CallEngine::get();
    auto report = std::make_shared<Report>();
    report->path = path;
    const bool available = engine->available();
    report->lines.append(
        QStringLiteral("available=%1 %2").arg(bit(available), available ? QString() : engine->lastError));
    report->lines.append(QStringLiteral("start=%1").arg(bit(engine->start(true, 1, CallEngine::p2pServers()))));
    for (const CallEngine::Device &d : engine->devices())
        report->lines.append(QStringLiteral("device %1 [%2] %3").arg(d.kind, d.id, d.name));
    report->lines.append(QStringLiteral("camera=%1").arg(bit(engine->camera(true, QString()))));
    report->links.append(QObject::connect(engine, &CallEngine::event, engine,
        [report](const QString &kind, const QStringList &fields) {
        report->lines.append(QStringLiteral("event %1 %2").arg(kind, hookargs::eventText(fields, kSelfTestEventChars)));
    }));
    engine->createOffer(0);
    // The engine is the timer's context, so the step is dropped if the engine is destroyed first.
    // The camera frame is saved before the screen is switched on, since both pictures are read
    // from the same "local" source.
    QTimer::singleShot(kSelfTestFrameMs, engine, [report] {
        CallEngine *e = CallEngine::get();
        QImage const frame = e->frame(QStringLiteral("local"));
        report->lines.append(QStringLiteral("local frame=%1").arg(sizeOf(frame)));
        saveFrame(frame, hookargs::besideReport(report->path, QStringLiteral("cam")));
        report->lines.append(QStringLiteral("screen=%1").arg(bit(e->screen(true, 10, 2000))));
    });
    QTimer::singleShot(kSelfTestEndMs, engine, [report] {
        CallEngine *e = CallEngine::get();
        QImage const frame = e->frame(QStringLiteral("local"));
        report->lines.append(QStringLiteral("after screen frame=%1").arg(sizeOf(frame)));
        saveFrame(frame, hookargs::besideReport(report->path, QStringLiteral("screen")));
        // Screen and engine are stopped before the report is written, so events sent while
        // stopping are still logged.
        e->screen(false, 15, 2500);
        e->stop();
        report->lines.append(QStringLiteral("stopped"));
        report->write();
    });
}

// What "--open=" arms once its chat is open.
struct OpenFollowUps {
    // Matched by title alone, unlike the text of "--open=", which may also be the start of a chat
    // id.
    QStringList thenOpen;
    bool info = false;
    QList<hookargs::PathNumber> grabManage;
};

// Waits for the chat list instead of using a delay: each change of the list is searched until one
// holds a matching chat.
void armOpen(MainWindow *window, const QString &text, const OpenFollowUps &next)
{
    // The lambda must disconnect itself, but its connection exists only after connect() returns.
    // The shared holder is captured empty and filled by the assignment; capturing a plain
    // connection by value would keep the empty one.
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = QObject::connect(Store::get(), &Store::chatsChanged, window, [window, text, next, link] {
        QString chatId;
        for (Chat const &chat : Store::get()->chats) {
            // A title matches on any part, ignoring case; an id matches from its start with exact
            // case. The first chat in list order that passes either test is taken.
            if (titleOf(chat).contains(text, Qt::CaseInsensitive) || chat.id.startsWith(text, Qt::CaseSensitive)) {
                chatId = chat.id;
                break;
            }
        }
        // No match yet: the connection stays, and the next change of the list tries again.
        if (chatId.isEmpty())
            return;
        // Once: a later reload of the chat list must not open it again.
        QObject::disconnect(*link);
        // Comes after the disconnect, so a list change set off by opening the chat cannot run this
        // lambda again. Qt keeps the running lambda alive until it returns, so its captures can
        // still be read here.
        window->openChat(chatId);
        // Every extra chat gets the same delay, so several of them open almost together, not one
        // after another at intervals.
        for (QString const &other : next.thenOpen) {
            QTimer::singleShot(kThenOpenMs, window, [window, other] {
                // Looked up when the timer fires, because the list may have changed since; a title
                // that matches nothing is skipped.
                if (Chat const *chat = chatByTitle(other))
                    window->openChat(chat->id);
            });
        }
        if (next.info)
            window->showProfile(chatId, QString());
        for (hookargs::PathNumber const &shot : next.grabManage) {
            QTimer::singleShot(kGrabManageMs, window,
                [window, chatId, shot] { ManageChatDialog::snapshot(window, chatId, shot.path, shot.number); });
        }
    });
}

void grabSettings(MainWindow *window, const hookargs::PathNumber &shot)
{
    SettingsWindow *card = SettingsWindow::open(window);
    if (!card)
        return;
    // Both timers count from the opening of the card: the page is chosen at 1500 ms and the
    // picture taken at 3500 ms, which leaves the page 2000 ms to settle. With the card as context,
    // neither fires once it is deleted.
    QTimer::singleShot(kSettingsPageMs, card, [card, page = shot.number] { card->openPage(page); });
    QTimer::singleShot(kSettingsGrabMs, card, [card, path = shot.path] {
        // The card itself, without the dimmed window around it.
        card->grab(card->card->geometry()).save(path);
    });
}

void testNotify(MainWindow *window, const QString &text)
{
    const Chat *chat = chatByTitle(text);
    if (!chat)
        return;
    const bool direct = chat->isDirect();
    // Stays empty for groups, and for a direct chat whose peer is not among its members.
    QString ring;
    const auto peer = chat->members.constFind(chat->peerId);
    if (direct && peer != chat->members.constEnd())
        ring = peer->vipRingColors;
    const QString title = titleOf(*chat);
    // The chat id is the target, so a click on the balloon opens this chat. The colour key is the
    // peer's id in a direct chat and the chat's own id otherwise.
    window->notify(chat->id, title, kNotifyText, chat->shownAvatar(), title, direct ? chat->peerId : chat->id, ring);
}

// Closes the window as a user would, through closeEvent, then quits through the tray menu, so both
// paths are exercised in turn.
void trayQuitTest(MainWindow *window)
{
    window->close();
    QTimer::singleShot(kTrayQuitMs, window, [window] {
        // The tray icon is made on demand, so this works even if nothing has asked for it before.
        QMenu *menu = window->ensureTray()->contextMenu();
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            // The entry is found by its visible text; if the menu's wording changes, this must
            // change with it or the hook quits nothing.
            if (action->text() == QStringLiteral("Выйти"))
                action->trigger();
        }
    });
}

} // namespace

void MainWindow::armCallHooks(const QStringList &args)
{
    for (const QString &state : hookargs::values(args, QLatin1String("--call-preview="))) {
        // The avatar address is read when the timer fires, not when the hook is armed, so a
        // profile loaded in between is used.
        QTimer::singleShot(kCallPreviewMs, this,
            [state] { Calls::get()->preview(state, kPreviewName, Store::get()->profile.avatarUrl); });
    }
    if (args.contains(QStringLiteral("--screen-picker"))) {
        // The choice made in the picker is thrown away; the hook just shows it.
        QTimer::singleShot(kScreenPickerMs, this, [this] { ScreenPicker::ask(this, [](bool, qint64) {}); });
    }
    for (const QString &path : hookargs::values(args, QLatin1String("--group-test=")))
        QTimer::singleShot(kGroupTestMs, this, [this, path] { groupTest(this, path); });
    for (const QString &path : hookargs::values(args, QLatin1String("--call-selftest=")))
        QTimer::singleShot(kSelfTestMs, this, [path] { callSelfTest(path); });
}

void MainWindow::armHooks(const QStringList &args)
{
    // Gathered before the "--open=" loop, because armOpen copies it into its lambda. Without an
    // "--open=" argument these follow-ups are never armed.
    OpenFollowUps next;
    next.thenOpen = hookargs::values(args, QLatin1String("--then-open="));
    next.info = args.contains(QStringLiteral("--info"));
    for (const QString &value : hookargs::values(args, QLatin1String("--grab-manage=")))
        next.grabManage.append(hookargs::splitPathNumber(value));
    for (const QString &text : hookargs::values(args, QLatin1String("--open=")))
        armOpen(this, text, next);

    // setText() emits textChanged but not textEdited, so only what listens to the former reacts.
    for (const QString &text : hookargs::values(args, QLatin1String("--search=")))
        QTimer::singleShot(kSearchMs, this, [this, text] { search->setText(text); });
    for (const QString &value : hookargs::values(args, QLatin1String("--grab-settings="))) {
        hookargs::PathNumber const shot = hookargs::splitPathNumber(value);
        QTimer::singleShot(kSettingsMs, this, [this, shot] { grabSettings(this, shot); });
    }
    for (const QString &arg : args) {
        if (arg == QLatin1String("--tray-quit-test"))
            QTimer::singleShot(kTrayCloseMs, this, [this] { trayQuitTest(this); });
    }
    for (const QString &text : hookargs::values(args, QLatin1String("--notify=")))
        QTimer::singleShot(kNotifyMs, this, [this, text] { testNotify(this, text); });
    for (const QString &value : hookargs::values(args, QLatin1String("--compose="))) {
        // One argument carries several files: "a.png;;b.png" gives two, as empty parts are
        // dropped.
        const QStringList files = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QTimer::singleShot(kComposeMs, this, [this, files] { StoryComposer::openWith(this, files); });
    }
    for (const QString &text : hookargs::values(args, QLatin1String("--toast=")))
        QTimer::singleShot(kToastHookMs, this, [this, text] { toast(text, kToastShownMs); });
}
