/*
 * Drives modal dialogs and menus from inside their own event loops, standing in for a user. The
 * public calls only append to a queue; a repeating timer looks for the active popup or modal
 * dialog and hands it to the menu or dialog handler, which compares it with the answer at the head
 * of the queue. Both handlers record what they met before acting, and put any action that may
 * close the widget or open another one on the event queue, with polling paused until it starts.
 * Misfits take the same route but end in a rejection.
 */
#include "support/DialogAnswerer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>

namespace {

constexpr int kTickMs = 10;

// A button or action text as the user reads it: no mnemonic marks, no
// shortcut after a tab.
QString plain(QString text)
{
    const int tab = text.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        text.truncate(tab);
    // A doubled mark stands for a literal ampersand, so it is parked as \x01 while the single
    // marks go. "Save && &Quit\tCtrl+Q" loses its tab part, then becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Sends the press synchronously, without a release, so its effect is visible on return. The
// submenu check in onMenu relies on that.
void key(QWidget *w, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Disabled actions stay in the list, so that onMenu can report "is disabled" instead of claiming
// there is no such action.
QList<QAction *> usable(QMenu *menu)
{
    QList<QAction *> out;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible())
            out.append(a);
    }
    return out;
}

// Searches all descendants, not just direct children. Buttons without text, such as icon-only
// ones, are left out because an answer could not name them.
QList<QAbstractButton *> buttonsOf(QWidget *w)
{
    QList<QAbstractButton *> out;
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
        if (b->isVisible() && !b->text().isEmpty())
            out.append(b);
    }
    return out;
}

// Compares whole texts, case included, after plain(). With duplicate texts the first one wins;
// null means no match.
QAbstractButton *buttonNamed(const QList<QAbstractButton *> &buttons, const QString &text)
{
    for (QAbstractButton *b : buttons) {
        if (plain(b->text()) == text)
            return b;
    }
    return nullptr;
}

QStringList textsOf(const QList<QAbstractButton *> &buttons)
{
    QStringList out;
    for (QAbstractButton *b : buttons)
        out.append(plain(b->text()));
    return out;
}

// Closing the active popup makes the one beneath it active, so a chain of submenus is taken down
// from the innermost outwards. The limit of 16 ends the loop if a popup refuses to close.
void closeMenus()
{
    for (int guard = 0; guard < 16; ++guard) {
        QWidget *p = QApplication::activePopupWidget();
        if (!p)
            break;
        p->close();
    }
}

} // namespace

// Polling starts at construction and goes on while a nested exec() runs, since that loop delivers
// timer events too.
DialogAnswerer::DialogAnswerer(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::tick);
    m_timer.start();
}

DialogAnswerer::~DialogAnswerer() = default;

// Returns the answerer itself so that answers chain in the order they are to be applied, as in
// check(true).press("OK").
DialogAnswerer &DialogAnswerer::enqueue(Answer a)
{
    m_queue.append(std::move(a));
    return *this;
}

DialogAnswerer &DialogAnswerer::press(const QString &buttonText) { return enqueue({Act::Press, buttonText, {}}); }

// The button goes into its own field because the text stays empty; onDialog looks it up with
// QMessageBox::button(), so this answer fits message boxes only.
DialogAnswerer &DialogAnswerer::press(QMessageBox::StandardButton button)
{
    Answer a{Act::PressStandard, QString(), {}};
    a.standard = button;
    return enqueue(a);
}

// The item is stored twice: the text serves input dialogs, and the one-element list is a menu path
// of length one for onMenu.
DialogAnswerer &DialogAnswerer::pick(const QString &item) { return enqueue({Act::Pick, item, {item}}); }

DialogAnswerer &DialogAnswerer::type(const QString &text) { return enqueue({Act::Type, text, {}}); }

DialogAnswerer &DialogAnswerer::type(const QString &text, const QString &field)
{
    return enqueue({Act::Type, text, {field}});
}

