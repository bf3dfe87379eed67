#include "bots/MiniApp.h"

#include "bots/WebSandbox.h"
#include "core/Api.h"
#include "core/Store.h"
#include "look/Theme.h"
#include "look/WindowFrame.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

const QString MiniApp::kPublicLinkHost = QStringLiteral("t.me");

namespace {

constexpr int kGrabDelayMs = 8000;

void warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Why no mini app can open here, and what to do: the advice may hold a
// command to copy, on a line of its own that the box is made wide enough
// for.
void warnSandbox(QWidget *parent, const QString &title, websandbox::Block block)
{
    QMessageBox box(QMessageBox::Warning, title, websandbox::refusal(block), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(websandbox::advice(block));
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (auto *advice = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        advice->setTextFormat(Qt::PlainText);
        const QString command = websandbox::command(block);
        if (!command.isEmpty()) {
            box.ensurePolished();
            advice->ensurePolished();
            advice->setMinimumWidth(advice->fontMetrics().horizontalAdvance(command) + 8);
        }
    }
    box.exec();
}

// A colour from a page, or the fallback: only a valid colour name gets into
// a style sheet, and only as "#rrggbb", so "url(...)" or ";" cannot.
QColor pageColor(const QJsonValue &value, const QColor &fallback)
{
    const QString name = value.toString();
    return QColor::isValidColorName(name) ? QColor(name) : fallback;
}

QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
        float(a.blueF() * (1 - t) + b.blueF() * t));
}

} // namespace

QString MiniApp::launchFragment(const QString &initData)
{
    const QByteArray theme = QJsonDocument(themeParams()).toJson(QJsonDocument::Compact);
    return QStringLiteral("tgWebAppData=") + QString::fromLatin1(QUrl::toPercentEncoding(initData))
        + QStringLiteral("&tgWebAppVersion=7.0&tgWebAppPlatform=tdesktop&tgWebAppThemeParams=")
        + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(theme)));
}

void MiniApp::open(
    QWidget *parent, const QString &botId, const QString &chatId, const QString &url, const QString &title)
{
    if (!url.startsWith(QLatin1String("https://"))) {
        warn(parent, title, QStringLiteral("Мини-приложение открывается только по https"));
        return;
    }
    QJsonObject body{{QStringLiteral("botId"), botId}};
    if (!chatId.isEmpty())
        body.insert(QStringLiteral("chatId"), chatId);
    const bool hadParent = parent != nullptr;
    // The launch data belong to the account that asked: after a switch the
    // answer opens nothing.
    const quint64 generation = Store::get()->generation();
    Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/webapps/init"), body,
        [parent = QPointer<QWidget>(parent), hadParent, generation, botId, chatId, url, title](const Reply &reply) {
        if ((hadParent && !parent) || generation != Store::get()->generation())
            return;
        const QString initData = reply.data().toObject().value(QLatin1String("initData")).toString();
        if (!reply.ok() || initData.isEmpty()) {
            const QString error = reply.error();
            warn(parent, title, error.isEmpty() ? QStringLiteral("Не удалось открыть") : error);
            return;
        }
        const websandbox::Block block = websandbox::block();
        if (block != websandbox::Block::None) {
            warnSandbox(parent, title, block);
            return;
        }
        const QString launch = url.section(QLatin1Char('#'), 0, 0) + QLatin1Char('#') + launchFragment(initData);
        auto *app = new MiniApp(parent, botId, chatId, title);
        app->show();
        app->load(launch);
    });
}

MiniApp::MiniApp(QWidget *parent, const QString &botId, const QString &chatId, const QString &title)
    : QWidget(nullptr, Qt::Window)
    , botId(botId)
    , chatId(chatId)
    , generation(Store::get()->generation())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    setWindowTitle(title);
    const Theme *theme = Theme::get();
    setStyleSheet(QStringLiteral("MiniApp { background: %1; } QLabel { color: %2; }")
                      .arg(theme->background.name(), theme->muted.name()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(6, 4, 6, 4);
    auto *back = new QPushButton(QStringLiteral("‹ Назад"), header);
    back->setFlat(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 15px; padding: 6px 10px; border: none; }")
                            .arg(theme->accent.name()));
    connect(back, &QPushButton::clicked, this, [this] {
        gesture = true;
        send(QStringLiteral("back_button_pressed"), QJsonValue(), true);
    });
    headerLayout->addWidget(back);
    headerLayout->addStretch(1);
    header->hide();
    layout->addWidget(header);

    // Not a native child window: under Qt 6.4 the web view's composition
    // then covers the whole window on screen, main button included.
    webArea = new QWidget(this);
    auto *webLayout = new QVBoxLayout(webArea);
    loadingLabel = new QLabel(QStringLiteral("Загружаем…"), webArea);
    loadingLabel->setAlignment(Qt::AlignCenter);
    webLayout->addWidget(loadingLabel);
    layout->addWidget(webArea, 1);

    mainButton = new QPushButton(this);
    mainButton->setCursor(Qt::PointingHandCursor);
    mainButton->setMinimumHeight(46);
    mainButton->hide();
    connect(mainButton, &QPushButton::clicked, this, [this] {
        gesture = true;
        send(QStringLiteral("main_button_pressed"), QJsonValue(), true);
    });
    layout->addWidget(mainButton);

    if (parent && parent->window())
        frame::fitToWindow(this, parent->window(), 0.34, 0.85, QSize(400, 560), QSize(560, 960));
    else
        resize(400, 560);

    for (const QString &arg : QCoreApplication::arguments()) {
        if (!arg.startsWith(QLatin1String("--grab-app=")))
            continue;
        const QString file = arg.mid(int(qstrlen("--grab-app=")));
        QTimer::singleShot(kGrabDelayMs, this, [this, file] {
            const QRect r = frameGeometry();
            if (QScreen *s = screen())
                s->grabWindow(0, r.x(), r.y(), r.width(), r.height()).save(file);
            QCoreApplication::exit(0);
        });
    }
}

