#include "stickers/PackWindow.h"

PackWindow::PackWindow(QWidget *parent)
    : QWidget(parent)
{
    hide();
}

QList<PackWindow::Call> &PackWindow::calls()
{
    static QList<Call> list;
    return list;
}

PackWindow *PackWindow::sheetFor(QWidget *parent)
{
    if (!parent)
        return nullptr;
    QWidget *window = parent->window();
    if (auto *sheet = window->findChild<PackWindow *>(QString(), Qt::FindDirectChildrenOnly))
        return sheet;
    return new PackWindow(window);
}

PackWindow *PackWindow::showCatalog(QWidget *parent, bool emoji)
{
    calls().append(Call{QStringLiteral("catalog"), emoji, StickerPack(), parent});
    return sheetFor(parent);
}

PackWindow *PackWindow::showPack(QWidget *parent, const StickerPack &pack)
{
    calls().append(Call{QStringLiteral("pack"), pack.isEmoji, pack, parent});
    return sheetFor(parent);
}
