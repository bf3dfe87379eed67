#pragma once
// The window a music form test opens its forms over, the form's controls
// found the way a user finds them (by placeholder, by text), and the end of
// each test: every form closed and deleted, the window gone.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QTest>
#include <QWidget>

#include <memory>

#include "music/MusicFormsCard.h"

struct FormsHost {
    std::unique_ptr<QWidget> window;
    int done = 0; // calls of the done callback handed to the form

    [[nodiscard]] bool show(QSize size = QSize(1200, 800))
    {
        done = 0;
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Counts its calls in `done`.
    std::function<void()> doneCallback()
    {
        return [this] { ++done; };
    }

    musicui::Form *form() const { return window ? window->findChild<musicui::Form *>() : nullptr; }

    template <typename T>
    T *field(const QString &placeholder) const
    {
        for (T *w : form()->findChildren<T *>()) {
            if (w->placeholderText() == placeholder)
                return w;
        }
        return nullptr;
    }
    QLineEdit *line(const QString &placeholder) const { return field<QLineEdit>(placeholder); }
    QPlainTextEdit *box(const QString &placeholder) const { return field<QPlainTextEdit>(placeholder); }

    // The button whose text ends with text (file rows begin with a mark).
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : form()->findChildren<QPushButton *>()) {
            if (b->text().endsWith(text))
                return b;
        }
        return nullptr;
    }
    // The check box with this text, wherever the form broke it into lines.
    QCheckBox *check(const QString &text) const
    {
        for (QCheckBox *c : form()->findChildren<QCheckBox *>()) {
            if (QString(c->text()).replace(QLatin1Char('\n'), QLatin1Char(' ')) == text)
                return c;
        }
        return nullptr;
    }
    QComboBox *combo() const { return form()->findChild<QComboBox *>(); }
    QPushButton *submit() const { return form()->submit; }
    QLabel *error() const { return form()->errorLabel; }
    QLabel *subtitle() const { return form()->findChild<QLabel *>(QStringLiteral("muted")); }
    // The error line's text while it shows, else "<hidden>".
    QString shownError() const { return error()->isHidden() ? QStringLiteral("<hidden>") : error()->text(); }

    // Closes every form and waits until each is deleted, then drops the
    // window; false when a form outlived the wait.
    [[nodiscard]] bool end()
    {
        QList<QPointer<musicui::Form>> open;
        if (window) {
            for (musicui::Form *f : window->findChildren<musicui::Form *>())
                open << f;
        }
        for (const auto &f : open)
            f->close();
        const bool gone = QTest::qWaitFor([&] {
            for (const auto &f : open) {
                if (f)
                    return false;
            }
            return true;
        });
        window.reset();
        return gone;
    }
};

// Writes bytes to path; false when it could not.
[[nodiscard]] inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
