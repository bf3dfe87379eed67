// The comments sheet over the lower part of the viewer's card: the comments
// of the story current when it opened, writing one (text and emoji, at most
// 500 characters) while the story is live, and deleting the ones the service
// allows. It pauses playback while open.

#include "stories/StoryViewer.h"

#include "chat/InputBox.h"
#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "stickers/EmojiPanel.h"
#include "stories/StoryText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

// Applied in post() to the trimmed markup just before sending; this file sets no limit on the
// input box itself.
constexpr int kMaxComment = 500;

// What the callbacks of one sheet share, from opening to destruction.
struct Sheet {
    // Names the story in the request paths, while key names the publication whose frames share
    // bubbles and the comment count. Both are copied at opening, so later replies still reach the
    // right story after the viewer moves on.
    QString storyId;
    QString key;
    bool writable = false;
    // Becomes the size of the loaded list, then moves by one for each comment posted or deleted
    // here; setCount() keeps it in step with the viewer.
    int count = 0;
    QColor muted; // taken at opening, like the style sheet
    QPointer<StoryViewer> viewer;
    // The widgets below belong to Qt's parent tree, not to this struct, so these plain pointers
    // are good only while the frame exists.
    QFrame *frame = nullptr;
    QVBoxLayout *list = nullptr;
    QWidget *content = nullptr;
    QLabel *status = nullptr;
    QScrollArea *area = nullptr;
    // The input and the send button stay null on a read-only sheet. post() uses both unchecked,
    // which works because it is connected only when they were built.
    InputBox *input = nullptr;
    QPushButton *send = nullptr;
};

// The button rules match object names, so a button's look follows from the name given to
// flatButton(). All colours go in through one arg() call, and %2 serves both labels and line
// edits.
QString sheetStyle(const Theme *t)
{
    return QStringLiteral(
        "#storyComments{background:%1;border-top-left-radius:16px;border-top-right-radius:16px;}"
        "QLabel{color:%2;} QLineEdit{background:%3;color:%2;border:none;border-radius:16px;padding:8px 12px;}"
        "QPushButton#send{background:%4;color:%5;border:none;border-radius:16px;padding:7px 14px;font-weight:600;}"
        "QPushButton#close,QPushButton#del{background:transparent;color:%6;border:none;font-size:15px;}"
        "QScrollArea{background:transparent;border:none;} QScrollArea>QWidget>QWidget{background:transparent;}")
        .arg(t->panel.name(), t->text.name(), t->input.name(), t->accent.name(), t->onAccent.name(), t->muted.name());
}

QPushButton *flatButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void setCount(const std::shared_ptr<Sheet> &sheet, int n)
{
    sheet->count = n;
    if (sheet->viewer)
        sheet->viewer->setCommentCount(sheet->key, n);
}

// Does nothing when no sheet is open, so a repeated close cannot resume playback twice. The frame
// goes through deleteLater() because the click of its own close button may be what is running; the
// pointer is cleared at once, so a new sheet can open before the old one is destroyed.
void closeSheet(StoryViewer *viewer)
{
    if (!viewer->sheet)
        return;
    viewer->sheet->deleteLater();
    viewer->sheet = nullptr;
    viewer->setFocus(Qt::OtherFocusReason);
    viewer->resume();
}

