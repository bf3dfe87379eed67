/*
 * Builds the badge card and turns the picker's two signals into at most one call of onResult. The
 * constructor does all the work: it sizes the card, puts a title and the picker into its body,
 * then connects both signals to one handler. That handler passes on the value and closes the
 * sheet.
 */
#include "settings/BadgeSheet.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

#include "look/Theme.h"
#include "stickers/EmojiPanel.h"

namespace settings {

namespace {

constexpr double kWidthRatio = 0.3;
constexpr int kCardWidth = 420;
constexpr int kCardHeight = 540;
constexpr int kPickerWidth = 380;
constexpr int kPickerHeight = 460;

} // namespace

BadgeSheet::BadgeSheet(QWidget *parent, std::function<void(const QString &)> onResult)
    : ModalCard(parent, kWidthRatio)
{
    fixedSize = QSize(kCardWidth, kCardHeight);
    resizeEvent(nullptr);

    auto *content = new QWidget(card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 0);
    auto *title = new QLabel(QStringLiteral("Значок рядом с именем"), content);
    const auto tint = [title] {
        title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;")
                                 .arg(Theme::get()->text.name(QColor::HexRgb)));
    };
    tint();
    // The label is the connection's context, so the lambda is dropped with it and never uses a
    // dead pointer.
    connect(Theme::get(), &Theme::changed, title, tint);
    column->addWidget(title);
    picker = new EmojiPanel(content);
    picker->setFixedSize(kPickerWidth, kPickerHeight);
    picker->embedForReaction();
    column->addWidget(picker, 0, Qt::AlignHCenter);
    body->addWidget(content);

    // One pick, one answer: a custom emoji also arrives as a reaction token
    // (with its picture's address), which is not what the badge stores.
    auto done = std::make_shared<bool>(false);
    // The handler is copied into both connections, so the flag is shared through a pointer. It is
    // set before the callback, which keeps a nested pick out too.
    const auto hand = [this, done, onResult = std::move(onResult)](const QString &value) {
        if (*done)
            return;
        *done = true;
        // The callback may delete the sheet; close() runs only if it still exists.
        const QPointer<BadgeSheet> self(this);
        if (onResult)
            onResult(value);
        if (self)
            close();
    };
    connect(picker, &EmojiPanel::reaction, this, [hand](const QString &value) {
        // Custom tokens are skipped before the flag is touched, so the order of the two signals
        // doesn't matter.
        if (!value.startsWith(QLatin1String("![")))
            hand(value);
    });
    connect(picker, &EmojiPanel::customPicked, this,
        [hand](const QString &id, const QString &) { hand(QStringLiteral("![e](") + id + QLatin1Char(')')); });
}

BadgeSheet::~BadgeSheet() = default;

} // namespace settings
