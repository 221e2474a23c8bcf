#pragma once

#include "library/scan/IndexProgress.h"

#include <QString>

// The line shown over the index progress bar: the folder count while counting, then the files
// indexed of those counted (grouped for the user's locale).
QString indexProgressText(const IndexProgress &progress);
