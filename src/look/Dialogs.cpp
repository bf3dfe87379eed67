// Standard dialogs and tooltips in the theme's colours. A widget's own style
// sheet wins over every sheet it inherits, so one sheet put on the dialog
// itself (and on the tooltip label) decides its look whatever the panel it
// was opened from says about labels and buttons.

#include "look/Dialogs.h"
#include "look/AppFilter.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>
#include <QTranslator>

#include <algorithm>
#include <cmath>

#include "look/Icons.h"
#include "look/Theme.h"

namespace {

QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two colours as the accessibility guidelines count it.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isStandardDialog(const QObject *o)
{
    return qobject_cast<const QMessageBox *>(o) || qobject_cast<const QInputDialog *>(o)
        || qobject_cast<const QFileDialog *>(o) || qobject_cast<const QProgressDialog *>(o)
        || qobject_cast<const QColorDialog *>(o) || qobject_cast<const QFontDialog *>(o);
}

// Qt's tooltip is a private QLabel subclass; this is the only way to know it.
bool isTip(const QObject *o) { return o->inherits("QTipLabel"); }

QPalette palette(const Theme *t)
{
    QPalette p;
    p.setColor(QPalette::Window, t->background);
    p.setColor(QPalette::WindowText, t->text);
    p.setColor(QPalette::Base, t->input);
    p.setColor(QPalette::AlternateBase, t->panel);
    p.setColor(QPalette::Text, t->text);
    p.setColor(QPalette::PlaceholderText, t->muted);
    p.setColor(QPalette::Button, t->panelHover);
    p.setColor(QPalette::ButtonText, t->text);
    p.setColor(QPalette::BrightText, t->onAccent);
    p.setColor(QPalette::Highlight, t->accent);
    p.setColor(QPalette::HighlightedText, t->onAccent);
    p.setColor(QPalette::Link, t->accent);
    p.setColor(QPalette::ToolTipBase, t->panel);
    p.setColor(QPalette::ToolTipText, t->text);
    p.setColor(QPalette::Light, t->border);
    p.setColor(QPalette::Midlight, t->border);
    p.setColor(QPalette::Mid, t->border);
    p.setColor(QPalette::Dark, t->border);
    p.setColor(QPalette::Shadow, t->border);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, t->muted);
    return p;
}

// The message box's picture: the program's own sign, in the accent for
// questions and notices and in the danger colour for warnings.
void repaintBoxIcon(QMessageBox *box, const Theme *t)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
    if (!label || box->icon() == QMessageBox::NoIcon)
        return;
    const bool alarm = box->icon() == QMessageBox::Warning || box->icon() == QMessageBox::Critical;
    label->setPixmap(
        icons::pixmap(QStringLiteral("info"), 36, alarm ? t->danger : t->accent, box->devicePixelRatioF()));
}

// No platform pictures on the buttons; a button that destroys something is
// marked so that the sheet draws it in the danger colour.
void dressButtons(QWidget *dialog)
{
    for (QDialogButtonBox *buttons : dialog->findChildren<QDialogButtonBox *>()) {
        for (QAbstractButton *b : buttons->buttons()) {
            if (!b->icon().isNull())
                b->setIcon(QIcon());
            const bool destructive = buttons->buttonRole(b) == QDialogButtonBox::DestructiveRole;
            if (b->property("destructive").toBool() != destructive) {
                b->setProperty("destructive", destructive);
                // A sheet reads dynamic properties when it polishes.
                b->style()->unpolish(b);
                b->style()->polish(b);
            }
        }
    }
}

void dressTip(QWidget *tip)
{
    const QString sheet = dialogs::tipSheet(Theme::get());
    auto *label = qobject_cast<QLabel *>(tip);
    // The room round the text; Qt gives its tooltip a margin of a pixel or
    // two, which a sheet's padding does not widen.
    const bool roomy = !label || label->margin() == 6;
    if (tip->styleSheet() == sheet && roomy)
        return;
    tip->setStyleSheet(sheet);
    if (label)
        label->setMargin(6);
    tip->adjustSize();
}

// Qt's tooltip puts a placeholder sheet on its label whenever it is placed
// for a widget with a style sheet, so that the label inherits that widget's
// sheet: the tip is dressed again after each placing.
class DialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::Show && type != QEvent::StyleChange)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (!w->isWindow())
            return false;
        if (isTip(w)) {
            if (!busy) {
                busy = true;
                dressTip(w);
                busy = false;
            }
        } else if (type != QEvent::StyleChange && isStandardDialog(w)) {
            dialogs::dress(w);
        }
        return false;
    }

private:
    bool busy = false;
};

} // namespace

