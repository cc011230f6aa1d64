// Test hooks of the Qt backend: the widgets behind the framework's objects.
// Only tests use them.
#pragma once

#include "framework/testing.h"

class QLabel;
class QPushButton;
class QWidget;

namespace ui::testing {

QWidget* Native(const Form& form);
QPushButton* Native(const Button& button);  // nullptr once gone
QLabel* Native(const Label& label);         // nullptr once gone

}  // namespace ui::testing
