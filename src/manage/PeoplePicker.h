#pragma once
// The list of people to pick from, shared by the add-members dialog and the
// new group dialog: a search field that filters the list at every key and
// asks the service 400 ms after the last one, and a list of check boxes.
// Which people are offered, and what a search reply yields, is each
// dialog's own business: it fills `candidates` and passes a reader.
//
// Ticked people stay in `chosen` while filtered out of view. The list is
// ordered (ticked first, then by name) only when it is refilled, never at
// the moment of a tick, so a row does not jump away from the pointer.
// Internal to src/manage.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QJsonValue;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace manage {

struct Candidate {
    QString id;
    QString name;
    QString username; // without "@"
    QString avatarUrl;
};

// The query of a search text: trimmed, every "@" removed.
QString pickQuery(const QString &text);
// The search request's path for a query, the query percent-encoded as UTF-8.
QString searchPath(const QString &query);

class PeoplePicker : public QObject {
    Q_OBJECT
public:
    // One element of a search reply as a candidate; nothing skips it.
    using Reader = std::function<std::optional<Candidate>(const QJsonValue &item)>;

    static constexpr int kSearchDelayMs = 400;
    static constexpr int kFacePx = 34;

    // Works on widgets the dialog owns; the picker is their sibling child.
    PeoplePicker(QLineEdit *search, QListWidget *list, QLabel *status, Reader read, QObject *parent);

    QString query() const;
    // Rebuilds the list from `candidates` for the current query.
    void fill();
    // Asks the service for the current query (two characters or more).
    void searchServer();
    // Unticks these people and drops them from `chosen`, in place.
    void unchoose(const QSet<QString> &ids);
    // "Выбрано: %1", or nothing when no one is ticked.
    void showCount();

    QHash<QString, Candidate> candidates;
    QSet<QString> chosen;
    QTimer searchTimer;

    // Avatars drawn so far, for the benchmark and tests.
    qsizetype facesDrawn() const { return m_drawn; }

private:
    void toggled(QListWidgetItem *item);
    QIcon face(const Candidate &c);
    void imageReady(const QString &url);

    struct Face {
        QString url;
        QString name;
        QIcon icon;
    };

    QLineEdit *m_search;
    QListWidget *m_list;
    QLabel *m_status;
    Reader m_read;
    QHash<QString, Face> m_faces; // by user id; redrawn when url or name change
    qsizetype m_drawn = 0;
};

} // namespace manage
