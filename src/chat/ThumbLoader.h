#pragma once
// Decodes the previews of pending pictures on worker threads, so adding a
// few large photos never holds up the window. Each answer comes back on the
// loader's own thread as ready(); a loader that is destroyed first drops the
// decodes not yet begun, waits for those under way and delivers nothing.

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>

class ThumbLoader : public QObject {
    Q_OBJECT
public:
    explicit ThumbLoader(QObject *parent = nullptr);
    ~ThumbLoader() override;

    // Decodes the preview of the picture at path (PendingFile::thumbnail);
    // ready(ticket, preview) follows, with a null preview when it could not
    // be decoded.
    void request(quint64 ticket, const QString &path);
    // Decodes asked for and not yet handed over.
    int outstanding() const { return m_outstanding; }

signals:
    void ready(quint64 ticket, const QImage &thumb);

private:
    QThreadPool m_pool;
    int m_outstanding = 0;
};
