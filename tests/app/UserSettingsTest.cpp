#include "UserSettings.h"
#include <gtest/gtest.h>
