#pragma once

// The process entry: the application object, its delegate and the one main window.
namespace Application {
int run(int argc, char **argv);
}
