#pragma once
// The two faces of the self-updater: the strip at the bottom of the side
// panel and the update card over a window. Both read the updater's public
// members and follow `Updater::changed`.

#include <QRect>
#include <QString>
#include <QWidget>

#include "look/ModalCard.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace updateview {

// A byte count in mebibytes as the views write it: one digit after a comma
// up to 10 MiB (exclusive), whole numbers above ("5,3", "87").
QString megabytes(qint64 bytes);
// "<running version> → <offered version>".
QString stepLine();
// The download's progress in whole percent: 0 while the total is unknown,
// never above 100.
int percent(qint64 received, qint64 total);

} // namespace updateview

// The update strip of the side panel: visible while a newer version is on
// offer, with the download's progress and a restart action once it is ready.
class UpdateBar : public QWidget {
    Q_OBJECT
public:
    explicit UpdateBar(QWidget *parent);

    // Shows or hides the bar for the updater's state and repaints.
    void refresh();
    // The hit rectangles, in the bar's coordinates.
    QRect closeBox() const;
    QRect actionBox() const;
    // The two lines the bar shows in the updater's current state.
    QString title() const;
    QString subtitle() const;
    // The title as drawn in the bar's width: cut with an ellipsis, and while
    // downloading the words give way so that the percentage stays whole.
    QString shownTitle() const;

    QString dismissed; // the offered version whose bar was closed in this run
    int hover = 0;     // 0 nothing, 1 the action pill, 2 the close box

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString pillLabel() const;
    int textWidth() const; // of the text column, from the icon to the pill
    void setHover(int value);

    QString m_shown; // what was painted last, so progress that moves no figure costs no paint
};

// The update card over a window: the offer's notes, size or progress and
// the buttons that drive the updater.
class UpdateWindow : public ModalCard {
    Q_OBJECT
public:
    // A new card over the top-level window of `any`, shown and focused.
    static UpdateWindow *open(QWidget *any);
    // A check asked for by the user: the card at once when a newer offer is
    // held, else an interactive check whose outcome is shown over w once
    // (the card, or a box saying the version is the latest or the check
    // failed). A silent check already running is taken over.
    static void checkNow(QWidget *w);

    // Fills texts, progress and buttons from the updater.
    void refresh();
    // The title painted in the head.
    static QString heading();

    QLabel *plate = nullptr;
    QLabel *notes = nullptr;
    QLabel *status = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *primary = nullptr;
    QPushButton *secondary = nullptr;

private:
    explicit UpdateWindow(QWidget *window);
    void restyle();
    void primaryAction();
    void secondaryAction();

    QWidget *m_head = nullptr;
    QString m_title; // the head's title as painted last
};
