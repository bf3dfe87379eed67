#pragma once
// The folder tabs above the chat list. Until the tabs are built it takes no
// room and offers no folder, so the list shows every chat.

#include <QString>
#include <QWidget>

class FolderBar : public QWidget {
    Q_OBJECT
public:
    explicit FolderBar(QWidget *parent);

signals:
    // A tab was picked: a folder id, empty for all chats.
    void picked(const QString &folderId);
};
