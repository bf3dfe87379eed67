/*
 * Builds and runs the modal card in which a ring text, colour codes joined by commas, is put
 * together. Clicks on the canvas arrive through toggle for a palette colour or finish for a whole
 * preset. The picks list is the shared state: the canvas reads it while painting, and a change to
 * it must be followed by picksChanged, which sets the Apply button and repaints. Both ways of
 * choosing end in finish, which passes the text to the opener's callback and closes the sheet;
 * Cancel closes it without that call.
 */
#include "settings/RingSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "look/Paint.h"
#include "look/Theme.h"
#include "media/Images.h"

namespace settings {

namespace {

constexpr double kWidthRatio = 0.3;
constexpr int kCardWidth = 440;
constexpr int kCardHeight = 600;
// toggle ignores a new colour once this many are picked; one has to be removed first.
constexpr int kMaxPicks = 6;
// Apply stays disabled below this count. The canvas repeats the number as a literal 2 when it
// decides whether to draw the sample, so change both together.
constexpr int kMinPicks = 2;
constexpr int kDarkDigitLimit = 150;

const char kButtonBase[] = "QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: 14px; "
                           "font-weight: 600; }";

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// A code's index here is also its place on the canvas, and the code itself is the key kept in the
// picks. Codes must stay unique: a repeated one would mark two swatches with the same number.
const QStringList &ringPalette()
{
    static const QStringList codes{
        QStringLiteral("FFD700"), QStringLiteral("FFA000"), QStringLiteral("FF6B6B"), QStringLiteral("E53935"),
        QStringLiteral("D81B60"), QStringLiteral("B44FFF"), QStringLiteral("7C4DFF"), QStringLiteral("2979FF"),
        QStringLiteral("4FC3FF"), QStringLiteral("00E5C0"), QStringLiteral("43A047"), QStringLiteral("A8E063"),
        QStringLiteral("FFFFFF"), QStringLiteral("B0BEC5"), QStringLiteral("546E7A"), QStringLiteral("212121"),
    };
    return codes;
}

// The first entry must stay first: the canvas also marks it as selected when the profile has an
// empty or "default" ring. The texts are compared whole with the profile's ring, so editing one
// unmarks it for users who already have the old text.
const QList<QPair<QString, QString>> &ringPresets()
{
    static const QList<QPair<QString, QString>> presets{
        {QStringLiteral("Радуга"), QStringLiteral("FFD700,FFA500,FF6B6B,B44FFF,4FC3FF,FFD700")},
        {QStringLiteral("Золото"), QStringLiteral("FFF3B0,FFD700,C9971A,FFD700")},
        {QStringLiteral("Закат"), QStringLiteral("FF8A65,FF5252,D81B60,FF8A65")},
        {QStringLiteral("Океан"), QStringLiteral("4FC3FF,2979FF,00E5C0,4FC3FF")},
        {QStringLiteral("Неон"), QStringLiteral("00FFA3,00E5FF,B44FFF,00FFA3")},
        {QStringLiteral("Изумруд"), QStringLiteral("A8E063,43A047,00897B,A8E063")},
        {QStringLiteral("Пламя"), QStringLiteral("FFE082,FF9800,E53935,FFE082")},
        {QStringLiteral("Аметист"), QStringLiteral("E1BEE7,B44FFF,6A1B9A,E1BEE7")},
        {QStringLiteral("Сталь"), QStringLiteral("ECEFF1,90A4AE,455A64,ECEFF1")},
    };
    return presets;
}

RingSheet::RingSheet(QWidget *parent, std::function<void(const QString &)> onResult)
    : ModalCard(parent, kWidthRatio)
    , result(std::move(onResult))
{
    fixedSize = QSize(kCardWidth, kCardHeight);
    resizeEvent(nullptr);

    auto *content = new QWidget(card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 0, 20, 0);
    column->setSpacing(8);
    m_title = new QLabel(QStringLiteral("Цвета обводки"), content);
    column->addWidget(m_title);

    canvas = new Canvas(this, content);
    column->addWidget(canvas, 1);

    auto *buttons = new QHBoxLayout;
    m_clear = button(QStringLiteral("Сбросить"), content);
    m_cancel = button(QStringLiteral("Отмена"), content);
    apply = button(QStringLiteral("Применить"), content);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    body->addWidget(content);
    // Needs the title, the three buttons and the canvas to exist, as it uses them without a check.
    restyle();
    connect(Theme::get(), &Theme::changed, this, &RingSheet::restyle);

    connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_clear, &QPushButton::clicked, this, &RingSheet::reset);
    // The picks are joined at the click, in picking order, and the first colour is not repeated at
    // the end as it is in the presets.
    connect(apply, &QPushButton::clicked, this, [this] { finish(picks.join(QLatin1Char(','))); });
    // With no picks yet, this makes Apply start disabled.
    picksChanged();
}

RingSheet::~RingSheet() = default;

void RingSheet::restyle()
{
    const Theme *t = Theme::get();
    const auto rgb = [](const QColor &c) { return c.name(QColor::HexRgb); };
    m_title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(rgb(t->text)));
    // The hover colour is written with its alpha, the others without, so a translucent hover keeps
    // its transparency.
    const QString plain = QString::fromLatin1(kButtonBase)
        + QStringLiteral("QPushButton { background: transparent; color: %1; } QPushButton:hover { background: %2; }")
              .arg(rgb(t->accent), t->hover.name(QColor::HexArgb));
    m_clear->setStyleSheet(plain);
    m_cancel->setStyleSheet(plain);
    apply->setStyleSheet(QString::fromLatin1(kButtonBase)
        + QStringLiteral("QPushButton { background: %1; color: white; } "
                         "QPushButton:disabled { background: %2; color: %3; }")
              .arg(rgb(t->accent), rgb(t->panelHover), rgb(t->muted)));
    // The canvas has no sheet of its own to replace; it reads the theme on each paint, so a
    // repaint is enough.
    canvas->update();
}