QJsonObject MiniApp::themeParams()
{
    const Theme *t = Theme::get();
    return QJsonObject{
        {QStringLiteral("bg_color"), t->background.name()},
        {QStringLiteral("secondary_bg_color"), t->panel.name()},
        {QStringLiteral("text_color"), t->text.name()},
        {QStringLiteral("hint_color"), t->muted.name()},
        {QStringLiteral("link_color"), t->accent.name()},
        {QStringLiteral("button_color"), t->accent.name()},
        {QStringLiteral("button_text_color"), QStringLiteral("#ffffff")},
    };
}

void MiniApp::closeAll()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *app = qobject_cast<MiniApp *>(w))
            app->close();
    }
}

void MiniApp::onEvent(const QString &name, const QJsonObject &data, bool activated)
{
    // The window closes with its account, but a message of its page may
    // still be on its way: it must not act under the next account.
    if (generation != Store::get()->generation())
        return;
    if (name == QLatin1String("web_app_setup_main_button")) {
        setupMainButton(data);
    } else if (name == QLatin1String("web_app_setup_back_button")) {
        header->setVisible(data.value(QLatin1String("is_visible")).toBool(false));
    } else if (name == QLatin1String("web_app_data_send")) {
        const QString payload = data.value(QLatin1String("data")).toString();
        if (!payload.isEmpty() && !chatId.isEmpty()) {
            Api::get()->authorized(QStringLiteral("POST"), QStringLiteral("/webapps/data"),
                QJsonObject{{QStringLiteral("botId"), botId}, {QStringLiteral("chatId"), chatId},
                    {QStringLiteral("data"), payload}},
                [](const Reply &) {});
        }
        close();
    } else if (name == QLatin1String("web_app_open_link") || name == QLatin1String("web_app_open_tg_link")) {
        openLink(data, activated);
    } else if (name == QLatin1String("web_app_close")) {
        close();
    } else if (name == QLatin1String("web_app_request_theme")) {
        send(QStringLiteral("theme_changed"), QJsonObject{{QStringLiteral("theme_params"), themeParams()}});
    } else if (name == QLatin1String("web_app_request_viewport")) {
        // A header or main button shown by the events just before must be
        // taken off the page's height already.
        layout()->activate();
        send(QStringLiteral("viewport_changed"),
            QJsonObject{{QStringLiteral("height"), webArea->height()}, {QStringLiteral("is_expanded"), true},
                {QStringLiteral("is_state_stable"), true}});
    }
}

void MiniApp::setupMainButton(const QJsonObject &data)
{
    const Theme *theme = Theme::get();
    const QString text = data.value(QLatin1String("text")).toString();
    const QColor background = pageColor(data.value(QLatin1String("color")), theme->accent);
    const QColor foreground = pageColor(data.value(QLatin1String("text_color")), QColor(Qt::white));
    mainButton->setText(text);
    mainButton->setEnabled(data.value(QLatin1String("is_active")).toBool(true));
    // Style sheets know no opacity: a disabled button gets both colours
    // half-way to the window's, as a half-transparent button would look,
    // or it would look pressable.
    mainButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; margin: 10px; "
                       "font-size: 15px; font-weight: 600; padding: 12px; } "
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(background.name(), foreground.name(), mixed(background, theme->background, 0.5).name(),
                mixed(foreground, theme->background, 0.5).name()));
    mainButton->setVisible(data.value(QLatin1String("is_visible")).toBool(false) && !text.isEmpty());
}

void MiniApp::openLink(const QJsonObject &data, bool activated)
{
    QString target = data.value(QLatin1String("url")).toString();
    if (target.isEmpty())
        target = data.value(QLatin1String("path_full")).toString();
    if (target.startsWith(QLatin1Char('/')))
        target = QStringLiteral("https://") + kPublicLinkHost + target;
    const QUrl url(target);
    // Only web links leave the window: no file:, no custom schemes.
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        openOutside(url, activated);
}

bool MiniApp::openOutside(const QUrl &url, bool activated)
{
    // A page that may open what it likes opens a tab per message, as many as
    // it posts: only the user's own gesture lets one thing out, in the page
    // or on the window's buttons, and once.
    if (!activated || !gesture)
        return false;
    gesture = false;
    QDesktopServices::openUrl(url);
    return true;
}
