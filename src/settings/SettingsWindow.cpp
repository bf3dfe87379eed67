/*
 * Keeps one settings card per window and moves it through a stack of pages built on demand. A new
 * card shows a root page made from an empty profile, then asks the service for the real one; each
 * successful answer replaces the stored profile, rebuilds the root page and, where the
 * subscription differs, any VIP page above it. Pages are swapped in place, so the user stays where
 * they were. While a Hold exists the swap is only noted, and the last Hold to end schedules it.
 * Index 0 must remain the root page, because both going back and rebuilding count on it.
 */
#include "settings/SettingsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Store.h"
#include "look/DatePicker.h"
#include "look/Icons.h"
#include "look/Prefs.h"
#include "look/Theme.h"
#include "settings/SettingsKit.h"

namespace {

constexpr double kWidthRatio = 0.32;

// The card's style sheet; the eight colours follow the theme (see restyle).
const char kSheet[] =
    "QStackedWidget, QScrollArea, #page { background: transparent; }"
    "QDialog { background: %1; }"
    "QLabel { color: %2; font-size: 14px; }"
    "QLabel#title { font-size: 17px; font-weight: 700; }"
    "QLabel#heading { color: %5; font-size: 13px; font-weight: 600; padding: 10px 4px 2px 4px; }"
    "QLabel#muted { color: %3; font-size: 12px; }"
    "QSlider::groove:horizontal { height: 4px; background: %4; border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: %5; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: %5; width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; }"
    "QLabel#caps { color: %3; font-size: 11px; font-weight: 700; letter-spacing: 1px; padding-left: 12px; }"
    "QLineEdit#inCard, QPlainTextEdit#inCard { background: transparent; padding: 10px 2px; border-radius: 0; }"
    "QPushButton#headerAction { background: transparent; color: %5; padding: 6px 10px; }"
    "QPushButton#headerAction:disabled { color: %3; }"
    "QPushButton#headerAction:hover:enabled { background: %8; }"
    "QLabel#status { color: %3; font-size: 13px; }"
    "QLineEdit, QPlainTextEdit, QComboBox, QDateEdit { background: %4; color: %2; border: none; border-radius: 10px; "
    "padding: 8px 12px; font-size: 14px; }"
    "QComboBox::drop-down, QDateEdit::drop-down { border: none; width: 26px; }"
    "QRadioButton, QCheckBox { color: %2; font-size: 14px; spacing: 10px; padding: 4px 0; }"
    "QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: 14px; font-weight: 600; "
    "background: %6; color: %5; }"
    "QPushButton#primary { background: %5; color: white; }"
    "QPushButton#danger { background: transparent; color: %7; }"
    "QPushButton#icon { background: transparent; padding: 0; }"
    "QPushButton#icon:hover { background: %8; border-radius: 16px; }"
    "QPushButton#end { background: transparent; color: %7; font-weight: 500; padding: 4px 8px; }"
    "QFrame#card, QFrame#device { background: %6; border-radius: 14px; }";

} // namespace

SettingsWindow::SettingsWindow(QWidget *window)
    : ModalCard(window, kWidthRatio, true)
{
    // A setting the file did not take (a switch, the theme, the download
    // folder) is told like every other failure.
    prefs::setProblemSink([](const QString &text) { emit Store::get()->problem(text); });
    stack = new QStackedWidget(card);
    body->addWidget(stack);
    // The root page has to be in the stack before loadMe is called, because the answer replaces
    // whatever sits at index 0.
    stack->addWidget(rootPage());
    connect(Theme::get(), &Theme::changed, this, &SettingsWindow::restyle);
    restyle();
    loadMe();
}

namespace {
// A static inside a function is created on first use, so setOwner does not depend on the
// initialisation order of other globals. Until it is called the function is empty, which open()
// tests before calling it.
SettingsWindow::Owner &cardOwner()
{
    static SettingsWindow::Owner owner;
    return owner;
}
} // namespace

void SettingsWindow::setOwner(Owner owner) { cardOwner() = std::move(owner); }

