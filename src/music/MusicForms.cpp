// The composer application and the composer's own profile.

#include "music/MusicForms.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "music/Music.h"
#include "music/MusicFormsCard.h"

namespace musicui {

namespace {

// The card is the button's parent and so owns it. The button goes to the end of the body, so the
// order of calls is the order on screen.
QPushButton *action(Form *form, const QString &text)
{
    auto *button = new QPushButton(text, form->card);
    form->body->addWidget(button);
    return button;
}

// These two labels are constants because the button's text is replaced while a request runs and
// has to be put back after a failure.
const QString kApply = QStringLiteral("Отправить заявку");
const QString kPhoto = QStringLiteral("📷  Сменить снимок композитора");

} // namespace

void applyComposer(QWidget *parent, std::function<void()> done)
{
    auto *form = new Form(parent, QStringLiteral("Заявка композитора"),
        QStringLiteral("После одобрения администрацией вы сможете выкладывать треки, а у имени появится значок "
                       "композитора."));
    QLineEdit *name = form->line(QString(), QStringLiteral("Сценическое имя — так будут подписаны треки"));
    QPlainTextEdit *about = form->textBox(QString(), QStringLiteral("О себе: что пишете, в каком жанре"));
    QPlainTextEdit *links = form->textBox(QString(), QStringLiteral("Ссылки на творчество — по одной в строке"));
    // Shared between the file row and the submit handler, so the handler sees the path as it is at
    // the click, not as it was when the form was built.
    const Path sample = std::make_shared<QString>();
    form->file(QStringLiteral("Пример трека — его прослушает модератор · до 60 МБ"), kAudio, sample);
    QCheckBox *rights
        = form->check(QStringLiteral("Я автор или правообладатель музыки, которую буду выкладывать, и отвечаю за это"));
    rights->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(Theme::get()->text.name()));

    form->submit->setText(kApply);
    // With the form as context the connection ends when the form is destroyed, so the captured
    // pointers to its fields are not used after that.
    QObject::connect(form->submit, &QPushButton::clicked, form, [form, name, about, links, sample, rights, done] {
        const QString pseudonym = name->text().trimmed();
        // The checks stop at the first failure, so one message is shown at a time and nothing is
        // sent. The length is taken after trimming: " A " counts as 1 and is refused.
        if (pseudonym.size() < 2) {
            form->fail(QStringLiteral("Укажите сценическое имя"));
            return;
        }
        if (sample->isEmpty()) {
            form->fail(QStringLiteral("Приложите пример трека"));
            return;
        }
        if (!rights->isChecked()) {
            form->fail(QStringLiteral("Подтвердите, что вы автор или правообладатель"));
            return;
        }
        // Switched off before sending, so a second click cannot send the application twice.
        form->submit->setEnabled(false);
        // The form's fields are all text, so the consent travels as the word "true". It can be
        // fixed here because an unticked box has already returned above.
        const Fields texts{{QStringLiteral("pseudonym"), pseudonym},
            {QStringLiteral("about"), about->toPlainText().trimmed()},
            {QStringLiteral("links"), links->toPlainText().trimmed()},
            {QStringLiteral("rightsConfirmed"), QStringLiteral("true")}};
        // The label doubles as the progress display: arg() replaces only "%1" and the last percent
        // sign stays, so 42 shows as "42%".
        postForm(
            form, QStringLiteral("/music/composer/apply"), texts, {{QStringLiteral("sample"), *sample}},
            [form](int percent) { form->submit->setText(QStringLiteral("Отправляю заявку… %1%").arg(percent)); },
            [form, done](bool ok, const QString &message) {
            if (ok) {
                emit Store::get()->problem(QStringLiteral("Заявка отправлена — ответ придёт сообщением"));
                // Runs before the form closes and only on success; after a failure the form stays
                // open with what was typed.
                if (done)
                    done();
                form->close();
                return;
            }
            form->submit->setText(kApply);
            form->fail(message);
            });
    });
    form->show();
    form->raise();
}

