// A modal card for choosing one day: a title, a painted month grid that can
// switch to a twenty-year page, and the buttons "Отмена" and "Готово". Days
// after a given latest date cannot be chosen.
#pragma once

#include <QDate>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>

#include "look/ModalCard.h"

class QLabel;
class QPushButton;

class DatePicker : public ModalCard {
    Q_OBJECT
public:
    // The month grid (or the twenty-year page), painted and driven by the
    // pointer and the wheel.
    class Grid : public QWidget {
    public:
        // Called on a double-click on a day; the picker's accept action.
        std::function<void()> picked;
        QDate latest;   // the last day that may be chosen
        QDate selected; // the day chosen so far
        QDate month;    // the first day of the month shown
        bool yearsMode = false;
        int firstYear = 1990;  // first year of the twenty-year page
        QPointF hover{-1, -1}; // last pointer position; (-1, -1) outside

        explicit Grid(QWidget *parent = nullptr);

        // Areas, in the grid's coordinates.
        QRectF headerRect() const; // the title as a click target
        QRectF titleTextRect() const;
        QRectF prevRect() const;
        QRectF nextRect() const;
        QRectF weekdayRect(int column) const;
        QRectF dayCell(int index) const;  // 0..41, six weeks from firstCell
        QRectF yearCell(int index) const; // 0..19, from firstYear
        // The Monday on or before the first day of the month shown.
        QDate firstCell() const;
        // The header: "Март 2024  ▾" on the month page, "2006 – 2025" on
        // the years page.
        QString titleText() const;

        // Paging, a month or twenty years at a time, between January 1900
        // and the latest date's month (or year).
        bool canBack() const;
        bool canForward() const;
        void back();
        void forward();

    protected:
        void mousePressEvent(QMouseEvent *event) override;
        void mouseDoubleClickEvent(QMouseEvent *event) override;
        void mouseMoveEvent(QMouseEvent *event) override;
        void wheelEvent(QWheelEvent *event) override;
        void leaveEvent(QEvent *event) override;
        void paintEvent(QPaintEvent *event) override;

    private:
        void press(const QPointF &at);
        void paintHeader(QPainter &p);
        void paintYears(QPainter &p);
        void paintMonth(QPainter &p);
    };

    Grid *grid = nullptr;
    // The caller's callback; runs at most once, only when the user accepts.
    std::function<void(QDate)> done;

    // Opens a picker over parent's window and returns it at once. An invalid
    // initial date opens on 2000-01-01. The callback gets the chosen day
    // only if the user accepts.
    static DatePicker *ask(
        QWidget *parent, const QString &title, QDate initial, QDate latest, std::function<void(QDate)> callback);

    DatePicker(QWidget *parent, const QString &title, QDate initial, QDate latest);

    // "Готово" and a double-click on a day: hands the selected day over and
    // closes.
    void accept();

    QPushButton *cancelButton() const { return cancel; }
    QPushButton *acceptButton() const { return ok; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *title = nullptr;
    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;

    void restyle();
};