namespace dialogs {

QString styleSheet(const Theme *t)
{
    // Every property a panel's sheet might set on these widgets is set here
    // too, so that nothing of the parent's look leaks in.
    QColor accentHover = t->accent.lighter(112);
    // The danger colour as a button's fill, darkened as far as its label
    // needs to stay readable (the dark theme's red is light).
    QColor dangerFill = t->danger;
    for (int step = 0; step < 12 && contrast(dangerFill, t->onAccent) < 4.6; ++step)
        dangerFill = dangerFill.darker(108);
    return QStringLiteral(
        "QDialog { background: %1; color: %2; border: 1px solid %3; font-size: 14px; }"
        "QDialog QWidget { font-size: 14px; }"
        "QLabel { color: %2; background: transparent; border: none; padding: 0; font-size: 14px; }"
        "QPushButton { background: %4; color: %2; border: none; border-radius: 8px; padding: 8px 18px; "
        "min-width: 64px; font-size: 14px; font-weight: 600; }"
        "QPushButton:hover { background: %5; }"
        "QPushButton:pressed { background: %3; }"
        "QPushButton:disabled { color: %6; }"
        "QPushButton:default { background: %7; color: %8; }"
        "QPushButton:default:hover { background: %9; }"
        "QPushButton[destructive=\"true\"] { background: %11; color: %12; }"
        "QPushButton[destructive=\"true\"]:hover { background: %13; }"
        "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: %4; color: %2; "
        "border: 1px solid %3; border-radius: 8px; padding: 6px 10px; font-size: 14px; "
        "selection-background-color: %7; selection-color: %8; }"
        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus, "
        "QComboBox:focus { border-color: %7; }"
        "QComboBox::drop-down { border: none; width: 24px; }"
        "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; padding: 4px; "
        "selection-background-color: %5; selection-color: %2; outline: none; }"
        "QTreeView, QListView { background: %4; color: %2; border: 1px solid %3; border-radius: 0; "
        "selection-background-color: %7; selection-color: %8; outline: none; padding: 0; }"
        "QHeaderView::section { background: %1; color: %10; border: none; border-bottom: 1px solid %3; "
        "padding: 4px 8px; font-size: 13px; }"
        "QToolButton { background: transparent; color: %2; border: none; border-radius: 6px; padding: 4px; }"
        "QToolButton:hover { background: %5; }"
        "QCheckBox, QRadioButton { color: %2; background: transparent; spacing: 8px; }"
        "QProgressBar { background: %4; color: %2; border: none; border-radius: 4px; text-align: center; }"
        "QProgressBar::chunk { background: %7; border-radius: 4px; }")
        .arg(rgba(t->background), rgba(t->text), rgba(t->border), rgba(t->input), rgba(t->panelHover), rgba(t->muted),
            rgba(t->accent), rgba(t->onAccent), rgba(accentHover))
        .arg(rgba(t->secondaryText), rgba(dangerFill), rgba(t->onAccent), rgba(dangerFill.lighter(110)));
}

QString tipSheet(const Theme *t)
{
    return QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 0; "
                          "padding: 0 2px; font-size: 13px; font-weight: 400; }")
        .arg(rgba(t->panel), rgba(t->text), rgba(t->border));
}

void dress(QWidget *dialog)
{
    if (!dialog)
        return;
    const Theme *t = Theme::get();
    const QString sheet = styleSheet(t);
    dressButtons(dialog);
    // Setting the same sheet again would repolish the whole dialog for nothing.
    if (dialog->styleSheet() != sheet) {
        dialog->setPalette(palette(t));
        dialog->setStyleSheet(sheet);
    }
    // A new sheet makes the box fetch the style's picture again: replaced after.
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        repaintBoxIcon(box, t);
}

bool install()
{
    bool now = false;
    if (!look::installAppFilter<DialogWatch>(&now))
        return false;
    if (!now)
        return true;
    // The desktop's own pickers would ignore the theme and the Russian of
    // the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QToolTip::setPalette(palette(Theme::get()));
    QObject::connect(Theme::get(), &Theme::changed, qApp, [] {
        QToolTip::setPalette(palette(Theme::get()));
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (isTip(w))
                dressTip(w);
            else if (isStandardDialog(w))
                dress(w);
        }
    });
    return true;
}

bool translateQt()
{
    static QTranslator *const kQt = [] {
        auto *translator = new QTranslator(qApp);
        if (translator->load(QStringLiteral(":/translations/qtbase_ru.qm"))
            && QCoreApplication::installTranslator(translator))
            return translator;
        delete translator;
        return static_cast<QTranslator *>(nullptr);
    }();
    return kQt != nullptr;
}

} // namespace dialogs
