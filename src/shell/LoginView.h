#pragma once
// The sign-in view. Until its steps are built it is a plain page in the
// theme's background: it asks the service for nothing and never signs in.

#include <QString>
#include <QWidget>

class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(QWidget *parent);

    // Starts the sign-in flow over from its first step.
    void begin();

    // The name of the parked account the user may go back to; the main
    // window writes it, the view only reads it.
    QString returnName;

signals:
    void signedIn();
    void returnAsked();

protected:
    void paintEvent(QPaintEvent *event) override;
};
