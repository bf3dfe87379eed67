// The music forms' shared card, file rows and multipart post.

#include "music/MusicFormsCard.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

#include "core/Api.h"
#include "core/Session.h"
#include "look/FilePicker.h"
#include "look/Icons.h"
#include "look/ScrollThumb.h"
#include "look/Theme.h"

namespace musicui {

// Builds the modal card the music forms share and sends what they collect. The constructor lays
// out the heading, a column for rows, a hidden error line and the submit button; the row builders
// then append to that column, so the order of calls is the order on screen. A file row writes the
// chosen path into a string shared with the form's submit handler, which passes it to postForm.
// That function turns fields and readable files into parts and reports one outcome, which a form
// shows through fail() when it is bad.
const QString kAudio = QStringLiteral("Звук (*.mp3 *.m4a *.aac *.flac *.wav *.ogg *.opus)");
const QString kImages = QStringLiteral("Снимки (*.jpg *.jpeg *.png *.webp)");

namespace {

// Shown when a failed post's answer carries no text of its own, and when the post could not be
// started at all.
const QString kNoLink = QStringLiteral("Не получилось — проверьте связь");
constexpr int kCardWidth = 460;
constexpr int kCardMaxHeight = 700;

QString formStyle()
{
    const Theme *t = Theme::get();
    // The id rules outrank the plain :hover rule, so the primary and close buttons keep their own
    // background under the mouse. The hover colour is written with its alpha, which name() alone
    // would drop.
    return QStringLiteral(
        "QLabel { color: %1; font-size: 14px; }"
        "QLabel#title { font-size: 17px; font-weight: 700; }"
        "QLabel#muted { color: %2; font-size: 12px; }"
        "QLabel#error { color: %6; font-size: 13px; }"
        "QLineEdit, QPlainTextEdit, QComboBox { background: %3; color: %1; border: none; border-radius: 10px; "
        "padding: 8px 12px; font-size: 14px; }"
        "QComboBox::drop-down { border: none; width: 24px; }"
        "QCheckBox { color: %1; font-size: 13px; spacing: 10px; }"
        "QPushButton { border: none; border-radius: 10px; padding: 9px 16px; font-size: 14px; font-weight: 600; "
        "background: %3; color: %4; text-align: left; }"
        "QPushButton:hover { background: %5; }"
        "QPushButton#primary { background: %4; color: white; text-align: center; }"
        "QPushButton#close { background: transparent; padding: 4px; }")
        .arg(t->text.name(), t->muted.name(), t->panelHover.name(), t->accent.name(), t->hover.name(QColor::HexArgb),
            t->danger.name());
}

} // namespace

// parent must not be null: its window is read both for the base class and for the height below.
Form::Form(QWidget *parent, const QString &title, const QString &subtitle)
    : ModalCard(parent->window(), 0.3)
{
    setStyleSheet(formStyle());

    auto *top = new QHBoxLayout;
    top->setContentsMargins(22, 0, 12, 0);
    auto *heading = new QLabel(title, card);
    // Object names tie widgets to the id selectors in formStyle(); renaming one here alone loses
    // its style.
    heading->setObjectName(QStringLiteral("title"));
    heading->setTextFormat(Qt::PlainText);
    top->addWidget(heading, 1);
    auto *closer = new QPushButton(card);
    closer->setObjectName(QStringLiteral("close"));
    closer->setIcon(icons::icon(QStringLiteral("close"), Theme::get()->muted, Theme::get()->text));
    closer->setIconSize(QSize(20, 20));
    closer->setCursor(Qt::PointingHandCursor);
    connect(closer, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(closer);
    ModalCard::body->addLayout(top);

    // This body hides the base class's member of the same name. ModalCard::body is the card's
    // outer column; this one is nested in it, so rows added later still land above the stretch,
    // the error line and the button.
    body = new QVBoxLayout;
    body->setContentsMargins(22, 4, 22, 0);
    body->setSpacing(8);
    if (!subtitle.isEmpty()) {
        auto *sub = new QLabel(subtitle, card);
        sub->setObjectName(QStringLiteral("muted"));
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        body->addWidget(sub);
    }
    ModalCard::body->addLayout(body);
    ModalCard::body->addStretch(1);

    errorLabel = new QLabel(card);
    errorLabel->setObjectName(QStringLiteral("error"));
    // Service errors are outside text.
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setWordWrap(true);
    errorLabel->setContentsMargins(22, 0, 22, 0);
    errorLabel->hide();
    ModalCard::body->addWidget(errorLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(22, 8, 22, 4);
    // Left without a label or a click handler: each form sets both.
    submit = new QPushButton(card);
    submit->setObjectName(QStringLiteral("primary"));
    submit->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(submit, 1);
    ModalCard::body->addLayout(buttons);

    const int windowHeight = parent->window()->height();
    // Nine tenths of the window's height, capped: a 600 px window gives 540, an 800 px one gives
    // 720 and so 700.
    fixedSize = QSize(kCardWidth, std::min(int(std::lround(0.9 * windowHeight)), kCardMaxHeight));
    // Run by hand, without an event, because fixedSize has only just been set.
    resizeEvent(nullptr);
}

Form::~Form() = default;

// The label doubles as the dialog's caption. The click handler holds its own copy of target, so
// the string outlives the function that built the form.
QPushButton *Form::file(const QString &label, const QString &filter, const Path &target)
{
    auto *button = new QPushButton(QStringLiteral("📎  ") + label, card);
    button->setCursor(Qt::PointingHandCursor);
    body->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, button, label, filter, target] {
        const QString chosen = openFile(this, label, filter);
        // Empty after a cancel, which keeps an earlier choice, and also when the form went away
        // during the dialog, when the button must not be touched.
        if (chosen.isEmpty())
            return;
        *target = chosen;
        button->setText(QStringLiteral("✓  ") + QFileInfo(chosen).fileName());
    });
    return button;
}

void Form::fail(const QString &message)
{
    errorLabel->setText(message);
    errorLabel->show();
    // Submit handlers disable the button before sending; without this a failed attempt could not
    // be repeated.
    submit->setEnabled(true);
}

QLineEdit *Form::line(const QString &text, const QString &placeholder)
{
    auto *edit = new QLineEdit(text, card);
    edit->setPlaceholderText(placeholder);
    body->addWidget(edit);
    return edit;
}

QPlainTextEdit *Form::textBox(const QString &text, const QString &placeholder)
{
    auto *edit = new QPlainTextEdit(text, card);
    edit->setPlaceholderText(placeholder);
    edit->setFixedHeight(84);
    // Text wraps at the box's width by default, so there is nothing to scroll sideways.
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollThumb::attach(edit);
    body->addWidget(edit);
    return edit;
}

QCheckBox *Form::check(const QString &text)
{
    auto *box = new QCheckBox(card);
    body->addWidget(box);
    // Applies the style sheet now; otherwise the metrics below could be those of another font than
    // the one drawn.
    box->ensurePolished();
    // A check box never wraps its text by itself: break it at the spaces
    // that keep each line within the card.
    const QMargins m = body->contentsMargins();
    // With a 20 px indicator this is 460 - 22 - 22 - 20 - 16 = 380 px for text.
    const int room = fixedSize.width() - m.left() - m.right()
        - box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) - 16;
    const QFontMetrics metrics = box->fontMetrics();
    QStringList lines;
    // Greedy filling: a word joins the last line if the result fits, else starts a new one. A
    // single word wider than the room stays whole on its own line.
    for (const QString &word : text.split(QLatin1Char(' '))) {
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= room)
            lines.last() += QLatin1Char(' ') + word;
        else
            lines << word;
    }
    box->setText(lines.join(QLatin1Char('\n')));
    return box;
}

