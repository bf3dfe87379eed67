#pragma once
// The right-hand pane of the main window in which one conversation is open:
// the header, the bars above the messages, the message view and the composer
// plate that floats over the bottom of the view. The window makes one pane
// and keeps it; opening another chat rebinds the same children.
//
// ChatPane.cpp builds the children, the layout and the connections and
// restyles them; ChatPanePlace.cpp paints the pane, places the plate and the
// greeting and runs the Escape chain; ChatPaneOpen.cpp opens chats, topics
// and comment threads and marks them read; ChatPaneCompose.cpp holds the
// composer's reply, edit, draft and typing state; ChatPaneSend.cpp the send
// button, sending and scheduled sends; ChatPaneAttach.cpp the pending files,
// the attach button and menu and dropping; ChatPaneUpload.cpp the uploads of
// a send; ChatPaneVoice.cpp voice recording from the send button and the
// uploads of recordings; ChatPaneBars.cpp the channel bar, bot keys, calls
// from the header and the call bar; ChatPaneMenu.cpp the chat menu and its
// questions; ChatPaneScheduled.cpp the list of scheduled messages;
// ChatPaneSelect.cpp the selection bar, forwarding and deleting messages;
// ChatPaneHooks.cpp the command-line test hooks; ChatPaneOptions.cpp the
// send options menu; ChatPaneEffects.cpp the send effects of arriving
// messages and of chats opened.

#include "calls/GroupCall.h"
#include "chat/PendingFile.h"
#include "model/Models.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;
class AttachMenu;
class AttachStrip;
class BotPanel;
class CallBar;
class ChatGreeting;
class ChatHeader;
class EmojiPanel;
class EmojiSuggest;
class InputBox;
class MessageView;
class PinnedBar;
class Pulse;
class QFrame;
class QJsonObject;
class QNetworkReply;
struct Reply;
class QLabel;
class QPushButton;
class QShortcut;
class RecLock;
class SearchBar;
class ThumbLoader;
class TopicBar;

class ChatPane : public QWidget {
    Q_OBJECT
public:
    // How a message leaves: now, now without a sound for the recipients, at
    // a chosen moment, or when the peer of a direct chat comes online.
    enum How { Now = 0, Silently = 1, At = 2, WhenOnline = 3 };

    explicit ChatPane(QWidget *parent);
    ~ChatPane() override;

    // ---- what is shown (ChatPaneOpen.cpp)
    // Opens the chat, or the group of a topic with that topic shown; an
    // empty id empties the pane.
    void open(const QString &chatId);
    // Drops what the pane remembers of the signed-in account's chats (which
    // topic each group showed last, which chat was looked at for an unseen
    // effect); the next account's ids may reuse them.
    void forgetAccount();
    // Opens the chat unless it is shown, then scrolls to the message.
    void openAt(const QString &chatId, const QString &messageId);
    // Makes key (the base chat, one of its topics or a comment thread) the
    // open conversation and rebinds every child to it.
    void showConversation(const QString &key);
    // Enters the comment thread of a channel post; threads do not nest.
    void openComments(const QString &postId);
    // Back from a comment thread to its chat; nothing outside a thread.
    void leaveThread();

    // ---- placement and keys (ChatPanePlace.cpp)
    void placePlate();
    void placeGreeting();
    // Escape: the first of suggestion strip, selection, recording, reply or
    // edit, comment thread, open chat that applies.
    void escape();
    void download(const Attachment &attachment);
    void emojiClicked();

    // ---- composer state (ChatPaneCompose.cpp)
    void setReply(const Message &message);
    void startEdit(const Message &message);
    // Ends a reply or an edit; the editor keeps its text.
    void clearReply();
    // Loads the open conversation's draft into the editor.
    void showDraft();
    void updateSuggest();
    void updateSendButton();
    // Nothing to send: a blank editor, no edit and no pending files.
    bool composeEmpty() const;
    void refreshStrip();
    // Starts a voice recording in the open conversation; false when none
    // is open or the recorder would not start.
    bool startRecording();
    // Keeps the recording going without the button held.
    void lockRecording();
    // Ends a voice recording; without send it is thrown away. A sent one
    // goes to the conversation it was recorded in once the recorder hands
    // its file over, whatever is open by then.
    void stopRecording(bool send);
    // The author name a reply to the message shows.
    QString replyAuthor(const Message &message) const;
    // The reply bar's snippet of the message: its plain text, at most 120
    // characters (an emoji sequence is one), line feeds as blanks.
    static QString replySnippet(const Message &message);
    // What the pane shows with no chat open (ChatPanePlace.cpp); the
    // window's stand-in paints the same before the pane is made.
    static void paintEmpty(QPainter &p, const QRect &area);

