#include "bots/MiniApp.h"

MiniApp::Request MiniApp::last;

void MiniApp::open(QWidget *, const QString &botId, const QString &chatId, const QString &url, const QString &title)
{
    last = Request{botId, chatId, url, title};
}