// The state travels as text, which onDialog compares with "on" and also puts in the record.
DialogAnswerer &DialogAnswerer::check(bool on)
{
    return enqueue({Act::Check, on ? QStringLiteral("on") : QStringLiteral("off"), {}});
}

DialogAnswerer &DialogAnswerer::pickFiles(const QStringList &files) { return enqueue({Act::Files, QString(), files}); }

// Only the list steers the walk through the menus; the joined text is for the records.
DialogAnswerer &DialogAnswerer::trigger(const QStringList &path)
{
    return enqueue({Act::Trigger, path.join(QStringLiteral(" > ")), path});
}

DialogAnswerer &DialogAnswerer::cancel() { return enqueue({Act::Cancel, QString(), {}}); }

// Covers misfits and, when closing them is switched on, unexpected dialogs. Answers that were
// never used do not show up here, so a test has to look at pending() as well.
QStringList DialogAnswerer::errors() const
{
    QStringList out;
    for (const Seen &s : m_seen) {
        if (!s.ok)
            out.append(s.answer);
    }
    return out;
}

// Uses up at most one answer per call. While a queued step is outstanding it does nothing, or the
// same dialog would be answered twice. Menus come first because a popup lies above the dialog that
// opened it.
void DialogAnswerer::tick()
{
    if (m_busy)
        return;
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        if (menu->isVisible())
            onMenu(menu);
        return;
    }
    if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
        if (dialog->isVisible())
            onDialog(dialog);
    }
}

// Appends before emitting, so a slot can read seen() at the given index. For queued actions the
// signal comes before the action runs, with the dialog still open.
void DialogAnswerer::finish(Seen seen)
{
    m_seen.append(std::move(seen));
    emit answered(int(m_seen.size()) - 1);
}

void DialogAnswerer::reject(QWidget *w, Seen seen, const QString &why)
{
    seen.ok = false;
    seen.answer = why;
    finish(std::move(seen));
    // The widget can be destroyed between queuing and running the step, so only a guarded pointer
    // is carried over.
    const QPointer<QWidget> target(w);
    later([target] {
        if (!target)
            return;
        if (qobject_cast<QMenu *>(target.data()))
            closeMenus();
        else if (auto *d = qobject_cast<QDialog *>(target.data()))
            d->reject();
        else
            target->close();
    });
}

void DialogAnswerer::later(std::function<void()> step)
{
    // A step may start another modal loop (a button that opens a dialog).
    // Qt does not deliver a timer again while its own slot runs, so the step
    // runs from the event queue, with the timer free to answer the inner loop.
    m_busy = true;
    QMetaObject::invokeMethod(
        this,
        [this, step = std::move(step)] {
        // Cleared before the step and not after it: a click that opens another dialog returns only
        // when that dialog closes, and tick() must be free to answer it meanwhile.
        m_busy = false;
        step();
        },
        Qt::QueuedConnection);
}

