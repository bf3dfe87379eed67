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
    // A voice recording whose upload failed, waiting for the next send: the
    // file is the program's own, deleted once it is up or taken off.
    bool voice = false;
    QImage thumb; // preview of an image, null for every other file
    // The preview is still being decoded (see ThumbLoader): the tile stands
    // as a picture with a blank face until it comes.
    bool thumbDue = false;
    // Tells this entry apart from every other one of the process, also from
    // the same file added twice, so a late preview finds its own entry.
    quint64 ticket = 0;

    // Reads the file's name, size and kind; for a picture also a small
    // preview (the shorter side 144 px), decoded at that size by the reader
    // with the file's orientation applied, so a large photo is never held
    // whole. A picture that cannot be decoded keeps a null preview.
    static PendingFile make(const QString &path, bool asFile);
    // The same without decoding: only the picture's header is read, and a
    // picture whose header gives a size is marked thumbDue. Cheap enough for
    // the GUI thread whatever the picture's size.
    static PendingFile describe(const QString &path, bool asFile);
    // The preview of the picture at path as make() decodes it; null when it
    // cannot be decoded. Safe on any thread.
    static QImage thumbnail(const QString &path);
    // A recording at path as a pending voice file ("voice.m4a").
    static PendingFile recording(const QString &path);

    // Shown as a picture or a video in the strip and previewed full-window:
    // a picture without a preview (HEIC, a broken file) is a plain file there.
    bool media() const { return video || (image && (thumbDue || !thumb.isNull())); }
};
