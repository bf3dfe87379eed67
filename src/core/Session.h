#pragma once
// Sign-in state of the client: the active account's tokens, the device id and
// the parked accounts, kept together in "session.ini" (owner-only, in an
// owner-only folder).

#include <QList>
#include <QString>

class Session {
public:
    struct Parked {
        QString userId;
        QString access;
        QString refresh;
        QString name;
        QString avatar;
        QString phone;
        bool vip = false;
    };

    static Session *get();

    // A session over the given file; get() uses the standard location. Tests
    // build their own to read a file back.
    explicit Session(QString const &file = QString());

    // Where the process-wide session lives: the application data folder.
    static QString standardPath();
    QString const &path() const { return m_path; }

    void load();
    // Each operation below that changes the session writes the whole of it
    // to the file in one atomic step.
    void save(QString const &access, QString const &refresh, QString const &userId);
    void clear(QString const &reason);
    void saveParked();
    bool activate(QString const &userId, QString const &name, QString const &avatar, QString const &phone,
                  bool vip);
    bool resumeNext();
    void forget(QString const &userId);
    void park(QString const &name, QString const &avatar, QString const &phone, bool vip);
    int limit(bool vip) const;

    QString access;
    QString refresh;
    QString userId;
    QString device;
    QList<Parked> parked;

private:
    // Makes the folder 0700 and the file 0600 before anything is written.
    void secure() const;
    // Replaces the file with the session as held in memory; false when that
    // failed, which leaves the previous file as it was.
    bool write();
    void setActive(QString const &access, QString const &refresh, QString const &userId);
    // Empties the active account's tokens in memory only.
    void signOut(QString const &reason);
    bool dropParked(QString const &userId);

    QString m_path;
};
