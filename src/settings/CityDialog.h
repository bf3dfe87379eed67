#pragma once

// The city of the own profile is picked, never typed: a small modal dialog
// in which the beginning of a place name is typed, the service suggests
// matching cities after a pause in typing, and a click picks one.

#include <QDialog>
#include <QJsonObject>
#include <QString>
#include <QTimer>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
struct Reply;

class CityDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPauseMs = 350; // a search runs this long after the last keystroke
    static constexpr int kMinQuery = 2;  // shorter queries clear the list and send nothing

    QLineEdit *field = nullptr;
    QListWidget *list = nullptr;
    QTimer pause;
    // The suggestion of the item that accepted the dialog; empty otherwise.
    QJsonObject picked;

    explicit CityDialog(QWidget *parent);

    // Runs the search for the field's text now (the pause timer's job).
    void search();
    // Fills the list from the answer to the query. A failed answer shows its
    // error as the only item; suggestions without a name text are left out;
    // an empty result shows "Ничего не нашлось". Items that cannot be picked
    // carry no data.
    void fill(const Reply &reply);
    // The line of one suggestion: the name, then " — " and the region and
    // country joined by ", " when either is there.
    static QString line(const QJsonObject &suggestion);

private:
    void unpickable(const QString &text);
    void choose(QListWidgetItem *item);
};

// Runs the city dialog over the settings card and returns the suggestion
// picked, or an empty object when the dialog ended without a pick.
QJsonObject pickCity(QWidget *settingsWindow);
