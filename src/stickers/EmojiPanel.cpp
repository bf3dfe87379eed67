// The picker's life: construction, the three entry points, the search field
// and the note at the bottom.

#include "stickers/EmojiPanel.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "core/Store.h"
#include "look/Theme.h"
#include "media/Images.h"

// Sets up the picker and shows it in one of three modes. Each opener sets reactionMode first and
// then calls buildSections, which reads the mode, the query and the pack lists to refill both
// tabs; typed text takes the same path through searchChanged. Pack replies come later and rebuild
// the sections again. The recorded store generation tells which account the pack lists belong to.
EmojiPanel::EmojiPanel(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    resize(kWidth, kHeight);

    search = new QLineEdit(this);
    search->setClearButtonEnabled(true);
    search->setPlaceholderText(QStringLiteral("Поиск"));
    search->setGeometry(12, 52, width() - 24, 34);
    restyleSearch();
    connect(Theme::get(), &Theme::changed, this, [this] {
        restyleSearch();
        update();
    });
    connect(search, &QLineEdit::textChanged, this, &EmojiPanel::searchChanged);

    m_noteTimer = new QTimer(this);
    m_noteTimer->setSingleShot(true);
    m_noteTimer->setInterval(kNoteMs);
    connect(m_noteTimer, &QTimer::timeout, this, [this] {
        toast.clear();
        update();
    });

    // Pictures arrive and animated ones move whatever their URL.
    connect(Images::get(), &Images::ready, this, [this] { update(); });
    connect(Images::get(), &Images::frameChanged, this, [this] { update(); });

    m_generation = Store::get()->generation();
    // An account switch takes the packs of the previous account away at once.
    connect(Store::get(), &Store::chatsChanged, this, [this] {
        if (Store::get()->generation() != m_generation)
            buildSections();
    });

    const QStringList open = QSettings().value(QLatin1String(kOpenPacksKey)).toStringList();
    openPacks = QSet<QString>(open.begin(), open.end());
    QFile file(QStringLiteral(":/emoji.txt"));
    if (file.open(QIODevice::ReadOnly))
        catalog = parseCatalog(QString::fromUtf8(file.readAll()));
    buildSections();
}

EmojiPanel::~EmojiPanel() = default;

void EmojiPanel::restyleSearch()
{
    const Theme *t = Theme::get();
    // The radius of 17 is half the field's height of 34, which makes its ends fully round.
    search->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 17px; "
                                         "padding: 0 14px; font-size: 14px; }")
                              .arg(t->panelHover.name(), t->text.name()));
}

void EmojiPanel::searchChanged(const QString &text)
{
    // Blank input counts as no query and brings the normal sections back. The old offsets belonged
    // to other content, so both start over.
    query = text.trimmed();
    scroll = 0;
    barScroll = 0;
    buildSections();
}

void EmojiPanel::note(const QString &text)
{
    toast = text;
    // Starting a running timer restarts it, so a second note gets its full time.
    m_noteTimer->start();
    update();
}

void EmojiPanel::popup(const QPoint &anchor, const QString &chat)
{
    reactionMode = false;
    chatId = chat;
    toast.clear();
    search->clear();
    loadPacks();
    buildSections();
    // The height must be final before the move below, which subtracts it from the anchor. An owner
    // window 700 high gives 480; one 500 high gives 280, raised to 360.
    if (QWidget *owner = parentWidget())
        resize(kWidth, qBound(360, owner->window()->height() - 220, 560));
    layoutAll();
    move(anchor.x(), anchor.y() - height());
    show();
    search->setFocus();
}

void EmojiPanel::popupReaction(const QPoint &global)
{
    toast.clear();
    reactionMode = true;
    tab = 0;
    search->clear();
    search->setPlaceholderText(QStringLiteral("Поиск"));
    if (!packsLoaded)
        loadPacks();
    buildSections();
    // The context menu that opens this can sit at the screen's edge; a popup
    // moved past it would hide part of the picker.
    const QScreen *where = QGuiApplication::screenAt(global);
    const QRect area = (where ? where : screen())->availableGeometry();
    // QRect::right() is the last column inside, hence the + 1. On a screen from 0 to 1919 a point
    // at x = 1800 moves to 1920 - 376 = 1544. The outer qMax lets the left and top edges win when
    // the panel does not fit.
    move(qMax(area.left(), qMin(global.x(), area.right() + 1 - width())),
         qMax(area.top(), qMin(global.y(), area.bottom() + 1 - height())));
    show();
    search->setFocus();
}

void EmojiPanel::embedForReaction()
{
    // Turns the popup window into a plain child. Changing the flags hides a widget, so show() has
    // to come after it.
    setWindowFlags(Qt::Widget);
    toast.clear();
    reactionMode = true;
    tab = 0;
    if (!packsLoaded)
        loadPacks();
    buildSections();
    show();
}
