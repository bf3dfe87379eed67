#pragma once
// Records the notifications the main window would show, while it exists:
// it sets itself as the process-wide notification port and puts the
// previous port back when destroyed.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "look/NotifyPort.h"

class NotifyRecorder : public QObject, public NotifyPort {
    Q_OBJECT
public:
    struct Balloon {
        QString title;
        QString text;
        QIcon icon;
        QString target;
    };

    explicit NotifyRecorder(QObject *parent = nullptr);
    ~NotifyRecorder() override;

    void balloon(const QString &title, const QString &text, const QIcon &icon, const QString &target) override;
    void alert(QWidget *widget) override;

    QList<Balloon> balloons;
    QList<QPointer<QWidget>> alerts;

signals:
    void balloonShown(int index);
    void alerted(QWidget *widget);

private:
    NotifyPort *m_previous;
};
