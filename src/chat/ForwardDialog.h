#pragma once
// The modal dialog in which the user picks the chat that messages are
// forwarded to, with an optional caption. It lists the user's chats with
// their avatars, narrows the list as the search text changes, and ends
// accepted with the chosen chat's id in `chosen`. What is sent belongs to the
// caller, which runs it modally and reads the result after an accepted run.

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QString>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

class ForwardDialog : public QDialog {
    Q_OBJECT
public:
    explicit ForwardDialog(QWidget *parent);

    // Rebuilds the list from the store's chats whose title holds the
    // trimmed filter, ignoring case; the first row becomes current.
    void fill(const QString &filter);
    // The caption field's text, trimmed; empty means no caption.
    QString caption() const;

    QLineEdit *search = nullptr;
    QListWidget *list = nullptr;
    QLineEdit *captionEdit = nullptr;
    // The chosen chat's id after an accepted run; empty before.
    QString chosen;

    // Avatars drawn anew since the dialog was made (the benchmark's and the
    // tests' measure of the icon reuse between keystrokes).
    int drawnIcons = 0;

private:
    // Accepts with the current row; nothing while the list has none.
    void choose();
    void chooseRow(QListWidgetItem *item);
    // The row's 36 px avatar (72 px drawn at ratio 2), drawn when the row is
    // first painted and reused between fills once its picture is final.
    QIcon avatarIcon(const QString &chatId, const QString &url, const QString &title, const QString &colorKey);

    QHash<QString, QIcon> m_icons; // key of what was drawn -> icon
};
