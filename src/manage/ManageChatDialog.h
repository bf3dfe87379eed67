#pragma once
// The dialog in which the owner or an administrator changes a group or a
// channel: a navigation list on the left, one page per row on the right and
// a status line under the pages that reports the outcome of every change.
// Which rows exist is decided once, at construction, from the user's role in
// the chat and an administrator's right bits; nothing rebuilds them while the
// dialog is open.
//
// Every request a page makes is bound to the dialog, so a reply that arrives
// after it closed does nothing. A failure leaves its error in the status
// line; a success reports through done(), which also reloads the chat list.

#include <QDialog>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QStackedWidget;
class QVBoxLayout;
struct Chat;
struct Person;
struct Reply;

class ManageChatDialog : public QDialog {
    Q_OBJECT
public:
    ManageChatDialog(QWidget *parent, const QString &chatId);
    ~ManageChatDialog() override;

    // Runs the dialog modally for the chat and destroys it when it ends.
    static void open(QWidget *parent, const QString &chatId);
    // Shows the dialog of the chat (not modal) at a navigation row, saves a
    // picture of it after 3 s to path and closes it.
    static void snapshot(QWidget *parent, const QString &chatId, const QString &path, int row);

    using QDialog::done;
    // Reports a success: the text shows in the status line for 3 s (unless
    // another text replaced it) and the chat list is reloaded.
    void done(const QString &text);
    // The shell of one page: a scroll area whose content widget (named
    // "page") starts with the title. With a layout pointer the page's
    // vertical layout is handed over open, else it is closed with a stretch.
    QWidget *page(const QString &title, QVBoxLayout **layout);
    void restyle();

    // ---- the pages, one per navigation row
    QWidget *infoPage();
    QWidget *typePage();
    QWidget *settingsPage();
    QWidget *membersPage();
    QWidget *topicsPage();
    QWidget *adminsPage();
    QWidget *bansPage();

    // Rebuild the rows of their pages: the topics from the store's list, the
    // administrators from the store's chat, the bans from a new request.
    void fillTopics();
    void fillAdmins();
    void fillBans();

    // The rights editor of one administrator: modal, returns when closed.
    // A saved change reaches the views through the store's reload.
    static void editAdmin(QWidget *parent, const Chat &chat, const Person &person);
    // The dialog that adds people to the group or channel: modal, returns
    // when closed; nothing when the store does not know the chat.
    static void addMembers(QWidget *parent, const QString &chatId);

    // Name, description and photo of the chat as the requests that replace
    // the whole chat must send them.
    struct Details {
        QString name;
        QString description;
        QString avatarUrl;
        // {"name", "description", "avatarUrl"}, the body of a whole-chat PUT.
        QJsonObject json() const;
    };
    // What the details page last saved in this dialog, else the store's chat
    // as it is now, else `built` (the copy a page was built from). The type
    // switch and the comments switch send this, so that they never put back
    // a name or photo saved a moment earlier in the same dialog.
    Details details(const Chat &built) const;

    QString chatId;
    QListWidget *nav = nullptr;
    QStackedWidget *stack = nullptr;
    QLabel *status = nullptr;
    QLabel *avatar = nullptr;
    QString avatarUrl;
    QLineEdit *nameEdit = nullptr;
    QPlainTextEdit *descriptionEdit = nullptr;
    QVBoxLayout *adminList = nullptr;
    QVBoxLayout *banList = nullptr;
    QVBoxLayout *topicList = nullptr;

    std::optional<Details> saved; // set by a successful details save

private:
    // The reply handler of a change: done(ok) on success, the error in the
    // status line on failure; nothing once the dialog is gone.
    std::function<void(const Reply &)> outcome(const QString &ok);

    quint64 m_upload = 0; // the latest photo upload; earlier replies are dropped
};
