#pragma once
// Records what menus and message boxes showed at the moment they appeared,
// before anything answered them: a menu's entries (text, icon as rendered,
// enabled, separators, submenus) and where it stood; a box's title, text,
// text format, check box and buttons. Installed on the application for as
// long as it lives.

#include "look/Icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

class PopupSnoop : public QObject {
public:
    struct Entry {
        QString text; // "—" for a separator
        QImage icon;  // 20 px at ratio 2, as the menu would draw it
        bool enabled = true;
        bool submenu = false;
    };
    struct Menu {
        QList<Entry> entries;
        QRect geometry;
        QPointer<QMenu> widget;
        QStringList texts() const
        {
            QStringList out;
            for (const Entry &e : entries)
                out.append(e.text);
            return out;
        }
    };
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat format = Qt::AutoText;
        QString check; // the check box's text, empty without one
        bool checked = false;
        QStringList buttons;
        QPointer<QMessageBox> widget;
    };

    PopupSnoop() { qApp->installEventFilter(this); }
    ~PopupSnoop() override { qApp->removeEventFilter(this); }

    QList<Menu> menus;
    QList<Box> boxes;

    // The picture of a named icon in a colour, the way entries are recorded.
    static QImage iconImage(const QIcon &icon) { return icon.pixmap(QSize(20, 20), 2.0).toImage(); }
    static QImage iconImage(const QString &name, const QColor &tint) { return iconImage(icons::icon(name, tint)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto *menu = qobject_cast<QMenu *>(watched)) {
            Menu m;
            m.geometry = menu->geometry();
            m.widget = menu;
            for (QAction *a : menu->actions()) {
                Entry e;
                e.text = a->isSeparator() ? QStringLiteral("—") : a->text();
                e.icon = a->icon().isNull() ? QImage() : iconImage(a->icon());
                e.enabled = a->isEnabled();
                e.submenu = a->menu() != nullptr;
                m.entries.append(e);
            }
            menus.append(m);
        } else if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            Box b;
            b.title = box->windowTitle();
            b.text = box->text();
            b.format = box->textFormat();
            if (QCheckBox *check = box->checkBox()) {
                b.check = check->text();
                b.checked = check->isChecked();
            }
            for (QAbstractButton *button : box->buttons())
                b.buttons.append(button->text().remove(QLatin1Char('&')));
            b.widget = box;
            boxes.append(b);
        }
        return false;
    }
};