QColor RingSheet::digitColour(const QColor &swatch)
{
    // HSL lightness, the mean of the strongest and weakest channel; not the
    // perceived brightness, so a saturated yellow still gets a white digit.
    const int r = swatch.red();
    const int g = swatch.green();
    const int b = swatch.blue();
    // The sum is compared with twice the limit, which avoids rounding a half. For 2979FF it is 255
    // + 41 = 296, within 300, so the digit is white; for 4FC3FF it is 255 + 79 = 334, so the digit
    // is dark.
    const int twice = std::max({r, g, b}) + std::min({r, g, b});
    return twice <= 2 * kDarkDigitLimit ? QColor(Qt::white) : QColor(0x21, 0x21, 0x21);
}

// Removing a colour moves the later ones up: with A, B, C picked, a click on A leaves B as number
// 1 and C as number 2.
void RingSheet::toggle(const QString &code)
{
    if (picks.contains(code))
        picks.removeAll(code);
    else if (picks.size() < kMaxPicks)
        picks.append(code);
    picksChanged();
}

void RingSheet::reset()
{
    picks.clear();
    picksChanged();
}

void RingSheet::finish(const QString &ring)
{
    if (m_done)
        return;
    // Set before the callback runs, so a second click handled while the opener is still busy
    // cannot deliver another ring.
    m_done = true;
    // Copied first: the opener may do anything, and the sheet then closes.
    const QPointer<RingSheet> self(this);
    const auto callback = result;
    if (callback)
        callback(ring);
    // Null when the callback has deleted the sheet; closing would then touch a dead object.
    if (self)
        close();
}

void RingSheet::picksChanged()
{
    apply->setEnabled(picks.size() >= kMinPicks);
    canvas->update();
}

} // namespace settings
