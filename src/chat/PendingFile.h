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

    // Reads the file's name, size and kind; for a picture also a small
    // preview (the shorter side 144 px), decoded at that size by the reader
    // with the file's orientation applied, so a large photo is never held
    // whole. A picture that cannot be decoded keeps a null preview.
    static PendingFile make(const QString &path, bool asFile);

    // Shown as a picture or a video in the strip and previewed full-window:
    // a picture without a preview (HEIC, a broken file) is a plain file there.
    bool media() const { return video || (image && !thumb.isNull()); }
};
