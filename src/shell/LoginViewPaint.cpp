// The sign-in view's looks: the country table and the phone field's live
// formatting, the card's style and place, the painted QR step, the return
// pill and the pointer.

#include "shell/LoginView.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "look/Emoji.h"
#include "look/Theme.h"

namespace {

// Turns the state of the sign-in view into geometry, text and pixels. The QR step is painted by
// hand from rectangles that are worked out afresh from the view's size and the symbol; the mouse
// handlers ask for the same rectangles, so the drawn and the clickable areas agree. On the other
// steps only the background and the return pill are painted here. The country table drives the
// phone field: the chosen combo row is used directly as an index into it, and reformat() then
// rewrites the field to that country's length and grouping.
struct Country {
    const char *iso;
    const char *name;
    const char *dial;
    int digits;
};

// The combo box is filled in this order and its row is used as an index here, so the two must stay
// in step. Row 0 is also the fallback when nothing is chosen. The codes must be two capital Latin
// letters, because flag() counts from 'A', and each dial string starts with one plus sign, which
// reformat() cuts off.
const Country kCountries[] = {
    {"RU", "Россия", "+7", 10},
    {"BY", "Беларусь", "+375", 9},
    {"KZ", "Казахстан", "+7", 10},
    {"UZ", "Узбекистан", "+998", 9},
    {"UA", "Украина", "+380", 9},
    {"KG", "Кыргызстан", "+996", 9},
    {"AM", "Армения", "+374", 8},
    {"AZ", "Азербайджан", "+994", 9},
    {"TJ", "Таджикистан", "+992", 9},
    {"TM", "Туркменистан", "+993", 8},
    {"GE", "Грузия", "+995", 9},
};
const int kCountryCount = int(sizeof(kCountries) / sizeof(kCountries[0]));

const int kCardWidth = 440;
const int kCardMinHeight = 360;
const double kPanelWidth = 420;
// The full-size panel. The offsets used in panel(), phoneLink() and paintEvent() are measured in
// it and multiplied by the scale, so a new size here means checking them too.
const double kPanelHeight = 610;
const double kPanelMargin = 24;
const QString kReturnText = QStringLiteral("←  Вернуться к «%1»");

// The flag emoji of a two-letter country code: two regional indicators.
QString flag(const char *iso)
{
    QString out;
    for (int i = 0; i < 2; ++i) {
        // 'R' is 17 letters after 'A', so it becomes U+1F1F7; with 'U' after it the pair is shown
        // as one flag.
        const char32_t cp = 0x1F1E6 + char32_t(iso[i] - 'A');
        out += QString::fromUcs4(&cp, 1);
    }
    return out;
}

// The digits as they are shown: groups of 3-3-2-2 (10 digits), 2-3-2-2 (9)
// or 2-2-2-2, separated by a blank and then dashes.
QString grouped(const QString &digits, int n)
{
    const int ten[] = {3, 3, 2, 2};
    const int nine[] = {2, 3, 2, 2};
    const int other[] = {2, 2, 2, 2};
    // The grouping follows the country's full length, not the digits typed so far, so it does not
    // jump while typing: 91234 with n = 10 gives "912 34".
    const int *sizes = n == 10 ? ten : n == 9 ? nine : other;
    const char *separators[] = {"", " ", "-", "-"};
    QString out;
    int at = 0;
    // The loop ends with the digits, so no separator is left hanging: "912" stays as it is, and
    // the blank comes with the fourth digit.
    for (int g = 0; g < 4 && at < digits.size(); ++g) {
        out += QLatin1String(separators[g]);
        out += digits.mid(at, sizes[g]);
        at += sizes[g];
    }
    return out;
}

// The placeholder for a number of n digits: "912 345-67-89" for 10, "91 234-56-78" for 9, "91
// 23-45-67" for 8.
QString sample(int n)
{
    const QString all = QStringLiteral("9123456789");
    return grouped(n < 10 ? all.left(n) : all, n);
}

} // namespace

void LoginView::fillCountries()
{
    country->setIconSize(QSize(20, 20));
    country->setFixedWidth(176);
    for (const Country &c : kCountries) {
        const QImage image = emoji::image(flag(c.iso));
        const QIcon icon = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
        const QString dial = QString::fromLatin1(c.dial);
        // The dial code is also stored as the row's data, where reformat() reads it without
        // parsing the label.
        country->addItem(icon, QStringLiteral("%1  %2").arg(dial, QString::fromUtf8(c.name)), dial);
    }
    phoneEdit->setPlaceholderText(sample(10));
}

QString LoginView::digits() const
{
    static const QRegularExpression nonDigit(QStringLiteral("\\D"));
    return QString(phoneEdit->text()).remove(nonDigit);
}

int LoginView::need() const
{
    // The index is -1 while the combo box has no selection; that and a row past the table both
    // count as row 0.
    const int row = country->currentIndex();
    return kCountries[row >= 0 && row < kCountryCount ? row : 0].digits;
}