SettingsWindow *SettingsWindow::open(QWidget *any)
{
    // Any widget nested in the window leads to the same top-level window, and so to the same card.
    QWidget *window = any ? any->window() : nullptr;
    if (!window)
        return nullptr;
    // Only direct children are searched, so a card counts as already open only if it hangs
    // immediately under this window.
    auto *card = window->findChild<SettingsWindow *>(QString(), Qt::FindDirectChildrenOnly);
    if (card) {
        card->raise();
    } else {
        card = new SettingsWindow(window);
        card->show();
        card->raise();
        card->setFocus();
    }
    // Connected before any caller can push a page whose request would go nowhere.
    if (const Owner &owner = cardOwner())
        owner(card);
    return card;
}

bool SettingsWindow::notificationsOn() { return prefs::flag("notify", true); }

namespace {
QList<int> &pagesAsked()
{
    static QList<int> pages;
    return pages;
}
} // namespace

const QList<int> &SettingsWindow::askedPages() { return pagesAsked(); }

void SettingsWindow::openPage(int n)
{
    pagesAsked().append(n);
    // Every page number the owner and other windows may ask for; an unknown
    // number is skipped.
    QWidget *page = nullptr;
    switch (n) {
    case 1:
        page = accountPage();
        break;
    case 2:
        page = notificationsPage();
        break;
    case 7:
        // The picker shows how a date is chosen; the page has its own
        // birthday editing, so the date picked here goes nowhere.
        push(accountPage());
        DatePicker::ask(this, QStringLiteral("День рождения"), QDate(1991, 4, 25), QDate::currentDate(),
            [](QDate) {});
        // The account page was pushed before the picker was asked for, so this case must not reach
        // the common push below.
        return;
    case 3:
        page = privacyPage();
        break;
    case 4:
        page = devicesPage();
        break;
    case 5:
        page = themePage();
        break;
    case 6:
        page = vipPage();
        break;
    case 8:
        page = dataPage();
        break;
    case 9:
        page = interfacePage();
        break;
    case 10:
        page = coinsPage();
        break;
    case 11:
        page = businessPage();
        break;
    case 12:
        page = faqPage();
        break;
    case 13:
        page = aboutPage();
        break;
    case 14:
        page = policyPage();
        break;
    default:
        break;
    }
    // Still null after an unknown number.
    if (page)
        push(page);
}

// New pages go to the end of the stack, so the page below the current one is always at the index
// before it; pop() steps back on that basis. Adding the page also gives it a parent, which subPage
// leaves out.
void SettingsWindow::push(QWidget *page)
{
    stack->addWidget(page);
    stack->setCurrentWidget(page);
}

void SettingsWindow::pop()
{
    // Covers index 0, the root page, and also -1, which an empty stack reports.
    if (stack->currentIndex() <= 0) {
        close();
        return;
    }
    QWidget *top = stack->currentWidget();
    // The page below is selected before the top one is removed, so the choice is not left to the
    // stack: from index 2 it shows 1, then drops 2. Removing a page does not delete it, hence the
    // separate deletion.
    stack->setCurrentIndex(stack->currentIndex() - 1);
    stack->removeWidget(top);
    // Deferred: the back button that asked is still inside its click.
    top->deleteLater();
}

// The returned page has no parent until it is pushed. The caller fills `body`, which is
// overwritten here, and can reach the scrolled widget through the layout's parentWidget().
QWidget *SettingsWindow::subPage(const QString &title, QVBoxLayout *&body)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 12, 12, 6);
    auto *back = new QPushButton(page);
    back->setObjectName(QStringLiteral("icon"));
    // The icon is drawn in fixed theme colours that the style sheet cannot change, so it is made
    // again whenever the theme changes.
    const auto tint = [back] {
        const Theme *now = Theme::get();
        back->setIcon(icons::icon(QStringLiteral("back"), now->secondaryText, now->text));
    };
    tint();
    connect(Theme::get(), &Theme::changed, back, tint);
    back->setIconSize(QSize(22, 22));
    back->setFixedSize(34, 34);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, &SettingsWindow::pop);
    header->addWidget(back);
    header->addSpacing(6);
    auto *heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("title"));
    heading->setTextFormat(Qt::PlainText);
    header->addWidget(heading, 1);
    column->addLayout(header);

    auto *inner = new QWidget;
    // Shares the object name of the outer page so that the sheet's transparent background applies
    // to both.
    inner->setObjectName(QStringLiteral("page"));
    body = new QVBoxLayout(inner);
    body->setContentsMargins(18, 6, 18, 12);
    body->setSpacing(8);
    // Only the inner widget scrolls; the header stays in place above it.
    column->addWidget(settings::scrolled(inner), 1);
    return page;
}

