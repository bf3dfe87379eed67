#pragma once
// The folder tabs above the chat list: "Все" for all chats, then one tab per
// folder of the store in its order. The chosen tab is a filled pill; a click
// or the Left and Right keys pick a tab, and the wheel scrolls the strip
// sideways when it overflows. A chosen tab is always scrolled fully into view.

#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

class FolderBar : public QWidget {
    Q_OBJECT
public:
    // One laid-out tab.
    struct Tab {
        QString id;    // the folder's id; empty for "Все"
        QString label; // the text drawn
        QRectF rect;   // in widget coordinates, scroll included
    };

    QString current;   // the chosen tab's id; empty is "Все"
    double offset = 0; // how far the tabs are scrolled to the left, never below 0

    explicit FolderBar(QWidget *parent = nullptr);

    // The tabs as they stand now, built anew from the store on every call.
    QList<Tab> layoutTabs() const;
    QSize sizeHint() const override;
    // Marks the tab of a folder chosen elsewhere (empty: "Все") and scrolls
    // it into view; emits nothing.
    void choose(const QString &folderId);

signals:
    // A tab was clicked (also the chosen one): its folder id, empty for all chats.
    void picked(const QString &folderId);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Scrolls the strip so that the chosen tab is wholly inside it, with
    // the strip's margin beside it where there is room.
    void reveal();
    // The largest scroll the tabs allow: the last tab's right edge plus the
    // margin at the bar's right edge.
    double limit(const QList<Tab> &tabs) const;
};
