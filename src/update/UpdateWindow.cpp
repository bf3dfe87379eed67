/*
 * Builds the update card and keeps its texts and buttons in step with the updater. The constructor
 * lays out the widgets once; after that the updater's signal leads to refresh and the theme's to
 * restyle. The button handlers branch on the updater's state at the time of the click, and refresh
 * picks the button labels from the same state, so labels and actions have to be changed together.
 * The head is not styled by the sheet but painted by an event filter, and needs its own repaint
 * when the title or theme changes.
 */
#include "update/UpdateViews.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "look/Icons.h"
#include "look/Theme.h"
#include "update/Updater.h"

namespace {

constexpr double kWidthRatio = 0.3;
constexpr int kHeadHeight = 150;
constexpr int kCardWidth = 440;
constexpr int kCardHeight = 560;
constexpr double kHeightShare = 0.86;

// restyle fills the markers in order: %1 text, %2 muted text, %3 raised background, %4 accent, %5
// button hover, %6 primary button hover. The #names match the object names set in the constructor.
const char kSheet[]
    = "QLabel { color: %1; font-size: 14px; }"
      "QLabel#plate { background: %3; border-radius: 10px; padding: 8px 14px; font-size: 15px; font-weight: 600; }"
      "QLabel#heading { color: %2; font-size: 12px; font-weight: 700; letter-spacing: 1px; }"
      "QLabel#status { color: %2; font-size: 13px; }"
      "QScrollArea { background: transparent; border: none; }"
      "QProgressBar { background: %3; border: none; border-radius: 3px; max-height: 6px; min-height: 6px; }"
      "QProgressBar::chunk { background: %4; border-radius: 3px; }"
      "QPushButton { border: none; border-radius: 10px; padding: 10px 18px; font-size: 14px; font-weight: 600; "
      "background: %3; color: %4; }"
      "QPushButton:hover { background: %5; }"
      "QPushButton#primary { background: %4; color: white; }"
      "QPushButton#primary:hover { background: %6; }";

} // namespace

UpdateWindow::UpdateWindow(QWidget *window)
    : ModalCard(window, kWidthRatio, true)
{
    // Paints the head: the gradient, two faint circles, the icon and the title.
    class Head : public QObject {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Only painting is taken over; all other events go on to the widget.
            if (event->type() != QEvent::Paint)
                return false;
            // The cast holds because the filter is installed on the head widget alone.
            auto *head = static_cast<QWidget *>(watched);
            const Theme *t = Theme::get();
            const int w = head->width();
            const int h = head->height();
            QPainter p(head);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            constexpr qreal r = 16;
            // The outline rounds the two top corners with radius 16 and leaves the bottom ones
            // square, where the head meets the rest of the card. Negative sweeps run clockwise in
            // Qt.
            clip.moveTo(0, h);
            clip.lineTo(0, r);
            clip.arcTo(0, 0, 2 * r, 2 * r, 180, -90);
            clip.lineTo(w - r, 0);
            clip.arcTo(w - 2 * r, 0, 2 * r, 2 * r, 90, -90);
            clip.lineTo(w, h);
            clip.closeSubpath();
            p.setClipPath(clip);
            QLinearGradient fill(0, 0, w, h);
            fill.setColorAt(0, t->accent.lighter(125));
            fill.setColorAt(1, t->accent.darker(135));
            p.fillRect(head->rect(), fill);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 26));
            p.drawEllipse(QRect(w - 110, -40, 140, 140));
            p.drawEllipse(QRect(-16, h - 56, 92, 92));
            p.setBrush(QColor(255, 255, 255, 235));
            // Centred: in a head 440 wide the badge starts at x 186. The inset of 16 on each side
            // leaves an icon of 36.
            const QRect badge((w - 68) / 2, 22, 68, 68);
            p.drawEllipse(badge);
            icons::draw(p, badge.adjusted(16, 16, -16, -16), QStringLiteral("download"), t->accent);
            p.setPen(Qt::white);
            p.setFont(t->font(18, 700));
            p.drawText(QRect(0, 98, w, 26), Qt::AlignCenter, UpdateWindow::heading());
            // Reports the event as handled, so the widget's own painting does not run afterwards.
            return true;
        }
    };

    m_head = new QWidget(card);
    m_head->setFixedHeight(kHeadHeight);
    // The filter is a child of the widget it watches, so both go together.
    m_head->installEventFilter(new Head(m_head));
    body->addWidget(m_head);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(10);
    body->addLayout(column, 1);

    plate = new QLabel(card);
    plate->setObjectName(QStringLiteral("plate"));
    plate->setAlignment(Qt::AlignCenter);
    plate->setTextFormat(Qt::PlainText);
    column->addWidget(plate, 0, Qt::AlignHCenter);

    auto *heading = new QLabel(QStringLiteral("ЧТО НОВОГО"), card);
    heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(heading);

    auto *scroll = new QScrollArea(card);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    notes = new QLabel;
    notes->setWordWrap(true);
    notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notes->setStyleSheet(QStringLiteral("background: transparent;"));
    // The notes come with the manifest: shown as written, never as markup
    // that could pull in resources.
    notes->setTextFormat(Qt::PlainText);
    // The label was created without a parent; the scroll area takes ownership here.
    scroll->setWidget(notes);
    // The only stretching item in the column: the notes take the spare height and scroll when
    // longer.
    column->addWidget(scroll, 1);

    progress = new QProgressBar(card);
    progress->setTextVisible(false);
    // Matches the range of updateview::percent, so its result can be set directly.
    progress->setRange(0, 100);
    column->addWidget(progress);

    status = new QLabel(card);
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText);
    column->addWidget(status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    secondary = new QPushButton(card);
    primary = new QPushButton(card);
    primary->setObjectName(QStringLiteral("primary"));
    // Equal stretch splits the row evenly; when the secondary button is hidden, the primary one
    // takes all of it.
    for (QPushButton *b : {secondary, primary}) {
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);

    connect(primary, &QPushButton::clicked, this, &UpdateWindow::primaryAction);
    connect(secondary, &QPushButton::clicked, this, &UpdateWindow::secondaryAction);
    // With the card as receiver, the connection ends when the card is destroyed.
    connect(Updater::get(), &Updater::changed, this, &UpdateWindow::refresh);
    connect(Theme::get(), &Theme::changed, this, &UpdateWindow::restyle);
    restyle();

    // The card takes 86 percent of the window's height, up to 560: a window of 500 gives 430, one
    // of 800 would give 688 and is capped.
    const int high = window ? int(std::lround(kHeightShare * window->height())) : kCardHeight;
    fixedSize = QSize(kCardWidth, qMin(kCardHeight, high));
    // Called directly with a null event, and only after fixedSize has its value.
    resizeEvent(nullptr);
    // Comes last because it writes to the widgets created above.
    refresh();
}

