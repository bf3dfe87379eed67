#include "settings/CityDialog.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/Api.h"
#include "look/Theme.h"
#include "model/Models.h"
#include "settings/SettingsWindow.h"

CityDialog::CityDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Город"));
    // The card's sheet has no rule for lists; the suggestions get the
    // colours of the card's fields, so the list follows the theme too.
    const Theme *t = Theme::get();
    setStyleSheet(SettingsWindow::styleSheet()
        + QStringLiteral("QListWidget { background: %1; color: %2; border: none; border-radius: 10px; padding: 4px; "
                         "font-size: 14px; outline: none; }"
                         "QListWidget::item { padding: 7px 8px; border-radius: 8px; }"
                         "QListWidget::item:hover, QListWidget::item:selected { background: %3; color: %2; }")
              .arg(t->input.name(QColor::HexRgb), t->text.name(QColor::HexRgb), t->panelHover.name(QColor::HexRgb)));
    resize(380, 420);
    auto *layout = new QVBoxLayout(this);
    field = new QLineEdit(this);
    field->setPlaceholderText(QStringLiteral("Начните вводить название"));
    layout->addWidget(field);
    list = new QListWidget(this);
    layout->addWidget(list, 1);

    pause.setSingleShot(true);
    pause.setInterval(kPauseMs);
    connect(&pause, &QTimer::timeout, this, &CityDialog::search);
    connect(field, &QLineEdit::textChanged, &pause, qOverload<>(&QTimer::start));
    connect(list, &QListWidget::itemClicked, this, &CityDialog::choose);
    connect(list, &QListWidget::itemActivated, this, &CityDialog::choose);
}

void CityDialog::search()
{
    const QString query = field->text().trimmed();
    if (query.size() < kMinQuery) {
        list->clear();
        return;
    }
    // Only the unreserved characters stay as they are, so a query never adds
    // a parameter or changes the path.
    const QString path = QStringLiteral("/geo/cities?q=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
    Api::get()->authorized(QStringLiteral("GET"), path, [self = QPointer<CityDialog>(this), query](const Reply &r) {
        // An answer for a text the user has typed past is stale.
        if (self && self->field->text().trimmed() == query)
            self->fill(r);
    });
}

void CityDialog::unpickable(const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled);
}

void CityDialog::fill(const Reply &reply)
{
    list->setUpdatesEnabled(false);
    list->clear();
    if (!reply.ok()) {
        unpickable(reply.error());
    } else {
        const QJsonValue data = reply.data();
        for (const QJsonValue &v : data.isArray() ? data.toArray() : QJsonArray()) {
            const QJsonObject suggestion = v.toObject();
            if (str(suggestion, "name").isEmpty())
                continue; // nothing to show, nothing to store as the city
            auto *item = new QListWidgetItem(line(suggestion), list);
            item->setData(Qt::UserRole, suggestion);
        }
        if (list->count() == 0)
            unpickable(QStringLiteral("Ничего не нашлось"));
    }
    list->setUpdatesEnabled(true);
}

QString CityDialog::line(const QJsonObject &suggestion)
{
    const QString region = str(suggestion, "region");
    const QString country = str(suggestion, "country");
    const QString where = region.isEmpty() ? country : country.isEmpty() ? region : region + QStringLiteral(", ") + country;
    const QString name = str(suggestion, "name");
    return where.isEmpty() ? name : name + QStringLiteral(" — ") + where;
}

void CityDialog::choose(QListWidgetItem *item)
{
    const QJsonObject suggestion = item ? item->data(Qt::UserRole).toJsonObject() : QJsonObject();
    if (suggestion.isEmpty())
        return; // "Ничего не нашлось" or an error line
    picked = suggestion;
    accept();
}

QJsonObject pickCity(QWidget *settingsWindow)
{
    // On the heap: closing the card during the modal run deletes the dialog
    // with it.
    QPointer<CityDialog> dialog = new CityDialog(settingsWindow);
    const int result = dialog->exec();
    if (!dialog)
        return QJsonObject();
    const QJsonObject picked = result == QDialog::Accepted ? dialog->picked : QJsonObject();
    delete dialog;
    return picked;
}