// Set on the card, the sheet also reaches pages pushed later, so they need no styling call of
// their own.
void SettingsWindow::restyle() { card->setStyleSheet(styleSheet()); }

QString SettingsWindow::styleSheet()
{
    const Theme *t = Theme::get();
    const auto name = [](const QColor &c) { return c.name(QColor::HexRgb); };
    // The order of the arguments is the numbering in kSheet: %1 background, %2 text, %3 muted, %4
    // input, %5 accent, %6 panel, %7 danger, %8 hovered panel. A new colour must be added at the
    // end, or the existing numbers shift.
    return QString::fromUtf8(kSheet).arg(name(t->background), name(t->text), name(t->muted), name(t->input),
        name(t->accent), name(t->panel), name(t->danger), name(t->panelHover));
}

void SettingsWindow::loadMe()
{
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/users/me"), guarded(this, [this](const Reply &r) {
        if (!r.ok())
            return;
        // The profile is replaced as a whole, not merged, and must be in place before the rebuild
        // reads it.
        profile = r.data().toObject();
        rebuildRoot();
    }));
}

void SettingsWindow::rebuildRoot()
{
    // The flag is a plain yes or no: several answers during one hold lead to a single rebuild,
    // which uses the newest profile.
    if (m_holds > 0) {
        m_rebuildWaiting = true;
        return;
    }
    // Cleared here so that a rebuild already scheduled by a Hold finds nothing left to do.
    m_rebuildWaiting = false;
    QWidget *old = stack->widget(0);
    QWidget *fresh = rootPage();
    stack->insertWidget(0, fresh);
    // Asked before the old page is removed, since removal can change the current widget. With a
    // VIP page open the stack goes from [old, VIP] to [fresh, old, VIP] to [fresh, VIP], and VIP
    // stays current.
    const bool rootOnTop = stack->currentWidget() == old;
    stack->removeWidget(old);
    old->deleteLater();
    if (rootOnTop || stack->count() == 1)
        stack->setCurrentIndex(0);
    followVipPage();
}

void SettingsWindow::followVipPage()
{
    if (m_holds > 0)
        return; // the rebuild that waits for the holds comes back here
    // Starts above the root page, which rebuildRoot has just replaced.
    for (int i = 1; i < stack->count(); ++i) {
        QWidget *old = stack->widget(i);
        const QVariant built = old->property(kVipState);
        if (!built.isValid() || built.toString() == vipState())
            continue;
        QWidget *fresh = vipPage();
        // What the last save said stays on the line.
        const auto *said = old->findChild<QLabel *>(QStringLiteral("status"));
        auto *line = fresh->findChild<QLabel *>(QStringLiteral("status"));
        if (said && line)
            line->setText(said->text());
        const bool onTop = stack->currentWidget() == old;
        // The fresh page takes index i and pushes the old one to i + 1; removing the old one
        // restores the count, so the loop neither skips a page nor meets one twice. If the old
        // page was on top, the fresh one is made current before the removal.
        stack->insertWidget(i, fresh);
        if (onTop)
            stack->setCurrentWidget(fresh);
        stack->removeWidget(old);
        old->deleteLater();
    }
}

// Climbs from the given widget to the nearest enclosing card. If there is none, m_card stays null
// and the hold has no effect.
SettingsWindow::Hold::Hold(QWidget *inside)
{
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *card = qobject_cast<SettingsWindow *>(w)) {
            m_card = card;
            ++card->m_holds;
            return;
        }
    }
}

SettingsWindow::Hold::~Hold()
{
    SettingsWindow *card = m_card;
    // The order of the tests matters: a card deleted meanwhile is not touched, and a living one is
    // always counted down before the flag is read. With two nested holds the first to end goes
    // from 2 to 1 and returns; the second reaches 0 and may schedule the rebuild.
    if (!card || --card->m_holds > 0 || !card->m_rebuildWaiting)
        return;
    // Later, not here: the code that held the page is still running on it.
    QTimer::singleShot(0, card, [card] {
        // Checked again because another answer may have rebuilt the page in the meantime. If a new
        // hold has begun, rebuildRoot simply sets the flag once more.
        if (card->m_rebuildWaiting)
            card->rebuildRoot();
    });
}
