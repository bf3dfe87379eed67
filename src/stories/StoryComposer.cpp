/*
 * Covers its window with an editor for a story made of several frames, with a side panel for the
 * current frame and for the settings of the whole story. A control's handler writes into the
 * current frame or a story-wide field, and refreshPanel() reads that state back into the widgets
 * with their signals blocked where a write-back would loop. buildPanel() has to run first, since
 * placing, styling and refreshing all use the widgets it creates. The service's limits arrive
 * later and adjust ranges that start from the current values. A timer repaints the card only while
 * the current frame has an effect.
 */
#include "stories/StoryComposer.h"

#include "core/Api.h"
#include "look/ScrollThumb.h"
#include "look/Icons.h"
#include "look/PaintBadges.h"
#include "look/Switch.h"
#include "look/Theme.h"
#include "media/Images.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// About 30 repaints a second.
constexpr int kTickMs = 33;
constexpr int kMinPhotoSeconds = 3;
constexpr int kDefaultPhotoMax = 15;
constexpr int kDefaultVideoMax = 30;
constexpr int kDefaultCaption = 200;
// Far beyond anything sensible: a larger limit is taken as a broken answer.
constexpr int kLimitCeiling = 100000;
// The width a wrapped text of the panel is measured at: 376 less the margins,
// a scroll bar and the frame of the scroll area, rounded down.
constexpr int kInnerWidth = 300;

QLabel *heading(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

// The row is returned so that a caller can hide label and switch together; the switch itself comes
// back through out.
QWidget *switchRow(QWidget *parent, const QString &text, Switch **out)
{
    auto *row = new QWidget(parent);
    auto *lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 2, 0, 2);
    lay->addWidget(new QLabel(text, row), 1);
    *out = new Switch(row);
    lay->addWidget(*out, 0);
    return row;
}

// A positive whole number of the limits answer under key; the default when
// the key holds anything else. Absent keys leave current as it is.
int limit(const QJsonObject &o, const char *key, int current, int fallback)
{
    const QString k = QLatin1String(key);
    if (!o.contains(k))
        return current;
    const QJsonValue v = o.value(k);
    // This also catches an explicit null, which counts as present and so gets the default rather
    // than keeping current.
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // Written as a negation so that NaN fails too. 0, negative numbers and 200000 give the
    // fallback, while 12.7 passes and is cut to 12.
    if (!(d >= 1 && d <= kLimitCeiling))
        return fallback;
    return int(d);
}

// The height a word-wrapped label needs in the panel's width.
int wrappedHeight(const QLabel *label)
{
    // The rectangle is practically unlimited in height, so only the text, the font and the fixed
    // width decide the result. The label must be polished before this call, or the metrics miss
    // the font size set by the style sheet.
    const QRect r
        = label->fontMetrics().boundingRect(QRect(0, 0, kInnerWidth, 100000), Qt::TextWordWrap, label->text());
    const QMargins m = label->contentsMargins();
    return r.height() + m.top() + m.bottom() + 2;
}

QPushButton *handButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// The window must not be null, which make() checks. It becomes the parent, so the composer lies
// over its content as a child widget rather than opening as a window of its own.
StoryComposer::StoryComposer(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The panel does not exist yet, but a hidden widget receives its resize event only when it is
    // shown, and by then resizeEvent() finds `side` in place.
    setGeometry(0, 0, window->width(), window->height());
    // A child is not resized along with its parent by itself; eventFilter() follows the window
    // from here on.
    window->installEventFilter(this);

    clock.start();
    // Runs only while the current frame has an effect (updateTick), so an idle
    // composer paints nothing.
    tick.setInterval(kTickMs);
    connect(&tick, &QTimer::timeout, this, [this] {
        const Frame *f = frame();
        if (f && f->effect.type != story::Effect::None)
            update(card().toAlignedRect());
    });

    connect(Images::get(), &Images::ready, this, [this](const QString &url) {
        const Frame *f = frame();
        if (!f)
            return;
        // A finished download matters only if a sticker of the current frame shows that picture;
        // one match is enough for the repaint.
        for (const story::Item &it : f->items) {
            if (it.kind == story::Item::Sticker && it.url == url) {
                update(card().toAlignedRect());
                return;
            }
        }
    });
    connect(Theme::get(), &Theme::changed, this, [this] {
        restyle();
        update();
    });

    buildPanel();
    placeSide();

    // The panel is usable before the answer comes: until then the limits it was built with apply.
    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/limits"), QJsonObject(),
        guarded(this, [this](const Reply &r) { onLimits(r); }));

    refreshPanel();
}

