/*
 * Builds the conversation pane and wires its children together. The bars and the message view
 * stack in a layout, while the composer plate stays outside it so that it can float over the
 * messages. Children report through signals, which the pane routes to its own methods, to the
 * store or straight to another child. Handlers read openChatId when they run, so opening another
 * chat needs no reconnecting. Styling is one sheet on the pane plus icons drawn in the theme's
 * colours, both redone when the theme changes.
 */
#include "chat/ChatPane.h"

#include "attach/ImageViewer.h"
#include "attach/VideoViewer.h"
#include "bots/BotPanel.h"
#include "bots/MiniApp.h"
#include "calls/CallBar.h"
#include "chat/AttachMenu.h"
#include "chat/AttachStrip.h"
#include "chat/ChatHeader.h"
#include "chat/InputBox.h"
#include "chat/MessageView.h"
#include "chat/PinnedBar.h"
#include "chat/Pulse.h"
#include "chat/RecLock.h"
#include "chat/SearchBar.h"
#include "chat/TopicBar.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "media/VoiceRecorder.h"
#include "stickers/ChatGreeting.h"
#include "stickers/EmojiSuggest.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <utility>

namespace {

// The fixed 40 px size goes with the 20 px corner radius in restyle(): together they make the
// hover background a circle.
QPushButton *roundButton(QWidget *parent, const QString &tip)
{
    auto *b = new QPushButton(parent);
    b->setFlat(true);
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    return b;
}

} // namespace

