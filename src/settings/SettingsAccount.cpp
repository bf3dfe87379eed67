// The account page: the own profile edited in place and saved by one
// request that carries only what differs from the state last known to be on
// the service; the phone number as the service holds it; the deletion of
// the account.

#include "settings/SettingsWindow.h"

#include <QDate>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

#include "core/Api.h"
#include "core/Store.h"
#include "look/DatePicker.h"
#include "look/Icons.h"
#include "look/Theme.h"
#include "model/Models.h"
#include "settings/CityDialog.h"
#include "settings/SettingsKit.h"

using settings::Row;

namespace {

constexpr int kNameMax = 64;
constexpr int kUserMax = 32;
constexpr int kBioMax = 500;

// The editable profile of one page.
struct Edit {
    QString displayName;
    QString username;
    QString bio;
    QDate birthday; // invalid: unset
    QString city;
    QString cityRegion;
    double lat = 0;
    double lon = 0;
};

QString bare(const QString &username) { return username.trimmed().remove(QLatin1Char('@')); }

// What the page's handlers share; it lives as long as the longest of them.
// The widgets are reached only while `page` exists.
struct Form : std::enable_shared_from_this<Form> {
    Edit work;  // what the controls show
    Edit saved; // what the service is known to hold
    // Picked or cleared since the last save that carried it: such a member is
    // sent even when it equals the saved value. The counters tell a save's
    // answer whether the user touched the member again after it was sent.
    bool birthdayTouched = false;
    bool cityTouched = false;
    int birthdayTouches = 0;
    int cityTouches = 0;

    QPointer<QWidget> page;
    QPointer<SettingsWindow> card;
    QPushButton *save = nullptr;
    QLabel *status = nullptr;
    QLabel *counter = nullptr;
    Row *birthdayRow = nullptr;
    QPushButton *birthdayClear = nullptr;
    Row *cityRow = nullptr;
    QPushButton *cityClear = nullptr;

    bool changed() const
    {
        return work.displayName.trimmed() != saved.displayName || bare(work.username) != saved.username
            || work.bio.trimmed() != saved.bio || birthdayTouched || cityTouched;
    }

    void refreshSave()
    {
        const bool on = changed();
        save->setEnabled(on);
        if (on)
            status->clear();
    }

    void refreshBirthday()
    {
        birthdayRow->title = work.birthday.isValid()
            ? QLocale(QLocale::Russian).toString(work.birthday, QStringLiteral("d MMMM yyyy"))
            : QStringLiteral("Не указан");
        birthdayRow->update();
        birthdayClear->setVisible(work.birthday.isValid());
    }

    void refreshCity()
    {
        if (work.city.isEmpty())
            cityRow->title = QStringLiteral("Не указан");
        else if (work.cityRegion.isEmpty())
            cityRow->title = work.city;
        else
            cityRow->title = work.city + QStringLiteral(", ") + work.cityRegion;
        cityRow->update();
        cityClear->setVisible(!work.city.isEmpty());
    }

    void touchBirthday(QDate day)
    {
        work.birthday = day;
        birthdayTouched = true;
        ++birthdayTouches;
        refreshBirthday();
        refreshSave();
    }

    void touchCity()
    {
        cityTouched = true;
        ++cityTouches;
        refreshCity();
        refreshSave();
    }