    // ---- sending (ChatPaneSend.cpp)
    // The send button's click: the recording's end, a send, or a recording
    // started and locked at once.
    void sendClicked();
    void send();
    // Sends what the composer holds, or saves the edit in progress. `when`
    // serves At alone, `silent` At and WhenOnline alone.
    void sendWith(How how, const QDateTime &when, const QString &effect, bool silent);
    // Sends one message to chatId, which need not be open any more.
    void deliver(const QString &chatId, const QString &text, How how, const QDateTime &when, const QString &effect,
        bool silent);
    // Sends a sticker picked from the suggestion strip or the greeting card
    // to the open chat; false when nothing went (no chat, or a comment
    // thread, which names no chat).
    bool sendSticker(const QString &stickerId);

    // ---- send options (ChatPaneOptions.cpp)
    // The send button's right click: the send options menu over the window,
    // with its rows and, for a text without pending files, its effects.
    // Nothing while editing or with nothing to send.
    void sendOptions(QPoint global);
    // Whether "when the peer comes online" is offered: a VIP user in a
    // direct chat with another person (not saved messages, not a bot).
    bool offersWhenOnline() const;

    // ---- pending attachments (ChatPaneAttach.cpp)
    // Adds files to the open chat's pending list, up to the cap; folders
    // and vanished paths are skipped. Nothing while an edit is open.
    void addPending(const QStringList &paths, bool asFile);
    // The attach button's click: a plain file dialog.
    void attach();
    // Opens the attachment menu above the attach button, with the rows the
    // open chat allows; not while a voice recording runs.
    void showAttachMenu();
    void attachPicked(const QString &key);
    // Puts the open attach menu above the attach button and the plate.
    void placeAttachMenu();
    // A picture or video tile of the strip was clicked.
    void previewPending(int index);
    // The strip's close box of file index was clicked.
    void removePending(int index);
    // Files one message may carry: 5 with VIP ring colours (VIP with an
    // expiry ahead), else 3.
    static int pendingCap();
    // Follows a change of account: the pending files belong to the account
    // they were added under, so its lists are put aside and the new
    // account's own lists (from when it was last signed in) come back.
    void forgetOtherAccount();

    // ---- uploads (ChatPaneUpload.cpp)
    // The outcome of one upload; an empty url means it failed.
    struct Uploaded {
        QString url;
        QString name;
        bool image = false;
        bool voice = false; // a recording: posted as a voice token of its own
    };
    // Uploads one pending file and calls done once: at once when the file
    // cannot be opened (then null comes back), else when the answer is in
    // (not after the pane went). The request comes back so it can be stopped.
    QNetworkReply *uploadOne(const PendingFile &file, std::function<void(const Uploaded &)> done);
    // A send that waits for its uploads (pending files, or a recording).
    struct Outgoing {
        QString chatId;
        QString text; // what the user wrote, after the reply's quote line
        QList<PendingFile> files;
        QList<QPointer<QNetworkReply>> requests;
        bool stopped = false; // taken back: a late answer sends nothing
    };
    // The account's data are ending (a change of account, or quitting):
    // every unfinished send stops, its text goes into its chat's draft after
    // what that holds and its files back to that chat's pending list, all
    // still under the account it was sent from.
    void takeBackOutgoing();
    // Uploads the files of one send together; when the last has answered,
    // delivers the messages to chatId with what was chosen at send time.
    void uploadAndSend(const QList<PendingFile> &files, const QString &chatId, const QString &text, How how,
        const QDateTime &when, bool silent);
    // The messages a send makes of its text and upload results, in order:
    // the text with every picture, then each other file on its own (the
    // text with the first when there was no picture), the text alone when
    // nothing went up. The names of failed files go to *failed.
    static QStringList joinMessages(const QString &text, const QList<Uploaded> &results, QStringList *failed);