// The order of the steps matters. The composer comes before the helpers that use its widgets, such
// as the pulse on the send button; all children exist before they are connected or given an event
// filter; and open() comes last because it rebinds every one of them.
ChatPane::ChatPane(QWidget *parent)
    : QWidget(parent)
    , arguments(QCoreApplication::arguments())
{
    // Qt no longer clears the background first, so paintEvent() has to cover every exposed pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    typingTimer.setSingleShot(true);
    typingTimer.setInterval(5000);
    // Ten ticks a second match the tenths shown in the recording's time label.
    recClock.setInterval(100);

    header = new ChatHeader(this);
    header->setCursor(Qt::PointingHandCursor);
    view = new MessageView(this);
    pinned = new PinnedBar(this);
    topics = new TopicBar(this);
    search = new SearchBar(this);
    callBar = new CallBar(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(search);
    layout->addWidget(topics);
    layout->addWidget(pinned);
    layout->addWidget(callBar);
    // The view alone stretches, so it takes all the height the bars leave. The plate is missing
    // here on purpose: placePlate() positions it.
    layout->addWidget(view, 1);

    buildComposer();
    // The lock column asks for recLocked through a function, so it has no copy of the state that
    // could go stale.
    recLock = new RecLock(
        this, [this] { return recLocked; }, [this] { recLockClicked(); });
    greeting = new ChatGreeting(this);
    // The rings are wanted when there is something to send and neither an edit nor a recording is
    // going on. The function reads the pane's members each time it is asked, which is why the
    // destructor removes the pulse first.
    pulse = new Pulse(this, sendButton,
        [this] { return !composeEmpty() && !editing && !VoiceRecorder::get()->isRecording(); });
    suggest = new EmojiSuggest(this);
    attachMenu = new AttachMenu(this);

    connectChildren();
    connectBars();
    connectPending();
    connectVoice();
    // The casts give the list a single element type; the four pointers have different classes.
    for (QObject *watched : {static_cast<QObject *>(sendButton), static_cast<QObject *>(plate),
             static_cast<QObject *>(view), static_cast<QObject *>(attachButton)})
        watched->installEventFilter(this);
    // Called once by hand because the theme's signal reports later changes only.
    restyle();
    connect(Theme::get(), &Theme::changed, this, &ChatPane::restyle);
    open(QString());
}

// exchange() clears the member before the deletion starts, so code that runs meanwhile finds null
// and not a half-destroyed object.
ChatPane::~ChatPane()
{
    // The rings ask the pane whether to show when the composer's widgets are
    // shown or hidden; none of the pane's state is left to ask once its
    // children go.
    delete std::exchange(pulse, nullptr);
}

// Makes the plate with, from top to bottom, the bot panel, the reply bar, the attachment strip and
// the input row. The row holds the widgets for typing and for recording side by side; the
// recording ones start hidden.
void ChatPane::buildComposer()
{
    plate = new QFrame(this);
    plate->setObjectName(QStringLiteral("plate"));
    auto *plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(0, 0, 0, 0);
    plateLayout->setSpacing(0);

    replyBar = new QWidget(plate);
    auto *replyLayout = new QHBoxLayout(replyBar);
    replyLayout->setContentsMargins(16, 6, 8, 0);
    replyLabel = new QLabel(replyBar);
    // The label shows text from messages. With Qt's automatic format, text that looks like HTML
    // would be rendered as markup.
    replyLabel->setTextFormat(Qt::PlainText);
    replyClose = new QPushButton(replyBar);
    replyClose->setFlat(true);
    replyClose->setFixedSize(28, 28);
    replyClose->setCursor(Qt::PointingHandCursor);
    // This grey is fixed and not taken from the theme, so restyle() leaves the icon alone.
    replyClose->setIcon(icons::icon(QStringLiteral("close"), QColor(0x8A, 0x8F, 0x98)));
    replyClose->setIconSize(QSize(18, 18));
    replyLayout->addWidget(replyLabel, 1);
    replyLayout->addWidget(replyClose);
    replyBar->hide();

    strip = new AttachStrip(plate);
    row = new QWidget(plate);
    attachButton = roundButton(row, QStringLiteral("Прикрепить файл"));
    input = new InputBox(row);
    sendButton = roundButton(row, QStringLiteral("Отправить (Enter)"));
    // With this policy a right click emits customContextMenuRequested, which connectChildren()
    // turns into the send options.
    sendButton->setContextMenuPolicy(Qt::CustomContextMenu);
    emojiButton = roundButton(row, QStringLiteral("Смайлики и стикеры"));
    // The panel lives in the plate, but its three buttons are laid out in the row below.
    bots = new BotPanel(plate, row);
    recTime = new QLabel(row);
    recTime->setObjectName(QStringLiteral("rec"));
    recTime->setMinimumWidth(110);
    recTime->hide();
    recHint = new QPushButton(row);
    recHint->setObjectName(QStringLiteral("recHint"));
    recHint->setFlat(true);
    recHint->setMinimumHeight(40);
    recHint->hide();
    recEsc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    recEsc->setObjectName(QStringLiteral("recEsc"));
    recEsc->setContext(Qt::WindowShortcut);
    // A window shortcut takes Escape wherever the focus is in the window. Left enabled outside a
    // recording, it would keep the key from the editor and from the pane's own Escape handling.
    recEsc->setEnabled(false);

    auto *rowLayout = new QHBoxLayout(row);
    // A 40 px button plus 4 px above and below makes a 48 px row, and the plate's 24 px corner
    // radius is half of that.
    rowLayout->setContentsMargins(6, 4, 6, 4);
    rowLayout->setSpacing(6);
    rowLayout->addWidget(bots->appButton, 0, Qt::AlignVCenter);
    rowLayout->addWidget(attachButton, 0, Qt::AlignBottom);
    rowLayout->addWidget(recTime);
    // The hint and the editor both stretch. Hidden widgets take no room in a layout, so whichever
    // is visible fills the middle.
    rowLayout->addWidget(recHint, 1);
    rowLayout->addWidget(input, 1);
    rowLayout->addWidget(bots->commandsButton, 0, Qt::AlignBottom);
    rowLayout->addWidget(bots->keysButton, 0, Qt::AlignBottom);
    rowLayout->addWidget(emojiButton, 0, Qt::AlignBottom);
    rowLayout->addWidget(sendButton, 0, Qt::AlignBottom);

    plateLayout->addWidget(replyBar);
    plateLayout->addWidget(strip);
    plateLayout->addWidget(row);
    // Index 0 puts the panel above the reply bar although it is added last.
    plateLayout->insertWidget(0, bots);
}

// Lambdas are connected with the pane as context object, so Qt drops them when the pane goes. That
// matters for the store and the recorder, which are reached through get() and are not the pane's
// children.
void ChatPane::connectChildren()
{
    Store *store = Store::get();
    connect(search, &SearchBar::go, view, &MessageView::focusMessage);
    connect(search, &SearchBar::closed, this, [this] { input->setFocus(Qt::OtherFocusReason); });
    connect(header, &ChatHeader::searchAsked, this, [this] { search->begin(openChatId); });
    connect(header, &ChatHeader::menuAsked, this, &ChatPane::chatMenu);
    connect(topics, &TopicBar::picked, this, &ChatPane::showConversation);
    connect(pinned, &PinnedBar::go, view, &MessageView::focusMessage);
    connect(strip, &AttachStrip::removeAsked, this, &ChatPane::removePending);
    connect(strip, &AttachStrip::openAsked, this, &ChatPane::previewPending);
    connect(attachButton, &QPushButton::clicked, this, &ChatPane::attach);
    connect(attachMenu, &AttachMenu::picked, this, &ChatPane::attachPicked);
    connect(input, &InputBox::pasteFiles, this, [this](const QStringList &paths) { addPending(paths, false); });
    connect(replyClose, &QPushButton::clicked, this, &ChatPane::clearReply);
    connect(bots, &BotPanel::sendText, this, [this](const QString &text) {
        // The text goes straight to the store, past the editor, so what the user has typed stays
        // there. With no chat open the press does nothing.
        if (!openChatId.isEmpty())
            Store::get()->send(openChatId, text);
    });
    connect(bots, &BotPanel::openApp, this, [this](const QString &botId, const QString &url, const QString &title) {
        MiniApp::open(this, botId, openChatId, url, title);
    });
    connect(recEsc, &QShortcut::activated, this, [this] {
        if (VoiceRecorder::get()->isRecording())
            stopRecording(false);
    });
    connect(VoiceRecorder::get(), &VoiceRecorder::failed, this, [this](const QString &why) {
        // A machine without a microphone fails as soon as the recorder is
        // made; only a recording the user holds or locked is worth a notice.
        if (!recHold && !recLocked)
            return;
        // false throws the recording away; the notice follows once it has been stopped.
        stopRecording(false);
        emit Store::get()->problem(why);
    });
    // The editor's textChanged reaches three slots, and Qt calls them in the order of connection:
    // the send button's look, then the suggestions, then the draft and the typing notice.
    connect(input, &QTextEdit::textChanged, this, &ChatPane::updateSendButton);
    connect(greeting, &ChatGreeting::shownChanged, this, [this](bool shown) {
        // The view has a flag of its own for the greeting and needs a repaint to follow it. The
        // update goes to the viewport because a scroll area draws its content there.
        view->greetingShown = shown;
        view->viewport()->update();
        placeGreeting();
    });
    connect(greeting, &ChatGreeting::textPicked, this, [this](const QString &text) {
        if (!openChatId.isEmpty())
            Store::get()->send(openChatId, text);
    });
    connect(store, &Store::messagesChanged, this, [this](const QString &key) {
        // Changes in other conversations are ignored. The key may be a topic's, so it is compared
        // with openChatId and not with baseChatId.
        if (key == openChatId) {
            greeting->refresh();
            playUnseenEffect();
        }
    });
    connect(store, &Store::effectArrived, this, &ChatPane::effectArrived);
    connect(input, &QTextEdit::textChanged, this, &ChatPane::updateSuggest);
    connect(input, &QTextEdit::cursorPositionChanged, this, &ChatPane::updateSuggest);
    // The length is measured when the emoji is picked, not when the strip appeared: with "кот"
    // before the cursor it is 3.
    connect(suggest, &EmojiSuggest::emojiPicked, this,
        [this](const QString &seq) { input->replaceBeforeCursor(int(input->wordBeforeCursor().size()), seq); });
    connect(emojiButton, &QPushButton::clicked, this, &ChatPane::emojiClicked);
    connect(header, &ChatHeader::clicked, this, &ChatPane::infoAsked);
    connect(view, &MessageView::reply, this, &ChatPane::setReply);
    // The message is taken by value because its text is cut down to the quoted part. The rest
    // stays, so the reply still points at the original message.
    connect(view, &MessageView::quote, this, [this](Message m, const QString &part) {
        m.text = part.trimmed();
        setReply(m);
    });
    connect(view, &MessageView::edit, this, &ChatPane::startEdit);
    connect(view, &MessageView::remove, this, &ChatPane::askRemove);
    connect(view, &MessageView::forward, this, [this](const Message &m) { forwardMessages({m}); });
    connect(view, &MessageView::selectionChanged, this, &ChatPane::selectionShown);
    connect(input, &InputBox::cancel, this, &ChatPane::escape);
    connect(store, &Store::remoteDraft, this, [this](const QString &chatId) {
        // During an edit the editor holds the message being edited, and loading a draft would
        // overwrite it.
        if (chatId == openChatId && !editing)
            showDraft();
    });
    connect(view, &MessageView::openFile, this, &ChatPane::download);
    connect(view, &MessageView::openProfile, this, &ChatPane::profileAsked);
    connect(view, &MessageView::openComments, this, &ChatPane::openComments);
    connect(header, &ChatHeader::backAsked, this, &ChatPane::leaveThread);
    connect(view, &MessageView::openVideo, this, [this](const Attachment &a) { VideoViewer::show(this, a); });
    connect(view, &MessageView::openImages, this,
        [this](const QStringList &urls, int index) { ImageViewer::show(this, urls, index); });
    connect(view, &MessageView::openImage, this, [this](const QString &url) { ImageViewer::show(this, url); });
    connect(&typingTimer, &QTimer::timeout, this, &ChatPane::stopTyping);
    connect(input, &QTextEdit::textChanged, this, &ChatPane::draftAndTyping);
    // A click goes through sendClicked(), which also starts and ends recordings; Enter in the
    // editor goes to send() directly.
    connect(sendButton, &QPushButton::clicked, this, &ChatPane::sendClicked);
    connect(sendButton, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &at) { sendOptions(sendButton->mapToGlobal(at)); });
    connect(input, &InputBox::submit, this, &ChatPane::send);
    connect(greeting, &ChatGreeting::stickerPicked, this, [this](const QString &id) { sendSticker(id); });
    connect(suggest, &EmojiSuggest::stickerPicked, this, [this](const QString &id) {
        // When no sticker went out, for example in a comment thread, the typed word stays in the
        // editor.
        if (!sendSticker(id))
            return;
        input->clear(); // the emoji or word typed goes, and with it the draft
        view->scrollToBottom();
    });
}