void removeComment(const std::shared_ptr<Sheet> &sheet, QWidget *row, const QString &id)
{
    const QPointer<StoryViewer> viewer = sheet->viewer;
    if (!viewer)
        return;
    // Tells after the question whether the row still exists; the plain row pointer could not.
    const QPointer<QWidget> guard(row);
    const auto answer = QMessageBox::question(viewer, QStringLiteral("Удалить комментарий?"),
        QStringLiteral("Вернуть не получится."), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    // The question ran its own loop: the row, the sheet or the viewer may be gone.
    if (answer != QMessageBox::Yes || !guard || !viewer || !viewer->isVisible())
        return;
    Api::get()->authorized(QStringLiteral("DELETE"),
        QStringLiteral("/stories/%1/comments/%2").arg(Api::seg(sheet->storyId), Api::seg(id)),
        guarded(row, [sheet, row](const Reply &r) {
            if (!r.ok())
                return;
            // A list that has not loaded yet leaves the count at 0, and the floor keeps it there;
            // otherwise 3 becomes 2.
            setCount(sheet, qMax(0, sheet->count - 1));
            row->deleteLater();
        }));
}

// Builds rows both for the loaded list and for a comment just posted. Hiding the status label here
// means it remains visible only while there are no rows.
void addRow(const std::shared_ptr<Sheet> &sheet, const QJsonObject &c)
{
    sheet->status->hide();
    auto *row = new QWidget(sheet->content);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    const QString name = story::authorName(c);
    const QDateTime at = parseIso(c.value(QStringLiteral("createdAt")).toString()).toLocalTime();
    const QString time = QLocale(QLocale::Russian).toString(at, QStringLiteral("d MMM, HH:mm"));
    auto *label = new QLabel(row);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label renders HTML, so the name is escaped. Passing all four values in one arg() call
    // keeps a "%1" typed in a name from being taken for a placeholder.
    label->setText(QStringLiteral("<b>%1</b> <span style='color:%2;font-size:11px'>%3</span><br>%4")
                       .arg(name.toHtmlEscaped(), sheet->muted.name(), time,
                           story::emojiHtml(c.value(QStringLiteral("text")).toString(), 18)));
    h->addWidget(label, 1);
    // A missing or non-boolean canDelete reads as false, so such a row gets no delete button.
    if (c.value(QStringLiteral("canDelete")).toBool()) {
        auto *del = flatButton(QStringLiteral("✕"), QStringLiteral("del"), row);
        del->setToolTip(QStringLiteral("Удалить комментарий"));
        h->addWidget(del, 0, Qt::AlignTop);
        const QString id = c.value(QStringLiteral("id")).toString();
        QObject::connect(del, &QPushButton::clicked, row, [sheet, row, id] { removeComment(sheet, row, id); });
    }
    // The layout ends with a stretch, and rows go just before it. With only the status and the
    // stretch the count is 2, so the first row lands at index 1, the next at 2, which keeps the
    // order of arrival.
    sheet->list->insertWidget(sheet->list->count() - 1, row);
    QScrollArea *area = sheet->area;
    // Waits for the event loop, since the scroll range does not include the new row until the
    // layout has run. With the area as context, the call is dropped if the sheet is destroyed
    // first.
    QTimer::singleShot(0, area, [area] { area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum()); });
}

void post(const std::shared_ptr<Sheet> &sheet)
{
    const QString text = story::clipComment(sheet->input->markup().trimmed(), kMaxComment);
    // The disabled button doubles as the sign of a request in flight: the input's submit signal
    // also leads here and would otherwise send the text twice.
    if (text.isEmpty() || !sheet->send->isEnabled())
        return;
    sheet->send->setEnabled(false);
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/stories/%1/comments").arg(Api::seg(sheet->storyId)),
        QJsonObject{{QStringLiteral("text"), text}}, guarded(sheet->input, [sheet](const Reply &r) {
            // Enabled again before the result is checked, so a failed post can be retried; the
            // text is cleared only on success.
            sheet->send->setEnabled(true);
            if (!r.ok()) {
                emit Store::get()->problem(r.error());
                return;
            }
            const QJsonObject comment = r.data().toObject();
            sheet->input->clear();
            addRow(sheet, comment);
            StoryViewer *viewer = sheet->viewer;
            if (!viewer)
                return;
            // The bubble goes to the sheet's own publication; it is dropped
            // while the viewer shows another.
            viewer->addBubble(sheet->key, comment, true);
            // Writes an absolute number, 4 becoming 5, so it does not add to what the live bubble
            // has already counted.
            setCount(sheet, sheet->count + 1);
            // The viewer may have closed this sheet or opened another meanwhile; only the sheet
            // that posted is closed.
            if (viewer->sheet == sheet->frame)
                closeSheet(viewer);
        }));
}

} // namespace

// Frames of one publication share a key, so every match among all users is updated; an unknown key
// changes nothing.
void StoryViewer::setCommentCount(const QString &key, int count)
{
    for (story::StoryUser &u : users) {
        for (story::Story &s : u.stories) {
            if (s.key() == key)
                s.commentsCount = count;
        }
    }
    update();
}

