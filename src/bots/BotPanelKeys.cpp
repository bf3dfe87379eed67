// The reply keyboard: which message decides it, and its grid of buttons.

#include "bots/BotPanel.h"

#include "core/Store.h"

#include <QGridLayout>
#include <QPushButton>

#include <algorithm>

void BotPanel::refreshKeys()
{
    const Store *store = Store::get();
    const QString me = store->me();
    const Chat *chat = store->chat(chatId);
    QString candidateId;
    QList<QStringList> candidate;
    bool candidateOneTime = false;
    const QList<Message> &list = store->messages(chatId);
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (it->senderId == me || (it->keyboard.isEmpty() && !it->removeKeyboard))
            continue;
        // Only a bot may offer keys that post text in the user's name: a
        // member the chat knows as a person is passed over. A sender the
        // chat does not know still counts.
        if (chat) {
            const auto sender = chat->members.constFind(it->senderId);
            if (sender != chat->members.constEnd() && !sender->isBot)
                continue;
        }
        candidateId = it->id;
        if (!it->removeKeyboard) {
            candidate = it->keyboard;
            candidateOneTime = it->oneTimeKeyboard;
        }
        break;
    }
    if (candidateId == keysMessageId && candidate == keys)
        return;
    keysMessageId = candidateId;
    keys = candidate;
    oneTime = candidateOneTime;
    buildGrid();
    update2();
}

void BotPanel::buildGrid()
{
    while (QLayoutItem *item = keysGrid->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // A button may be the one whose click is running now.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // A row of more than twelve keys goes on as further grid rows of at most
    // twelve, each laid out like a row of its own size: a key with no
    // column at all would be dropped by the grid.
    int gridRow = 0;
    for (const QStringList &row : std::as_const(keys)) {
        for (qsizetype first = 0; first < row.size(); first += kColumns, ++gridRow) {
            const int n = int(std::min<qsizetype>(kColumns, row.size() - first));
            const int span = kColumns / n;
            for (int j = 0; j < n; ++j) {
                const QString text = row.at(first + j);
                auto *button = new QPushButton(caption(text), keysBox);
                button->setCursor(Qt::PointingHandCursor);
                button->setFixedHeight(38);
                keysGrid->addWidget(button, gridRow, span * j, 1, span);
                connect(button, &QPushButton::clicked, this, [this, text, owner = keysMessageId] {
                    emit sendText(text);
                    // A one-time keyboard goes once used; the toggle brings it back.
                    if (oneTime && owner == keysMessageId) {
                        hiddenFor = keysMessageId;
                        update2();
                    }
                });
            }
        }
    }
}
