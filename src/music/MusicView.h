#pragma once
// The music section: a hand-painted, vertically scrolling page in place of
// the conversation pane. Its home face shows the catalogue tabs, a search
// field, a card about the user's composer status and a list of tracks; its
// composer face shows one composer's banner, buttons, about text with links
// and tracks. Clickable areas are records rebuilt at every paint; the first
// one that contains a click wins.
//
// Only the rows that meet the viewport are painted and registered, so a
// list of ten thousand tracks costs what is on screen.

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <functional>

#include "music/ComposerPage.h"
#include "music/Music.h"

class QLineEdit;
class QPainter;
class QTimer;

class MusicView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Tab { Popular = 0, New = 1, Liked = 2 };

    // One clickable area of the last paint, in content coordinates.
    struct Hit {
        QRectF rect;
        QString kind;   // "close", "mine", "tab", "apply", "upload", "home", "write", "profile", "link", "like", "menu", "song"
        int index = -1; // the tab for "tab", the row of the shown list for "like", "menu", "song"
        QString link;   // the matched text for "link"
    };

    explicit MusicView(QWidget *parent);

    // The home face, scrolled to the top; asks for the account and the
    // selected tab. The search text and its results stay.
    void showHome();
    // The composer face for that user, asked for from the service.
    void openComposer(const QString &userId);

    // The list on screen: the page's tracks, the search results, or the
    // selected tab's list.
    QList<music::Song> &shown();

    // Play counts: "999", "1,5 тыс.", "2,3 млн".
    static QString plays(qint64 n);
    // "12 треков · 1,5 тыс. прослушиваний".
    static QString counters(int tracks, qint64 plays);
    // What a "link" hit opens: the text as it is when it starts with "http",
    // else with "https://" put in front; an empty URL unless that is an
    // http or https one.
    static QUrl linkUrl(const QString &text);
    // A row's line under the title: composer (not on a composer page),
    // genre, and why a hidden track is hidden, joined by " · ".
    static QString details(const music::Song &song, bool onPage);
    // The links found in outside text.
    static const QRegularExpression &link();

    // The state that paints the view; read by tests and benchmarks.
    Tab tab = Popular;
    QHash<int, QList<music::Song>> lists;
    QHash<int, bool> loaded;
    QList<music::Song> results;
    QString query; // the search text in force, trimmed
    bool onPage = false;
    music::ComposerPage page;
    bool pageLoaded = false;
    QLineEdit *searchEdit = nullptr;
    QTimer *debounce = nullptr;
    QList<Hit> hits;
    QPointF pointer{-1, -1}; // viewport coordinates; (-1, -1) while outside
    double contentHeight = 0;
    // The one 60 ms repaint of the playing row's equaliser.
    QTimer *equaliser = nullptr;

signals:
    void writeTo(const QString &userId);
    void closed();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class MusicViewTest;

    void loadTab(Tab which);
    void search(const QString &text);
    void reload();
    void songMenu(int row, QPoint globalPos);
    // Runs what the hit does; the right button acts on rows only.
    void act(const Hit &hit, bool right, QPoint globalPos);
    void playRow(int row);
    void likeRow(int row);
    // Every copy of the track in the lists, the results and the page.
    void forEachCopy(const QString &id, const std::function<void(music::Song &)> &change);
    // An account switch: the lists, results and page belong to the account
    // before, and so do the replies still on their way.
    void accountChanged();
    // The home face asked for anew when the lists were dropped for an
    // account change and the section is on screen.
    void freshen();
    void restyle();

    void placeSearch();
    void setContentHeight(double h);
    void applyRange();
    double paintHome(QPainter &p);
    double paintPage(QPainter &p);
    double paintCard(QPainter &p, double left, double width);
    double paintList(QPainter &p, double y, const QList<music::Song> &list);
    // The line an empty home list shows in its place.
    QString emptyLine() const;
    double paintAbout(QPainter &p, double left, double width, double y);
    void pill(QPainter &p, const QRectF &rect, const QString &text, bool filled, const QString &kind);
    double drawSong(QPainter &p, double y, int row, const music::Song &song);
    // Paints what `draw` paints into a box of `size` at `at` from a picture
    // kept under `key` (which must name everything the picture shows): a
    // row's texts are shaped once, not on every scroll step and hover.
    void drawKept(QPainter &p, const QPointF &at, const QSizeF &size, const QString &key,
        const std::function<void(QPainter &)> &draw);
    QCache<QString, QImage> m_kept; // pictures of row texts, by key; cost in bytes
    void addHit(const QRectF &rect, const QString &kind, int index = -1, const QString &link = QString());
    bool hovered(const QRectF &rect) const;

    // Marks each list that arrives with the likes answered after it was
    // asked for: the service read the list before them.
    void keepNewerLikes(QList<music::Song> &list, quint64 since) const;

    quint64 gen = 0; // the account generation the shown data belong to
    bool stale = false; // dropped for an account change and not asked for since
    // The user's own like answers, each with its place in their order; a
    // list asked for before one of them is corrected by it when it lands.
    struct LikeMark {
        bool liked = false;
        int likes = 0;
        quint64 seq = 0;
    };
    QHash<QString, LikeMark> likeMarks;
    quint64 likeSeq = 0;
    // The newest request of each tab: an older answer is not shown.
    QHash<int, quint64> tabAsked;
    quint64 askSeq = 0;
};