    void saveProfile();
};

void Form::saveProfile()
{
    const QString name = work.displayName.trimmed();
    const QString user = bare(work.username);
    const QString about = work.bio.trimmed();
    if (name.isEmpty()) {
        status->setText(QStringLiteral("Имя не может быть пустым"));
        return;
    }
    QJsonObject body;
    if (name != saved.displayName)
        body.insert(QStringLiteral("displayName"), name);
    if (user != saved.username)
        body.insert(QStringLiteral("username"), user);
    if (about != saved.bio)
        body.insert(QStringLiteral("bio"), about);
    if (birthdayTouched) {
        body.insert(QStringLiteral("birthDate"),
            work.birthday.isValid() ? QJsonValue(work.birthday.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null));
    }
    if (cityTouched) {
        body.insert(QStringLiteral("city"), work.city);
        body.insert(QStringLiteral("cityRegion"), work.cityRegion);
        if (!work.city.isEmpty()) {
            body.insert(QStringLiteral("cityLat"), work.lat);
            body.insert(QStringLiteral("cityLon"), work.lon);
        }
    }
    if (body.isEmpty())
        return;
    save->setEnabled(false);
    status->setText(QStringLiteral("Сохраняем…"));

    // What goes out now is what the service will hold; edits typed while the
    // request is out are not part of it and stay marked as changed.
    Edit sent = saved;
    sent.displayName = name; // equal to the saved ones when not sent
    sent.username = user;
    sent.bio = about;
    if (birthdayTouched)
        sent.birthday = work.birthday;
    if (cityTouched) {
        sent.city = work.city;
        sent.cityRegion = work.cityRegion;
        sent.lat = work.lat;
        sent.lon = work.lon;
    }
    // The answer is for the card: the profile reload runs while the card
    // exists, the page is touched only while it exists.
    SettingsWindow *owner = card;
    const int birthdayAt = birthdayTouched ? birthdayTouches : -1;
    const int cityAt = cityTouched ? cityTouches : -1;
    Api::get()->authorized(QStringLiteral("PUT"), QStringLiteral("/users/me"), body,
        guarded(owner, [self = shared_from_this(), owner, sent, birthdayAt, cityAt](const Reply &r) {
            if (!r.ok()) {
                if (self->page) {
                    self->save->setEnabled(self->changed());
                    self->status->setText(r.error());
                }
                return;
            }
            if (self->page) {
                self->saved = sent;
                if (self->birthdayTouches == birthdayAt)
                    self->birthdayTouched = false;
                if (self->cityTouches == cityAt)
                    self->cityTouched = false;
                self->status->setText(QStringLiteral("Сохранено"));
                self->refreshSave();
            }
            Store::get()->loadMe();
            owner->loadMe();
        }));
}

// One line of a card: the icon, then the field taking the rest of the width;
// with `separator` a thin line under it, indented past the icon.
void fieldRow(QWidget *card, QVBoxLayout *layout, const QString &icon, QWidget *field, bool separator)
{
    const Theme *theme = Theme::get();
    auto *row = new QWidget(card);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(19, 2, 12, 2);
    line->setSpacing(17);
    auto *mark = new QLabel(row);
    mark->setPixmap(icons::pixmap(icon, 22, theme->muted, 2));
    const bool multiLine = qobject_cast<QPlainTextEdit *>(field) != nullptr;
    if (multiLine) {
        mark->setFixedSize(22, 32);
        mark->setContentsMargins(0, 10, 0, 0);
        mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        line->addWidget(mark, 0, Qt::AlignTop);
    } else {
        mark->setFixedSize(22, 22);
        mark->setAlignment(Qt::AlignCenter);
        line->addWidget(mark, 0, Qt::AlignVCenter);
    }
    line->addWidget(field, 1);
    layout->addWidget(row);
    if (separator) {
        auto *rule = new QFrame(card);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1; margin-left: 58px;").arg(theme->border.name(QColor::HexRgb)));
        layout->addWidget(rule);
    }
}

// A row that opens a picker, with a button that clears the value.
QPair<Row *, QPushButton *> pickRow(QVBoxLayout *layout, const QString &icon)
{
    const Theme *theme = Theme::get();
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 8, 0);
    line->setSpacing(0);
    layout->addWidget(holder);
    auto *row = new Row(icon, QString(), QStringLiteral("Нажмите, чтобы изменить"), holder, false, false);
    line->addWidget(row, 1);
    auto *clear = new QPushButton(holder);
    clear->setObjectName(QStringLiteral("icon"));
    clear->setIcon(icons::icon(QStringLiteral("close"), theme->muted, theme->danger));
    clear->setIconSize(QSize(18, 18));
    clear->setFixedSize(32, 32);
    clear->setCursor(Qt::PointingHandCursor);
    clear->setToolTip(QStringLiteral("Убрать"));
    line->addWidget(clear);
    return {row, clear};
}

// The "@" in front of the user name: a glyph, not an action.
QIcon atMark()
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(Theme::get()->muted);
        p.setFont(Theme::get()->font(28, 400));
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("@"));
    }
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

// A section's caption and its card; the rows go into `rows`.
void section(QVBoxLayout *body, QWidget *column, const QString &title, QVBoxLayout *&rows, QFrame *&card)
{
    body->addSpacing(14);
    body->addWidget(settings::caps(title, column));
    body->addSpacing(4);
    card = settings::cardFrame(column, rows);
    body->addWidget(card);
}