StoryComposer::~StoryComposer() = default;

// Shared start of open() and openWith(). Gives null when there is no parent to find a window from;
// otherwise the composer is shown, raised above its siblings and given the keyboard focus. It
// deletes itself on close, so the caller does not own the pointer.
StoryComposer *StoryComposer::make(QWidget *parent)
{
    QWidget *window = parent ? parent->window() : nullptr;
    if (!window)
        return nullptr;
    auto *c = new StoryComposer(window);
    c->show();
    c->raise();
    c->setFocus(Qt::OtherFocusReason);
    return c;
}

StoryComposer *StoryComposer::open(QWidget *parent)
{
    StoryComposer *c = make(parent);
    if (c)
        c->addFiles();
    return c;
}

StoryComposer *StoryComposer::openWith(QWidget *parent, const QStringList &paths)
{
    StoryComposer *c = make(parent);
    if (c)
        c->addPaths(paths);
    return c;
}

QString StoryComposer::clockText(int ms)
{
    // Parts of a second are dropped: 75000 gives 1:15 and 59999 gives 0:59. Minutes are not folded
    // into hours.
    const int minutes = ms / 60000;
    const int seconds = ms / 1000 - minutes * 60;
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

QString StoryComposer::summaryText(int frames, int totalMs)
{
    return QStringLiteral("%1 %2 — одна история, общая длина %3")
        .arg(frames)
        .arg(paint::plural(frames, QStringLiteral("кадр"), QStringLiteral("кадра"), QStringLiteral("кадров")),
            clockText(totalMs));
}

StoryComposer::Frame *StoryComposer::frame()
{
    // Null covers both an empty list and an index out of range, so callers have to test it. The
    // pointer leads into the list and must not be kept while frames are added or removed.
    return current >= 0 && current < frames.size() ? &frames[current] : nullptr;
}

const StoryComposer::Frame *StoryComposer::frame() const
{
    // at() reads without detaching the list, so a look at the current frame cannot cause a copy.
    return current >= 0 && current < frames.size() ? &frames.at(current) : nullptr;
}

int StoryComposer::lengthMs(const Frame &f) const
{
    if (!f.video)
        return photoSeconds * 1000;
    // A video of unknown length counts as 5 s and a very short one as at least 1 s. The cap is
    // applied afterwards: with a maximum of 30, a clip of 45000 ms counts as 30000. The 64-bit
    // arithmetic lets a very long clip reach the cap before it is narrowed to int.
    const qint64 c = f.durationMs <= 0 ? 5000 : std::max<qint64>(f.durationMs, 1000);
    return int(std::min<qint64>(c, qint64(maxVideoSeconds) * 1000));
}

int StoryComposer::totalMs() const
{
    int sum = 0;
    for (const Frame &f : frames)
        sum += lengthMs(f);
    return sum;
}

QString StoryComposer::sideSheet()
{
    const Theme *t = Theme::get();
    // All seven colours go into one arg() call, and their order there decides which of %1 to %7
    // they fill. The hover colour is written with its alpha channel, which plain name() would
    // drop.
    return QStringLiteral(
        "#side { background: %1; border-radius: 16px; }"
        "#side QLabel { color: %2; font-size: 14px; background: transparent; }"
        "#side QLabel#title { font-size: 18px; font-weight: 700; }"
        "#side QLabel#heading { color: %3; font-size: 12px; font-weight: 600; padding-top: 8px; }"
        "#side QLabel#muted { color: %3; font-size: 12px; }"
        "#side QLineEdit, #side QComboBox { background: %4; color: %2; border: none; border-radius: 10px; "
        "padding: 8px 12px; font-size: 14px; }"
        "#side QComboBox::drop-down { border: none; width: 24px; }"
        "#side QPushButton { border: none; border-radius: 10px; padding: 8px 12px; font-size: 13px; "
        "font-weight: 600; background: %4; color: %5; }"
        "#side QPushButton:hover { background: %6; }"
        "#side QPushButton:checked { background: %5; color: white; }"
        "#side QPushButton#primary { background: %5; color: white; padding: 10px 18px; font-size: 14px; }"
        // Off, a button is only an outline with muted text: neither the
        // filled look of a button that works nor that of the primary one.
        // The outline takes a pixel of the padding, so nothing moves.
        "#side QPushButton:disabled { background: transparent; color: %3; border: 1px solid %7; "
        "padding: 7px 11px; }"
        "#side QPushButton#primary:disabled { background: transparent; color: %3; border: 1px solid %7; "
        "padding: 9px 17px; }"
        "#side QPushButton#quiet { background: transparent; color: %3; padding: 4px 8px; }"
        "#side QScrollArea, #side #inner { background: transparent; border: none; }")
        .arg(t->panel.name(), t->text.name(), t->muted.name(), t->panelHover.name(), t->accent.name(),
            t->hover.name(QColor::HexArgb), t->border.name());
}

void StoryComposer::restyle()
{
    side->setStyleSheet(sideSheet());
    const QString border = Theme::get()->border.name();
    for (QPushButton *b : palette->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        // A sheet set on the button itself outranks the panel's, so each swatch keeps its colour.
        // That colour is read back from the property buildPanel() stored, since a theme change
        // rewrites the sheet for its border.
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border-radius: 13px; border: 2px solid %2; padding: 0; }")
                .arg(b->property("swatch").value<QColor>().name(), border));
    }
    closeButton->setIcon(icons::icon(QStringLiteral("close"), Theme::get()->muted, Theme::get()->text));
    if (doneButton)
        styleDoneButton();
    // A panel taller than the window scrolls instead of squeezing its fields
    // and wrapped texts below the height their padding and lines need.
    QWidget *inner = side->findChild<QWidget *>(QStringLiteral("inner"));
    for (QWidget *w : inner->findChildren<QWidget *>()) {
        // Swatches have a fixed size of 26 by 26 and need no height worked out.
        if (w->parentWidget() == palette)
            continue;
        // The new sheet has to be applied before measuring, or the size hints and font metrics
        // below would still be those of the old padding and font.
        w->ensurePolished();
        auto *label = qobject_cast<QLabel *>(w);
        if (label && label->wordWrap())
            label->setMinimumHeight(wrappedHeight(label));
        else if (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QPushButton *>(w))
            w->setMinimumHeight(w->sizeHint().height());
    }
}