void ChatPane::restyle()
{
    const Theme *t = Theme::get();
    // HexRgb drops the alpha channel, so a translucent theme colour comes out opaque in the sheet.
    auto hex = [](const QColor &c) { return c.name(QColor::HexRgb); };
    // The arguments fill the places by number, not by position in the text: background, panel,
    // text, accent, panelHover and border are %1 to %6. A new colour goes last, as %7.
    setStyleSheet(QStringLiteral("ChatPane { background: %1; }"
                                 "InputBox { background: transparent; color: %3; border: none; padding: 6px 4px; "
                                 "font-size: 15px; }"
                                 "QFrame#plate { background: %2; border-radius: 24px; border: 1px solid %6; }"
                                 "QPushButton { color: %4; font-size: 20px; border-radius: 20px; }"
                                 "QPushButton:hover { background: %5; }"
                                 "QLabel { color: %3; font-size: 13px; } QLabel#rec { font-size: 15px; "
                                 "padding-left: 10px; }"
                                 "QPushButton#recHint { font-size: 14px; border-radius: 8px; padding: 0 12px; }"
                                 "QPushButton#recHint:hover { background: transparent; }")
                      .arg(hex(t->background), hex(t->panel), hex(t->text), hex(t->accent), hex(t->panelHover),
                          hex(t->border)));
    // The colours are part of the icons, so the style sheet cannot change them and they are made
    // anew here.
    attachButton->setIcon(icons::icon(QStringLiteral("attach"), t->muted, t->secondaryText));
    emojiButton->setIcon(icons::icon(QStringLiteral("smile"), t->muted, t->secondaryText));
    for (QPushButton *b : {attachButton, sendButton, emojiButton})
        b->setIconSize(QSize(24, 24));
    // Must come before the call below: with the old value still set, an unchanged look would skip
    // the redraw and keep the previous theme's icon.
    sendLook = -1; // the colours changed
    updateSendButton();
}
