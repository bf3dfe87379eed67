#pragma once
// The card the conversation pane lays over a chat without messages. In the
// saved messages it lists what the chat is for; in a chat with a bot it shows
// the bot's description; in a direct chat with a person it offers a waving-
// hand sticker (or the emoji) that one press sends. The card only decides
// what to show and reports the press; the pane places it (cardSize,
// shownChanged) and sends.

#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include "stickers/StickerPack.h"

class ChatGreeting : public QWidget {
    Q_OBJECT
public:
    enum Kind { None = 0, Person = 1, Saved = 2, Bot = 3 };

    explicit ChatGreeting(QWidget *parent);

    // Sets the card to a chat, asks for what it needs, then refresh().
    void setChat(const QString &id);
    // Shows the card while the chat's messages are loaded and empty, hides
    // it otherwise; reports a change with shownChanged.
    void refresh();
    // The size the card wants within availableWidth.
    QSize cardSize(int availableWidth) const;
    // The text under the title.
    QString body() const;
    // The greeting square of a person card; empty for the other kinds.
    QRectF greetRect() const;
    // Chooses the greeting sticker for the chat from the shared pack list.
    void pickSticker();

    QString chatId;
    int cardKind = None;
    QString botDescription;
    // A bot card asks for its description only once the chat turns out empty,
    // and shows once the answer (or its failure) is in.
    bool botAsked = false;
    bool botAnswered = false;
    QString stickerId;
    QString stickerUrl;
    bool greetHover = false;

    // The account's sticker packs, shared by every card: asked for once per
    // account, emptied (with the asked-for flag) on an account switch.
    static QList<StickerPack> &sharedPacks();
    static bool &packsAsked();

signals:
    void stickerPicked(const QString &stickerId);
    void textPicked(const QString &text);
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The body's height laid out in width, as painted.
    int bodyHeight(int width) const;
    int bodyFlags() const;
    void askPacks();
    void askBot();
};