void LoginView::reformat()
{
    const int n = need();
    QString d = digits();
    const QString cc = country->currentData().toString().mid(1);
    // A prefix is dropped only from a number that is too long, so a full number that merely begins
    // with the same digits is kept. Pasting +7 912 345-67-89 gives 11 digits, and the leading 7
    // goes; 8 912 345-67-89 loses its 8 in the same way under a +7 country.
    if (d.size() > n) {
        if (!cc.isEmpty() && d.startsWith(cc))
            d.remove(0, cc.size());
        else if (d.size() > n && cc == QLatin1String("7") && d.startsWith(QLatin1Char('8')))
            d.remove(0, 1);
    }
    if (d.size() > n)
        d.truncate(n);
    const QString f = grouped(d, n);
    // setText() emits textChanged, so the field is written only when the text differs. Grouping
    // its own output changes nothing, and a second pass stops here.
    if (phoneEdit->text() != f) {
        phoneEdit->setText(f);
        phoneEdit->setCursorPosition(int(f.size()));
    }
    phoneEdit->setPlaceholderText(sample(n));
    nextButton->setEnabled(d.size() == n);
    // isHidden() tells the label's own state, while isVisible() would also be false when a parent
    // is hidden.
    if (!error->isHidden())
        error->hide();
}

void LoginView::placeCard()
{
    QLayout *lay = card->layout();
    // Wrapped labels need more height at a given width, so the layout is asked for its height at
    // the card's fixed width when it can tell.
    int h = lay->hasHeightForWidth() ? lay->totalHeightForWidth(kCardWidth) : lay->totalSizeHint().height();
    h = std::max(h, kCardMinHeight);
    const int x = (width() - kCardWidth) / 2;
    // Centred while at least 25 px remain above and below, otherwise fixed 24 px from the top so
    // that the card's beginning stays in view.
    const int y = height() - h >= 50 ? (height() - h) / 2 : 24;
    card->setGeometry(x, y, kCardWidth, h);
}

void LoginView::restyle()
{
    const Theme *t = Theme::get();
    const QString css
        = QStringLiteral("QFrame#loginCard { background: %1; border-radius: 24px; }"
                         "QLabel#title { color: %2; font-size: 24px; font-weight: 700; }"
                         "QLabel#hint { color: %3; font-size: 14px; }"
                         "QLabel#error { color: %4; font-size: 13px; }"
                         "QLineEdit, QComboBox { background: %5; color: %2; border: 1px solid %6; "
                         "border-radius: 10px; padding: 10px 12px; font-size: 16px; }"
                         "QLineEdit:focus, QComboBox:focus { border-color: %7; }"
                         "QLineEdit#code { font-size: 22px; letter-spacing: 6px; }"
                         "QComboBox::drop-down { border: none; width: 18px; }"
                         "QComboBox QAbstractItemView { background: %5; color: %2; selection-background-color: %7; }"
                         "QPushButton#next { background: %7; color: %8; border: none; border-radius: 10px; "
                         "font-size: 15px; font-weight: 600; }"
                         "QPushButton#next:disabled { background: %6; color: %3; }"
                         "QPushButton#link { background: transparent; color: %7; border: none; font-size: 14px; "
                         "padding: 4px; }"
                         "QPushButton#link:disabled { color: %3; }")
              .arg(t->panel.name(), t->text.name(), t->muted.name(), t->danger.name(), t->background.name(),
                  t->border.name(), t->accent.name(), t->onAccent.name());
    card->setStyleSheet(css);
    // The sheet reaches only the card; the painted parts read the theme themselves and need a
    // repaint.
    update();
}

LoginView::Panel LoginView::panel() const
{
    Panel p;
    const double w = width();
    const double h = height();
    // Shrink to the room left inside the margins, but not to illegibility.
    p.k = std::clamp(std::min((h - 2 * kPanelMargin) / kPanelHeight, (w - 2 * kPanelMargin) / kPanelWidth), 0.5, 1.0);
    const double pw = kPanelWidth * p.k;
    const double ph = kPanelHeight * p.k;
    // At a view of 760 by 520 the height decides: (520 - 48) / 610 gives a scale of about 0.77 and
    // a panel of 325 by 472. When even half scale does not fit, the top margin is kept and the
    // panel runs off the bottom.
    p.rect = QRectF((w - pw) * 0.5, std::max((h - ph) * 0.5, kPanelMargin), pw, ph);
    p.quiet = std::round(16 * p.k);
    const int n = qr.size;
    double side = 0;
    if (n > 0) {
        // Modules are whole pixels, so the symbol has no uneven columns. With 33 modules at full
        // size, 256 / 33 gives 7 px, and the box is 231 + 32 = 263 px wide.
        p.module = std::max(1, int(256 * p.k) / n);
        side = n * p.module + 2 * p.quiet;
    } else {
        side = std::round(288 * p.k);
    }
    // 210 is half the panel's width. Rounding puts the box on whole pixels, which the module
    // painting relies on.
    const double left = std::round(p.rect.x() + 210 * p.k - side / 2);
    p.box = QRectF(left, std::round(p.rect.y() + 126 * p.k), side, side);
    return p;
}

