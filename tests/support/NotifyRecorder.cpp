/*
 * Stands in for the current notification port and turns each call into a list entry followed by a
 * signal.
 */
#include "support/NotifyRecorder.h"

NotifyRecorder::NotifyRecorder(QObject *parent)
    : QObject(parent)
    , m_previous(NotifyPort::instance())
{
    NotifyPort::setInstance(this);
}

NotifyRecorder::~NotifyRecorder()
{
    // If another port was installed meanwhile, it stays in place.
    if (NotifyPort::instance() == this)
        NotifyPort::setInstance(m_previous);
}

void NotifyRecorder::balloon(const QString &title, const QString &text, const QIcon &icon, const QString &target)
{
    balloons.append({title, text, icon, target});
    emit balloonShown(int(balloons.size()) - 1);
}

void NotifyRecorder::alert(QWidget *widget)
{
    alerts.append(widget);
    emit alerted(widget);
}
