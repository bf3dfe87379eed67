#pragma once
// Answers the modal loops a test runs into: message boxes, input dialogs,
// menus run with exec(), file dialogs and any other dialog run with exec().
// Answers are queued before the code under test opens the dialog; a timer
// then applies them in order, one step each time it finds a modal dialog or
// an open menu. Every dialog met is recorded with what it offered.
//
// An answer that does not fit the dialog in front of it (no such button,
// item or action) is recorded as an error and the dialog is closed without
// choosing anything, so that a wrong expectation fails the test instead of
// hanging it.

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QDialog;
class QMenu;
class QWidget;

class DialogAnswerer : public QObject {
    Q_OBJECT
public:
    enum class Kind { MessageBox, InputDialog, Menu, FileDialog, Dialog };

    // One dialog or menu the answerer dealt with.
    struct Seen {
        Kind kind = Kind::Dialog;
        QString title;       // window title, or the menu's title
        QString text;        // message box text, input dialog label, file dialog folder
        QStringList choices; // buttons, items or action texts offered (without '&')
        QString checkText;   // a message box's check box, when it has one
        bool checked = false; // that check box's state as the box opened
        QString answer;      // what was done
        bool ok = true;      // false: the answer did not fit and the dialog was closed
    };

    explicit DialogAnswerer(QObject *parent = nullptr);
    ~DialogAnswerer() override;

    // Clicks the button with this text (without '&') in a message box or
    // another dialog; in a file dialog or input dialog also its OK/Cancel.
    DialogAnswerer &press(const QString &buttonText);
    // Clicks a standard button of a message box.
    DialogAnswerer &press(QMessageBox::StandardButton button);
    // Input dialog with items: chooses the item and accepts. Menu: triggers
    // the action with this text, as trigger() does.
    DialogAnswerer &pick(const QString &item);
    // Input dialog: enters the text (or number) and accepts. File dialog:
    // chooses this file and accepts. Other dialog: types into its first
    // visible line edit and leaves the dialog open for the next answer.
    DialogAnswerer &type(const QString &text);
    // Other dialog: types into the visible line edit whose object name or
    // placeholder text is field, and leaves the dialog open.
    DialogAnswerer &type(const QString &text, const QString &field);
    // Message box: sets its check box and leaves the box open for the next
    // answer.
    DialogAnswerer &check(bool on);
    // File dialog: chooses these files (in one folder) and accepts.
    DialogAnswerer &pickFiles(const QStringList &files);
    // Menu: triggers the action at this path of texts, opening submenus on
    // the way, exactly as keyboard navigation would.
    DialogAnswerer &trigger(const QStringList &path);
    DialogAnswerer &trigger(const QString &actionText) { return trigger(QStringList{actionText}); }
    // Closes the dialog or menu without choosing (reject, Escape).
    DialogAnswerer &cancel();

    // Whether modal dialogs and menus met with no answer queued are closed
    // (and recorded as errors) instead of being left open. Off by default.
    void setCloseUnexpected(bool on) { m_closeUnexpected = on; }

    int pending() const { return int(m_queue.size()); }
    const QList<Seen> &seen() const { return m_seen; }
    // Descriptions of the answers that did not fit.
    QStringList errors() const;

signals:
    // One dialog or menu was dealt with: index into seen().
    void answered(int index);

private:
    enum class Act { Press, PressStandard, Pick, Type, Files, Trigger, Cancel, Check };
    struct Answer {
        Act act;
        QString text;
        QStringList list; // Type: the field, when one is named
        QMessageBox::StandardButton standard = QMessageBox::NoButton;
        int step = 0; // menu path position reached
    };

    DialogAnswerer &enqueue(Answer a);
    void tick();
    void onMenu(QMenu *menu);
    void onDialog(QDialog *dialog);
    void finish(Seen seen);
    void reject(QWidget *w, Seen seen, const QString &why);
    void later(std::function<void()> step);

    QTimer m_timer;
    QList<Answer> m_queue;
    QList<Seen> m_seen;
    bool m_closeUnexpected = false;
    bool m_busy = false;
};
