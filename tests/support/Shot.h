#pragma once
// Screenshots of widgets for a person to look at: PNG files under
// <build>/shots/<test program>/.

#include <QString>

class QImage;
class QWidget;

// Renders the widget (shown or not) into <build>/shots/<program>/<name>.png
// and returns the file's path; empty when it could not be written.
QString shot(QWidget *widget, const QString &name);

// Writes a picture the test drew itself to the same place.
QString shot(const QImage &image, const QString &name);