// Handles one menu level per call. For trigger({"File", "Export"}) the first call finds "File" at
// step 0, which is not the last, and opens its submenu; the next call gets that submenu, finds
// "Export" at step 1 and triggers it.
void DialogAnswerer::onMenu(QMenu *menu)
{
    Seen seen;
    seen.kind = Kind::Menu;
    seen.title = plain(menu->title());
    const QList<QAction *> actions = usable(menu);
    for (QAction *a : actions)
        seen.choices.append(plain(a->text()));

    // By default the menu is left open and unrecorded, and an answer queued later is still applied
    // by a following tick.
    if (m_queue.isEmpty()) {
        if (m_closeUnexpected)
            reject(menu, seen, QStringLiteral("unexpected menu: ") + seen.choices.join(QLatin1Char('|')));
        return;
    }
    // A reference, because the step must advance in the queued answer itself, which stays at the
    // head until the path ends. It dangles once the answer is taken out, hence the copies below.
    Answer &answer = m_queue.first();
    if (answer.act == Act::Cancel) {
        m_queue.removeFirst();
        seen.answer = QStringLiteral("cancel");
        finish(seen);
        later([] { closeMenus(); });
        return;
    }
    // The misfitting answer is used up too, so the next dialog gets the answer after it.
    if (answer.act != Act::Trigger && answer.act != Act::Pick) {
        const Answer a = m_queue.takeFirst();
        reject(menu, seen, QStringLiteral("a menu is open, the answer was for a dialog: ") + a.text);
        return;
    }
    const QString want = answer.list.value(answer.step);
    QAction *found = nullptr;
    for (QAction *a : actions) {
        if (plain(a->text()) == want) {
            found = a;
            break;
        }
    }
    const bool last = answer.step + 1 >= answer.list.size();
    // An action in the middle of the path needs a submenu, otherwise there is no next level to
    // look in.
    if (!found || !found->isEnabled() || (!last && !found->menu())) {
        const Answer a = m_queue.takeFirst();
        const QString why = !found
            ? QStringLiteral("no menu action \"%1\" (of %2)").arg(want, seen.choices.join(QLatin1Char('|')))
            : !found->isEnabled() ? QStringLiteral("menu action \"%1\" is disabled").arg(want)
                                  : QStringLiteral("menu action \"%1\" has no submenu").arg(want);
        reject(menu, seen, why);
        return;
    }
    // The key presses below act on the highlighted action.
    menu->setActiveAction(found);
    if (!last) {
        // Opens the submenu; the next tick finds it as the active popup.
        ++answer.step;
        key(menu, Qt::Key_Right);
        // Had the submenu not opened, the next tick would look for the following text in this same
        // menu and report a misleading error.
        if (QApplication::activePopupWidget() == menu) {
            const Answer a = m_queue.takeFirst();
            reject(menu, seen, QStringLiteral("submenu \"%1\" did not open").arg(want));
        }
        return;
    }
    const Answer a = m_queue.takeFirst();
    seen.answer = QStringLiteral("trigger ") + a.text;
    finish(seen);
    // The triggered action may run a dialog of its own, so the key press goes through later().
    later([m = QPointer<QMenu>(menu)] {
        if (m)
            key(m, Qt::Key_Return);
    });
}

