#pragma once
// The management tests' world: the test service seeded from manage.json and
// the client signed in as u-me with the chat list loaded; and small readers
// of the dialog (its rows, a page's content widget, a control by its text).

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

#include "core/Store.h"
#include "manage/ManageChatDialog.h"
#include "service/TestService.h"
#include "support/ServiceLogin.h"

namespace manage_test {

inline const QString kMe = QStringLiteral("u-me");

// Loads the chat list again and waits for it.
[[nodiscard]] inline bool reload()
{
    Store::get()->loadChats();
    ServiceLogin::settle();
    return Store::get()->chatsState() == Store::ChatsState::Loaded && Store::get()->chat(QStringLiteral("g-forum"));
}

// Starts the service, signs in and loads the store. False on any failure.
[[nodiscard]] inline bool start(TestService &service)
{
    if (!ServiceLogin::startSignedIn(service, kMe))
        return false;
    QString problem;
    if (!service.loadFixtures(QStringLiteral(TARV_SOURCE_DIR "/tests/manage/manage.json"), &problem)) {
        qWarning() << problem;
        return false;
    }
    return reload();
}

inline QStringList rows(const ManageChatDialog &d)
{
    QStringList out;
    for (int i = 0; i < d.nav->count(); ++i)
        out.append(d.nav->item(i)->text());
    return out;
}

// Selects the navigation row with this text and returns the content widget
// of the page shown; null when there is no such row.
inline QWidget *open(ManageChatDialog &d, const QString &row)
{
    const QList<QListWidgetItem *> found = d.nav->findItems(row, Qt::MatchExactly);
    if (found.isEmpty())
        return nullptr;
    d.nav->setCurrentItem(found.first());
    auto *area = qobject_cast<QScrollArea *>(d.stack->currentWidget());
    return area ? area->widget() : nullptr;
}

// The button, check box or radio button with this text; null when none.
template <typename T = QAbstractButton>
T *control(QWidget *page, const QString &text)
{
    if (!page)
        return nullptr;
    for (T *b : page->findChildren<T *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The JSON bodies of the logged requests matching method and path pattern.
inline QList<QJsonObject> bodies(const TestService &service, const QByteArray &method, const QString &pattern)
{
    QList<QJsonObject> out;
    for (const TestService::Request &r : service.requests(method, pattern))
        out.append(r.json());
    return out;
}

// Runs step once inside the next modal loop that shows, with its window.
inline void whenModal(std::function<void(QWidget *)> step)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

} // namespace manage_test