QString openFile(QWidget *parent, const QString &caption, const QString &filter)
{
    // Tracks and pictures each open where the last one was taken.
    return dialogs::openFile(
        parent, filter == kAudio ? QStringLiteral("track") : QStringLiteral("picture"), caption, filter);
}

void postForm(QObject *owner, const QString &path, const Fields &texts, const Fields &files,
    std::function<void(int)> progress, std::function<void(bool, const QString &)> done)
{
    QList<FormPart> parts;
    for (const auto &[name, value] : texts)
        parts << FormPart::text(name, value);
    for (const auto &[name, file] : files) {
        if (file.isEmpty())
            continue;
        // A file that cannot be read is left out; the service then answers
        // as it does to a form without it.
        QFile probe(file);
        // Opened only to test that it can be read; the part carries the path, not the contents.
        if (!probe.open(QIODevice::ReadOnly))
            continue;
        parts << FormPart{name, {}, file, {}, {}};
    }

    // Remembered at sending time, so the answer can tell whether the same account is still active.
    const QString account = Session::get()->refresh;
    Api::Progress percent;
    if (progress) {
        percent = [progress = std::move(progress)](qint64 sent, qint64 total) {
            // The total can be zero or negative when unknown, so this also avoids dividing by
            // zero. The result is cut, not rounded: 999 of 1000 bytes is 99.
            if (total >= 1)
                progress(int(sent * 100 / total));
        };
    }
    // done is copied, not moved, because the branch that handles a post that did not start still
    // needs it.
    auto finished = [done, account](const Reply &r) {
        // A refused token is renewed for the next attempt while the account
        // that sent the post is still active; the post is not repeated, so a
        // file never goes out twice.
        if (r.status == 401 && Session::get()->refresh == account)
            Api::get()->refresh([](bool) {});
        // A body that is not a JSON object yields an empty one, leaving the message empty and
        // success undefined.
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        QString message = o.value(QLatin1String("error")).toString();
        if (message.isEmpty())
            message = o.value(QLatin1String("message")).toString();
        const QJsonValue success = o.value(QLatin1String("success"));
        // Only an explicit false overrules a 2xx status. An empty 204 is a success, while a 200
        // with "success": false fails with the service's text.
        if (r.status >= 200 && r.status <= 299 && !(success.isBool() && !success.toBool()))
            done(true, QString());
        else
            done(false, message.isEmpty() ? kNoLink : message);
    };
    // On this path done runs before postForm returns, so callers must have set up their waiting
    // state beforehand.
    if (!Api::get()->postForm(path, parts, owner, std::move(finished), std::move(percent))) {
        // A file that vanished between the check and the post.
        done(false, kNoLink);
    }
}

} // namespace musicui