void StoryComposer::buildPanel()
{
    side = new QWidget(this);
    side->setObjectName(QStringLiteral("side"));
    side->setAttribute(Qt::WA_StyledBackground);
    auto *sideLay = new QVBoxLayout(side);
    sideLay->setContentsMargins(0, 0, 0, 0);
    sideLay->setSpacing(0);

    auto *scroll = new QScrollArea(side);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    ScrollThumb::attach(scroll);
    sideLay->addWidget(scroll, 1);

    // Has no parent until setWidget() passes it to the scroll area, which then owns it.
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("inner"));
    auto *lay = new QVBoxLayout(inner);
    lay->setContentsMargins(18, 16, 18, 8);
    lay->setSpacing(6);
    // The inner widget never gets less than its rows need; the area scrolls.
    lay->setSizeConstraint(QLayout::SetMinimumSize);

    auto *top = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Новая история"), inner);
    title->setObjectName(QStringLiteral("title"));
    top->addWidget(title, 1);
    closeButton = new QPushButton(inner);
    closeButton->setObjectName(QStringLiteral("quiet"));
    closeButton->setIconSize(QSize(20, 20));
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(closeButton);
    lay->addLayout(top);

    lay->addWidget(heading(inner, QStringLiteral("ОФОРМЛЕНИЕ КАДРА")));
    auto *tools = new QHBoxLayout;
    QPushButton *textButton = handButton(QStringLiteral("Надпись"), inner);
    connect(textButton, &QPushButton::clicked, this, &StoryComposer::addText);
    QPushButton *stickerButton = handButton(QStringLiteral("Стикер"), inner);
    connect(stickerButton, &QPushButton::clicked, this, &StoryComposer::pickSticker);
    drawButton = handButton(QStringLiteral("Рисовать"), inner);
    drawButton->setCheckable(true);
    // Switching the mode either way drops the selection, so no item stays selected while strokes
    // are drawn.
    connect(drawButton, &QPushButton::toggled, this, [this](bool on) {
        selected = -1;
        drawing = on;
        update();
    });
    tools->addWidget(textButton, 0);
    tools->addWidget(stickerButton, 0);
    tools->addWidget(drawButton, 0);
    tools->addStretch(1);
    lay->addLayout(tools);

    palette = new QWidget(inner);
    auto *swatches = new QHBoxLayout(palette);
    swatches->setContentsMargins(0, 2, 0, 2);
    const QList<QColor> colours{QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0xCC, 0x00),
        QColor(0x34, 0xC7, 0x59), QColor(0x0A, 0x84, 0xFF), QColor(0xAF, 0x52, 0xDE), QColor(Qt::white),
        QColor(Qt::black)};
    for (const QColor &c : colours) {
        auto *b = new QPushButton(palette);
        b->setFixedSize(26, 26);
        b->setCursor(Qt::PointingHandCursor);
        // restyle() rebuilds the button's look from this property; a swatch without it would lose
        // its colour.
        b->setProperty("swatch", c);
        connect(b, &QPushButton::clicked, this, [this, c] { applyColor(c); });
        swatches->addWidget(b);
    }
    swatches->addStretch(1);
    lay->addWidget(palette);

    auto *hint = new QLabel(QStringLiteral("Перетаскивайте стикеры и надписи; колесо — размер, Shift+колесо — поворот, "
                                           "Delete — убрать, Ctrl+Z — последний росчерк."),
        inner);
    hint->setObjectName(QStringLiteral("muted"));
    hint->setWordWrap(true);
    lay->addWidget(hint);

    lay->addWidget(switchRow(inner, QStringLiteral("Целиком, в оригинале"), &fitSwitch));

    lay->addWidget(heading(inner, QStringLiteral("ЭФФЕКТ")));
    // Each entry carries the effect's number as its data, so handlers go by that and the order of
    // the list is free to change.
    effectBox = new QComboBox(inner);
    for (story::Effect e : story::allEffects())
        effectBox->addItem(story::effectTitle(e), int(e));
    lay->addWidget(effectBox);
    intensitySlider = new QSlider(Qt::Horizontal, inner);
    // Percent of the effect's intensity: the handler stores 10 to 100 as 0.10 to 1.00.
    intensitySlider->setRange(10, 100);
    lay->addWidget(intensitySlider);
    // The row is kept besides the switch because refreshPanel() hides it as a whole when the frame
    // has no effect.
    beatRow = switchRow(inner, QStringLiteral("В такт музыке"), &beatSwitch);
    lay->addWidget(beatRow);

    lay->addWidget(heading(inner, QStringLiteral("ПОДПИСЬ")));
    captionEdit = new QLineEdit(inner);
    captionEdit->setPlaceholderText(QStringLiteral("Подпись ко всей истории"));
    captionEdit->setMaxLength(captionLimit);
    lay->addWidget(captionEdit);

    lay->addWidget(heading(inner, QStringLiteral("МУЗЫКА")));
    auto *music = new QHBoxLayout;
    trackButton = handButton(QString(), inner);
    connect(trackButton, &QPushButton::clicked, this, &StoryComposer::pickMusic);
    dropTrackButton = handButton(QStringLiteral("Убрать"), inner);
    dropTrackButton->setObjectName(QStringLiteral("quiet"));
    music->addWidget(trackButton, 1);
    music->addWidget(dropTrackButton);
    lay->addLayout(music);
    trackLabel = new QLabel(inner);
    trackLabel->setWordWrap(true);
    trackLabel->setTextFormat(Qt::PlainText); // a title from the service
    lay->addWidget(trackLabel);
    startSlider = new QSlider(Qt::Horizontal, inner);
    lay->addWidget(startSlider);
    startLabel = new QLabel(inner);
    startLabel->setObjectName(QStringLiteral("muted"));
    lay->addWidget(startLabel);

    lay->addWidget(heading(inner, QStringLiteral("СНИМОК ДЕРЖИТСЯ")));
    secondsSlider = new QSlider(Qt::Horizontal, inner);
    secondsSlider->setRange(kMinPhotoSeconds, maxPhotoSeconds);
    secondsSlider->setValue(photoSeconds);
    lay->addWidget(secondsSlider);
    secondsLabel = new QLabel(inner);
    secondsLabel->setObjectName(QStringLiteral("muted"));
    lay->addWidget(secondsLabel);

    lay->addWidget(heading(inner, QStringLiteral("КТО УВИДИТ")));
    audienceBox = new QComboBox(inner);
    // The index of the entry is stored as the audience and 0 hides the people button, so the order
    // of these texts carries meaning.
    audienceBox->addItems(
        {QStringLiteral("Все"), QStringLiteral("Все, кроме выбранных"), QStringLiteral("Только выбранные")});
    lay->addWidget(audienceBox);
    peopleButton = handButton(QString(), inner);
    connect(peopleButton, &QPushButton::clicked, this, &StoryComposer::pickPeople);
    lay->addWidget(peopleButton);

    lay->addWidget(switchRow(inner, QStringLiteral("Разрешить сохранять"), &allowSwitch));
    {
        // Opened already on, not sliding there in front of the user.
        const QSignalBlocker quiet(allowSwitch);
        allowSwitch->setChecked(true);
    }
    connect(allowSwitch, &Switch::toggled, this, [this](bool on) { allowDownload = on; });
    lay->addStretch(1);
    // From here on `inner` can be found below `side`, which restyle() relies on.
    scroll->setWidget(inner);

    auto *bottom = new QWidget(side);
    auto *bottomLay = new QVBoxLayout(bottom);
    bottomLay->setContentsMargins(18, 8, 18, 16);
    status = new QLabel(bottom);
    status->setObjectName(QStringLiteral("muted"));
    status->setWordWrap(true);
    status->setTextFormat(Qt::PlainText); // may carry the service's error text
    bottomLay->addWidget(status);
    auto *actions = new QHBoxLayout;
    previewButton = handButton(QStringLiteral("Предпросмотр"), bottom);
    connect(previewButton, &QPushButton::clicked, this, &StoryComposer::preview);
    publishButton = handButton(QStringLiteral("Опубликовать"), bottom);
    publishButton->setObjectName(QStringLiteral("primary"));
    connect(publishButton, &QPushButton::clicked, this, &StoryComposer::publish);
    actions->addWidget(previewButton, 0);
    actions->addWidget(publishButton, 1);
    bottomLay->addLayout(actions);
    sideLay->addWidget(bottom);

    // Must come after setWidget() and after the buttons exist, because restyle() looks up `inner`
    // by name and uses closeButton and palette without checking them.
    restyle();

    // The frame controls; each writes only into the current frame.
    connect(effectBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (Frame *f = frame())
            f->effect.type = story::Effect(effectBox->itemData(i).toInt());
        refreshPanel();
        update();
    });
    // No repaint is asked for, as this slider shows only while the frame has an effect, and then
    // the timer repaints the card anyway.
    connect(intensitySlider, &QSlider::valueChanged, this, [this](int v) {
        if (Frame *f = frame())
            f->effect.intensity = v / 100.0;
    });
    connect(beatSwitch, &Switch::toggled, this, [this](bool on) {
        if (Frame *f = frame())
            f->effect.beat = on;
    });
    connect(fitSwitch, &Switch::toggled, this, [this](bool on) {
        if (Frame *f = frame())
            f->fit = on;
        update();
    });
    // An empty track has no id, which refreshPanel() takes as no music and hides the track's
    // title, position and remove button.
    connect(dropTrackButton, &QPushButton::clicked, this, [this] {
        track = Track();
        musicStartMs = 0;
        refreshPanel();
    });
    // The slider counts in milliseconds, so its value is the start itself.
    connect(startSlider, &QSlider::valueChanged, this, [this](int v) {
        musicStartMs = v;
        refreshPanel();
    });
    // A longer photo time lengthens the whole story, so the refresh also has to narrow the room
    // left for the music's start.
    connect(secondsSlider, &QSlider::valueChanged, this, [this](int v) {
        photoSeconds = v;
        refreshPanel();
        update();
    });
    connect(audienceBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        audience = i;
        refreshPanel();
    });
    // The caption is painted over the canvas as it is typed.
    connect(captionEdit, &QLineEdit::textChanged, this, [this] { update(card().toAlignedRect()); });
}

