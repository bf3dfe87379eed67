// The selection bar laid over the chat header while messages are selected,
// with reply, copy, forward and delete; forwarding through the forward
// dialog and the live hub; deleting with its question.

#include "chat/ChatPane.h"

#include "chat/ChatHeader.h"
#include "chat/ForwardDialog.h"
#include "chat/MessageView.h"
#include "core/Hub.h"
#include "core/Store.h"
#include "look/Icons.h"
#include "look/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace {

// The hook's own answer to its deletion question comes this long after the
// question opened.
constexpr int kSelfDeleteAnswerMs = 900;

// A saved-messages chat: a direct chat with nobody else in it.
bool isSaved(const Chat *chat, const QString &me)
{
    return chat && chat->isDirect() && (chat->peerId.isEmpty() || chat->peerId == me);
}

} // namespace

void ChatPane::selectionShown(int count)
{
    if (!selectionBar)
        buildSelectBar();
    selectionBar->setVisible(count > 0);
    selectionBar->setGeometry(header->geometry());
    selectionBar->raise();
    selectCount->setText(QStringLiteral("Выбрано: %1").arg(count));
    selectReply->setVisible(count == 1);
}

namespace {

// The bar's action buttons, left to right: text, object name, icon, and
// whether it is tinted danger (else accent).
struct SelectAction {
    const char *text;
    const char *name;
    const char *icon;
    bool danger;
    void (ChatPane::*run)();
};
const SelectAction kSelectActions[] = {
    {"Ответить", "selectReply", "reply", false, &ChatPane::replySelected},
    {"Копировать", "selectCopy", "copy", false, &ChatPane::copySelected},
    {"Переслать", "selectForward", "forward", false, &ChatPane::forwardSelected},
    {"Удалить", "selectDelete", "delete", true, &ChatPane::deleteSelected},
};

// Colours and icons of the bar from the theme in force.
void styleSelectBar(QWidget *bar)
{
    const Theme *t = Theme::get();
    auto hex = [](const QColor &c) { return c.name(QColor::HexRgb); };
    if (auto *close = bar->findChild<QPushButton *>(QStringLiteral("selectClose")))
        close->setIcon(icons::icon(QStringLiteral("close"), t->secondaryText));
    if (auto *count = bar->findChild<QLabel *>(QStringLiteral("selectCount")))
        count->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(hex(t->text)));
    for (const SelectAction &a : kSelectActions) {
        auto *b = bar->findChild<QPushButton *>(QLatin1String(a.name));
        if (!b)
            continue;
        const QColor color = a.danger ? t->danger : t->accent;
        b->setIcon(icons::icon(QLatin1String(a.icon), color));
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 14px; font-weight: 600; padding: 6px 12px; "
                                        "border-radius: 16px; background: transparent; }"
                                        "QPushButton:hover { background: %2; }")
                             .arg(hex(color), t->hover.name(QColor::HexArgb)));
    }
    bar->setStyleSheet(QStringLiteral("#selectBar { background: %1; border-bottom: 1px solid %2; }")
                           .arg(hex(t->panel), hex(t->border)));
}

} // namespace

void ChatPane::buildSelectBar()
{
    selectionBar = new QWidget(this);
    selectionBar->setObjectName(QStringLiteral("selectBar"));
    selectionBar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(selectionBar);
    layout->setContentsMargins(10, 8, 12, 8);
    layout->setSpacing(6);

    auto *close = new QPushButton(selectionBar);
    close->setObjectName(QStringLiteral("selectClose"));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(36, 36);
    close->setToolTip(QStringLiteral("Снять выделение (Esc)"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, view, &MessageView::clearSelection);
    layout->addWidget(close);

    selectCount = new QLabel(selectionBar);
    selectCount->setObjectName(QStringLiteral("selectCount"));
    selectCount->setTextFormat(Qt::PlainText);
    layout->addWidget(selectCount, 1);

    for (const SelectAction &a : kSelectActions) {
        auto *b = new QPushButton(QString::fromUtf8(a.text), selectionBar);
        b->setObjectName(QLatin1String(a.name));
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, a.run);
        layout->addWidget(b);
    }
    selectReply = selectionBar->findChild<QPushButton *>(QStringLiteral("selectReply"));
    styleSelectBar(selectionBar);
    // The bar lives on once built: a theme change recolours it in place.
    connect(Theme::get(), &Theme::changed, selectionBar, [bar = selectionBar] { styleSelectBar(bar); });
    selectionBar->hide();
}

void ChatPane::replySelected()
{
    const QList<Message> picked = view->selected();
    view->clearSelection();
    if (!picked.isEmpty())
        setReply(picked.constFirst());
}

void ChatPane::copySelected()
{
    QStringList texts;
    for (const Message &m : view->selected()) {
        const QString plain = m.plainCopy();
        if (!plain.isEmpty())
            texts.append(plain);
    }
    view->clearSelection();
    // Pictures and files alone have no text: what the user had on the
    // clipboard stays, and nothing claims a copy.
    if (texts.isEmpty())
        return;
    QApplication::clipboard()->setText(texts.join(QStringLiteral("\n\n")));
    emit Store::get()->problem(QStringLiteral("Скопировано"));
}

void ChatPane::forwardSelected()
{
    const QList<Message> picked = view->selected();
    view->clearSelection();
    forwardMessages(picked);
}

void ChatPane::deleteSelected() { deleteMessages(view->selected()); }

void ChatPane::askRemove(const Message &message) { deleteMessages({message}); }

