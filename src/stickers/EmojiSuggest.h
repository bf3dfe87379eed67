#pragma once
// The strip of suggestions that floats just above the message composer while
// the user types: up to 12 emoji whose keywords match the word before the
// cursor, and, when the whole message is one emoji or one word, up to 8
// stickers of the user's packs tagged with it. The conversation pane places
// it and feeds it; a click is reported and the pane decides what follows.

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "stickers/StickerPack.h"

class EmojiSuggest : public QWidget {
    Q_OBJECT
public:
    struct Sticker {
        QString id;
        QString url;
    };

    static constexpr int kMaxEmoji = 12;
    static constexpr int kMaxStickers = 8;
    static constexpr int kEmojiCell = 38;
    static constexpr int kStickerCell = 72;
    static constexpr int kPackMaxAgeSecs = 599; // a cache this old is still fresh

    explicit EmojiSuggest(QWidget *parent);
    ~EmojiSuggest() override;

    // The one input: the text to suggest for, and whether it is the whole
    // message (only then may stickers be offered).
    void setQuery(const QString &text, bool whole);
    // The strip's bottom-left point in the parent and its width limit.
    void place(const QPoint &anchor, int maxWidth);
    // Hides the strip until the query changes.
    void dismiss();
    void rebuild();
    // Fills the pack cache when it is stale and no request is out.
    void loadPacks();

    // Cell rectangles in the strip's coordinates.
    static QRectF emojiRect(int i);
    QRectF stickerRect(int j) const;

    // ---- state, read by tests
    QString query;
    bool whole = false;
    QString dismissed;
    QStringList emoji;
    QList<Sticker> stickers;
    QList<StickerPack> packs; // the signed-in account's sticker packs
    QDateTime loadedAt;       // when `packs` was last filled (UTC)
    bool loading = false;
    QPoint anchor;
    int maxWidth = 400;
    QPointF hover{-1, -1};

signals:
    void emojiPicked(const QString &seq);
    void stickerPicked(const QString &id);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Empties the cache when the account changed since it was filled.
    void followAccount();
    // The emoji whose keywords match the word, as emoji::find gives them.
    QStringList emojiFor(const QString &text);
    QString m_noEmojiFor; // the last word of three letters or more no keyword holds

    quint64 m_generation = 0; // the store generation the cache belongs to
};