QRectF LoginView::phoneLink() const
{
    const Panel p = panel();
    return QRectF(p.rect.x() + 60 * p.k, p.rect.y() + 554 * p.k, 300 * p.k, 34 * p.k);
}

QRectF LoginView::returnButton() const
{
    // Measured with the same font and text as paintPill() draws, plus 18 px on each side; change
    // both together.
    const double a = QFontMetricsF(Theme::get()->font(14, 600)).horizontalAdvance(kReturnText.arg(returnName));
    return QRectF(20, 16, a + 36, 38);
}

void LoginView::paintPill(QPainter &p) const
{
    const Theme *t = Theme::get();
    const QRectF r = returnButton();
    p.setPen(Qt::NoPen);
    p.setBrush(t->panel);
    p.drawRoundedRect(r, r.height() * 0.5, r.height() * 0.5);
    p.setPen(t->accent);
    p.setFont(t->font(14, 600));
    p.drawText(r, Qt::AlignCenter, kReturnText.arg(returnName));
}

void LoginView::paintEvent(QPaintEvent *)
{
    const Theme *t = Theme::get();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), t->background);
    if (step != Qr) {
        if (!returnName.isEmpty())
            paintPill(p);
        return;
    }

    const Panel g = panel();
    const double k = g.k;
    const QRectF &P = g.rect;
    // Scaled font sizes stop at 9 px: at half scale 24 becomes 12, but 13 would become 7 and is
    // raised to 9.
    auto px = [k](int size) { return std::max(9, int(std::lround(size * k))); };

    p.setPen(Qt::NoPen);
    p.setBrush(t->panel);
    p.drawRoundedRect(P, 24 * k, 24 * k);

    p.setPen(t->text);
    p.setFont(t->font(px(24), 700));
    p.drawText(QRectF(P.x(), P.y() + 32 * k, P.width(), 34 * k), Qt::AlignCenter, QStringLiteral("Вход по QR-коду"));
    p.setPen(t->muted);
    p.setFont(t->font(px(14), 400));
    p.drawText(QRectF(P.x() + 32 * k, P.y() + 70 * k, 356 * k, 40 * k), Qt::AlignCenter | Qt::TextWordWrap,
        QStringLiteral("Отсканируйте код телефоном, на котором вы уже вошли в Тарвело"));

    const QRectF &B = g.box;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(B, 16 * k, 16 * k);
    const int n = qr.size;
    // Checks that the modules fill the whole n by n square before they are indexed row by row.
    if (n > 0 && int(qr.modules.size()) >= n * n) {
        // Smoothing is off so that neighbouring modules meet with hard edges; it is turned on
        // again for the round corners of the pill.
        p.setRenderHint(QPainter::Antialiasing, false);
        const int m = g.module;
        const int x0 = int(B.x()) + int(g.quiet);
        const int y0 = int(B.y()) + int(g.quiet);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                if (qr.modules[size_t(r * n + c)])
                    p.fillRect(QRect(x0 + c * m, y0 + r * m, m, m), Qt::black);
            }
        }
        p.setRenderHint(QPainter::Antialiasing, true);
    }

    // The status and the steps hang from the box's real bottom, which moves with the symbol. At
    // full size that is at most 414 px down the panel, so the last step ends by 538, above the
    // link at 554.
    const double below = B.y() + B.height();
    p.setPen(t->muted);
    p.setFont(t->font(px(13), 400));
    p.drawText(QRectF(P.x(), below + 14 * k, P.width(), 20 * k), Qt::AlignCenter, status);

    if (!returnName.isEmpty())
        paintPill(p);

    p.setPen(t->secondaryText);
    p.setFont(t->font(px(14), 400));
    const QString lines[] = {QStringLiteral("1. Откройте Тарвело на телефоне"),
        QStringLiteral("2. Профиль → Устройства → Подключить устройство"),
        QStringLiteral("3. Наведите камеру на этот код")};
    for (int i = 0; i < 3; ++i) {
        const double y = below + (50 + 26 * i) * k;
        p.drawText(QRectF(P.x() + 40 * k, y, 340 * k, 22 * k), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }

    p.setPen(t->accent);
    p.setFont(t->font(px(15), 600));
    p.drawText(phoneLink(), Qt::AlignCenter, QStringLiteral("Войти по номеру телефона"));
}

void LoginView::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    // The pill is tested first and on each step; the phone link counts only while the QR step is
    // painted.
    if (!returnName.isEmpty() && returnButton().contains(at)) {
        emit returnAsked();
        return;
    }
    if (step == Qr && phoneLink().contains(at))
        setStep(Phone);
}

void LoginView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    const bool hand
        = (!returnName.isEmpty() && returnButton().contains(at)) || (step == Qr && phoneLink().contains(at));
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LoginView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the card has a stored position. The painted parts work theirs out when they are drawn
    // or clicked.
    placeCard();
}