QPair<QString, QString> ChatPane::forwardOrigin(const Message &message, const Chat *source, const QString &me,
    const QString &myName)
{
    // A channel's own post speaks for the channel; a forward keeps the
    // origin it already names.
    if (source && source->type == QLatin1String("Channel") && message.forwardedFrom.isEmpty())
        return {source->id, source->title(me)};
    const QString from = message.forwardedFrom.isEmpty() ? message.senderId : message.forwardedFrom;
    QString name = message.forwardedName;
    if (name.isEmpty()) {
        if (message.senderId == me)
            name = myName;
        else if (source)
            name = source->members.value(message.senderId).displayName;
        if (name.isEmpty())
            name = message.senderUsername;
    }
    return {from, name};
}

QString ChatPane::forwardContent(const Message &message)
{
    if (message.quoteAuthor.isEmpty() && message.quoteId.isEmpty())
        return message.content;
    const qsizetype end = message.content.indexOf(QLatin1Char('\n'));
    return end < 0 ? QString() : message.content.mid(end + 1);
}

void ChatPane::forwardMessages(const QList<Message> &messages)
{
    if (messages.isEmpty())
        return;
    // The pane may change or go while the dialog runs: what the forward
    // needs is taken now.
    const QString from = openChatId;
    QPointer<ChatPane> self(this);
    QPointer<ForwardDialog> dialog = new ForwardDialog(this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    const QString target = dialog ? dialog->chosen : QString();
    const QString caption = dialog ? dialog->caption() : QString();
    delete dialog.data();
    if (!self || !accepted || target.isEmpty())
        return;

    Store *store = Store::get();
    Hub *hub = Hub::get();
    if (!caption.isEmpty() && !hub->sendMessage(target, caption, false, QString())) {
        emit store->problem(QStringLiteral("Нет связи — не переслано"));
        return;
    }
    const QString me = store->me();
    const Chat *found = store->chat(from);
    const std::optional<Chat> source = found ? std::optional<Chat>(*found) : std::nullopt;
    int taken = 0;
    for (const Message &m : messages) {
        const auto [origin, name] = forwardOrigin(m, source ? &*source : nullptr, me, store->profile.displayName);
        if (hub->forward(target, forwardContent(m), origin, name, from))
            ++taken;
    }
    emit store->problem(taken == messages.size() ? QStringLiteral("Переслано")
                                                 : QStringLiteral("Нет связи — переслано не всё"));
}

void ChatPane::deleteMessages(const QList<Message> &messages)
{
    if (messages.isEmpty())
        return;
    Store *store = Store::get();
    const QString key = openChatId;
    const QString me = store->me();
    const Chat *found = store->chat(key);
    bool allMine = true;
    for (const Message &m : messages)
        allMine = allMine && m.senderId == me;
    QStringList ids;
    for (const Message &m : messages)
        ids.append(m.id);

    if (isSaved(found, me) && !deleteTest) {
        for (const QString &id : std::as_const(ids))
            store->remove(key, id, true);
        view->clearSelection();
        return;
    }

    const bool one = messages.size() == 1;
    QPointer<QMessageBox> box = new QMessageBox(this);
    box->setWindowTitle(one ? QStringLiteral("Удалить сообщение?") : QStringLiteral("Удалить сообщения?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(one ? QStringLiteral("Удалить это сообщение?")
                     : QStringLiteral("Удалить выбранные сообщения (%1)?").arg(messages.size()));
    if (allMine) {
        const QString check = found && found->isDirect()
            ? QStringLiteral("Также удалить для %1").arg(found->title(me))
            : QStringLiteral("Удалить у всех");
        auto *forAll = new QCheckBox(check, box);
        forAll->setChecked(true);
        box->setCheckBox(forAll);
    }
    QPushButton *yes = box->addButton(QStringLiteral("Удалить"), QMessageBox::DestructiveRole);
    yes->setObjectName(QStringLiteral("delete"));
    box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    if (deleteTest) {
        // The hook answers its own question, and only that: the timer goes
        // with the box, and the button is the box's own.
        QTimer::singleShot(kSelfDeleteAnswerMs, yes, [yes] { yes->click(); });
    }
    QPointer<ChatPane> self(this);
    box->exec();
    const bool confirmed = box && box->clickedButton() == yes;
    const bool forAll = box && box->checkBox() && box->checkBox()->isChecked();
    delete box.data();
    if (!self || !confirmed)
        return;
    for (const QString &id : std::as_const(ids))
        store->remove(key, id, forAll);
    view->clearSelection();
}

void ChatPane::selfDeleteTest(int tries)
{
    Store *store = Store::get();
    // A slow start (a loaded machine, an instrumented build) may not have
    // the chat open yet: look again a while before giving up.
    if (!isSaved(store->chat(openChatId), store->me())) {
        if (tries > 0)
            QTimer::singleShot(500, this, [this, tries] { selfDeleteTest(tries - 1); });
        return;
    }
    store->send(openChatId, QStringLiteral("тест удаления"));
    deleteSentNote(tries);
}

void ChatPane::deleteSentNote(int tries)
{
    // The note is deleted once the service has it: a pending copy has no
    // id the service knows.
    const QList<Message> &list = Store::get()->messages(openChatId);
    const bool stored = !list.isEmpty() && list.constLast().text == QStringLiteral("тест удаления")
        && !list.constLast().pending;
    if (!stored) {
        if (tries > 0)
            QTimer::singleShot(500, this, [this, tries] { deleteSentNote(tries - 1); });
        return;
    }
    const Message last = list.constLast();
    QPointer<ChatPane> self(this);
    deleteTest = true;
    deleteMessages({last});
    if (self)
        deleteTest = false;
}