// Pauses here and resumes in closeSheet(), so every way of closing the sheet has to go through
// that function. The callbacks share one state object, which lives until the last of them is
// released.
void StoryViewer::openComments()
{
    const story::Story *s = current();
    if (!s || sheet)
        return;
    pause();
    const Theme *theme = Theme::get();
    auto state = std::make_shared<Sheet>();
    state->storyId = s->id;
    state->key = s->key();
    // Decided once at opening: it chooses between the input row and the read-only note, and the
    // wording for an empty list.
    state->writable = s->live();
    state->muted = theme->muted;
    state->viewer = this;

    auto *frame = new QFrame(this);
    state->frame = frame;
    sheet = frame;
    frame->setObjectName(QStringLiteral("storyComments"));
    frame->setStyleSheet(sheetStyle(theme));
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(14, 10, 14, 12);
    v->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Комментарии"), frame);
    title->setFont(theme->font(15, 600));
    header->addWidget(title, 1);
    QPushButton *close = flatButton(QStringLiteral("✕"), QStringLiteral("close"), frame);
    header->addWidget(close, 0);
    v->addLayout(header);

    state->area = new QScrollArea(frame);
    state->area->setWidgetResizable(true);
    state->area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area.
    state->content = new QWidget;
    state->list = new QVBoxLayout(state->content);
    state->list->setContentsMargins(0, 0, 0, 0);
    state->list->setSpacing(10);
    state->status = new QLabel(QStringLiteral("Загружаю…"), state->content);
    state->status->setTextFormat(Qt::PlainText); // it may show the service's error text
    state->status->setAlignment(Qt::AlignCenter);
    state->status->setStyleSheet(QStringLiteral("color:%1;").arg(theme->muted.name()));
    state->list->addWidget(state->status);
    state->list->addStretch();
    state->area->setWidget(state->content);
    v->addWidget(state->area, 1);

    if (state->writable) {
        auto *row = new QHBoxLayout;
        // Named "close" to take the flat, transparent look of that style rule; it does not close
        // anything.
        QPushButton *smile = flatButton(QStringLiteral("🙂"), QStringLiteral("close"), frame);
        smile->setToolTip(QStringLiteral("Смайлики"));
        row->addWidget(smile);
        state->input = new InputBox(frame);
        state->input->setPlaceholderText(QStringLiteral("Комментарий…"));
        state->input->setFixedHeight(40);
        // The sheet's own style has no rule for QTextEdit, so the input gets its colours here.
        state->input->setStyleSheet(
            QStringLiteral("QTextEdit{background:%1;color:%2;border:none;border-radius:16px;padding:4px 10px;}")
                .arg(theme->input.name(), theme->text.name()));
        row->addWidget(state->input, 1);
        state->send = flatButton(QStringLiteral("Отправить"), QStringLiteral("send"), frame);
        row->addWidget(state->send);
        v->addLayout(row);

        auto *panel = new EmojiPanel(frame);
        panel->hide();
        InputBox *input = state->input;
        connect(panel, &EmojiPanel::emoji, input, &InputBox::insertStdEmoji);
        connect(panel, &EmojiPanel::customEmoji, input, &InputBox::insertEmoji);
        connect(smile, &QPushButton::clicked, panel,
            [panel, smile] { panel->popup(smile->mapToGlobal(QPoint(0, -6)), QString()); });
        connect(state->send, &QPushButton::clicked, input, [state] { post(state); });
        connect(input, &InputBox::submit, input, [state] { post(state); });
    } else {
        auto *note = new QLabel(QStringLiteral("История ушла из ленты — комментарии только для чтения"), frame);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(theme->muted.name()));
        v->addWidget(note);
    }
    connect(close, &QPushButton::clicked, this, [this] { closeSheet(this); });

    const QRectF c = card();
    // The sheet takes 62% of the card's height, rounded down, and sits on its bottom edge: a card
    // at y 20 and 905 high gives a height of 561 and a top of 364.
    const int h = int(0.62 * c.height());
    frame->setGeometry(int(c.x()), int(c.y() + c.height()) - h, int(c.width()), h);
    if (state->input)
        state->input->setFocus(Qt::OtherFocusReason);
    frame->show();
    frame->raise();

    Api::get()->authorized(QStringLiteral("GET"), QStringLiteral("/stories/%1/comments").arg(Api::seg(state->storyId)),
        guarded(frame, [state](const Reply &r) {
            if (!r.ok()) {
                const QString error = r.error();
                state->status->setText(error.isEmpty() ? QStringLiteral("Не удалось загрузить") : error);
                return;
            }
            const QJsonArray all = r.data().toArray();
            for (const QJsonValue &c : all)
                addRow(state, c.toObject());
            // The loaded size replaces the earlier count on all frames of the publication; a
            // failed load returns above and leaves it alone.
            setCount(state, int(all.size()));
            if (all.isEmpty()) {
                state->status->setText(state->writable ? QStringLiteral("Пока никто не написал — будьте первым")
                                                       : QStringLiteral("Комментариев нет"));
            }
        }));
}