// Accepts any widget inside the window and climbs to its top-level one. Each call makes a new
// card; null in gives null out.
UpdateWindow *UpdateWindow::open(QWidget *any)
{
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    auto *card = new UpdateWindow(window);
    card->show();
    card->raise();
    card->setFocus();
    return card;
}

QString UpdateWindow::heading()
{
    return Updater::get()->offer.required ? QStringLiteral("Нужно обновиться") : QStringLiteral("Доступно обновление");
}

void UpdateWindow::restyle()
{
    const Theme *t = Theme::get();
    const auto name = [](const QColor &c) { return c.name(QColor::HexRgb); };
    // The arg call with several strings replaces the markers in one pass. The hover colour is
    // written with its alpha, the others as plain RGB.
    card->setStyleSheet(QString::fromLatin1(kSheet).arg(name(t->text), name(t->muted), name(t->panelHover),
        name(t->accent), t->hover.name(QColor::HexArgb), name(t->accent.lighter(110))));
    // The head reads the theme while painting, so the new sheet alone would not recolour it.
    m_head->update();
}

void UpdateWindow::refresh()
{
    const Updater *u = Updater::get();
    plate->setText(updateview::stepLine());
    notes->setText(u->offer.notes.isEmpty() ? QStringLiteral("Исправления и улучшения.") : u->offer.notes);
    progress->setVisible(u->state == Updater::Downloading || u->state == Updater::Ready);
    // A ready package shows a full bar whatever the byte counters say.
    progress->setValue(u->state == Updater::Ready ? 100 : updateview::percent(u->received, u->total));

    QString text;
    QString first = QStringLiteral("Обновить");
    QString second = QStringLiteral("Позже");
    switch (u->state) {
    case Updater::Ready:
        text = QStringLiteral("Скачано. Программа закроется на пару секунд и откроется уже новой.");
        first = QStringLiteral("Перезапустить и обновить");
        break;
    case Updater::Failed:
        text = u->error;
        first = QStringLiteral("Повторить");
        break;
    case Updater::Downloading:
        // The first arg fills %1 with the number, the second fills %2 and %3: 50 of 100 MiB reads
        // 50 percent, 50 and 100. Without a total only the plain loading text is shown.
        text = u->total > 0 ? QStringLiteral("Загрузка: %1 % · %2 из %3 МБ")
                                  .arg(updateview::percent(u->received, u->total))
                                  .arg(updateview::megabytes(u->received), updateview::megabytes(u->total))
                            : QStringLiteral("Загрузка…");
        first = QStringLiteral("Скрыть");
        second = QStringLiteral("Отменить");
        break;
    default:
        // With no size given the text stays empty, and the status label is hidden below.
        if (u->offer.size > 0)
            text = QStringLiteral("Размер: %1 МБ").arg(updateview::megabytes(u->offer.size));
        break;
    }
    status->setText(text);
    status->setVisible(!text.isEmpty());
    primary->setText(first);
    secondary->setText(second);
    // Nothing may be pressed twice while an install runs. During a check
    // "Обновить" stays: the updater starts the download once the check ends.
    primary->setEnabled(!u->installing);
    // A required offer has no "later" button, but during a download the same button means cancel
    // and is shown even then.
    secondary->setVisible(!u->offer.required || u->state == Updater::Downloading);
    // This runs on every updater signal, so the head is repainted only for a new title. m_title
    // starts empty, which makes the first call repaint.
    if (heading() != m_title) {
        m_title = heading();
        m_head->update();
    }
}

// While downloading, the button only closes the card and leaves the download alone. The last
// branch serves both a first download and a retry after a failure.
void UpdateWindow::primaryAction()
{
    Updater *u = Updater::get();
    if (u->state == Updater::Downloading)
        close();
    else if (u->state == Updater::Ready)
        u->install();
    else
        u->download();
}

void UpdateWindow::secondaryAction()
{
    Updater *u = Updater::get();
    if (u->state == Updater::Downloading) {
        // The card stays open after a cancel, unlike after "later".
        u->cancel();
        return;
    }
    u->later();
    close();
}