void StoryComposer::onLimits(const Reply &reply)
{
    // On a failed request the limits in use stay as they are.
    if (!reply.ok())
        return;
    const QJsonObject o = reply.data().toObject();
    // Every key is judged by itself: a missing one keeps its current limit and a broken one falls
    // back to its default, without affecting the others.
    maxPhotoSeconds = limit(o, "story.duration.seconds", maxPhotoSeconds, kDefaultPhotoMax);
    maxVideoSeconds = limit(o, "story.video.seconds", maxVideoSeconds, kDefaultVideoMax);
    const int caption = limit(o, "story.caption", captionLimit, kDefaultCaption);
    if (caption != captionLimit) {
        captionLimit = caption;
        // Shortening the limit cuts what is typed; that is what the service
        // would refuse anyway, and the user sees it happen.
        captionEdit->setMaxLength(captionLimit);
    }
    // A value above the new end is pulled down by the slider, which writes
    // photoSeconds through its own signal.
    secondsSlider->setRange(kMinPhotoSeconds, std::max(maxPhotoSeconds, kMinPhotoSeconds));
    refreshPanel();
    update();
}

// Brings every control in line with the current frame and the story-wide fields, and is called
// after each change that affects more than its own control. Without a frame the frame controls
// show fixed stand-by values: no effect, intensity 60, beat on.
void StoryComposer::refreshPanel()
{
    const Frame *f = frame();
    {
        // Showing another frame's values must not look like user input: the handlers would write
        // back into the frame, and the effect box's handler would call this method again.
        const QSignalBlocker b1(fitSwitch);
        const QSignalBlocker b2(effectBox);
        const QSignalBlocker b3(intensitySlider);
        const QSignalBlocker b4(beatSwitch);
        fitSwitch->setChecked(f ? f->fit : false);
        const int type = int(f ? f->effect.type : story::Effect::None);
        const int entry = effectBox->findData(type);
        // An effect missing from the list gives -1 from findData(), and the first entry is shown
        // instead; the frame keeps its own value.
        effectBox->setCurrentIndex(entry < 0 ? 0 : entry);
        // Rounded because the stored fraction is not exact: 0.29 * 100 comes out just under 29 and
        // a plain cast would show 28.
        intensitySlider->setValue(f ? int(std::lround(f->effect.intensity * 100)) : 60);
        beatSwitch->setChecked(f ? f->effect.beat : true);
        const bool effect = f && f->effect.type != story::Effect::None;
        intensitySlider->setVisible(effect);
        beatRow->setVisible(effect);
    }

    const bool hasTrack = !track.id.isEmpty();
    trackButton->setText(hasTrack ? QStringLiteral("Другой трек") : QStringLiteral("Выбрать трек"));
    dropTrackButton->setVisible(hasTrack);
    trackLabel->setVisible(hasTrack);
    trackLabel->setText(QStringLiteral("♪ ")
        + (track.artist.isEmpty() ? track.title : track.artist + QStringLiteral(" — ") + track.title));
    // The title has just changed and may wrap onto another number of lines, while restyle()
    // measures only at its own calls.
    trackLabel->setMinimumHeight(wrappedHeight(trackLabel));

    // The music plays for as long as the story lasts, counted as at least 1 s so that an empty
    // story still gives a valid stretch.
    const int span = std::max(totalMs(), 1000);
    // For a track of 180000 ms and two photos of 5 s the span is 10000, so the start may go up to
    // 170000. A track shorter than the story leaves only 0.
    const int maxStart = std::max(0, track.durationMs - span);
    {
        const QSignalBlocker b(startSlider);
        startSlider->setRange(0, maxStart);
        // The limit moves with the frames: raising those two photos to 10 s lowers it to 160000,
        // and a start at 170000 is pulled back to that. The blocker keeps setRange() and
        // setValue() from calling the slider's handler, which would refresh again.
        musicStartMs = std::clamp(musicStartMs, 0, maxStart);
        startSlider->setValue(musicStartMs);
    }
    // Hidden when the track is no longer than the story, as there is then no other stretch to
    // choose.
    startSlider->setVisible(hasTrack && track.durationMs - span > 0);
    startLabel->setVisible(hasTrack);
    startLabel->setText(QStringLiteral("Отрезок %1 – %2 из %3")
                            .arg(clockText(musicStartMs), clockText(musicStartMs + span), clockText(track.durationMs)));

    secondsLabel->setText(QStringLiteral("%1 с на каждый снимок").arg(photoSeconds));

    peopleButton->setVisible(audience != 0);
    peopleButton->setText(
        people.isEmpty() ? QStringLiteral("Выбрать людей") : QStringLiteral("Выбрано: %1").arg(people.size()));

    // Also off while a publication is under way, so a second click cannot send the story twice;
    // the preview stays available.
    publishButton->setEnabled(!publishing && !frames.isEmpty());
    previewButton->setEnabled(!frames.isEmpty()); // nothing to play yet
    // A hand over a button that does nothing would promise a click.
    for (QPushButton *b : {previewButton, publishButton})
        b->setCursor(b->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    publishButton->setText(
        frames.size() > 1 ? QStringLiteral("Опубликовать (%1)").arg(frames.size()) : QStringLiteral("Опубликовать"));
    // Comes last because a changed effect or another current frame decides whether the animation
    // has to run.
    updateTick();
}

void StoryComposer::updateTick()
{
    const Frame *f = frame();
    const bool animate = f && f->effect.type != story::Effect::None;
    // Starting a running QTimer begins its interval anew. This is called on every slider step
    // through refreshPanel(), so without the check a quick drag could keep putting the next tick
    // off.
    if (animate && !tick.isActive())
        tick.start();
    else if (!animate)
        tick.stop();
}

// 376 px wide with 24 px free above, below and to the right: in a window of 1200 by 800 it spans
// 800 to 1176 across and 24 to 776 down.
void StoryComposer::placeSide() { side->setGeometry(width() - 400, 24, 376, height() - 48); }

void StoryComposer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSide();
    // An open text editor is a widget with its own geometry, so it is placed and styled again for
    // the new size.
    if (editingText()) {
        placeEditor();
        styleTextEditor();
    }
}

bool StoryComposer::eventFilter(QObject *watched, QEvent *event)
{
    // The new geometry leads to resizeEvent(), which moves the panel. The window's event is only
    // observed here and goes on to the window as usual.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
    // The result of editorKey() decides the key's fate: true keeps it from the editor, false lets
    // the editor handle it.
    if (watched == editor && event->type() == QEvent::KeyPress)
        return editorKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}
