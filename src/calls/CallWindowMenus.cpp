// The call window's two menus: the devices under the settings icon and the
// application volume above the sound button.

#include "calls/CallWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cmath>

#include "calls/CallEngine.h"
#include "calls/Calls.h"
#include "look/Theme.h"

namespace {

// A device name as an action's text: a tab would start a shortcut column and
// an ampersand a mnemonic.
QString actionText(QString name)
{
    name.replace(QLatin1Char('\t'), QLatin1Char(' '));
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return name;
}

// A section title. The style sheet every menu wears draws a section made by
// QMenu::addSection as a bare separator and drops its text, so the section
// is a separator action (never a choice, never highlighted) that shows its
// title through a label.
void addTitle(QMenu *menu, const QString &title)
{
    auto *action = new QWidgetAction(menu);
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; font-size: 12px; "
                                        "font-weight: 600; padding: 8px 20px 3px 8px; }")
                             .arg(Theme::get()->secondaryText.name(QColor::HexArgb)));
    action->setDefaultWidget(label);
    action->setText(title);
    action->setSeparator(true);
    menu->addAction(action);
}

} // namespace

int CallWindow::deviceIndex(const QString &id) { return id.toInt(); }

void CallWindow::devicesMenu()
{
    const QList<CallEngine::Device> devices = CallEngine::get()->devices();
    QPointer<QMenu> menu = new QMenu(this);
    struct Choice {
        QString kind;
        QString id;
    };
    QHash<QAction *, Choice> choices;
    // The first title is a leading separator, which a collapsing menu hides.
    menu->setSeparatorsCollapsible(false);
    const QList<QPair<QString, QString>> sections = {{QStringLiteral("mic"), QStringLiteral("Микрофон")},
        {QStringLiteral("speaker"), QStringLiteral("Динамики")}, {QStringLiteral("camera"), QStringLiteral("Камера")}};
    for (const auto &[kind, title] : sections) {
        addTitle(menu, title);
        bool any = false;
        for (const CallEngine::Device &d : devices) {
            if (d.kind != kind)
                continue;
            choices.insert(menu->addAction(actionText(d.name)), {d.kind, d.id});
            any = true;
        }
        if (!any)
            menu->addAction(QStringLiteral("Нет устройств"))->setEnabled(false);
    }
    QAction *chosen = menu->exec(mapToGlobal(QPoint(14, 44)));
    if (!menu)
        return;
    const Choice choice = choices.value(chosen);
    menu->deleteLater();
    if (choice.kind.isEmpty())
        return;
    CallEngine *engine = CallEngine::get();
    const int index = deviceIndex(choice.id);
    if (choice.kind == QLatin1String("mic"))
        engine->setAudioDevices(index, -2);
    else if (choice.kind == QLatin1String("speaker"))
        engine->setAudioDevices(-2, index);
    else if (choice.kind == QLatin1String("camera") && Calls::get()->camera)
        engine->camera(true, choice.id);
}

void CallWindow::soundMenu()
{
    QRectF sound;
    for (const Button &b : buttons()) {
        if (b.id == QLatin1String("sound"))
            sound = b.rect;
    }
    if (sound.isNull())
        return;
    QPointer<QMenu> menu = new QMenu(this);
    auto *action = new QWidgetAction(menu);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Громкость звонка"), box));
    auto *slider = new QSlider(Qt::Horizontal, box);
    slider->setRange(0, 100);
    slider->setValue(int(std::lround(appvolume::level() * 100)));
    slider->setMinimumWidth(220);
    layout->addWidget(slider);
    auto *mute = new QCheckBox(QStringLiteral("Выключить звук"), box);
    mute->setChecked(appvolume::muted());
    layout->addWidget(mute);
    action->setDefaultWidget(box);
    menu->addAction(action);
    connect(slider, &QSlider::valueChanged, menu, [mute](int v) {
        appvolume::setLevel(float(v) / 100);
        if (mute->isChecked())
            mute->setChecked(false);
    });
    QPointer<CallWindow> self(this);
    connect(mute, &QCheckBox::toggled, menu, [self](bool on) {
        appvolume::setMuted(on);
        if (!self)
            return;
        self->soundMuted = on;
        self->update();
    });
    const QPoint at(int(std::lround(sound.x())), int(std::lround(sound.y())) - menu->sizeHint().height() - 8);
    menu->exec(mapToGlobal(at));
    if (menu)
        menu->deleteLater();
}
