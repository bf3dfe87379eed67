#pragma once
// The modal dialog in which the user creates a group (with at least one
// member, picked from people met in the user's chats or found by a search)
// or a channel (with an optional description). The caller runs it with
// exec(); on acceptance `createdId` holds the new chat's id.
//
// A creation request still running when the dialog closes is not cancelled;
// its answer is then ignored.

#include <QDialog>
#include <QString>

#include "manage/PeoplePicker.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class NewChatDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { Group = 0, Channel = 1 };
    using Candidate = manage::Candidate;

    NewChatDialog(Kind kind, QWidget *parent);

    // Rebuilds the list for the search text (group only).
    void fill();
    // Asks the service for people matching the search text (group only).
    void searchServer();
    // Checks the form and sends the creation request.
    void create();

    Kind kind;
    QLineEdit *nameEdit = nullptr;
    QPlainTextEdit *descriptionEdit = nullptr; // channel only
    QLineEdit *searchEdit = nullptr;           // group only
    QListWidget *list = nullptr;               // group only
    QLabel *status = nullptr;
    QPushButton *createButton = nullptr;
    // Everyone who may be added, who is ticked, and the search's timer
    // (group only).
    manage::PeoplePicker *picker = nullptr;
    // Id of the chat created; set just before the dialog accepts.
    QString createdId;

private:
    void buildGroup(QVBoxLayout *box);
    void buildChannel(QVBoxLayout *box);
};
