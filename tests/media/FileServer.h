#pragma once
// A loopback HTTP server that serves the files of one folder, with byte
// ranges, standing in for the service's media host.

#include <QString>
#include <QStringList>
#include <QTcpServer>

class FileServer : public QTcpServer {
    Q_OBJECT
public:
    explicit FileServer(const QString &root, QObject *parent = nullptr);
    // "http://127.0.0.1:PORT", or empty when it could not listen.
    QString origin() const;
    // Request paths served so far.
    QStringList served;

private:
    void serve();

    QString m_root;
};