// Applies one answer per call. Each call makes a new record, so a message box answered with
// check() and then press() appears twice in seen(). The answers that work alike for several kinds
// of dialog are handled first, then those that depend on the kind.
void DialogAnswerer::onDialog(QDialog *dialog)
{
    Seen seen;
    seen.title = dialog->windowTitle();
    auto *box = qobject_cast<QMessageBox *>(dialog);
    auto *input = qobject_cast<QInputDialog *>(dialog);
    auto *files = qobject_cast<QFileDialog *>(dialog);
    if (box) {
        seen.kind = Kind::MessageBox;
        seen.text = box->text();
        seen.choices = textsOf(box->buttons());
        if (box->checkBox()) {
            seen.checkText = box->checkBox()->text();
            seen.checked = box->checkBox()->isChecked();
        }
    } else if (input) {
        seen.kind = Kind::InputDialog;
        seen.text = input->labelText();
        seen.choices = input->comboBoxItems();
    } else if (files) {
        seen.kind = Kind::FileDialog;
        seen.text = files->directory().absolutePath();
    } else {
        seen.kind = Kind::Dialog;
        seen.choices = textsOf(buttonsOf(dialog));
    }

    if (m_queue.isEmpty()) {
        if (m_closeUnexpected)
            reject(dialog, seen, QStringLiteral("unexpected dialog: ") + seen.title + QLatin1Char(' ') + seen.text);
        return;
    }
    // Taken out before it is known to fit, so a misfit cannot be tried again on the next dialog.
    const Answer a = m_queue.takeFirst();

    if (a.act == Act::Cancel) {
        seen.answer = QStringLiteral("cancel");
        finish(seen);
        // Escape, as a user would cancel: a message box then clicks the
        // button it treats as the escape button.
        later([d = QPointer<QDialog>(dialog)] {
            if (d)
                key(d, Qt::Key_Escape);
            // Some dialogs ignore Escape, for instance a message box without an escape button. The
            // pointer is checked again because the key press may have destroyed the dialog.
            if (d && d->isVisible())
                d->reject();
        });
        return;
    }
    if (a.act == Act::Trigger) {
        reject(dialog, seen, QStringLiteral("a dialog is open, the answer was for a menu: ") + a.text);
        return;
    }
    if (a.act == Act::Check) {
        // Only the box set with QMessageBox::setCheckBox() counts; check boxes inside other
        // dialogs are reported as missing.
        QCheckBox *c = box ? box->checkBox() : nullptr;
        if (!c) {
            reject(dialog, seen, QStringLiteral("no check box to set"));
            return;
        }
        seen.answer = QStringLiteral("check ") + a.text;
        finish(seen);
        c->setChecked(a.text == QLatin1String("on"));
        return;
    }
    if (a.act == Act::PressStandard) {
        QAbstractButton *b = box ? box->button(a.standard) : nullptr;
        if (!b) {
            reject(dialog, seen, QStringLiteral("no standard button %1").arg(int(a.standard)));
            return;
        }
        seen.answer = QStringLiteral("press ") + plain(b->text());
        finish(seen);
        later([p = QPointer<QAbstractButton>(b)] {
            if (p)
                p->click();
        });
        return;
    }
    if (a.act == Act::Press) {
        // File and input dialogs are searched through their visible child buttons, which is why
        // this stands before their own branches.
        QAbstractButton *b = box ? buttonNamed(box->buttons(), a.text) : buttonNamed(buttonsOf(dialog), a.text);
        if (!b || !b->isEnabled()) {
            reject(dialog, seen,
                QStringLiteral("no usable button \"%1\" (of %2)").arg(a.text, seen.choices.join(QLatin1Char('|'))));
            return;
        }
        seen.answer = QStringLiteral("press ") + a.text;
        finish(seen);
        later([p = QPointer<QAbstractButton>(b)] {
            if (p)
                p->click();
        });
        return;
    }

    if (input) {
        if (a.act == Act::Pick) {
            // Items are compared as they are, without plain(), so an ampersand in an item must be
            // given in the answer.
            if (!input->comboBoxItems().contains(a.text)) {
                reject(dialog, seen,
                    QStringLiteral("no item \"%1\" (of %2)").arg(a.text, seen.choices.join(QLatin1Char('|'))));
                return;
            }
            input->setTextValue(a.text);
        } else if (a.act == Act::Type) {
            // Stays true for text input. "3.5" for an integer dialog fails in toInt(), and the
            // dialog is then rejected, so the 0 set meanwhile has no effect.
            bool ok = true;
            if (input->inputMode() == QInputDialog::IntInput)
                input->setIntValue(a.text.toInt(&ok));
            else if (input->inputMode() == QInputDialog::DoubleInput)
                input->setDoubleValue(a.text.toDouble(&ok));
            else
                input->setTextValue(a.text);
            if (!ok) {
                reject(dialog, seen, QStringLiteral("\"%1\" is not a number").arg(a.text));
                return;
            }
        } else {
            // Only pickFiles() answers get here.
            reject(dialog, seen, QStringLiteral("an input dialog takes no files"));
            return;
        }
        seen.answer = (a.act == Act::Pick ? QStringLiteral("pick ") : QStringLiteral("type ")) + a.text;
        finish(seen);
        later([d = QPointer<QInputDialog>(input)] {
            if (d)
                d->accept();
        });
        return;
    }

    if (files) {
        // type() and pick() are taken as the name of a single file.
        const QStringList chosen = a.act == Act::Files ? a.list : QStringList{a.text};
        if (chosen.isEmpty() || chosen.first().isEmpty()) {
            reject(dialog, seen, QStringLiteral("no file given"));
            return;
        }
        // A save dialog may name a file that does not exist yet.
        const bool mustExist = files->acceptMode() == QFileDialog::AcceptOpen;
        QString dir;
        QStringList names;
        for (const QString &f : chosen) {
            const QFileInfo info(f);
            const QString d = info.isAbsolute() ? info.absolutePath() : files->directory().absolutePath();
            if (dir.isEmpty())
                dir = d;
            // The name field holds bare names within one folder, so /a/x.png and /b/y.png cannot
            // be chosen together. The first file sets the folder.
            if (d != dir) {
                reject(dialog, seen, QStringLiteral("files from more than one folder"));
                return;
            }
            if (mustExist && !QFileInfo::exists(QDir(d).filePath(info.fileName()))) {
                reject(dialog, seen, QStringLiteral("no file %1").arg(f));
                return;
            }
            names.append(info.fileName());
        }
        if (names.size() > 1 && files->fileMode() != QFileDialog::ExistingFiles) {
            reject(dialog, seen, QStringLiteral("the dialog takes one file"));
            return;
        }
        // Comes before the selection, because the bare names are looked up in the dialog's current
        // folder.
        files->setDirectory(dir);
        if (names.size() == 1 && names.first().contains(QLatin1Char('"'))) {
            // The name field reads quotes as a list of names, so such a file
            // is chosen in the list, as a click on it does.
            auto *model = files->findChild<QFileSystemModel *>();
            auto *view = files->findChild<QAbstractItemView *>(QStringLiteral("listView"));
            QModelIndex row = model ? model->index(QDir(dir).filePath(names.first())) : QModelIndex();
            // A picker may show the files through a proxy of its own.
            if (auto *proxy = view ? qobject_cast<QAbstractProxyModel *>(view->model()) : nullptr)
                row = proxy->mapFromSource(row);
            // The row is also invalid when the proxy filters the file out.
            if (!view || !row.isValid()) {
                reject(dialog, seen, QStringLiteral("no row for %1").arg(names.first()));
                return;
            }
            // The name field echoes the selection; quiet, it cannot read the
            // echo back as other names and undo the choice.
            const QSignalBlocker quiet(files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")));
            view->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            seen.answer = QStringLiteral("files ") + chosen.join(QLatin1Char('|'));
            finish(seen);
            later([d = QPointer<QDialog>(files)] {
                if (d)
                    d->done(QDialog::Accepted); // no check of the name field: the row is the choice
            });
            return;
        }
        if (names.size() == 1) {
            files->selectFile(names.first());
            // selectFile leaves the name field alone while it has the focus,
            // which the dialog may or may not have got by now: the field is
            // what accept() reads, so it gets the name either way.
            if (auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                edit->setText(names.first());
        } else if (auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            // Several names go into the field as one quoted list, for example "a.png" "b.png" with
            // the quotes included.
            QStringList quoted;
            for (const QString &n : names)
                quoted.append(QLatin1Char('"') + n + QLatin1Char('"'));
            edit->setText(quoted.join(QLatin1Char(' ')));
        }
        seen.answer = QStringLiteral("files ") + chosen.join(QLatin1Char('|'));
        finish(seen);
        later([d = QPointer<QDialog>(files)] {
            if (d)
                d->accept(); // QFileDialog's own accept, public through QDialog
        });
        return;
    }

    if (a.act == Act::Type) {
        QLineEdit *edit = nullptr;
        const QString field = a.list.value(0);
        for (QLineEdit *e : dialog->findChildren<QLineEdit *>()) {
            // An empty field name accepts any edit; otherwise the object name or the placeholder
            // has to match exactly.
            if (!field.isEmpty() && e->objectName() != field && e->placeholderText() != field)
                continue;
            if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) {
                edit = e;
                break;
            }
        }
        if (!edit) {
            reject(dialog, seen, QStringLiteral("no line edit to type into"));
            return;
        }
        seen.answer = QStringLiteral("type ") + a.text;
        finish(seen);
        // The dialog stays open, so no queued step is needed. setText() emits textChanged but not
        // textEdited, so code listening for the latter does not react.
        edit->setText(a.text);
        return;
    }
    // Left over here are pick() and pickFiles(), given to a dialog that is neither an input nor a
    // file dialog.
    reject(dialog, seen, QStringLiteral("nothing to pick in this dialog"));
}
