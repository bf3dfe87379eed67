// Stand-in until the new group or channel dialog is built.
#pragma once

// It says that creating is not available yet and can only be closed, so exec()
// never accepts and no chat id is ever held.

#include <QDialog>
#include <QString>

class NewChatDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { Group = 0, Channel = 1 };

    NewChatDialog(Kind kind, QWidget *parent);

    Kind kind;
    // Id of the chat created; set only when the dialog accepts.
    QString createdId;
};