void editProfile(QWidget *parent, std::function<void()> done)
{
    // A copy, so the fields show the account as it was at opening; a reload that finishes
    // meanwhile does not overwrite what the user is typing.
    const music::Me me = music::Account::get()->me;
    const QString subtitle
        = me.pendingName.isEmpty() ? QString() : QStringLiteral("Новое имя «%1» ждёт одобрения").arg(me.pendingName);
    auto *form = new Form(parent, QStringLiteral("Профиль композитора"), subtitle);
    QPlainTextEdit *about = form->textBox(me.about, QStringLiteral("О себе"));
    QPlainTextEdit *links = form->textBox(me.links, QStringLiteral("Ссылки на творчество — по одной в строке"));
    QCheckBox *downloads = form->check(QStringLiteral("Можно скачивать мои треки (слушателям с VIP)"));
    downloads->setChecked(me.downloads);
    QPushButton *photo = action(form, kPhoto);
    // Exists only when there is a composer picture of the user's own to remove; it is null
    // otherwise, which is why the connection below is conditional.
    QPushButton *unphoto = me.ownAvatar ? action(form, QStringLiteral("Вернуть снимок профиля")) : nullptr;
    QPushButton *rename = action(form, QStringLiteral("✎  Сменить сценическое имя"));

    // The picture and name buttons send their requests at once, independently of the save button:
    // closing the form without saving does not undo them.
    QObject::connect(photo, &QPushButton::clicked, form, [form, photo] {
        const QString file = openFile(form, QStringLiteral("Снимок композитора"), kImages);
        // An empty path means no file was picked, and the label stays as it was.
        if (file.isEmpty())
            return;
        photo->setText(QStringLiteral("Загружаю снимок…"));
        // No text fields and no progress callback are passed, so the label keeps its waiting text
        // until the result arrives.
        postForm(form, QStringLiteral("/music/me/avatar"), {}, {{QStringLiteral("image"), file}}, {},
            [form, photo](bool ok, const QString &message) {
            if (ok) {
                photo->setText(QStringLiteral("✓  Снимок обновлён"));
                return;
            }
            photo->setText(kPhoto);
            form->fail(message);
        });
    });
    if (unphoto) {
        QObject::connect(unphoto, &QPushButton::clicked, form, [form, unphoto] {
            Api::get()->authorized(
                QStringLiteral("DELETE"), QStringLiteral("/music/me/avatar"), guarded(form, [unphoto](const Reply &r) {
                    if (r.ok())
                        unphoto->setText(QStringLiteral("✓  Снимок профиля"));
                }));
        });
    }
    QObject::connect(rename, &QPushButton::clicked, form, [form, rename, current = me.composerName] {
        // getText() runs its own event loop, in which the form can be destroyed. The pointer then
        // turns null and is checked first, before anything touches the form.
        QPointer<Form> alive(form);
        bool accepted = false;
        const QString name = QInputDialog::getText(form, QStringLiteral("Сценическое имя"),
            QStringLiteral("Новое имя — после одобрения администрацией"), QLineEdit::Normal, current, &accepted)
                                 .trimmed();
        // Cancelling, a name under two characters after trimming or an unchanged name sends
        // nothing.
        if (!alive || !accepted || name.size() < 2 || name == current)
            return;
        Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/music/me/rename"),
            QJsonObject{{QStringLiteral("name"), name}}, guarded(form, [form, rename](const Reply &r) {
                // Success only means the request was taken: the name waits for approval, so the
                // account is not changed here and the button just says so.
                if (r.ok())
                    rename->setText(QStringLiteral("✓  Новое имя ждёт одобрения"));
                else
                    form->fail(r.error());
            }));
    });

    form->submit->setText(QStringLiteral("Сохранить"));
    QObject::connect(form->submit, &QPushButton::clicked, form, [form, about, links, downloads, done] {
        // Keeps a second click from sending the profile again while the first request is under
        // way.
        form->submit->setEnabled(false);
        // The whole profile is sent each time, changed or not. Unlike in the application form this
        // is JSON, so the download switch is a real boolean.
        const QJsonObject body{{QStringLiteral("about"), about->toPlainText().trimmed()},
            {QStringLiteral("links"), links->toPlainText().trimmed()},
            {QStringLiteral("downloads"), downloads->isChecked()}};
        Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/music/me/profile"), body,
            guarded(form, [form, done](const Reply &r) {
                if (!r.ok()) {
                    form->fail(r.error());
                    return;
                }
                // Brings the shared account in line with what was saved. The answer comes through
                // a callback, so done cannot count on the new values yet; Account::changed tells
                // when they are there.
                music::Account::get()->load();
                emit Store::get()->problem(QStringLiteral("Сохранено"));
                if (done)
                    done();
                form->close();
            }));
    });
    form->show();
    form->raise();
}

} // namespace musicui
