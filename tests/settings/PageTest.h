#pragma once
// What the tests of single settings pages share: the signed-in test
// service, a shown window for each test with the card over it, a page pushed
// by number, and leaving a page while its answers are held.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>

#include <memory>

#include "TestService.h"
#include "look/Theme.h"
#include "settings/SettingsKit.h"
#include "settings/SettingsWindow.h"
#include "support/ServiceLogin.h"
#include "support/Shot.h"

// While it exists the settings file cannot be written: a plain file stands
// where its folder was. The settings held before are gone afterwards.
class BlockedSettings {
public:
    BlockedSettings()
        : m_folder(QFileInfo(QSettings().fileName()).absolutePath())
    {
        QDir(m_folder).removeRecursively();
        QFile blocker(m_folder);
        m_blocked = blocker.open(QIODevice::WriteOnly);
    }
    ~BlockedSettings() { QFile::remove(m_folder); }
    BlockedSettings(const BlockedSettings &) = delete;
    BlockedSettings &operator=(const BlockedSettings &) = delete;

    // Whether the folder's place is taken.
    bool blocked() const { return m_blocked; }

private:
    QString m_folder;
    bool m_blocked = false;
};

// The first row of the page with this title; null when there is none.
inline settings::Row *rowTitled(QWidget *page, const QString &title)
{
    for (settings::Row *r : page->findChildren<settings::Row *>()) {
        if (r->title == title)
            return r;
    }
    return nullptr;
}

// Clicks the row as a person would: scrolled into view first, since a
// click lands on whatever is on screen at that point.
inline void clickRow(settings::Row *row)
{
    for (QWidget *w = row->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(row);
            break;
        }
    }
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(100, row->height() / 2));
}

class PageTest : public QObject {
protected:
    const QString me = QStringLiteral("u-me");
    TestService service;
    std::unique_ptr<QWidget> window;
    SettingsWindow *card = nullptr;

    // For initTestCase: the service started, signed in as `me`, who exists.
    bool startService()
    {
        if (!ServiceLogin::startSignedIn(service, me))
            return false;
        service.seed(QJsonObject{{QStringLiteral("users"), QJsonArray{QJsonObject{{QStringLiteral("id"), me}}}}});
        return true;
    }

    // For init: the light theme, no faults, an empty log, a fresh window.
    bool freshWindow()
    {
        Theme::get()->setMode(QStringLiteral("light"));
        service.clearFaults();
        service.clearLog();
        window = std::make_unique<QWidget>();
        window->resize(900, 900);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // For cleanup: the window goes with the card, and every reply is in.
    void dropWindow()
    {
        window.reset();
        ServiceLogin::settle();
    }

    // Page n pushed on the card over the window.
    QWidget *openPage(int n)
    {
        card = SettingsWindow::open(window.get());
        card->openPage(n);
        return card->stack->currentWidget();
    }

    // Leaves the page while `held` requests wait, then lets them answer into
    // the page that is gone; false when the page or the requests did not go.
    bool leaveWhileHeld(QWidget *page, int held)
    {
        QPointer<QWidget> gone = page;
        if (!QTest::qWaitFor([&] { return service.held() == held; }))
            return false;
        card->pop();
        if (!QTest::qWaitFor([&] { return !gone; }))
            return false;
        service.release();
        ServiceLogin::settle();
        return service.held() == 0;
    }

    // The card in `mode` at its usual width, saved as "<name>-<mode>".
    QString savePicture(const QString &name, const QString &mode)
    {
        window->resize(1280, 900);
        QCoreApplication::processEvents();
        return shot(card->grab(card->card->geometry()).toImage(), name + QLatin1Char('-') + mode);
    }
};
