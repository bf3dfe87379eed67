#pragma once
// Drives the city dialog while pickCity runs it modally: once the dialog is
// the modal window, `steps` runs inside its loop (QTRY_* may be used there).
// A step that failed leaves the dialog open, so it is closed then, and the
// test fails instead of hanging.

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "settings/CityDialog.h"

inline void whenCityOpen(std::function<void(CityDialog *)> steps)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, steps = std::move(steps)] {
        auto *dialog = qobject_cast<CityDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        poll->deleteLater();
        steps(dialog);
        if (dialog->isVisible() && QTest::currentTestFailed())
            dialog->reject();
    });
    poll->start();
}

// Types the query, waits for the list to offer the line and clicks it.
inline void typeAndClick(CityDialog *dialog, const QString &query, const QString &line)
{
    dialog->field->setText(query);
    QTRY_VERIFY(!dialog->list->findItems(line, Qt::MatchExactly).isEmpty());
    QListWidgetItem *item = dialog->list->findItems(line, Qt::MatchExactly).first();
    const QRect at = dialog->list->visualItemRect(item);
    QTest::mouseClick(dialog->list->viewport(), Qt::LeftButton, {}, at.center());
}
