/*
 * Provides what the attachment sheets share: a styled modal card, a labelled switch row and the
 * text of a contact message. openCard() builds a Card, whose constructor fills the style from the
 * current theme, puts the title row into the body layout and then settles the size. contactCard()
 * joins the name to a link whose host shortLinkHost() cuts out of the service origin.
 */
#include "attach/AttachWindows.h"

#include "look/Icons.h"
#include "look/ModalCard.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "text/attach.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <cmath>

namespace attach {

namespace {

// Gives #RRGGBB without the alpha, so a translucent colour comes out opaque.
QString rgb(const QColor &c) { return c.name(QColor::HexRgb); }

// One style for every control of a sheet, in the theme's colours at the
// moment it opens.
QString sheetStyle()
{
    // The placeholders are filled in argument order: %1 text, %2 muted, %3 panelHover, %4 accent,
    // %5 hover, %6 danger. hover is written as #AARRGGBB to keep its alpha, which rgb() would
    // drop.
    const Theme *t = Theme::get();
    return QStringLiteral(
        "#body { background: transparent; }"
        "QLabel { color: %1; font-size: 14px; }"
        "QLabel#title { font-size: 17px; font-weight: 700; }"
        "QLabel#heading { color: %2; font-size: 12px; font-weight: 600; padding-top: 10px; }"
        "QLabel#error { color: %6; font-size: 13px; }"
        "QLineEdit, QComboBox { background: %3; color: %1; border: none; border-radius: 10px; padding: 9px 12px; "
        "font-size: 14px; }"
        "QComboBox::drop-down { border: none; width: 26px; }"
        "QPushButton { border: none; border-radius: 10px; padding: 9px 18px; font-size: 14px; font-weight: 600; "
        "background: %3; color: %4; }"
        "QPushButton:hover { background: %5; }"
        "QPushButton#primary { background: %4; color: white; }"
        "QPushButton#close { background: transparent; padding: 4px; }"
        "QListWidget { background: transparent; border: none; color: %1; font-size: 14px; outline: none; }"
        "QListWidget::item { padding: 10px 8px; border-radius: 10px; }"
        "QListWidget::item:hover { background: %5; color: %1; }"
        "QListWidget::item:selected, QListWidget::item:selected:active, QListWidget::item:selected:!active { "
        "background: transparent; color: %1; }"
        "QScrollArea { background: transparent; border: none; }")
        .arg(rgb(t->text), rgb(t->muted), rgb(t->panelHover), rgb(t->accent), t->hover.name(QColor::HexArgb),
            rgb(t->danger));
}

// The sheet card: the modal overlay with a title row, a close button, a
// fixed size and the style above.
class Card : public ModalCard {
public:
    Card(QWidget *parent, const QString &title, QSize size)
        : ModalCard(parent, 0.3)
    {
        const Theme *t = Theme::get();
        card->setStyleSheet(sheetStyle());

        auto *row = new QHBoxLayout;
        row->setContentsMargins(20, 0, 12, 6);
        auto *label = new QLabel(title, card);
        // The object names `title` and `close` select the #title and #close rules of sheetStyle();
        // renamed on one side alone, the widget falls back to the general rules.
        label->setObjectName(QStringLiteral("title"));
        // Without this a title that looks like markup would be rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
        auto *close = new QPushButton(card);
        close->setObjectName(QStringLiteral("close"));
        close->setIcon(icons::icon(QStringLiteral("close"), t->muted, t->text));
        close->setIconSize(QSize(20, 20));
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        row->addWidget(close, 0);
        body->addLayout(row);

        // A 700 high sheet over a 600 high parent gets 540. Without a parent the wanted height
        // stands, and the width is not limited in either case.
        const int available = parent ? int(std::lround(0.9 * parent->height())) : size.height();
        fixedSize = QSize(size.width(), std::min(size.height(), available));
        // fixedSize is set after the base constructor has run, so the resize handler is called by
        // hand. There is no event object, so the handler has to cope with null.
        resizeEvent(nullptr);
    }
    ~Card() override = default;
};

} // namespace

QWidget *switchRow(QWidget *parent, const QString &text, bool checked, Switch **out)
{
    // The row owns the label and the switch, so the pointer in *out is valid no longer than the
    // row.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *label = new QLabel(text, row);
    layout->addWidget(label, 1);
    auto *toggle = new Switch(row);
    toggle->setChecked(checked);
    // A sheet opens with its switches at rest, not sliding into place.
    toggle->timer.stop();
    // With the timer stopped nothing else brings the knob to its end position: 1.0 for on, 0.0 for
    // off.
    toggle->knob = checked ? 1.0 : 0.0;
    layout->addWidget(toggle, 0);
    if (out)
        *out = toggle;
    return row;
}

QString shortLinkHost()
{
    // host() leaves out the scheme and port. For a host of a.b.example.org the first dot is at 1
    // and mid(2) gives b.example.org; a host without a dot, such as localhost, is returned whole.
    const QString host = QUrl(QString::fromUtf8(tarv::service_origin)).host();
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    return dot < 0 ? host : host.mid(dot + 1);
}

QString contactCard(const QString &name, const QString &userId)
{
    // Characters are replaced one for one, so the length stays: "Ann", a line feed and "Lee"
    // become "Ann Lee". U+2028 and U+2029 are separators and not controls, hence their own tests.
    QString clean = name;
    for (QChar &c : clean) {
        const QChar::Category k = c.category();
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return QStringLiteral("👤 ") + clean + QLatin1Char('\n') + QStringLiteral("https://") + shortLinkHost()
        + QStringLiteral("/u/") + userId;
}

namespace detail {

ModalCard *openCard(QWidget *parent, const QString &title, int width, int height)
{
    return new Card(parent ? parent->window() : nullptr, title, QSize(width, height));
}

} // namespace detail

} // namespace attach