    // ---- channel bar, bot keys and calls (ChatPaneBars.cpp)
    // Decides what the bottom of the plate shows: the composer row, or the
    // channel-bar button as a reader's mute toggle or an unused bot's start.
    void updateChannelBar();
    // A keyboard button under a message was pressed.
    void pressBotKey(const Message &message, const BotButton &key);
    // The header's call button, pressed at the global point at.
    void callMenu(QPoint at);
    // Starts or joins a group call or broadcast in the base chat; a refusal
    // shows its reason as a tooltip at the global point at.
    void joinGroup(GroupCall::Mode mode, QPoint at);
    // The call bar's join: a broadcast is watched when live, else the group
    // call joined.
    void joinFromBar(bool live);
    // ---- chat menu (ChatPaneMenu.cpp)
    // The header's menu for the base chat, its top-right corner at the
    // global point at; nothing when the store does not hold the chat.
    void chatMenu(QPoint at);
    // ---- scheduled messages (ChatPaneScheduled.cpp)
    // Asks the service for the open chat's scheduled messages and shows
    // them as a menu under the header, each with a way to cancel it.
    void scheduledList();
    void cancelScheduled(const QString &id);
    // A scheduled message's line: its moment in local time (or "когда
    // будет в сети") and a preview of 40 characters on one line.
    static QString scheduledTitle(const QJsonObject &item);
    // ---- voice messages (ChatPaneVoice.cpp)
    // Rewrites the time label from the recorder's elapsed time.
    void showRecTime();
    // The label's rich text: a dot (red while paused, else blinking by the
    // wall clock wallMs) and the time as mm:ss,t.
    static QString recTimeText(qint64 elapsedMs, bool paused, qint64 wallMs);
    // Places the lock column above the send button, 11 px above the plate.
    void placeRecLock();
    // Uploads a finished recording and posts it to chatId (empty: the open
    // conversation). The file is the pane's: it is deleted once it is up or
    // the answer is lost; a failed voice upload puts it back in that chat's
    // composer as a pending voice file, so the next send tries it again.
    void uploadVoice(const QString &path, const QString &chatId = QString());
    // The same for a round video message.
    void uploadCircle(const QString &path, const QString &chatId = QString());

    // ---- selection, forwarding, deleting (ChatPaneSelect.cpp)
    // The message view's selection count changed: the bar over the header
    // shows while anything is selected.
    void selectionShown(int count);
    void buildSelectBar();
    // The bar's actions on the selected messages.
    void replySelected();
    void copySelected();
    void forwardSelected();
    void deleteSelected();
    // Forwards the messages, in order, to a chat the user picks, after the
    // caption when one was given; only over the live hub.
    void forwardMessages(const QList<Message> &messages);
    // Deletes the messages in the open conversation, asking first except in
    // saved messages; everyone loses them only when all are the user's own
    // and the user left that checked.
    void deleteMessages(const QList<Message> &messages);
    void askRemove(const Message &message);
    // The origin a forward of message names: the id and the name, as the
    // source chat (may be null) and the user of id me know them.
    static QPair<QString, QString> forwardOrigin(const Message &message, const Chat *source, const QString &me,
        const QString &myName);
    // What a forward of message carries: its content without a quote line.
    static QString forwardContent(const Message &message);

    // ---- test hooks (ChatPaneHooks.cpp)
    // Arms the hooks named in `arguments` for the chat just opened.
    void armHooks();
    // Reads aloud the longest recent message without a link.
    void speakLast();
    // Sends "тест удаления" to saved messages, then deletes it through the
    // deletion question, answered by the hook itself.
    void selfDeleteTest(int tries = 60);
    // Deletes the note once the service has stored it (tries at 500 ms).
    void deleteSentNote(int tries);

    // ---- send effects (ChatPaneEffects.cpp)
    // Plays the effect over the window from the message's bubble a moment
    // later, when the pane is still shown then.
    void playEffect(const QString &messageId, const QString &effect);
    // On opening a chat: plays the newest effect another user sent in the
    // last day, once per account, unless it was shown before.
    void playUnseenEffect();
    // A message with an effect came in; it plays when its chat is open.
    void effectArrived(const QString &chatId, const QString &messageId, const QString &effect, bool mine);
    QString effectCheckedChat; // the chat last looked at for an unseen effect

    // ---- conversation state
    QString baseChatId; // the chat given to open, after the walk up from a topic
    QString openChatId; // the chat, topic or comment thread shown; empty when none
    QHash<QString, QString> topicMemory; // base chat id -> conversation last shown
    QHash<QString, QList<PendingFile>> pending; // the signed-in account's, by chat
    quint64 pendingGeneration = 0; // the store's generation the pending files belong to
    QString pendingAccount;        // the account `pending` belongs to
    QHash<QString, QHash<QString, QList<PendingFile>>> parkedPending; // other accounts' lists, by user id
    QList<std::shared_ptr<Outgoing>> outgoing; // sends still waiting for uploads, oldest first
    Message replyMessage;
    bool replying = false;
    Message editedMessage;
    bool editing = false;
    bool holdDraft = false;
    bool typing = false;
    QTimer typingTimer;
    // The send button's look last set (-1: none yet, or the theme changed):
    // a keystroke that keeps the look redraws no icon.
    int sendLook = -1;
    bool recHold = false;
    bool recLocked = false;
    qint64 recPressAt = 0; // the store's clock at the press that began a held recording
    QPoint recPressPoint;  // that press, global, in whole pixels
    bool peerBlocked = false;
    bool startButton = false;
    bool deleteTest = false;
    QMetaObject::Connection readMarking;
    // The process's arguments the hooks are looked for in (tests set their own).
    QStringList arguments;

