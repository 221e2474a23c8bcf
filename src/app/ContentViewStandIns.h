#pragma once

class QWidget;
class UserSettings;

// Placeholders for the screens and cards of the window that are still to come; each goes
// when its real view arrives.
namespace ContentViewStandIns {

QWidget *settingsScreen(UserSettings &settings);

} // namespace ContentViewStandIns