void addHint(QVBoxLayout *body, QWidget *column, const QString &text)
{
    QLabel *h = settings::hint(text, column);
    h->setContentsMargins(12, 4, 12, 0);
    body->addWidget(h);
}

} // namespace

QWidget *SettingsWindow::accountPage()
{
    auto form = std::make_shared<Form>();
    const Person &me = Store::get()->profile;
    Edit &work = form->work;
    work.displayName = me.displayName;
    work.username = me.username;
    work.bio = str(profile, "bio");
    // The date as the service stores it: the date part of the UTC time, never
    // shifted into the local day.
    work.birthday = parseIso(str(profile, "birthDate")).toUTC().date();
    work.city = str(profile, "city");
    work.cityRegion = str(profile, "cityRegion");
    form->saved = work;
    const QString phone = str(profile, "phoneNumber");
    const bool verified = profile.value(QLatin1String("isPhoneVerified")).toBool();

    QVBoxLayout *body = nullptr;
    QWidget *page = subPage(QStringLiteral("Редактировать профиль"), body);
    QWidget *column = body->parentWidget();
    body->setSpacing(4);
    form->page = page;
    form->card = this;

    auto *save = new QPushButton(QStringLiteral("Сохранить"), page);
    save->setObjectName(QStringLiteral("headerAction"));
    save->setEnabled(false);
    save->setCursor(Qt::PointingHandCursor);
    static_cast<QHBoxLayout *>(page->layout()->itemAt(0)->layout())->addWidget(save);
    form->save = save;
    auto *status = new QLabel(column);
    status->setObjectName(QStringLiteral("status"));
    status->setAlignment(Qt::AlignHCenter);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    form->status = status;

    QVBoxLayout *rows = nullptr;
    QFrame *card = nullptr;

    // ---- the names
    section(body, column, QStringLiteral("Основное"), rows, card);
    auto *name = new QLineEdit(work.displayName, card);
    name->setObjectName(QStringLiteral("inCard"));
    name->setMaxLength(kNameMax);
    name->setPlaceholderText(QStringLiteral("Отображаемое имя"));
    fieldRow(card, rows, QStringLiteral("person"), name, true);
    auto *user = new QLineEdit(work.username, card);
    user->setObjectName(QStringLiteral("inCard"));
    user->setMaxLength(kUserMax);
    user->setPlaceholderText(QStringLiteral("Никнейм"));
    user->addAction(atMark(), QLineEdit::LeadingPosition);
    fieldRow(card, rows, QStringLiteral("link"), user, false);
    addHint(body, column, QStringLiteral("По никнейму вас найдут без номера: латиница, цифры и «_»."));

    // ---- about
    section(body, column, QStringLiteral("О себе"), rows, card);
    auto *bio = new QPlainTextEdit(card);
    bio->setPlainText(work.bio);
    bio->setObjectName(QStringLiteral("inCard"));
    bio->setPlaceholderText(QStringLiteral("Расскажите о себе"));
    bio->setFixedHeight(84);
    fieldRow(card, rows, QStringLiteral("info"), bio, false);
    auto *counter = new QLabel(QStringLiteral("%1 / %2").arg(work.bio.size()).arg(kBioMax), column);
    counter->setObjectName(QStringLiteral("muted"));
    counter->setAlignment(Qt::AlignRight);
    counter->setContentsMargins(0, 2, 12, 0);
    body->addWidget(counter);
    form->counter = counter;
    addHint(body, column, QStringLiteral("Видно всем, кто открывает ваш профиль."));

    // ---- birthday and city
    section(body, column, QStringLiteral("День рождения"), rows, card);
    std::tie(form->birthdayRow, form->birthdayClear) = pickRow(rows, QStringLiteral("cake"));
    addHint(body, column, QStringLiteral("Друзья увидят уведомление в день вашего рождения."));
    section(body, column, QStringLiteral("Город"), rows, card);
    std::tie(form->cityRow, form->cityClear) = pickRow(rows, QStringLiteral("home"));
    addHint(body, column, QStringLiteral("Виден в вашем профиле. Поможет найти знакомых рядом."));

    // ---- phone
    section(body, column, QStringLiteral("Телефон"), rows, card);
    auto *phoneRow = new Row(QStringLiteral("phone"), phone.isEmpty() ? QStringLiteral("Не указан") : phone,
        phone.isEmpty() ? QString() : QStringLiteral("Номер телефона"), card, false, false);
    phoneRow->setPassive();
    if (verified)
        phoneRow->trailIcon = QStringLiteral("shield-check");
    rows->addWidget(phoneRow);
    addHint(body, column,
        verified ? QStringLiteral("Подтверждённый номер изменить нельзя. Обратитесь в поддержку.")
                 : QStringLiteral("Добавьте номер в приложении на телефоне, чтобы друзья находили вас по контактам."));

    // ---- deletion
    body->addSpacing(18);
    card = settings::cardFrame(column, rows);
    auto *remove = new Row(QStringLiteral("delete"), QStringLiteral("Удалить аккаунт"), QString(), card, true, false);
    remove->onClick = [this] { deleteAccount(); };
    rows->addWidget(remove);
    body->addWidget(card);

    // ---- handlers
    Form *f = form.get();
    connect(name, &QLineEdit::textChanged, name, [form](const QString &text) {
        form->work.displayName = text;
        form->refreshSave();
    });
    connect(user, &QLineEdit::textChanged, user, [form](const QString &text) {
        form->work.username = text;
        form->refreshSave();
    });
    connect(bio, &QPlainTextEdit::textChanged, bio, [form, bio] {
        QString text = bio->toPlainText();
        if (text.size() > kBioMax) {
            // Cut between characters, never inside a surrogate pair.
            const int at = text.at(kBioMax - 1).isHighSurrogate() ? kBioMax - 1 : kBioMax;
            text.truncate(at);
            bio->setPlainText(text); // comes back here once, within the limit
            bio->moveCursor(QTextCursor::End);
            return;
        }
        form->work.bio = text;
        form->counter->setText(QStringLiteral("%1 / %2").arg(text.size()).arg(kBioMax));
        form->refreshSave();
    });
    f->birthdayRow->onClick = [this, form] {
        const QDate initial = form->work.birthday.isValid() ? form->work.birthday : QDate(2000, 1, 1);
        DatePicker::ask(this, QStringLiteral("День рождения"), initial, QDate::currentDate(), [form](QDate day) {
            if (form->page)
                form->touchBirthday(day);
        });
    };
    connect(f->birthdayClear, &QPushButton::clicked, page, [form] { form->touchBirthday(QDate()); });
    f->cityRow->onClick = [this, form] {
        const QJsonObject city = pickCity(this);
        // The dialog ran its own loop: the page may be gone by now.
        if (!form->page || city.isEmpty())
            return;
        form->work.city = str(city, "name");
        form->work.cityRegion = str(city, "region");
        form->work.lat = city.value(QLatin1String("lat")).toDouble();
        form->work.lon = city.value(QLatin1String("lon")).toDouble();
        form->touchCity();
    };
    connect(f->cityClear, &QPushButton::clicked, page, [form] {
        form->work.city.clear();
        form->work.cityRegion.clear();
        form->touchCity();
    });
    connect(save, &QPushButton::clicked, page, [form] { form->saveProfile(); });
    f->refreshBirthday();
    f->refreshCity();
    body->addSpacing(8);
    body->addWidget(status);
    body->addStretch(1);
    return page;
}


void SettingsWindow::deleteAccount()
{
    QPointer<SettingsWindow> self(this);
    const int answer = settings::showBox(this, QMessageBox::Warning, QStringLiteral("Удалить аккаунт?"),
        QStringLiteral("Аккаунт, переписка, снимки и подписки будут удалены навсегда. Группы и каналы, где вы "
                       "владелец, перейдут другим."),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (!self || answer != QMessageBox::Yes)
        return;
    bool ok = false;
    const QString word = QInputDialog::getText(this, QStringLiteral("Удалить аккаунт"),
        QStringLiteral("Чтобы подтвердить, напишите слово УДАЛИТЬ:"), QLineEdit::Normal, QString(), &ok);
    if (!self || !ok || word.trimmed().compare(QStringLiteral("УДАЛИТЬ"), Qt::CaseInsensitive) != 0)
        return;
    // Guarded by the card, not the page: a deleted account must be signed
    // out even when its page was left meanwhile.
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/users/me/delete"), QJsonObject(),
        guarded(this, [this](const Reply &r) {
            if (r.ok()) {
                close();
                emit signOut();
                return;
            }
            settings::showBox(this, QMessageBox::Warning, QStringLiteral("Не получилось"), r.error());
        }));
}
