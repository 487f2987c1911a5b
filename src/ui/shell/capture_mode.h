#pragma once
// Capture mode: the application started for the user manual's screenshots.
#include <QStringList>

namespace varrow::ui {

// The capture routes' names, sorted ascending.
QStringList list_routes();

}  // namespace varrow::ui
