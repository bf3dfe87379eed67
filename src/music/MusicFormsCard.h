#pragma once
// The card every music form is built on, choosing local files, and the
// multipart post the forms send them with. Private to the forms' sources
// (and their tests); the rest of the program opens forms through
// MusicForms.h.

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

#include "look/ModalCard.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QObject;
class QPushButton;
class QVBoxLayout;

namespace musicui {

// File dialog filters.
extern const QString kAudio;
extern const QString kImages;

// Name and value pairs, in the order they are sent.
using Fields = QList<QPair<QString, QString>>;
// A chosen file's path, shared by the row that sets it and the handler that
// sends it.
using Path = std::shared_ptr<QString>;

// A fixed-size card with a title row, a column of rows, an error line and one
// full-width submit button. It deletes itself when closed.
class Form : public ModalCard {
    Q_OBJECT
public:
    // Covers parent's top-level window; no subtitle row when subtitle is empty.
    Form(QWidget *parent, const QString &title, const QString &subtitle);
    ~Form() override;

    // Appends a button row that asks for a file and keeps the choice in
    // *target; the button is returned so a builder may add to its click.
    QPushButton *file(const QString &label, const QString &filter, const Path &target);
    // Shows message in the error line and lets the user press submit again.
    void fail(const QString &message);
    // Appends a one-line edit, or an 84 px plain-text box, holding text.
    QLineEdit *line(const QString &text, const QString &placeholder);
    QPlainTextEdit *textBox(const QString &text, const QString &placeholder);
    // Appends a check box whose text breaks into lines to fit the card.
    QCheckBox *check(const QString &text);

    QVBoxLayout *body = nullptr; // the form's rows
    QLabel *errorLabel = nullptr;
    QPushButton *submit = nullptr;
};

// The platform's open-file dialog over parent; empty when cancelled or when
// parent went away while it was open.
QString openFile(QWidget *parent, const QString &caption, const QString &filter);

// Posts a multipart form to the service's path: the text fields, then the
// files (an empty path or a file that cannot be read sends no part). progress
// hears whole percentages of the upload, done the outcome once: ok, or the
// text to show. Neither runs once owner is gone; the request and its files
// are released when it finishes either way.
void postForm(QObject *owner, const QString &path, const Fields &texts, const Fields &files,
    std::function<void(int)> progress, std::function<void(bool ok, const QString &message)> done);

} // namespace musicui
