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
    explicit Session(const QString &file = QString());

    // Where the process-wide session lives: the application data folder.
    static QString standardPath();
    const QString &path() const { return m_path; }

    void load();
    // Each operation below that changes the session writes the whole of it
    // to the file in one atomic step.
    void save(const QString &access, const QString &refresh, const QString &userId);
    void clear(const QString &reason);
    void saveParked();
    bool activate(const QString &userId, const QString &name, const QString &avatar, const QString &phone, bool vip);
    bool resumeNext();
    void forget(const QString &userId);
    void park(const QString &name, const QString &avatar, const QString &phone, bool vip);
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
    void setActive(const QString &access, const QString &refresh, const QString &userId);
    // Empties the active account's tokens in memory only.
    void signOut(const QString &reason);
    bool dropParked(const QString &userId);

    QString m_path;
};
