#include <gtest/gtest.h>
#include "rational.h"
