#pragma once
// Finding the controls of an attachment sheet the way a user sees them: the
// open card, a field by its placeholder, a button by its text, a switch by
// the label of its row.

#include "look/ModalCard.h"
#include "look/Switch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

// The sheet open over window; null when none is.
inline ModalCard *openSheet(QWidget *window)
{
    const QList<ModalCard *> all = window->findChildren<ModalCard *>(Qt::FindDirectChildrenOnly);
    return all.isEmpty() ? nullptr : all.last();
}

inline QLineEdit *fieldFor(QWidget *sheet, const QString &placeholder)
{
    for (QLineEdit *e : sheet->findChildren<QLineEdit *>()) {
        if (e->placeholderText() == placeholder)
            return e;
    }
    return nullptr;
}

inline QPushButton *buttonFor(QWidget *sheet, const QString &text)
{
    for (QPushButton *b : sheet->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

inline QLabel *labelFor(QWidget *sheet, const QString &text)
{
    for (QLabel *l : sheet->findChildren<QLabel *>()) {
        if (l->text() == text)
            return l;
    }
    return nullptr;
}

// The switch in the row labelled text.
inline Switch *switchFor(QWidget *sheet, const QString &text)
{
    QLabel *label = labelFor(sheet, text);
    return label ? label->parentWidget()->findChild<Switch *>() : nullptr;
}

// Types text into the widget a character at a time, as the keyboard does;
// QTest::keyClicks takes Latin-1 only.
inline void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}
