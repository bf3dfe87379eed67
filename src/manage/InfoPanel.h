#pragma once
// Everything about one chat or one person, in the profile sheet: one page at
// a time in a scroll area, with a back stack of the pages opened from inside
// it (a group's member, a member's member). The page is built from the
// store's chat and from extra data fetched from the service for the page
// shown; both are rebuilt from scratch on every change.
//
// Pages are replaced while their own handlers may still be running (a header
// control, a member row, a menu or question box that outlives its page), so
// a page is always taken out of the scroll area and deleted later, handlers
// copy their callbacks and ids before running them, and whatever may enter
// an event loop checks its QPointer again afterwards.

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

#include "media/Away.h"
#include "model/Models.h"

class MediaList;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
struct Reply;

class InfoPanel : public QWidget {
    Q_OBJECT
public:
    // ---- state (read by the page builder and by tests)
    QString chatId; // the chat of the page; on a user page its direct chat, or empty
    QString userId; // the person of a user page; empty on a chat page
    QList<QPair<QString, QString>> backStack; // earlier pages (chat id, user id), most recent last
    QJsonObject userJson;                      // the shown user's record from the service
    QJsonArray gifts;
    bool blocked = false;
    bool storiesMuted = false;
    away::Public away;
    bool hoursExpanded = false; // belongs to the panel, not to a page
    QString inviteLink;
    int mediaTab = 0; // kept while chatId stays the same
    QScrollArea *area = nullptr;
    QWidget *body = nullptr; // the page shown; null before the first one
    MediaList *media = nullptr;
    // Today's date for the age after a birthday; invalid means the clock's
    // (tests pin it).
    QDate today;

    explicit InfoPanel(QWidget *parent);

    using QWidget::show;
    void setChat(const QString &id);
    void setUser(const QString &id);
    // Remembers the page shown (a chat page by its chat, a user page by its
    // user) and shows the person.
    void openUser(const QString &id);
    // Shows the most recent remembered page; nothing when there is none.
    void back();
    // Shows the page of the chat or person; starts at the top and fetches
    // the page's extra data.
    void show(const QString &chatId, const QString &userId);
    // The chat the page stands for: the chat itself, the first direct chat
    // with the person, or a stand-alone direct chat with an empty id.
    Chat current() const;
    // Builds the page of current() from scratch and puts it in place of the
    // shown one. A rebuild of the chat and show() already on screen keeps
    // the loaded shared-media list.
    void rebuild();
    // Asks for a rebuild in the next turn of the event loop: any number of
    // requests in one turn make one, and none when the page's inputs are
    // what the shown page was built from (a message in another chat, say).
    void scheduleRebuild();
    // What the page of `c` is made of: the chat's fields the page shows, its
    // members, the panel's page data. Equal inputs give an equal page.
    QByteArray inputs(const Chat &c) const;
    // Pages built so far (read by tests and benchmarks).
    quint64 builds() const { return m_builds; }
    void loadExtras();
    void restyle();

    // Opens the direct chat with the user (creating it on the service when
    // none exists) through openChat; nothing for oneself.
    void openDirect(const QString &userId);

    // ---- the user page's actions. The page creates the "Ещё" button and
    // the two hidden buttons and connects them to these.
    // Runs the "Ещё" menu under the button: story notifications, block
    // (clicks blockButton) and report (clicks reportButton).
    void moreMenu(QWidget *button, const QString &userId, QPushButton *blockButton, QPushButton *reportButton);
    // The block action for the page being built: asks before blocking,
    // unblocks at once; `title` names the person in the question.
    std::function<void()> blockAction(const QString &userId, const QString &title);
    // The report action: a reason, then the report with the page's chat
    // (empty when there is no direct chat).
    std::function<void()> reportAction(const QString &userId, const QString &chatId);
    // Switches story notifications from the user to the opposite of storiesMuted.
    void toggleStoryMute(const QString &userId);

    // The menu of one member row of a group or channel: write, the
    // administrator entries and removal or ban, as the signed-in user's role
    // and rights allow; nothing when no entry applies. Runs at the cursor.
    void memberMenu(const Person &member);
    // A yes-or-no question over the panel, its text shown as written; true
    // only for yes while the panel still exists.
    static bool confirm(InfoPanel *panel, const QString &title, const QString &text);

    // Puts a new page into the scroll area; the old one is deleted later,
    // since its own handler may be what asked for the new one.
    void setPage(QWidget *page);

    // Counts show() calls; a reply of loadExtras applies only to the show it
    // was asked for.
    quint64 serial() const { return m_serial; }

    QSize sizeHint() const override;

signals:
    void closeAsked();
    void openChat(const QString &chatId);
    void goToMessage(const QString &chatId, const QString &messageId);

private:
    // Runs f with the reply of a page data request while the panel shows
    // the page it was asked for, in the same account, and the reply succeeded.
    void fetchExtra(const QString &path, std::function<void(const Reply &)> apply);

    // The page's parts, built by rebuild() into the page's content column.
    void addActions(QWidget *page, QVBoxLayout *column, const Chat &c, const Person &person, bool peerPage);
    void addCard(QWidget *page, QVBoxLayout *column, const Chat &c, const Person &person, bool peerPage);
    void addGifts(QWidget *page, QVBoxLayout *column);
    void addMedia(QWidget *page, QVBoxLayout *column, const Chat &c);
    void addMembers(QWidget *page, QVBoxLayout *column, const Chat &c);

    quint64 m_serial = 0;
    quint64 m_builds = 0;
    quint64 m_mediaSerial = 0; // the show() the shared-media list was made for
    QByteArray m_built;        // inputs() of the page shown
    bool m_pending = false;    // a scheduled rebuild has not run yet
    int m_restore = 0; // scroll position the latest build puts back once laid out
};
