// Stand-in until mini apps are built.
#pragma once

// Opens nothing; it keeps what it was last asked to open.

#include <QString>

class QWidget;

class MiniApp {
public:
    struct Request {
        QString botId;
        QString chatId;
        QString url;
        QString title;
    };

    static void open(QWidget *parent, const QString &botId, const QString &chatId, const QString &url,
        const QString &title);

    static Request last;
};
