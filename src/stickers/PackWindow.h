#pragma once
// Stand-in until the pack catalogue sheet is built.

// It shows nothing; it records how it was asked to open, so that the
// picker's hand-over can be seen, and it never reports a change.

#include <QList>
#include <QString>
#include <QWidget>

#include "stickers/StickerPack.h"

class PackWindow : public QWidget {
    Q_OBJECT
public:
    // One opening: "catalog" (with `emoji` telling which list) or "pack".
    struct Call {
        QString kind;
        bool emoji = false;
        StickerPack pack;
        QWidget *parent = nullptr;
    };

    // Would show the catalogue of custom-emoji (emoji true) or sticker packs.
    static PackWindow *showCatalog(QWidget *parent, bool emoji);
    // Would show one pack.
    static PackWindow *showPack(QWidget *parent, const StickerPack &pack);

    // Every opening so far, oldest first.
    static QList<Call> &calls();

signals:
    // The user's packs changed (added, bought, removed).
    void changed();

private:
    explicit PackWindow(QWidget *parent);
    static PackWindow *sheetFor(QWidget *parent);
};
