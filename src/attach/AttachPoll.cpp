// The poll sheet: a question, 2 to 10 answer options that grow one empty
// field at a time, five settings and, for a quiz, the correct answer and an
// explanation; created in the chat with one request.

#include "attach/AttachWindows.h"

#include "core/Api.h"
#include "look/ModalCard.h"
#include "look/ScrollThumb.h"
#include "look/Switch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace attach {

namespace {

// addOption stops at this count, so typing in the tenth field adds no eleventh.
constexpr int kMaxOptions = 10;
// Enforced by the field while typing. The text is trimmed only when it is sent, so spaces at the
// ends count towards the limit.
constexpr int kOptionLength = 100;
constexpr int kQuestionLength = 255;

// The sheet's controls, shared by its handlers; every widget is a child of
// the card and goes with it.
struct Poll {
    QString chatId;
    // Becomes null when the widget is destroyed, which addOption checks before it makes a child of
    // it.
    QPointer<QWidget> body;
    QVBoxLayout *optionLayout = nullptr;
    QLineEdit *question = nullptr;
    // In the order shown, blanks included. Fields are only appended, so an index in this list
    // keeps naming the same field and can serve as the item data in correct.
    QList<QLineEdit *> options;
    Switch *anonymous = nullptr;
    Switch *multiple = nullptr;
    Switch *quiz = nullptr;
    Switch *revote = nullptr;
    Switch *hideResults = nullptr;
    QWidget *revoteRow = nullptr;
    QWidget *quizBox = nullptr;
    // An item's text is the trimmed option; its data is the index in options, not the row in this
    // list.
    QComboBox *correct = nullptr;
    QLineEdit *explanation = nullptr;
    QLabel *error = nullptr;
    QPushButton *create = nullptr;
};

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("heading"));
    return label;
}

// Rebuilds the correct-answer list from the non-blank options, keeping the
// chosen option (by its field) when it is still there.
void refreshCorrect(Poll &poll)
{
    // Read before clear() drops the selection. With fields "A", blank, "B" the items carry 0 and
    // 2. If "B" is chosen and the middle field is then filled, "B" moves from row 1 to row 2, and
    // its data 2 still finds it.
    const int chosen = poll.correct->count() > 0 ? poll.correct->currentData().toInt() : 0;
    poll.correct->clear();
    for (int i = 0; i < poll.options.size(); ++i) {
        const QString text = poll.options.at(i)->text().trimmed();
        if (!text.isEmpty())
            poll.correct->addItem(text, i);
    }
    // When the chosen field has gone blank nothing is found, and the box stays on its first item,
    // which Qt selected when it was added to the empty list.
    const int again = poll.correct->findData(chosen);
    if (again >= 0)
        poll.correct->setCurrentIndex(again);
}

void addOption(const std::shared_ptr<Poll> &poll)
{
    if (poll->options.size() >= kMaxOptions || !poll->body)
        return;
    auto *field = new QLineEdit(poll->body);
    field->setPlaceholderText(QStringLiteral("Вариант %1").arg(poll->options.size() + 1));
    field->setMaxLength(kOptionLength);
    poll->optionLayout->addWidget(field);
    poll->options.append(field);
    // The handler holds the shared state and is dropped with the field. The state holds plain
    // pointers to the fields, so the two don't keep each other alive.
    QObject::connect(field, &QLineEdit::textChanged, field, [poll, field](const QString &text) {
        // Only the last field grows the list. Typing in an earlier one adds nothing, and a field
        // that is emptied again stays where it is.
        if (!text.trimmed().isEmpty() && field == poll->options.last())
            addOption(poll);
        refreshCorrect(*poll);
    });
}

// Serves both the checks before sending and a failed reply; a later text replaces the earlier one.
void fail(Poll &poll, const QString &text)
{
    poll.error->setText(text);
    poll.error->show();
}

void create(ModalCard *card, const std::shared_ptr<Poll> &poll)
{
    QJsonArray options;
    // Blank fields are skipped, so an option's index in the sent array can be lower than its
    // field's index.
    for (const QLineEdit *field : std::as_const(poll->options)) {
        const QString text = field->text().trimmed();
        if (!text.isEmpty())
            options.append(text);
    }
    const QString question = poll->question->text().trimmed();
    if (question.isEmpty()) {
        fail(*poll, QStringLiteral("Напишите вопрос"));
        return;
    }
    // Counts filled fields, not different texts: two equal answers pass.
    if (options.size() < 2) {
        fail(*poll, QStringLiteral("Нужно хотя бы два варианта"));
        return;
    }

    QJsonObject body{
        {QStringLiteral("chatId"), poll->chatId},
        {QStringLiteral("question"), question},
        {QStringLiteral("options"), options},
        {QStringLiteral("isMultiple"), poll->multiple->isChecked()},
        {QStringLiteral("isAnonymous"), poll->anonymous->isChecked()},
    };
    const bool quiz = poll->quiz->isChecked();
    // Sent only when revoting is switched off, and not for a quiz, whose revote row is hidden and
    // may hold an old setting.
    if (!poll->revote->isChecked() && !quiz)
        body.insert(QStringLiteral("allowRevote"), false);
    if (poll->hideResults->isChecked())
        body.insert(QStringLiteral("hideResults"), true);
    if (quiz) {
        // The chosen field's place among the options that are sent.
        const int field = poll->correct->count() > 0 ? poll->correct->currentData().toInt() : -1;
        int position = 0;
        // Counts the filled fields before the chosen one. With "A", blank, "B" and field 2 chosen,
        // "A" adds 1 and the blank adds 0, giving 1, the index of "B" in the sent array. With
        // nothing chosen the loop doesn't run and the position is 0.
        for (int i = 0; i < field && i < poll->options.size(); ++i)
            position += poll->options.at(i)->text().trimmed().isEmpty() ? 0 : 1;
        body.insert(QStringLiteral("isQuiz"), true);
        body.insert(QStringLiteral("correctOption"), position);
        body.insert(QStringLiteral("explanation"), poll->explanation->text().trimmed());
    }

    // Disabled before the request goes out, so a second click can't create the poll twice while
    // the reply is pending.
    poll->create->setEnabled(false);
    Api::get()->authorized(
        QStringLiteral("POST"), QStringLiteral("/chats/polls"), body, guarded(card, [card, poll](const Reply &r) {
            // Enabled again on either outcome: after an error the sheet stays open with its fields
            // as typed, ready for another try.
            poll->create->setEnabled(true);
            if (r.ok())
                card->close();
            else
                fail(*poll, r.error());
        }));
}

} // namespace