    // ---- children, in the order they are made
    ChatHeader *header = nullptr;
    MessageView *view = nullptr;
    PinnedBar *pinned = nullptr;
    TopicBar *topics = nullptr;
    SearchBar *search = nullptr;
    CallBar *callBar = nullptr;
    QFrame *plate = nullptr;
    QWidget *replyBar = nullptr;
    QLabel *replyLabel = nullptr;
    QPushButton *replyClose = nullptr;
    AttachStrip *strip = nullptr;
    QWidget *row = nullptr;
    QPushButton *attachButton = nullptr;
    InputBox *input = nullptr;
    QPushButton *sendButton = nullptr;
    QPushButton *emojiButton = nullptr;
    BotPanel *bots = nullptr;
    QLabel *recTime = nullptr;
    QPushButton *recHint = nullptr;
    QShortcut *recEsc = nullptr;
    QTimer recClock;
    RecLock *recLock = nullptr;
    ChatGreeting *greeting = nullptr;
    Pulse *pulse = nullptr;
    EmojiSuggest *suggest = nullptr;
    AttachMenu *attachMenu = nullptr;
    // Set when the file dialog of a click on the button closes with the
    // pointer still on it; the pointer leaving the button clears it.
    bool attachMenuHeld = false;
    ThumbLoader *thumbs = nullptr;
    EmojiPanel *emojiPanel = nullptr;  // made on the first click of the emoji button
    QWidget *selectionBar = nullptr;   // laid over the header while messages are selected
    QLabel *selectCount = nullptr;     // "Выбрано: N" on the bar
    QPushButton *selectReply = nullptr; // the bar's reply, for exactly one message
    QPushButton *channelButton = nullptr; // made by the first updateChannelBar

signals:
    void infoAsked();
    void profileAsked(const QString &userId);
    void closedByEsc();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildComposer();
    // Blocks or unblocks the peer of chatId on the service; the flag follows
    // only a success, and only while that chat is still shown.
    void setBlocked(const QString &chatId, const QString &peerId, bool block);
    void showScheduled(const Reply &reply);
    void connectChildren();
    void connectBars();
    void channelBarClicked();
    void restyle();
    // The editor's textChanged: the draft follows the text and typing is
    // announced (not while a draft is being loaded).
    void draftAndTyping();
    // Tells the hub that typing stopped in the open conversation, once.
    void stopTyping();
    // A scheduled send the service refused: its text goes back to the end
    // of that chat's composer, after whatever was typed there since.
    void restoreText(const QString &chatId, const QString &text);
    // Marks the open conversation read when a list change arrives while the
    // user looks at it.
    void markShownRead(const QString &key);
    void checkBlocked(const QString &key);
    // Files whose upload failed go back to that chat's list (past the cap
    // if need be), so that the next sends try them again.
    void restorePending(const QString &chatId, const QList<PendingFile> &files);
    // A send waiting for uploads is listed until it ends or is taken back.
    std::shared_ptr<Outgoing> startOutgoing(const QString &chatId, const QString &text, const QList<PendingFile> &files);
    void endOutgoing(const std::shared_ptr<Outgoing> &send);
    // Connects the recording's controls and the recorder.
    void connectVoice();
    // The send button's press, pull and release: holding it records.
    bool sendButtonEvent(QEvent *event);
    // A click on the lock column of a locked recording: pause or go on.
    void recLockClicked();
    // One upload of a recording: kind is "voice" or "videocircle".
    void uploadRecording(const QString &kind, const QString &path, const QString &chatId);
    // Makes the preview loader and follows account changes.
    void connectPending();
    // Asks for the preview of a pending picture still without one.
    void wantThumb(const PendingFile &file);
    // A preview came: it goes to the entry with that ticket, whichever
    // chat holds it; nowhere when the entry is gone.
    void thumbReady(quint64 ticket, const QImage &thumb);
};
