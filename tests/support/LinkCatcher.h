#pragma once
// Catches the links the code under test opens with QDesktopServices::openUrl
// instead of handing them to the desktop, for as long as it exists.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class LinkCatcher : public QObject {
    Q_OBJECT
public:
    // The schemes caught unless others are given.
    static QStringList defaultSchemes();

    explicit LinkCatcher(const QStringList &schemes = defaultSchemes(), QObject *parent = nullptr);
    ~LinkCatcher() override;

    QList<QUrl> urls;

public slots:
    // Called by QDesktopServices for every caught link.
    void open(const QUrl &url);

signals:
    void caught(const QUrl &url);

private:
    QStringList m_schemes;
};
