// Stand-in until the emoji and sticker picker is built.
#pragma once

// It offers nothing to pick, so it stays hidden and never reports a reaction.

#include <QPoint>
#include <QString>
#include <QWidget>

class EmojiPanel : public QWidget {
    Q_OBJECT
public:
    explicit EmojiPanel(QWidget *parent);

    // Would open the picker in reaction mode at a global point.
    void popupReaction(const QPoint &global);

signals:
    // A reaction value: an emoji, or "![e](" + image URL + ")".
    void reaction(const QString &value);
};
