#pragma once
// A file waiting in the composer until the message is sent.

#include <QImage>
#include <QString>

struct PendingFile {
    QString path;        // the local file, as given
    QString name;        // its file name without the folder
    qint64 size = 0;     // bytes when it was added
    bool asFile = false; // the user chose to send it as a plain file
    bool image = false;  // kind by extension; both false when sent as a file
    bool video = false;
    QImage thumb; // preview of an image, null for every other file
};
