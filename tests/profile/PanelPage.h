#pragma once
// Finding the parts of the info panel's page from a test: the page's own
// widget classes are private to its builder, so tests go by object names,
// captions and the member id each member row carries.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "manage/InfoPanel.h"

namespace panelpage {

// The action button with this caption, or null.
inline QPushButton *action(InfoPanel *panel, const QString &caption)
{
    for (auto *b : panel->body->findChildren<QPushButton *>(QStringLiteral("action"))) {
        for (auto *l : b->findChildren<QLabel *>()) {
            if (l->text() == caption)
                return b;
        }
    }
    return nullptr;
}

// The member row of the member id, or null.
inline QFrame *memberRow(InfoPanel *panel, const QString &id)
{
    for (auto *row : panel->body->findChildren<QFrame *>(QStringLiteral("hot"))) {
        if (row->accessibleName() == id)
            return row;
    }
    return nullptr;
}

// The member rows in page order, by member id.
inline QStringList memberRows(InfoPanel *panel)
{
    QStringList out;
    for (auto *row : panel->body->findChildren<QFrame *>(QStringLiteral("hot"))) {
        if (!row->accessibleName().isEmpty())
            out.append(row->accessibleName());
    }
    return out;
}

} // namespace panelpage
