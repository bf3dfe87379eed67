// Stand-in until the chat management dialog is built.
#pragma once

// The screenshot hook has no dialog to picture, so it writes no file.

#include <QDialog>
#include <QString>

class ManageChatDialog : public QDialog {
    Q_OBJECT
public:
    // Would open the dialog of the chat at a navigation row, save a picture
    // of it after 3 s and close it.
    static void snapshot(QWidget *parent, const QString &chatId, const QString &path, int row);
};