void askPoll(QWidget *parent, const QString &chatId)
{
    ModalCard *card = detail::openCard(parent, QStringLiteral("Новый опрос"), 460, 680);
    // Outlives this function through the copies held by the handlers connected below and in
    // addOption.
    auto poll = std::make_shared<Poll>();
    poll->chatId = chatId;

    auto *scroll = new QScrollArea(card->card);
    // Lets the body follow the viewport's width and grow in height as option fields are added.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("body"));
    poll->body = body;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 0, 20, 8);
    column->setSpacing(6);

    column->addWidget(heading(QStringLiteral("ВОПРОС"), body));
    poll->question = new QLineEdit(body);
    poll->question->setPlaceholderText(QStringLiteral("Задайте вопрос"));
    poll->question->setMaxLength(kQuestionLength);
    column->addWidget(poll->question);

    column->addWidget(heading(QStringLiteral("ВАРИАНТЫ ОТВЕТА"), body));
    // A layout of its own, so fields added later land between their heading and the settings
    // instead of at the end of the column.
    poll->optionLayout = new QVBoxLayout;
    poll->optionLayout->setSpacing(6);
    column->addLayout(poll->optionLayout);

    column->addWidget(heading(QStringLiteral("НАСТРОЙКИ"), body));
    column->addWidget(switchRow(body, QStringLiteral("Анонимное голосование"), true, &poll->anonymous));
    column->addWidget(switchRow(body, QStringLiteral("Несколько ответов"), false, &poll->multiple));
    column->addWidget(switchRow(body, QStringLiteral("Викторина"), false, &poll->quiz));
    poll->revoteRow = switchRow(body, QStringLiteral("Можно изменить голос"), true, &poll->revote);
    column->addWidget(poll->revoteRow);
    column->addWidget(switchRow(body, QStringLiteral("Итоги после завершения"), false, &poll->hideResults));

    poll->quizBox = new QWidget(body);
    auto *quizColumn = new QVBoxLayout(poll->quizBox);
    quizColumn->setContentsMargins(0, 0, 0, 0);
    quizColumn->setSpacing(6);
    quizColumn->addWidget(heading(QStringLiteral("ПРАВИЛЬНЫЙ ОТВЕТ"), poll->quizBox));
    poll->correct = new QComboBox(poll->quizBox);
    quizColumn->addWidget(poll->correct);
    poll->explanation = new QLineEdit(poll->quizBox);
    poll->explanation->setPlaceholderText(QStringLiteral("Пояснение после ответа (необязательно)"));
    quizColumn->addWidget(poll->explanation);
    // Matches the quiz switch, which starts off: the toggled handler runs only on a change and
    // wouldn't set this first state.
    poll->quizBox->hide();
    column->addWidget(poll->quizBox);
    // Takes the spare height, so the rows stay together at the top when the content is shorter
    // than the viewport.
    column->addStretch();

    scroll->setWidget(body);
    ScrollThumb::attach(scroll);
    card->body->addWidget(scroll, 1);

    poll->error = new QLabel(card->card);
    poll->error->setObjectName(QStringLiteral("error"));
    poll->error->setTextFormat(Qt::PlainText); // the service's words
    poll->error->setWordWrap(true);
    poll->error->setContentsMargins(20, 0, 20, 0);
    poll->error->hide();
    card->body->addWidget(poll->error);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 8, 20, 4);
    buttons->setSpacing(8);
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), card->card);
    cancel->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(cancel);
    poll->create = new QPushButton(QStringLiteral("Создать"), card->card);
    poll->create->setObjectName(QStringLiteral("primary"));
    poll->create->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(poll->create);
    card->body->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, card, &QWidget::close);
    QObject::connect(poll->create, &QPushButton::clicked, card, [card, poll] { create(card, poll); });
    // The quiz box and the revote row replace each other.
    QObject::connect(poll->quiz, &QAbstractButton::toggled, card, [poll](bool on) {
        poll->quizBox->setVisible(on);
        poll->revoteRow->setVisible(!on);
        // A quiz sends a single correct option, so multiple answers are cleared and then locked.
        // Leaving quiz mode unlocks the switch but doesn't bring back its earlier state.
        if (on)
            poll->multiple->setChecked(false);
        poll->multiple->setEnabled(!on);
        refreshCorrect(*poll);
    });

    // Two fields to match the minimum that create() accepts; a third appears once the second has
    // text. This comes after the body, the option layout and the correct-answer box exist, since
    // addOption and its handler use them.
    addOption(poll);
    addOption(poll);
    card->show();
    card->raise();
    poll->question->setFocus(Qt::OtherFocusReason);
}

} // namespace attach
