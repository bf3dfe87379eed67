// Publishing a new track and editing one of the composer's own.

#include "music/MusicForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Api.h"
#include "core/Store.h"
#include "music/Music.h"
#include "music/MusicFormsCard.h"

namespace musicui {

namespace {

// Opens the forms for publishing a track and for editing one. Publishing sends texts and files in
// a single multipart post; editing first puts the texts as JSON and then, only if covers changed,
// posts those separately. In both, submit is disabled while requests run, a failure goes through
// Form::fail() and leaves the form open, and success ends in saved(). Chosen paths live in shared
// strings, written by the file rows and read by the submit handlers.
const QString kPublish = QStringLiteral("Опубликовать");

// Who may download the track: the profile's default, or yes or no for it.
QComboBox *downloadBox(Form *form, int allowDownload)
{
    // The item's data is the value sent to the service; its text is only the label.
    auto *box = new QComboBox(form->card);
    box->addItem(QStringLiteral("Скачивание: как в профиле"), QStringLiteral("default"));
    box->addItem(QStringLiteral("Скачивание: разрешить"), QStringLiteral("on"));
    box->addItem(QStringLiteral("Скачивание: не разрешать"), QStringLiteral("off"));
    // 1 selects "on", 0 selects "off", and anything else, such as the -1 a new track passes,
    // selects "default".
    box->setCurrentIndex(allowDownload == 1 ? 1 : allowDownload == 0 ? 2 : 0);
    form->body->addWidget(box);
    return box;
}

// Closes a form whose changes all reached the service.
void saved(Form *form, const QString &toast, const std::function<void()> &done)
{
    // The caller's callback may be empty. It runs before close(), since the form deletes itself
    // once closed and must not be used afterwards.
    emit Store::get()->problem(toast);
    if (done)
        done();
    form->close();
}

} // namespace

void uploadTrack(QWidget *parent, std::function<void()> done)
{
    // Not deleted here: the form owns itself and goes away on closing.
    auto *form = new Form(
        parent, QStringLiteral("Новый трек"), QStringLiteral("Трек появится в «Музыке» сразу после загрузки."));
    // Each stays empty until its row gets a choice; an empty path means no file.
    const Path audio = std::make_shared<QString>();
    const Path cover = std::make_shared<QString>();
    const Path tall = std::make_shared<QString>();
    QPushButton *audioRow = form->file(QStringLiteral("Файл трека — MP3, M4A, FLAC, WAV… до 60 МБ"), kAudio, audio);
    QLineEdit *title = form->line(QString(), QStringLiteral("Название"));
    QLineEdit *genre = form->line(QString(), QStringLiteral("Жанр (необязательно)"));
    QPlainTextEdit *about = form->textBox(
        QString(), QStringLiteral("Описание (необязательно): о треке, ссылки на ВК, Яндекс Музыку, YouTube…"));
    form->file(QStringLiteral("Обложка — квадратная (от 1000×1000, необязательно)"), kImages, cover);
    form->file(QStringLiteral("Обложка — вертикальная, 9:16 (по возможности)"), kImages, tall);
    QComboBox *download = downloadBox(form, -1);

    // Runs after the row's own handler, once the dialog closed: a title the
    // user typed is never replaced.
    QObject::connect(audioRow, &QPushButton::clicked, form, [title, audio] {
        // After a cancelled first dialog the path is still empty and the title stays blank. Only
        // the last extension is dropped: "01. Intro.flac" gives "01. Intro".
        if (title->text().isEmpty() && !audio->isEmpty())
            title->setText(QFileInfo(*audio).completeBaseName());
    });

    form->submit->setText(kPublish);
    QObject::connect(form->submit, &QPushButton::clicked, form,
        [form, audio, cover, tall, title, genre, about, download, done] {
        // The audio file is the one thing demanded here; covers may stay empty because postForm
        // skips empty paths.
        if (audio->isEmpty()) {
            form->fail(QStringLiteral("Выберите файл трека"));
            return;
        }
        // Must come before postForm, which can report failure at once: fail() enables the button
        // again, and disabling it later would leave it stuck.
        form->submit->setEnabled(false);
        const Fields texts{{QStringLiteral("title"), title->text().trimmed()},
            {QStringLiteral("genre"), genre->text().trimmed()},
            {QStringLiteral("description"), about->toPlainText().trimmed()},
            {QStringLiteral("download"), download->currentData().toString()}};
        // The paths are copied at this moment, so picking another file during the upload does not
        // change what is sent.
        const Fields files{
            {QStringLiteral("audio"), *audio}, {QStringLiteral("cover"), *cover}, {QStringLiteral("coverTall"), *tall}};
        // The form is the owner, so closing it ends the callbacks that use its widgets.
        postForm(
            form, QStringLiteral("/music/tracks"), texts, files,
            [form](int percent) { form->submit->setText(QStringLiteral("Загружаю трек… %1%").arg(percent)); },
            [form, done](bool ok, const QString &message) {
            if (ok) {
                saved(form, QStringLiteral("Трек опубликован"), done);
                return;
            }
            // The progress callback has replaced the label with a percentage; put it back for the
            // next attempt.
            form->submit->setText(kPublish);
            form->fail(message);
            });
    });
    form->show();
    form->raise();
}

// The handlers run after this function has returned, so they keep a copy of the song's id, not the
// reference.
void editTrack(QWidget *parent, const music::Song &song, std::function<void()> done)
{
    auto *form = new Form(
        parent, QStringLiteral("Изменить трек"), QStringLiteral("Название, жанр, обложки, описание, скачивание"));
    QLineEdit *title = form->line(song.title, QStringLiteral("Название"));
    QLineEdit *genre = form->line(song.genre, QStringLiteral("Жанр"));
    QPlainTextEdit *about = form->textBox(song.description, QStringLiteral("Описание: о треке, ссылки"));
    const Path cover = std::make_shared<QString>();
    const Path tall = std::make_shared<QString>();
    form->file(QStringLiteral("Новая квадратная обложка"), kImages, cover);
    form->file(QStringLiteral("Новая вертикальная обложка"), kImages, tall);
    // Stays null when the track has no vertical cover to remove; the handler tests for that before
    // reading it.
    QCheckBox *dropTall = nullptr;
    if (!song.coverTallUrl.isEmpty()) {
        dropTall = form->check(QStringLiteral("Убрать вертикальную обложку"));
    }
    QComboBox *download = downloadBox(form, song.allowDownload);

    form->submit->setText(QStringLiteral("Сохранить"));
    QObject::connect(form->submit, &QPushButton::clicked, form,
        [form, id = song.id, title, genre, about, cover, tall, dropTall, download, done] {
        // Trimmed before the check, so a title of spaces alone is refused.
        const QString name = title->text().trimmed();
        if (name.isEmpty()) {
            form->fail(QStringLiteral("Нужно название"));
            return;
        }
        form->submit->setEnabled(false);
        const QJsonObject body{{QStringLiteral("title"), name}, {QStringLiteral("genre"), genre->text().trimmed()},
            {QStringLiteral("description"), about->toPlainText().trimmed()},
            {QStringLiteral("download"), download->currentData().toString()}};
        Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/music/tracks/") + Api::seg(id), body,
            guarded(form, [form, id, cover, tall, dropTall, done](const Reply &r) {
                // When the texts are refused, the covers are not sent either.
                if (!r.ok()) {
                    form->fail(r.error());
                    return;
                }
                // Read when the texts' answer arrives, not when submit was pressed; the same goes
                // for the cover paths below.
                const bool removeTall = dropTall && dropTall->isChecked();
                // Nothing to do with covers, so the texts were the whole change and the second
                // request is skipped.
                if (cover->isEmpty() && tall->isEmpty() && !removeTall) {
                    saved(form, QStringLiteral("Сохранено"), done);
                    return;
                }
                // Sent even when false, as a string, because a multipart field holds text.
                const Fields texts{
                    {QStringLiteral("removeTall"), removeTall ? QStringLiteral("true") : QStringLiteral("false")}};
                // A cover left unchosen sends no part. The empty braces mean no progress display,
                // so the button keeps its label.
                postForm(form, QStringLiteral("/music/tracks/%1/covers").arg(Api::seg(id)), texts,
                    {{QStringLiteral("cover"), *cover}, {QStringLiteral("coverTall"), *tall}}, {},
                    [form, done](bool ok, const QString &message) {
                // If this fails, the texts are already stored. Pressing submit again repeats both
                // steps, and done runs only after the covers succeed.
                if (ok)
                    saved(form, QStringLiteral("Сохранено"), done);
                else
                    form->fail(message);
                });
            }));
    });
    form->show();
    form->raise();
}

} // namespace musicui
